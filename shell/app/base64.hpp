// Standard base64 (RFC 4648 section 4 alphabet, "=" padding, no line breaks).
// Decoding accepts canonical text only and reports the first defect as one of:
//   "Invalid symbol <byte>, offset <offset>."      a byte outside the alphabet, or a misplaced "="
//   "Invalid input length: <symbols>"              the text ends in a group of a single symbol
//   "Invalid last symbol <byte>, offset <offset>." the last symbol has non-zero leftover bits
//   "Invalid padding"                              the last group and its "=" are not four long
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/result.hpp"

namespace lumipen {

// Asks for huge pages on a document-sized buffer before its first touch: otherwise its
// thousands of page faults cost more than coding it. A hint; does nothing for small buffers.
void advise_large_buffer(void* data, std::size_t size);

}  // namespace lumipen

namespace lumipen::base64 {

// Length of the encoded text for `byte_count` bytes (padded to a multiple of four).
constexpr std::size_t encoded_size(std::size_t byte_count) { return (byte_count + 2) / 3 * 4; }
// Room `decode_into` needs for a text of `text_size` characters.
constexpr std::size_t decoded_capacity(std::size_t text_size) { return text_size / 4 * 3; }

// Writes exactly encoded_size(bytes.size()) characters to `out`.
void encode_into(std::span<const std::uint8_t> bytes, char* out);
std::string encode(std::span<const std::uint8_t> bytes);

// Writes the decoded bytes to `out` (decoded_capacity(text.size()) bytes of room) and answers
// their count, or the decoder message. On an error the contents of `out` are unspecified.
webshell::Result<std::size_t> decode_into(std::string_view text, std::uint8_t* out);
webshell::Result<std::vector<std::uint8_t>> decode(std::string_view text);

// The first defect of `text` by the rules above; nullopt for canonical text. Slow; the
// decoders use it only to word an error.
std::optional<std::string> first_defect(std::string_view text);

}  // namespace lumipen::base64
