/*
 * Takes one stat of a path and turns it into values the page can compare, with a missing file as
 * an ordinary answer and not an error.
 */
#include "file_identity.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "file_access.hpp"

namespace lumipen {

webshell::Result<FileIdentity> file_identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Kept at once, since building the message could change errno.
    const int error_number = errno;
    if (error_number == ENOENT) return FileIdentity{};
    return webshell::make_error("stat " + path + ": " + os_error_cause(error_number));
  }
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  // Seconds are widened before the multiplication: 2 s and 5 ns give 2'000'000'005.
  identity.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                         static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return identity;
}

webshell::Json file_identity_json(const FileIdentity& identity) {
  // The size goes out as a number, which a page's double holds exactly up to 2^53.
  return {
      {"exists", identity.exists},
      {"dev", std::to_string(identity.device)},
      {"ino", std::to_string(identity.inode)},
      {"size", identity.size},
      {"mtimeNs", std::to_string(identity.modified_ns)},
  };
}

}  // namespace lumipen
