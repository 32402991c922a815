/*
 * Opens a document and gives the caller both an owned descriptor and the stat of the very file it
 * opened, or an error value in the system's wording. Failures stay plain errno values until
 * os_error turns them into results.
 */
#include "file_access.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumipen {

std::string os_error_cause(int error_number) {
  char buffer[256];
  // The GNU form of strerror_r returns the text, which need not be in `buffer`.
  const char* message = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

webshell::Error os_error(int error_number) {
  return webshell::make_error(os_error_cause(error_number));
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Fd::close_checked() {
  const int fd = fd_;
  // Cleared before the close, so the destructor cannot close the same number again, even when this
  // close reports an error.
  fd_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int openat_retrying(int dirfd, const char* path, int flags, mode_t mode) {
  int fd;
  do fd = ::openat(dirfd, path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

webshell::Result<Fd> open_regular(const char* path, int access, struct stat& st) {
  // A stat that fails does not end the call; the open below then reports its own cause.
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    return os_error(not_a_regular_file_errno(st.st_mode));
  }
  Fd fd(open_retrying(path, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return os_error(errno);
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return os_error(not_a_regular_file_errno(st.st_mode));
  return fd;
}

}  // namespace lumipen
