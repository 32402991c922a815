/*
 * Converts between bytes and base64 text through tables built at compile time: two characters per
 * 12-bit value when encoding, one 32-bit word per symbol and position when decoding. The decoder
 * only notices that a group is bad; first_defect then reads the text again from the start to name
 * the fault, which keeps that work out of the fast loops. The vector and string forms reserve
 * memory, ask for huge pages and only then size the buffer, before calling the _into forms.
 */
#include "base64.hpp"

#include <sys/mman.h>

#include <array>
#include <bit>
#include <cstring>

namespace lumipen {

// Asks for huge pages on the whole 2 MiB blocks inside the buffer. The result of madvise is
// ignored, as it is only a hint.
void advise_large_buffer(void* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  // From 4 MiB on, at least one aligned block fits wherever the buffer starts.
  if (size < 2 * kHuge) return;
  // Start rounded up, end rounded down, so memory outside the buffer is not advised: 4 MiB
  // starting at 1 MiB gives the range from 2 to 4 MiB.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace lumipen

namespace lumipen::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::uint8_t kNotASymbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
  std::array<std::uint8_t, 256> values{};
  // Filled first, so that the 192 bytes outside the alphabet, "=" among them, keep the marker.
  for (auto& v : values) v = kNotASymbol;
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}
constexpr auto kSymbolValue = make_symbol_values();

// Two output characters for every 12-bit value.
constexpr std::array<std::array<char, 2>, 4096> make_pairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  // The high six bits give the first character, the low six the second.
  for (unsigned i = 0; i < 4096; ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return pairs;
}
constexpr auto kPairs = make_pairs();

// Per position in a group of four, each symbol's contribution to the three output bytes, laid
// out as a little-endian word (byte 0 first). A byte outside the alphabet sets bits 24 and up.
constexpr std::uint32_t kInvalid = 0x01FFFFFF;
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_decode_tables() {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (unsigned c = 0; c < 256; ++c) {
    const std::uint32_t s = kSymbolValue[c];
    if (s == kNotASymbol) {
      // Marked at all four positions, so OR-ing a group's words keeps the mark wherever the bad
      // byte stands.
      for (auto& t : tables) t[c] = kInvalid;
      continue;
    }
    // The four words share no bits and can be OR-ed. "TWFu" has the values 19, 22, 5 and 46, which
    // give 0x006E614D: the bytes 4D 61 6E, "Man", from the lowest up.
    tables[0][c] = s << 2;
    tables[1][c] = (s >> 4) | ((s & 0x0F) << 12);
    tables[2][c] = ((s >> 2) << 8) | ((s & 0x03) << 22);
    tables[3][c] = s << 16;
  }
  return tables;
}
constexpr auto kDecode = make_decode_tables();

inline std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  // Puts the first byte in the top bits on either byte order, as the shifts in encode_into expect.
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

inline std::uint32_t quad_value(const char* s) {
  // Unsigned, because a negative char would index before the table.
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  return kDecode[0][u[0]] | kDecode[1][u[1]] | kDecode[2][u[2]] | kDecode[3][u[3]];
}

// Stores the three bytes of `v`; writes a fourth (garbage) byte after them.
inline void store_wide(std::uint8_t* out, std::uint32_t v) {
  // One four-byte store is enough here because byte 0 of the word is already lowest in memory. The
  // caller must have room for the fourth byte.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &v, 4);
  } else {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
  }
}

// Writes exactly three bytes, for the last group, where a fourth could fall outside the output.
inline void store3(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v >> 16);
}

// The byte is written as a number, so unprintable input stays readable: "*" at offset 2 gives
// "Invalid symbol 42, offset 2."
std::string symbol_message(const char* what, unsigned char byte, std::size_t offset) {
  return std::string(what) + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

webshell::Error defect_error(std::string_view text) {
  auto defect = first_defect(text);
  // Only reached for text the fast path refused, which always has a defect.
  return webshell::make_error(defect ? std::move(*defect) : std::string("Invalid padding"));
}

}  // namespace

// `out` must have room for encoded_size(bytes.size()) characters; no terminating zero is written.
void encode_into(std::span<const std::uint8_t> bytes, char* out) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  // Six bytes per step through an eight-byte load.
  while (left >= 8) {
    // Only the top 48 bits are used; the last two bytes loaded are read again in the next step.
    // The load is why the loop needs eight bytes left, not six.
    const std::uint64_t w = load_be64(p);
    std::memcpy(out + 0, kPairs[w >> 52].data(), 2);
    std::memcpy(out + 2, kPairs[(w >> 40) & 0xFFF].data(), 2);
    std::memcpy(out + 4, kPairs[(w >> 28) & 0xFFF].data(), 2);
    std::memcpy(out + 6, kPairs[(w >> 16) & 0xFFF].data(), 2);
    p += 6;
    left -= 6;
    out += 8;
  }
  // Takes the whole groups the wide loop had to leave, at most two of them, since seven bytes or
  // fewer remain.
  while (left >= 3) {
    const std::uint32_t w = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    std::memcpy(out + 0, kPairs[w >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[w & 0xFFF].data(), 2);
    p += 3;
    left -= 3;
    out += 4;
  }
  // One byte makes two symbols and two pads: 4D gives "TQ==".
  if (left == 1) {
    out[0] = kAlphabet[p[0] >> 2];
    out[1] = kAlphabet[(p[0] & 0x03) << 4];
    out[2] = kPad;
    out[3] = kPad;
  } else if (left == 2) {
    out[0] = kAlphabet[p[0] >> 2];
    // Two bytes make three symbols and one pad: 4D 61 gives "TWE=". The unused low bits are zero,
    // as decode_into demands.
    out[1] = kAlphabet[((p[0] & 0x03) << 4) | (p[1] >> 4)];
    out[2] = kAlphabet[(p[1] & 0x0F) << 2];
    out[3] = kPad;
  }
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(encoded_size(bytes.size()));
  // Between reserve and resize on purpose: resize is the first to write the pages, and the advice
  // should be in place by then.
  advise_large_buffer(text.data(), text.capacity());
  text.resize(encoded_size(bytes.size()));
  encode_into(bytes, text.data());
  return text;
}

