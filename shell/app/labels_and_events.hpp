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
// A menu item whose action is the page's; payload: {command}, or {command: "openRecent", path}.
// The File items' commands: "new", "open", "openRecent", "save", "saveAs", "exportPdf", "print",
// "clearRecents"; the editing ones: "find", "replace", "zoom-in", "zoom-out", "zoom-reset".
inline constexpr std::string_view kMenuCommandEvent = "menu-command";
// View > Check Spelling: the page turns checking off or on (and remembers it); payload: null.
inline constexpr std::string_view kToggleSpellingEvent = "toggle-check-spelling";

}  // namespace lumipen
