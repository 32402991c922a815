// The file and link commands the page calls: whole files as base64 text, web links to the
// desktop's opener. Every failure is one error text; nothing here ends the process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "webshell/result.hpp"

namespace lumipen {

// The whole file as base64 text; "read " + path + ": " + cause on failure.
webshell::Result<std::string> read_file_b64(const std::string& path);

// Decodes `b64` completely, then saves the bytes as the whole file (see save_file).
// "decode b64: " + decoder message, or "write " + path + ": " + cause.
webshell::Result<void> write_file_b64(const std::string& path, std::string_view b64);

// Hands an http(s) URL to the desktop's opener (`xdg-open`, found through PATH) as its one
// argument, without a shell and without waiting for it.
// "refusing non-http(s) url: " + url, or "open " + url + ": " + cause.
webshell::Result<void> open_url(const std::string& url);

// Replaces the file at `path` with `bytes` without ever leaving it truncated: the bytes go to
// a new file in the same folder, which is flushed and renamed over the target, and the folder
// is flushed. The target keeps its permission bits (and owner where possible); a new file gets
// 0666 less the umask. Through a symbolic link the file it points to is replaced. A target
// the process may not write is refused as writing it in place would be. Where no new file can
// be made in the folder, the file is written in place, unless that was for want of space (or
// quota) and the free space would not hold the bytes. Errors are the cause alone.
webshell::Result<void> save_file(const std::string& path, std::span<const std::uint8_t> bytes);

// The system's message for `error_number` followed by " (os error N)".
std::string os_error_cause(int error_number);

}  // namespace lumipen
