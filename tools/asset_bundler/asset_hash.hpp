// The seeded key hash of the embedded asset tables. Shared by the bundler, which searches the
// perfect-hash seeds, and by the generated lookup code, which must hash keys the same way.
#pragma once

#include <cstdint>
#include <string_view>

namespace webshell::asset_hash {

// FNV-1a over the key's bytes, started from a seed-dependent basis, then the splitmix64
// finaliser so that every output bit depends on every input bit.
constexpr std::uint64_t hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

}  // namespace webshell::asset_hash
