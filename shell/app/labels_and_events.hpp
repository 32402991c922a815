// The names the shell and its page agree on, shared by the application and its C++ tests: the
// windows' labels and the events the shell sends to the page.
#pragma once

#include <string_view>

namespace lumipen {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kAboutWindowLabel = "about";

// A document the system asked the running application to open; payload: its absolute path.
inline constexpr std::string_view kOpenFileEvent = "open-file";
// An exit request held back for the page's save guard; payload: null.
inline constexpr std::string_view kQuitRequestedEvent = "app-quit-requested";
// A File menu item the page runs; payload: {command} ("new", "open", "save", "saveAs",
// "exportPdf", "print", "clearRecents"), or {command: "openRecent", path}.
inline constexpr std::string_view kMenuCommandEvent = "menu-command";

}  // namespace lumipen
