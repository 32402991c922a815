// The embedded asset table: page files compiled into the executable, Brotli-compressed,
// looked up by key ("/" + path relative to the page folder) through a perfect hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

struct EmbeddedAsset {
  std::string_view key;                     // "/index.html"
  std::span<const std::uint8_t> compressed; // Brotli stream
  std::size_t unpacked_size;
};

struct AssetTable {
  // Constant-time lookup by key; nullptr when the key is not in the table.
  const EmbeddedAsset* (*lookup)(std::string_view key) = nullptr;
  // Every entry, in the table's own (hash) order.
  std::span<const EmbeddedAsset> entries;
};

// "index.html", "./styles/style.css", "/js/app.js" -> "/index.html", "/styles/style.css", ...
std::string asset_key(std::string_view request_path);

// Looks the path up and decompresses it anew (nothing is cached). nullopt when not found or
// when the stored stream is damaged.
std::optional<std::vector<std::uint8_t>> load_asset(const AssetTable& table,
                                                    std::string_view request_path);

// MIME type by extension; "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace webshell
