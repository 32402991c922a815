// libFuzzer target for url_to_path: never fails on any input; a path it answers is absolute;
// and any byte string, percent-encoded whole into a file URL, comes back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lifecycle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto path = lumipen::url_to_path(input); path && !path->starts_with('/')) std::abort();

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file:///";
  for (unsigned char c : input) {
    url += '%';
    url += kHex[c >> 4];
    url += kHex[c & 15];
  }
  auto path = lumipen::url_to_path(url);
  if (!path) std::abort();
  std::string expected = "/" + std::string(input);
  // A path ending in a drive letter and colon ("/C:") gets its root slash.
  const std::size_t n = expected.size();
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (n >= 3 && letter(expected[n - 2]) && (expected[n - 1] == ':' || expected[n - 1] == '|')) {
    expected += '/';
  }
  if (*path != expected) std::abort();
  return 0;
}
