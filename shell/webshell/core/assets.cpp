/*
 * Serves the program's embedded files by page path. A request path is reduced to the table's key
 * form, the entry found there is Brotli-decompressed into a fresh buffer, and the content type is
 * chosen separately from the path's extension. Nothing is cached, so each load decompresses again.
 */
#include "webshell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace webshell {

std::string asset_key(std::string_view request_path) {
  // Drop any run of leading "./" and "/" so that every spelling of a page-relative path
  // meets the table's single form.
  for (;;) {
    // Each pass strips one prefix and looks again, so ".//./app.js" ends as "/app.js". An empty
    // path gives "/", and a leading "../" is kept as it stands.
    if (request_path.starts_with("./")) {
      request_path.remove_prefix(2);
    } else if (request_path.starts_with('/')) {
      request_path.remove_prefix(1);
    } else {
      break;
    }
  }
  std::string key;
  key.reserve(request_path.size() + 1);
  key += '/';
  key += request_path;
  return key;
}

std::optional<std::vector<std::uint8_t>> load_asset(const AssetTable& table,
                                                    std::string_view request_path) {
  if (table.lookup == nullptr) return std::nullopt;
  const EmbeddedAsset* asset = table.lookup(asset_key(request_path));
  if (asset == nullptr) return std::nullopt;

  std::vector<std::uint8_t> bytes(asset->unpacked_size);
  std::uint8_t empty = 0;  // the decoder wants a valid pointer even for no output
  // In: the room in the buffer. Out: the number of bytes written, which is why it is compared with
  // the recorded size afterwards.
  std::size_t decoded = bytes.size();
  BrotliDecoderResult result =
      BrotliDecoderDecompress(asset->compressed.size(), asset->compressed.data(), &decoded,
                              bytes.empty() ? &empty : bytes.data());
  // A stream that decodes to any other length than recorded is damaged: serve nothing.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->unpacked_size) {
    return std::nullopt;
  }
  return bytes;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"json", "application/json"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
  }};
  constexpr std::string_view kUnknown = "application/octet-stream";

  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name. Cutting at the slash first keeps a dot in a directory, as in "v1.2/readme", from being
  // taken for an extension.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return kUnknown;
  std::string_view extension = name.substr(dot + 1);
  for (const auto& [known, type] : kTypes) {
    // Only the path's side is lowered, so the extensions in kTypes must be lower case. The
    // four-iterator form also compares lengths: "htm" does not match "html".
    if (std::equal(
            known.begin(), known.end(), extension.begin(), extension.end(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
      return type;
    }
  }
  return kUnknown;
}

}  // namespace webshell
