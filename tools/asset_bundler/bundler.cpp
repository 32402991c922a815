// asset_bundler: turns a page folder into C++ source for an embedded asset table.
//
//   asset_bundler <page-dir> <name> <output.cpp> [<depfile>]
//
// Every regular file under <page-dir> becomes one entry keyed "/" + its path relative to the
// folder (with "/" separators), compressed with Brotli at quality 11. The entries are written
// in the order of a minimal perfect hash over the keys (hash and displace): a key's bucket
// gives a seed, the seed gives the key's slot, and one comparison confirms it. The output
// defines `const webshell::AssetTable& <name>()`; the matching header is written by CMake.
// The optional depfile lists every file read, so that editing any of them rebuilds the table.

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "asset_hash.hpp"

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string key;
  fs::path file;
  std::size_t unpacked_size = 0;
  std::vector<std::uint8_t> compressed;
};

struct PerfectHash {
  std::uint64_t bucket_seed = 0;     // seed of the hash that picks a key's bucket
  std::vector<std::uint64_t> seeds;  // per bucket: seed of the hash that picks the slot
  std::vector<std::size_t> slot_of;  // per asset (input order): its slot
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "asset_bundler: %s\n", message.c_str());
  std::exit(1);
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& input, const fs::path& file) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) fail("file too large to compress: " + file.string());
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                             input.size(), input.data(), &size, out.data())) {
    fail("compression failed: " + file.string());
  }
  out.resize(size);

  // The served bytes must be exactly the file's: decode once here and compare.
  std::vector<std::uint8_t> check(input.size() + 1);
  std::size_t decoded = check.size();
  if (BrotliDecoderDecompress(out.size(), out.data(), &decoded, check.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != input.size() || !std::equal(input.begin(), input.end(), check.begin())) {
    fail("compressed stream does not decode to the original: " + file.string());
  }
  return out;
}

std::vector<Asset> collect(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) fail("not a folder: " + root.string());
  std::vector<Asset> assets;
  // Links to files are taken as files; links to folders are not followed (no cycles).
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) fail("cannot walk " + root.string() + ": " + ec.message());
    if (!it->is_regular_file(ec)) continue;
    Asset asset;
    asset.file = it->path();
    asset.key = "/" + it->path().lexically_relative(root).generic_string();
    assets.push_back(std::move(asset));
  }
  if (ec) fail("cannot walk " + root.string() + ": " + ec.message());
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  return assets;
}

// Hash and displace: n keys, n buckets; buckets are placed largest first, each with the first
// seed that sends all its keys to free, distinct slots.
PerfectHash build_perfect_hash(const std::vector<Asset>& assets) {
  const std::size_t n = assets.size();
  PerfectHash ph;
  ph.slot_of.assign(n, 0);
  if (n == 0) return ph;
  const std::uint64_t max_seed = std::max<std::uint64_t>(100000, 1000 * n);

  for (ph.bucket_seed = 0; ph.bucket_seed < 64; ++ph.bucket_seed) {
    std::vector<std::vector<std::size_t>> buckets(n);
    for (std::size_t i = 0; i < n; ++i) {
      buckets[webshell::asset_hash::hash(assets[i].key, ph.bucket_seed) % n].push_back(i);
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return buckets[a].size() > buckets[b].size();
    });

    ph.seeds.assign(n, 0);
    std::vector<bool> taken(n, false);
    bool placed_all = true;
    for (std::size_t b : order) {
      const auto& members = buckets[b];
      if (members.empty()) break;
      bool placed = false;
      std::vector<std::size_t> slots(members.size());
      for (std::uint64_t seed = 1; seed <= max_seed && !placed; ++seed) {
        placed = true;
        for (std::size_t m = 0; m < members.size() && placed; ++m) {
          slots[m] = webshell::asset_hash::hash(assets[members[m]].key, seed) % n;
          if (taken[slots[m]] ||
              std::find(slots.begin(), slots.begin() + m, slots[m]) != slots.begin() + m) {
            placed = false;
          }
        }
        if (placed) {
          ph.seeds[b] = seed;
          for (std::size_t m = 0; m < members.size(); ++m) {
            taken[slots[m]] = true;
            ph.slot_of[members[m]] = slots[m];
          }
        }
      }
      if (!placed) {
        placed_all = false;
        break;
      }
    }
    if (placed_all) return ph;
  }
  fail("no perfect hash found for the keys");
}

// A C++ string literal for any byte sequence: printable safe characters as they are, the rest
// as three-digit octal escapes (which cannot swallow a following character).
std::string string_literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '.' || c == '_' || c == '-' || c == ' ';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

