#include "safe_save.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "base64.hpp"
#include "file_access.hpp"

namespace lumipen {
namespace {

using webshell::Error;
using webshell::make_error;
using webshell::Result;

constexpr std::string_view kWriteZero = "failed to write whole buffer";

// A write past the file-size limit then fails with EFBIG instead of killing the process. A
// handler someone installed is left alone.
void ignore_file_size_signal() {
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, std::min(left, kMaxChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return make_error(std::string(kWriteZero));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// Flushes a file to disk; file systems that cannot sync a file of this kind answer EINVAL.
int sync_errno(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

// Copies everything of `from` (from its start) to `to` (at its current offset).
Result<void> copy_contents(int from, int to) {
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return {};
    if (auto written = write_all(to, {buffer.data(), static_cast<std::size_t>(n)}); !written) {
      return written;
    }
    offset += n;
  }
}

// The path of the file a chain of symbolic links ends at (the path itself when it is none).
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> link(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return path;
    std::string target(link.data(), static_cast<std::size_t>(n));
    if (target.starts_with('/')) {
      path = std::move(target);
    } else {
      const auto slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
  return path;
}

std::string random_suffix() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint8_t noise[6] = {};
  if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    static std::atomic<unsigned> counter{0};
    const unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761u ^
                              counter.fetch_add(1) ^ static_cast<unsigned long>(time(nullptr));
    std::memcpy(noise, &mix, std::min(sizeof mix, sizeof noise));
  }
  std::string suffix;
  for (std::uint8_t b : noise) {
    suffix += kHex[b >> 4];
    suffix += kHex[b & 15];
  }
  return suffix;
}

std::string temp_name() { return ".lumipen-save-" + random_suffix(); }

// A new file in the folder that nothing else names yet. `name` is empty while the file has
// no name (an unnamed temporary file that vanishes if the process dies before it is linked).
struct TempFile {
  Fd fd;
  std::string name;
};

bool create_temp(int dirfd, bool unnamed, TempFile& temp) {
  if (unnamed) {
    temp.fd.reset(openat_retrying(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    return static_cast<bool>(temp.fd);
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = temp_name();
    int fd = openat_retrying(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temp.fd.reset(fd);
      temp.name = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Gives an unnamed temporary file a name in its folder; false when that is not possible.
bool link_temp(int dirfd, TempFile& temp) {
  const std::string proc_path = "/proc/self/fd/" + std::to_string(temp.fd.get());
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = temp_name();
    if (::linkat(AT_FDCWD, proc_path.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.name = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void discard_temp(int dirfd, TempFile& temp) {
  temp.fd.reset();
  if (!temp.name.empty()) ::unlinkat(dirfd, temp.name.c_str(), 0);
  temp.name.clear();
}

// Gives the new file `fd` what the file it replaces is: owner and group, permission bits,
// extended attributes (ACLs are among them). False at the first thing that cannot be copied.
bool copy_identity(int fd, const std::string& original, const struct stat& existing) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  if (now.st_uid != existing.st_uid || now.st_gid != existing.st_gid) {
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) return false;
  }
  // After the owner: a change of owner clears the set-id bits.
  if (::fchmod(fd, existing.st_mode & 07777) != 0) return false;

  ssize_t list_size = ::listxattr(original.c_str(), nullptr, 0);
  if (list_size < 0) return errno == ENOTSUP;
  std::vector<char> names(static_cast<std::size_t>(list_size));
  list_size = ::listxattr(original.c_str(), names.data(), names.size());
  if (list_size < 0) return false;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(list_size);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const ssize_t value_size = ::getxattr(original.c_str(), name, nullptr, 0);
    if (value_size < 0) return false;
    value.resize(static_cast<std::size_t>(value_size));
    const ssize_t got = ::getxattr(original.c_str(), name, value.data(), value.size());
    if (got < 0) return false;
    if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0) != 0) return false;
  }
  return true;
}

enum class ReplaceOutcome { Done, Failed, CannotReplace };
struct Replacement {
  ReplaceOutcome outcome;
  Error error;
  int creation_errno = 0;  // CannotReplace: why the last new file could not be made
};

// Writes the bytes to a new file in `dirfd` and renames it over `name`. CannotReplace: no new
// file could be made, given what the existing file is, or put in place, and nothing was left
// behind.
Replacement replace_via_temp(int dirfd, const std::string& name, const std::string& target,
                             const struct stat* existing, std::span<const std::uint8_t> bytes) {
  int creation_errno = 0;
  for (bool unnamed : {true, false}) {
    TempFile temp;
    if (!create_temp(dirfd, unnamed, temp)) {
      creation_errno = errno;
      continue;
    }
    if (existing && !copy_identity(temp.fd.get(), target, *existing)) {
      discard_temp(dirfd, temp);
      return {ReplaceOutcome::CannotReplace, {}};
    }
    if (auto written = write_all(temp.fd.get(), bytes); !written) {
      discard_temp(dirfd, temp);
      return {ReplaceOutcome::Failed, written.error()};
    }
    if (int err = sync_errno(temp.fd.get())) {
      discard_temp(dirfd, temp);
      return {ReplaceOutcome::Failed, os_error(err)};
    }
    if (temp.name.empty() && !link_temp(dirfd, temp)) {
      discard_temp(dirfd, temp);
      continue;  // try again with a named file
    }
    if (int err = temp.fd.close_checked()) {
      discard_temp(dirfd, temp);
      return {ReplaceOutcome::Failed, os_error(err)};
    }
    if (::renameat(dirfd, temp.name.c_str(), dirfd, name.c_str()) != 0) {
      const int err = errno;
      discard_temp(dirfd, temp);
      // A target that cannot be replaced by a rename (a mount point, a sticky folder owned by
      // someone else) may still be writable in place.
      if (err == EBUSY || err == EXDEV || err == EPERM || err == EACCES) {
        return {ReplaceOutcome::CannotReplace, {}};
      }
      return {ReplaceOutcome::Failed, os_error(err)};
    }
    // The new contents are in place; flushing the folder entry is best effort.
    (void)::fsync(dirfd);
    return {ReplaceOutcome::Done, {}};
  }
  return {ReplaceOutcome::CannotReplace, {}, creation_errno};
}

// Writing in place truncates first: on a full disk that would lose the file. Where the new file
// could not be made for want of space, go ahead only when the free space holds the new bytes.
bool room_to_write_in_place(const std::string& folder, int creation_errno, std::size_t size) {
  if (creation_errno == EDQUOT) return false;
  if (creation_errno != ENOSPC) return true;
  struct statvfs fs;
  if (::statvfs(folder.c_str(), &fs) != 0) return false;
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= size;
}

// A copy of a file's contents kept while the file is overwritten in place: in its folder when
// it may be written, else in the user's cache folder. It survives a crash of the save.
struct Backup {
  Fd folder;
  std::string name;
  std::string path;  // where it is, for the journal (absolute where the target's path is)
};

// The user's own folder for backups ($XDG_CACHE_HOME or ~/.cache, then lumipen/backups),
// created when missing; an unopened Fd when there is none.
Fd user_backup_folder(std::string& where) {
  std::string base;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::string(home) + "/.cache";
  } else {
    return Fd();
  }
  std::string path = base;
  for (const char* part : {"", "/lumipen", "/lumipen/backups"}) {
    path = base + part;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Fd();
  }
  where = path;
  return Fd(open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Keeps the whole original in `folder_fd` (the folder `folder_path`), synced with its folder
// entry; errno tells why when it could not.
bool backup_into(int folder_fd, const std::string& folder_path, const std::string& name,
                 int original_fd, Backup& backup) {
  const std::string backup_name = "." + name + ".lumipen-backup-" + random_suffix();
  Fd copy(openat_retrying(folder_fd, backup_name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!copy) return false;
  int err = 0;
  if (auto copied = copy_contents(original_fd, copy.get()); !copied) {
    err = errno ? errno : EIO;
  } else if (::fsync(copy.get()) != 0) {
    err = errno;
  } else if (int closed = copy.close_checked()) {
    err = closed;
  } else if (::fsync(folder_fd) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlinkat(folder_fd, backup_name.c_str(), 0);
    errno = err;
    return false;
  }
  backup.folder.reset(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  backup.name = backup_name;
  backup.path = folder_path + "/" + backup_name;
  return static_cast<bool>(backup.folder);
}

// A synced backup next to the file, else in the user's own folder; the reason of the last
// place that failed when neither took it.
Result<void> make_backup(int dirfd, const std::string& folder, const std::string& name,
                         int original_fd, Backup& backup) {
  int err = EACCES;
  if (dirfd >= 0) {
    if (backup_into(dirfd, folder, name, original_fd, backup)) return {};
    err = errno;
  }
  std::string own_path;
  Fd own = user_backup_folder(own_path);
  if (own) {
    if (backup_into(own.get(), own_path, name, original_fd, backup)) return {};
    err = errno;
  }
  return make_error("no backup of the file could be kept before writing over it (" +
                    os_error_cause(err) + "); it was left as it was");
}

void remove_backup(Backup& backup) {
  if (!backup.folder) return;
  ::unlinkat(backup.folder.get(), backup.name.c_str(), 0);
  (void)::fsync(backup.folder.get());
  backup.folder.reset();
}

// `folder` as an absolute path (the journal names the backup's place outside this call).
std::string absolute_folder(const std::string& folder) {
  if (!folder.empty() && folder[0] == '/') return folder;
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return folder;
  return folder == "." ? std::string(here) : std::string(here) + "/" + folder;
}

// Puts the backup's contents back into the file; true when the file holds them again.
bool restore_backup(int fd, const Backup& backup) {
  Fd copy(openat_retrying(backup.folder.get(), backup.name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!copy) return false;
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  struct stat st;
  return ::fstat(copy.get(), &st) == 0 && copy_contents(copy.get(), fd).ok() &&
         ::ftruncate(fd, st.st_size) == 0 && ::fsync(fd) == 0;
}

// Overwrites the file itself (same inode: owner, links, attributes stay). Nothing is written
// until a synced backup of its contents exists, the journal knows where it is, and the space
// for the new bytes is reserved; without any of these the save fails with the file untouched.
// Then the new bytes, a sync, and the backup goes. A failure puts the old contents back; the
// backup (and its journal entry) stays where that fails, and after a crash.
Result<void> overwrite_keeping_backup(const std::string& path, int dirfd, const std::string& folder,
                                      const std::string& name, std::span<const std::uint8_t> bytes,
                                      BackupJournal* journal) {
  struct stat st;
  auto opened = open_regular(path.c_str(), O_RDWR, st);
  if (!opened) {
    if (!open_regular(path.c_str(), O_WRONLY, st)) return opened.error();
    return make_error(
        "the file can be written but not read, so no backup of it can be kept "
        "before writing over it; it was left as it was");
  }
  const int fd = opened.value().get();
  Backup backup;
  if (auto kept = make_backup(dirfd, folder, name, fd, backup); !kept) return kept;
  std::string entry;
  if (journal != nullptr) {
    auto noted = journal->backup_kept(path, backup.path);
    if (!noted) {
      remove_backup(backup);
      return make_error("the backup kept before writing over the file could not be recorded (" +
                        noted.error().message + "); the file was left as it was");
    }
    entry = std::move(noted).value();
  }
  auto drop_backup = [&] {
    remove_backup(backup);
    if (journal != nullptr) journal->backup_dropped(entry);
  };
  // Blocks for every new byte before the first one is written: a full disk then refuses the
  // save here, with the file still whole. (A file system without fallocate writes unreserved;
  // the backup covers it.)
  if (bytes.size() > static_cast<std::size_t>(st.st_size) &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    const int err = errno;
    drop_backup();
    return make_error("there is no room for the new contents (" + os_error_cause(err) +
                      "); the file was left as it was");
  }

  auto failed = [&](Error error) -> Result<void> {
    if (restore_backup(fd, backup)) drop_backup();
    return error;
  };
  if (::lseek(fd, 0, SEEK_SET) != 0) return failed(os_error(errno));
  if (auto written = write_all(fd, bytes); !written) return failed(written.error());
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return failed(os_error(errno));
  if (int err = sync_errno(fd)) return failed(os_error(err));
  if (int err = opened.value().close_checked()) return os_error(err);
  drop_backup();
  return {};
}

// A file that does not exist yet, where no new file could be renamed into place.
Result<void> create_in_place(const std::string& path, std::span<const std::uint8_t> bytes) {
  Fd fd(open_retrying(path.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!fd) return os_error(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return os_error(not_a_regular_file_errno(st.st_mode));
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (int err = sync_errno(fd.get())) return os_error(err);
  if (int err = fd.close_checked()) return os_error(err);
  return {};
}

}  // namespace

Result<void> write_file_bytes(const std::string& path, std::span<const std::uint8_t> bytes,
                              BackupJournal* journal) {
  auto saved = save_file(path, bytes, journal);
  if (!saved) return make_error("write " + path + ": " + saved.error().message);
  return {};
}

Result<void> write_file_b64(const std::string& path, std::string b64, BackupJournal* journal) {
  try {
    if (base64::decoded_capacity(b64.size()) > kMaxDocumentBytes + 2) {
      return make_error("write " + path + ": " + os_error_cause(EFBIG));
    }
    auto bytes = base64::decode(b64);
    if (!bytes) return make_error("decode b64: " + bytes.error().message);
    std::string().swap(b64);  // the text is done with: free it before the file is written
    auto saved = save_file(path, bytes.value(), journal);
    if (!saved) return make_error("write " + path + ": " + saved.error().message);
    return {};
  } catch (const std::bad_alloc&) {
    return make_error("write " + path + ": " + os_error_cause(ENOMEM));
  }
}

Result<void> save_file(const std::string& path, std::span<const std::uint8_t> bytes,
                       BackupJournal* journal) {
  if (has_nul(path)) return make_error(std::string(kNulInPath));
  if (bytes.size() > kMaxDocumentBytes) return os_error(EFBIG);
  ignore_file_size_signal();

  // Open the target as the in-place write would, without creating or truncating it: a target
  // the process may not write is refused with that error, and so is anything but a regular
  // file.
  struct stat existing;
  bool exists = false;
  {
    auto probe = open_regular(path.c_str(), O_WRONLY, existing);
    if (probe) {
      exists = true;
    } else if (::stat(path.c_str(), &existing) == 0 || errno != ENOENT) {
      return probe.error();
    }
  }

  const std::string target = follow_links(path);
  const auto slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  Fd dirfd;
  if (!name.empty() && name != "." && name != "..") {
    dirfd.reset(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  auto in_place = [&]() -> Result<void> {
    if (!exists) return create_in_place(path, bytes);
    return overwrite_keeping_backup(path, dirfd.get(), absolute_folder(folder), name, bytes,
                                    journal);
  };
  if (!dirfd) return in_place();
  // A file with other names keeps them only when it is written in place.
  if (exists && existing.st_nlink > 1) return in_place();

  auto replaced = replace_via_temp(dirfd.get(), name, target, exists ? &existing : nullptr, bytes);
  switch (replaced.outcome) {
    case ReplaceOutcome::Done:
      return {};
    case ReplaceOutcome::Failed:
      return replaced.error;
    case ReplaceOutcome::CannotReplace:
      if (!room_to_write_in_place(folder, replaced.creation_errno, bytes.size())) {
        return os_error(replaced.creation_errno);
      }
      break;
  }
  return in_place();
}

}  // namespace lumipen
