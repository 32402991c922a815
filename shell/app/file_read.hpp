// Reading whole documents: as bytes (command read_file) or as base64 text (read_file_b64 and
// the recovery snapshots). Every failure is one error text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "webshell/result.hpp"

namespace lumipen {

// Only regular files are read (file_access.hpp): a folder is refused with EISDIR, a FIFO,
// device or socket with EOPNOTSUPP ("Operation not supported"), before anything is read. A
// file larger than kMaxDocumentBytes is refused with EFBIG.

// The whole file's bytes; "read " + path + ": " + cause on failure.
webshell::Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path);

// The whole file as base64 text; "read " + path + ": " + cause on failure.
webshell::Result<std::string> read_file_b64(const std::string& path);

}  // namespace lumipen
