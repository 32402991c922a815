/*
 * Checks the base64 codec from two sides: valid data must survive encode() and decode() unchanged,
 * and faulty text must be refused with an exact message. The round trips use known vectors,
 * shifted byte values and pseudo-random input of many lengths. The faulty texts form one table,
 * and each row is put through both decode() and first_defect(), which must agree on the message.
 */
#include "base64.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace lumipen::base64 {
namespace {

// The braces select the iterator-pair constructor, which converts each char to its unsigned byte
// value, so "\xfb" becomes 251.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesRfc4648Vectors) {
  // The growing prefixes of "foobar" cover the three endings: one byte left over gives "==", two
  // give "=", none gives no padding. The last row splits into the six-bit values 62, 63, 62, 63
  // and so reaches the two symbols that are neither letters nor digits.
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(encode(bytes_of(plain)), text) << plain;
    auto decoded = decode(text);
    ASSERT_TRUE(decoded) << text << ": " << decoded.error().message;
    EXPECT_EQ(decoded.value(), bytes_of(plain)) << text;
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryAlignment) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // Dropping 0, 1 or 2 bytes from the front moves the values from 2 up through the three places of
  // a three-byte group. The lengths 256, 255 and 254 also leave 1, 0 and 2 bytes for the last
  // group.
  for (std::size_t shift = 0; shift < 3; ++shift) {
    std::vector<std::uint8_t> input(all.begin() + shift, all.end());
    const std::string text = encode(input);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    auto decoded = decode(text);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded.value(), input);
  }
}

TEST(Base64, RoundTripsLengthsZeroToFiveHundred) {
  // Lengths around every step of the bulk loops (6 bytes per encode step, 16 symbols per
  // decode step) and their tails.
  std::mt19937 random(7);
  for (std::size_t length = 0; length <= 500; ++length) {
    std::vector<std::uint8_t> input(length);
    // Keeps the low byte of each number. The generator has a fixed seed, so a failing length fails
    // again with the same bytes.
    for (auto& b : input) b = static_cast<std::uint8_t>(random());
    const std::string text = encode(input);
    // encoded_size() must give the exact length, padding included, not just an upper bound.
    ASSERT_EQ(text.size(), encoded_size(length));
    auto decoded = decode(text);
    ASSERT_TRUE(decoded) << length << ": " << decoded.error().message;
    ASSERT_EQ(decoded.value(), input) << length;
  }
}

// One faulty text and the full message expected for it. Symbols are reported by their decimal byte
// value, offsets count from 0.
struct Defect {
  std::string text;
  std::string message;
};

// GoogleTest finds this function by the type of its argument. PrintToString escapes line breaks
// and NULs, which would otherwise spoil the output.
void PrintTo(const Defect& defect, std::ostream* out) {
  *out << testing::PrintToString(defect.text) << " -> " << defect.message;
}

// Test names: the defect kind and the row number, e.g. "InvalidSymbol_3".
std::string defect_name(const testing::TestParamInfo<Defect>& info) {
  std::string name;
  for (char c : info.param.message) {
    // Stops before the numbers: "Invalid symbol 10, offset 4." in row 0 gives "Invalidsymbol_0".
    // Spaces are dropped because a test name may hold only letters, digits and underscores, and
    // the row number keeps the names distinct.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == ':') break;
    if (std::isalpha(static_cast<unsigned char>(c))) name += c;
  }
  return name + "_" + std::to_string(info.index);
}

class Base64Defects : public testing::TestWithParam<Defect> {};

TEST_P(Base64Defects, AreReportedWithTheirMessage) {
  auto decoded = decode(GetParam().text);
  ASSERT_FALSE(decoded) << "accepted: " << GetParam().text;
  EXPECT_EQ(decoded.error().message, GetParam().message);
  // first_defect() must find the same defect on its own, without a decode() before it.
  EXPECT_EQ(first_defect(GetParam().text), GetParam().message);
}

const std::string kLong(40, 'A');  // ten groups: defects deep in the bulk path

// The rows also fix which defect wins. "Zm9vYmFy\n" has nine characters, yet the bad symbol is
// named, not the length. The length leaves out trailing "=", so "Zm9vY===" counts 5. Wrong padding
// comes before leftover bits: "Zh=" is a padding error, while "Zh==" names the "h", whose value 33
// is 100001 in binary and has a bit set among the four that must be zero.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Defects,
    testing::Values(
        // Characters outside the alphabet, white space and line breaks included.
        Defect{"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
        Defect{"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},
        Defect{"Zm9v YmFy", "Invalid symbol 32, offset 4."},
        Defect{"Zm9vYm\rFy", "Invalid symbol 13, offset 6."},
        Defect{"Zm-v", "Invalid symbol 45, offset 2."},
        Defect{"Zm_v", "Invalid symbol 95, offset 2."},
        Defect{std::string("Zm9\0", 4), "Invalid symbol 0, offset 3."},
        Defect{"Zm9\xc3\xa9v==", "Invalid symbol 195, offset 3."},
        Defect{kLong + "AAA*" + kLong, "Invalid symbol 42, offset 43."},
        Defect{kLong + kLong + "AA.A", "Invalid symbol 46, offset 82."},
        // "=" anywhere but at the end.
        Defect{"Zg==Zg==", "Invalid symbol 61, offset 2."},
        Defect{"Zm=v", "Invalid symbol 61, offset 2."},
        Defect{"=Zm9", "Invalid symbol 61, offset 0."},
        Defect{"Zm9=\n", "Invalid symbol 61, offset 3."},
        // A last group of a single symbol.
        Defect{"Z", "Invalid input length: 1"}, Defect{"Zm9vY", "Invalid input length: 5"},
        Defect{"Zm9vY===", "Invalid input length: 5"},
        Defect{kLong + "Q", "Invalid input length: 41"},
        // Leftover bits in the last symbol.
        Defect{"Zh==", "Invalid last symbol 104, offset 1."},
        Defect{"Zm9=", "Invalid last symbol 57, offset 2."},
        Defect{"Zm9vYmF=", "Invalid last symbol 70, offset 6."},
        Defect{"Zm/=", "Invalid last symbol 47, offset 2."},
        // The last group and its "=" do not make four.
        Defect{"Zg", "Invalid padding"}, Defect{"Zg=", "Invalid padding"},
        Defect{"Zm8", "Invalid padding"}, Defect{"Zm9vYg=", "Invalid padding"},
        Defect{"Zm8==", "Invalid padding"}, Defect{"Zg===", "Invalid padding"},
        Defect{"Zm9v=", "Invalid padding"}, Defect{"Zm9v====", "Invalid padding"},
        Defect{"====", "Invalid padding"}, Defect{"Zh=", "Invalid padding"}),
    defect_name);

// The empty text is valid and gives a successful result with no bytes, not a length or padding
// error.
TEST(Base64, EmptyTextDecodesToNoBytes) {
  auto decoded = decode("");
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded.value().empty());
  EXPECT_EQ(encode({}), "");
}

}  // namespace
}  // namespace lumipen::base64