webshell::Result<std::size_t> decode_into(std::string_view text, std::uint8_t* out) {
  const std::size_t n = text.size();
  // Empty text is valid and gives no bytes; it also has no last group, so the group count below
  // would wrap around.
  if (n == 0) return std::size_t{0};
  if (n % 4 != 0) return defect_error(text);

  // Every group but the last holds four symbols; four groups per step, one check per step.
  const char* s = text.data();
  // The last group is kept out of the loops because only it may hold "=". With 24 characters, five
  // groups are body: four in one step, one in the single loop.
  const std::size_t body_groups = n / 4 - 1;
  std::uint8_t* o = out;
  std::size_t g = 0;
  for (; g + 4 <= body_groups; g += 4, s += 16, o += 12) {
    const std::uint32_t v0 = quad_value(s), v1 = quad_value(s + 4), v2 = quad_value(s + 8),
                        v3 = quad_value(s + 12);
    // Checked before anything of this step is stored, but earlier steps are already in `out`, so a
    // failure can leave it partly written.
    if ((v0 | v1 | v2 | v3) & 0xFF000000u) return defect_error(text);
    // The wide stores stay inside the output: the last group always yields a byte more.
    store_wide(o, v0);
    store_wide(o + 3, v1);
    store_wide(o + 6, v2);
    store_wide(o + 9, v3);
  }
  for (; g < body_groups; ++g, s += 4, o += 3) {
    const std::uint32_t v = quad_value(s);
    if (v & 0xFF000000u) return defect_error(text);
    store_wide(o, v);
  }

  // The last group: four symbols, or two or three symbols with "=" and zero leftover bits.
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  const std::uint8_t a = kSymbolValue[u[0]], b = kSymbolValue[u[1]];
  // The first two symbols are needed in each form of the last group, so "=" here is an error.
  if (a == kNotASymbol || b == kNotASymbol) return defect_error(text);
  if (u[3] != kPad) {
    // Also refuses "=" in third place followed by a symbol, since "=" is marked invalid in the
    // tables.
    const std::uint32_t v = quad_value(s);
    if (v & 0xFF000000u) return defect_error(text);
    store3(o, v);
    o += 3;
  } else if (u[2] != kPad) {
    const std::uint8_t c = kSymbolValue[u[2]];
    // Three symbols carry 18 bits for two bytes, and the two spare ones must be zero: "TWE="
    // passes, "TWF=" is refused. Each byte string thus has one accepted text.
    if (c == kNotASymbol || (c & 0x03) != 0) return defect_error(text);
    o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    o[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
    o += 2;
  } else {
    // Two symbols carry 12 bits for one byte, which leaves four that must be zero: "TQ==" passes,
    // "TR==" is refused.
    if ((b & 0x0F) != 0) return defect_error(text);
    o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    o += 1;
  }
  return static_cast<std::size_t>(o - out);
}

webshell::Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(decoded_capacity(text.size()));
  advise_large_buffer(bytes.data(), bytes.capacity());
  bytes.resize(decoded_capacity(text.size()));
  auto count = decode_into(text, bytes.data());
  if (!count) return count.error();
  // Cuts the vector from its capacity down to the bytes decoded; on an error the partly filled
  // vector is dropped.
  bytes.resize(count.value());
  return bytes;
}

// Applies the same rules as decode_into, but one character at a time and in a fixed order:
// symbols, length, padding, leftover bits.
std::optional<std::string> first_defect(std::string_view text) {
  const std::size_t n = text.size();
  // Symbols first; "=" may only end the text.
  std::size_t symbols = n;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kSymbolValue[c] != kNotASymbol) continue;
    if (c != kPad) return symbol_message("Invalid symbol ", c, i);
    // A "=" with anything but "=" after it is reported as a bad symbol itself: "TQ=A" gives symbol
    // 61 at offset 2.
    if (text.find_first_not_of(kPad, i) != std::string_view::npos) {
      return symbol_message("Invalid symbol ", c, i);
    }
    symbols = i;
    break;
  }
  const std::size_t pads = n - symbols;
  const std::size_t in_last_group = symbols % 4;
  // A single symbol holds six bits, less than a byte, so no padding could complete it.
  if (in_last_group == 1) return "Invalid input length: " + std::to_string(symbols);
  // Two symbols need two pads and three need one. Whole groups need none, so "====" ends as
  // invalid padding.
  const std::size_t pads_needed = in_last_group == 0 ? 0 : 4 - in_last_group;
  if (pads != pads_needed) return std::string("Invalid padding");
  if (in_last_group != 0) {
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    // Four spare bits after two symbols, two after three, the same masks as in decode_into.
    const std::uint8_t leftover_mask = in_last_group == 2 ? 0x0F : 0x03;
    if (kSymbolValue[last] & leftover_mask) {
      return symbol_message("Invalid last symbol ", last, symbols - 1);
    }
  }
  return std::nullopt;
}

}  // namespace lumipen::base64
