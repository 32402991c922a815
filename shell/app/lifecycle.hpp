// The shell's handlers: closing the main window hides it; exit requests become a question to
// the page until it confirms; documents the system opens are stored and sent to the page; a
// reopen brings the main window back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webshell/app.hpp"

namespace lumipen {

// Window-event handler: a close request of the main window is cancelled and the window hidden.
void on_window_event(webshell::Window& window, webshell::WindowEvent& event);

// Run-event handler: exit requests, opened documents, reopen; every other event is ignored.
void on_run_event(webshell::App& app, webshell::RunEvent& event);

// The local file-system path of a URL: raw bytes, not necessarily UTF-8. nullopt when the URL
// has no hierarchical path or names a host other than "localhost".
std::optional<std::string> url_to_path(std::string_view url);

bool is_valid_utf8(std::string_view bytes);

}  // namespace lumipen
