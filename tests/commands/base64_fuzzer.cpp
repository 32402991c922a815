// libFuzzer target for the base64 codec: every byte string round-trips, and the decoder accepts
// exactly the canonical texts of a plain bit-by-bit reference, with a well-formed message
// otherwise.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base64.hpp"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool reference_canonical(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t pads = 0;
  while (pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
  if (pads > 2) return false;
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (char c : text.substr(0, text.size() - pads)) {
    const auto value = kAlphabet.find(c);
    if (value == std::string_view::npos) return false;
    bits = ((bits << 6) | static_cast<std::uint32_t>(value)) & 0xFFFF;
    bit_count += 6;
    if (bit_count >= 8) bit_count -= 8;
  }
  return (bits & ((1u << bit_count) - 1)) == 0;
}

// "<prefix><byte>, offset <offset>." where the text really holds that byte at that offset.
bool names_a_byte(std::string_view message, std::string_view prefix, std::string_view text) {
  if (!message.starts_with(prefix) || !message.ends_with(".")) return false;
  unsigned long byte = 0, offset = 0;
  char tail = 0;
  const std::string rest(message.substr(prefix.size()));
  if (std::sscanf(rest.c_str(), "%lu, offset %lu%c", &byte, &offset, &tail) != 3 || tail != '.') {
    return false;
  }
  return offset < text.size() && static_cast<unsigned char>(text[offset]) == byte;
}

bool well_formed(std::string_view message, std::string_view text) {
  return message == "Invalid padding" || message.starts_with("Invalid input length: ") ||
         names_a_byte(message, "Invalid symbol ", text) ||
         names_a_byte(message, "Invalid last symbol ", text);
}

void check_decoding(std::string_view input) {
  using namespace lumipen::base64;
  auto decoded = decode(input);
  if (decoded.ok() != reference_canonical(input)) std::abort();
  if (decoded.ok()) {
    if (encode(decoded.value()) != input) std::abort();
  } else if (!well_formed(decoded.error().message, input) ||
             first_defect(input) != decoded.error().message) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumipen::base64;
  const std::span<const std::uint8_t> bytes(data, size);

  const std::string text = encode(bytes);
  auto back = decode(text);
  if (!back || back.value().size() != size ||
      (size > 0 && std::memcmp(back.value().data(), data, size) != 0)) {
    std::abort();
  }

  // The input as text, and the input mapped onto the alphabet and "=" (mostly near-canonical
  // texts, which raw bytes seldom are).
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::string mapped(size, '=');
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] % 65 < 64) mapped[i] = kAlphabet[data[i] % 65];
  }
  check_decoding(raw);
  check_decoding(mapped);
  return 0;
}
