/*
 * Reads a whole file into memory in one pass and, for the text form, encodes the finished bytes.
 * The size from the open file is only a first guess: the loop reads until the end of the file, so
 * one that grows or shrinks meanwhile still gives what was actually read.
 */
#include "file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base64.hpp"
#include "file_access.hpp"

namespace lumipen {

using webshell::make_error;
using webshell::Result;

Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path) {
  auto failure = [&path](std::string_view cause) {
    return make_error("read " + path + ": " + std::string(cause));
  };
  // c_str() would end at the NUL, and a different, shorter name would be opened.
  if (has_nul(path)) return failure(kNulInPath);
  try {
    struct stat st;
    auto opened = open_regular(path.c_str(), O_RDONLY, st);
    if (!opened) return failure(opened.error().message);
    Fd fd = std::move(opened).value();
    if (st.st_size > static_cast<off_t>(kMaxDocumentBytes)) return failure(os_error_cause(EFBIG));
    const std::size_t expected = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    // One byte more than the expected size, so that the end is seen without growing.
    std::vector<std::uint8_t> bytes;
    // Reserving allocates without writing to the memory, while resize fills it with zeros, so the
    // advice has to come between the two.
    bytes.reserve(expected + 1);
    advise_large_buffer(bytes.data(), bytes.capacity());
    bytes.resize(expected + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) {
        // The file grew while being read.
        if (filled > kMaxDocumentBytes) return failure(os_error_cause(EFBIG));
        // A file expected to have 10 bytes starts with 11; once those are full the buffer grows to
        // 22, then 44. The cap of limit plus one lets a file of exactly 1 GiB reach its end, while
        // one byte more fills the buffer and is refused above.
        bytes.resize(std::min(bytes.size() * 2, kMaxDocumentBytes + 1));
      }
      const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure(os_error_cause(errno));
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    fd.reset();
    bytes.resize(filled);
    return bytes;
  } catch (const std::bad_alloc&) {
    return failure(os_error_cause(ENOMEM));
  } catch (const std::length_error&) {
    return failure(os_error_cause(ENOMEM));
  }
}

Result<std::string> read_file_b64(const std::string& path) {
  auto bytes = read_file_bytes(path);
  // This error already carries the "read " prefix and the path, so it is passed on unchanged.
  if (!bytes) return bytes.error();
  try {
    return base64::encode(bytes.value());
  } catch (const std::bad_alloc&) {
    return make_error("read " + path + ": " + os_error_cause(ENOMEM));
  }
}

}  // namespace lumipen
