// What reading and saving documents share: the size limit, the wording of system errors, a
// descriptor owner, and opening only regular files. Nothing here ends the process.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "webshell/result.hpp"

namespace lumipen {

// The largest document read or saved (1 GiB); beyond it the cause is EFBIG ("File too large").
// Its base64 text alone is 1.4 GB.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 30;

// The system's message for `error_number` followed by " (os error N)".
std::string os_error_cause(int error_number);

// os_error_cause as an error value.
webshell::Error os_error(int error_number);

// The cause given for a path with a NUL byte in it (no system call could name that file).
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Why a file that is not a regular file is refused: a folder says so; a FIFO, device or socket
// gets "Operation not supported" (a document is never read from or saved to one).
inline int not_a_regular_file_errno(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EOPNOTSUPP; }

// Owns a file descriptor; closes it without looking at the result.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);
  // Closes and answers the close's errno, 0 when it succeeded.
  int close_checked();

 private:
  int fd_;
};

// open(2) and openat(2), again while a signal interrupts them.
int open_retrying(const char* path, int flags, mode_t mode = 0);
int openat_retrying(int dirfd, const char* path, int flags, mode_t mode = 0);

// Opens an existing regular file so that nothing can block (a FIFO without a writer, a device)
// and it never becomes the controlling terminal; anything else is refused with the errno of
// not_a_regular_file_errno. The type is looked at before opening, so no device is opened, and
// again on the open file, so nothing swapped in between gets through. `st` describes the file.
webshell::Result<Fd> open_regular(const char* path, int access, struct stat& st);

}  // namespace lumipen
