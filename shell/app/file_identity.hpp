// Which file a path names right now, as stat(2) sees it through symbolic links: the page
// compares these values to tell whether two paths are the same file and whether the file at a
// path is still the one it read or wrote.
#pragma once

#include <cstdint>
#include <string>

#include "webshell/app.hpp"
#include "webshell/result.hpp"

namespace lumipen {

struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  // Modification time in nanoseconds since the epoch.
  std::int64_t modified_ns = 0;
};

// The identity of the file at `path`; `exists` false when there is none (ENOENT).
// "stat " + path + ": " + cause for any other failure.
webshell::Result<FileIdentity> file_identity(const std::string& path);

// { exists, dev, ino, size, mtimeNs }: dev, ino and mtimeNs as decimal strings, so that 64-bit
// values reach the page exactly; a missing file is { exists: false } with the others zero.
webshell::Json file_identity_json(const FileIdentity& identity);

}  // namespace lumipen