void write_bytes(std::string& out, const std::vector<std::uint8_t>& bytes) {
  char buf[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int len = std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned>(bytes[i]));
    out.append(buf, len);
    if (i % 24 == 23) out += '\n';
  }
}

std::string generate(const std::string& name, const fs::path& root,
                     const std::vector<Asset>& assets, const PerfectHash& ph) {
  const std::size_t n = assets.size();
  std::vector<std::size_t> by_slot(n);
  for (std::size_t i = 0; i < n; ++i) by_slot[ph.slot_of[i]] = i;

  std::string out;
  out += "// Generated by asset_bundler from " + root.generic_string() + ". Do not edit.\n";
  out += "#include \"" + name + ".hpp\"\n\n#include <cstdint>\n#include <string_view>\n\n";
  out += "#include \"asset_hash.hpp\"\n\nnamespace {\n\n";

  for (std::size_t slot = 0; slot < n; ++slot) {
    const Asset& a = assets[by_slot[slot]];
    out += "// " + std::to_string(slot) + ": " + string_literal(a.key) + ", " +
           std::to_string(a.compressed.size()) + " of " + std::to_string(a.unpacked_size) +
           " bytes\n";
    out += "const std::uint8_t kData" + std::to_string(slot) + "[] = {\n";
    write_bytes(out, a.compressed);
    out += "};\n\n";
  }

  if (n == 0) {
    out += "const webshell::EmbeddedAsset* lookup(std::string_view) { return nullptr; }\n\n";
    out += "const webshell::AssetTable kTable{&lookup, {}};\n\n";
  } else {
    out += "constexpr webshell::EmbeddedAsset kEntries[" + std::to_string(n) + "] = {\n";
    for (std::size_t slot = 0; slot < n; ++slot) {
      const Asset& a = assets[by_slot[slot]];
      out += "    {std::string_view(" + string_literal(a.key) + ", " +
             std::to_string(a.key.size()) + "), kData" + std::to_string(slot) + ", " +
             std::to_string(a.unpacked_size) + "},\n";
    }
    out += "};\n\n";
    out += "constexpr std::uint64_t kBucketSeed = " + std::to_string(ph.bucket_seed) + ";\n";
    out += "constexpr std::uint64_t kSlotSeeds[" + std::to_string(n) + "] = {";
    for (std::size_t b = 0; b < n; ++b) out += (b ? ", " : "") + std::to_string(ph.seeds[b]);
    out += "};\n\n";
    out += "const webshell::EmbeddedAsset* lookup(std::string_view key) {\n";
    out += "  using webshell::asset_hash::hash;\n";
    out += "  const std::uint64_t seed = kSlotSeeds[hash(key, kBucketSeed) % " + std::to_string(n) +
           "];\n";
    out += "  const webshell::EmbeddedAsset& entry = kEntries[hash(key, seed) % " +
           std::to_string(n) + "];\n";
    out += "  return entry.key == key ? &entry : nullptr;\n}\n\n";
    out += "const webshell::AssetTable kTable{&lookup, kEntries};\n\n";
  }
  out += "}  // namespace\n\n";
  out += "const webshell::AssetTable& " + name + "() { return kTable; }\n";
  return out;
}

// Make-style escaping for a depfile path.
std::string depfile_path(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

void write_text(const fs::path& path, const std::string& text) {
  // Write beside the target, then rename: a failed run never leaves a truncated source.
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) fail("cannot write " + tmp.string());
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fail("cannot write " + path.string() + ": " + ec.message());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: asset_bundler <page-dir> <name> <output.cpp> [<depfile>]\n");
    return 2;
  }
  const fs::path root = fs::absolute(argv[1]).lexically_normal();
  const std::string name = argv[2];
  const fs::path output = argv[3];

  std::vector<Asset> assets = collect(root);
  for (Asset& a : assets) {
    auto bytes = read_file(a.file);
    if (!bytes) fail("cannot read " + a.file.string());
    a.unpacked_size = bytes->size();
    a.compressed = compress(*bytes, a.file);
  }
  PerfectHash ph = build_perfect_hash(assets);
  write_text(output, generate(name, root, assets, ph));

  if (argc == 5) {
    std::string deps = depfile_path(output.string()) + ":";
    for (const Asset& a : assets) deps += " \\\n  " + depfile_path(a.file.string());
    write_text(argv[4], deps + "\n");
  }

  std::size_t packed = 0, unpacked = 0;
  for (const Asset& a : assets) {
    packed += a.compressed.size();
    unpacked += a.unpacked_size;
  }
  std::printf("asset_bundler: %s: %zu files, %zu bytes compressed to %zu\n", name.c_str(),
              assets.size(), unpacked, packed);
  return 0;
}
