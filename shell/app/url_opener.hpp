// Web links handed to the desktop's opener (command open_url).
#pragma once

#include <string>

#include "webshell/result.hpp"

namespace lumipen {

// Hands an http(s) URL to the desktop's opener (`xdg-open`, found through PATH) as its one
// argument, without a shell and without waiting for it; the finished opener is reaped in the
// background. "refusing non-http(s) url: " + url, or "open " + url + ": " + cause.
webshell::Result<void> open_url(const std::string& url);

}  // namespace lumipen
