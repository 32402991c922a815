// The file and link commands the page calls: whole files as base64 text, web links to the
// desktop's opener. Every failure is one error text; nothing here ends the process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/result.hpp"

namespace lumipen {

// The largest document read or saved (1 GiB); beyond it the cause is EFBIG ("File too large").
// Its base64 text alone is 1.4 GB.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 30;

// Only regular files are read and saved: the file is opened so that nothing blocks (O_NONBLOCK,
// O_NOCTTY) and its type checked. A folder is refused with EISDIR, a FIFO, device or socket with
// EOPNOTSUPP ("Operation not supported"), before anything is read or written.

// The whole file's bytes; "read " + path + ": " + cause on failure.
webshell::Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path);

// The whole file as base64 text; "read " + path + ": " + cause on failure.
webshell::Result<std::string> read_file_b64(const std::string& path);

// Decodes `b64` completely, then frees it and saves the bytes as the whole file (see
// save_file). "decode b64: " + decoder message, or "write " + path + ": " + cause.
webshell::Result<void> write_file_b64(const std::string& path, std::string b64);

// Saves `bytes` as the whole file (see save_file); "write " + path + ": " + cause on failure.
webshell::Result<void> write_file_bytes(const std::string& path,
                                        std::span<const std::uint8_t> bytes);

// Hands an http(s) URL to the desktop's opener (`xdg-open`, found through PATH) as its one
// argument, without a shell and without waiting for it.
// "refusing non-http(s) url: " + url, or "open " + url + ": " + cause.
webshell::Result<void> open_url(const std::string& url);

// Replaces the file at `path` with `bytes` without ever leaving it truncated: the bytes go to
// a new file in the same folder, which gets the target's owner, group, permission bits and
// extended attributes (ACLs included), is flushed and renamed over the target, and the folder
// is flushed. A new file gets 0666 less the umask. Through a symbolic link the file it points
// to is replaced. A target the process may not write is refused as writing it in place would
// be. Where the target's identity cannot be copied (another owner), it has other hard links, or
// no new file can be made in the folder or renamed over it, the file is overwritten in place:
// a synced backup copy first (next to it, else in the user's cache folder), then the bytes, a
// sync, and the backup removed; after a crash in between the backup is still there. Not when
// the new file failed for want of space (or quota) and the free space would not hold the
// bytes. SIGXFSZ is ignored from the first save on, so a write past the file-size limit fails
// with EFBIG. Errors are the cause alone.
webshell::Result<void> save_file(const std::string& path, std::span<const std::uint8_t> bytes);

// The system's message for `error_number` followed by " (os error N)".
std::string os_error_cause(int error_number);

}  // namespace lumipen
