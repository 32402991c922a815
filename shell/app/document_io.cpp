#include "document_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base64.hpp"

extern char** environ;

namespace lumipen {
namespace {

using webshell::Error;
using webshell::make_error;
using webshell::Result;

constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";
constexpr std::string_view kWriteZero = "failed to write whole buffer";
constexpr std::string_view kNulInUrl = "nul byte found in provided data";

Error os_error(int error_number) { return make_error(os_error_cause(error_number)); }

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Owns a file descriptor; closes it without looking at the result.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes and answers the close's errno, 0 when it succeeded.
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int openat_retrying(int dirfd, const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::openat(dirfd, path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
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

// Open with create-or-truncate, write everything, flush, close.
Result<void> write_in_place(const std::string& path, std::span<const std::uint8_t> bytes) {
  Fd fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) return os_error(errno);
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (int err = sync_errno(fd.get())) return os_error(err);
  if (int err = fd.close_checked()) return os_error(err);
  return {};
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

enum class ReplaceOutcome { Done, Failed, CannotReplace };
struct Replacement {
  ReplaceOutcome outcome;
  Error error;
  int creation_errno = 0;  // CannotReplace: why the last new file could not be made
};

// Writes the bytes to a new file in `dirfd` and renames it over `name`. CannotReplace: no new
// file could be made or put in place, and nothing was left behind.
Replacement replace_via_temp(int dirfd, const std::string& name, const struct stat* existing,
                             std::span<const std::uint8_t> bytes) {
  int creation_errno = 0;
  for (bool unnamed : {true, false}) {
    TempFile temp;
    if (!create_temp(dirfd, unnamed, temp)) {
      creation_errno = errno;
      continue;
    }
    if (existing) {
      struct stat now;
      if (::fstat(temp.fd.get(), &now) == 0 &&
          (now.st_uid != existing->st_uid || now.st_gid != existing->st_gid)) {
        (void)::fchown(temp.fd.get(), existing->st_uid, existing->st_gid);
      }
      (void)::fchmod(temp.fd.get(), existing->st_mode & 07777);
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

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the finished child stays a zombie until the process ends.
  }
}

}  // namespace

std::string os_error_cause(int error_number) {
  char buffer[256];
  const char* message = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string> read_file_b64(const std::string& path) {
  auto failure = [&path](std::string_view cause) {
    return make_error("read " + path + ": " + std::string(cause));
  };
  if (has_nul(path)) return failure(kNulInPath);
  try {
    Fd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return failure(os_error_cause(errno));
    struct stat st;
    std::size_t expected = 0;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      expected = static_cast<std::size_t>(st.st_size);
    }
    // One byte more than the expected size, so that the end is seen without growing.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(expected + 1);
    advise_large_buffer(bytes.data(), bytes.capacity());
    bytes.resize(expected + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
      const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure(os_error_cause(errno));
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    fd.reset();
    return base64::encode(std::span<const std::uint8_t>(bytes.data(), filled));
  } catch (const std::bad_alloc&) {
    return failure(os_error_cause(ENOMEM));
  } catch (const std::length_error&) {
    return failure(os_error_cause(ENOMEM));
  }
}

Result<void> write_file_b64(const std::string& path, std::string_view b64) {
  try {
    auto bytes = base64::decode(b64);
    if (!bytes) return make_error("decode b64: " + bytes.error().message);
    auto saved = save_file(path, bytes.value());
    if (!saved) return make_error("write " + path + ": " + saved.error().message);
    return {};
  } catch (const std::bad_alloc&) {
    return make_error("write " + path + ": " + os_error_cause(ENOMEM));
  }
}

Result<void> save_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (has_nul(path)) return make_error(std::string(kNulInPath));

  // Open the target as the in-place write would, without creating or truncating it: a target
  // the process may not write is refused with that error, and special files are written in
  // place.
  struct stat existing;
  bool exists = false;
  {
    Fd probe(open_retrying(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (probe) {
      if (::fstat(probe.get(), &existing) != 0) return os_error(errno);
      if (!S_ISREG(existing.st_mode)) {
        probe.reset();
        return write_in_place(path, bytes);
      }
      exists = true;
    } else if (errno != ENOENT) {
      return os_error(errno);
    }
  }

  const std::string target = follow_links(path);
  const auto slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return write_in_place(path, bytes);

  Fd dirfd(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd) return write_in_place(path, bytes);
  auto replaced = replace_via_temp(dirfd.get(), name, exists ? &existing : nullptr, bytes);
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
  return write_in_place(path, bytes);
}

Result<void> open_url(const std::string& url) {
  std::string lowered = url;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool accepted = lowered.starts_with("http://") || lowered.starts_with("https://");
  if (!accepted) return make_error("refusing non-http(s) url: " + url);
  auto failure = [&url](std::string_view cause) {
    return make_error("open " + url + ": " + std::string(cause));
  };
  if (has_nul(url)) return failure(kNulInUrl);

  posix_spawnattr_t attr;
  if (int err = ::posix_spawnattr_init(&attr)) return failure(os_error_cause(err));
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attr, &no_signals);
  ::posix_spawnattr_setsigdefault(&attr, &default_signals);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  ::posix_spawnattr_destroy(&attr);
  if (err != 0) return failure(os_error_cause(err));
  reap_in_background(pid);
  return {};
}

}  // namespace lumipen
