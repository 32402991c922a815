// The menu bar (File, Edit, View, Window, Help), its menu-event handler, and the File menu's
// state as the page reports it (command set_file_menu, desktop_commands.hpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "labels_and_events.hpp"
#include "webshell/app.hpp"
#include "webshell/context.hpp"
#include "webshell/menu.hpp"
#include "webshell/result.hpp"

namespace lumipen {

inline constexpr std::string_view kAboutItemId = "quorvel_about";
inline constexpr std::string_view kQuitItemId = "quorvel_quit";
// The File items the page runs; each reaches it as the menu-command event naming its command.
inline constexpr std::string_view kNewItemId = "quorvel_new";
inline constexpr std::string_view kOpenItemId = "quorvel_open";
inline constexpr std::string_view kSaveItemId = "quorvel_save";
inline constexpr std::string_view kSaveAsItemId = "quorvel_save_as";
inline constexpr std::string_view kExportPdfItemId = "quorvel_export_pdf";
inline constexpr std::string_view kPrintItemId = "quorvel_print";
inline constexpr std::string_view kClearRecentsItemId = "quorvel_clear_recents";
// Open Recent's entries: this prefix and the entry's position in the list ("quorvel_recent_0").
inline constexpr std::string_view kRecentItemPrefix = "quorvel_recent_";
// The items the page runs while editing: each reaches it as the menu-command event.
inline constexpr std::string_view kFindItemId = "quorvel_find";
inline constexpr std::string_view kReplaceItemId = "quorvel_replace";
inline constexpr std::string_view kZoomInItemId = "quorvel_zoom_in";
inline constexpr std::string_view kZoomOutItemId = "quorvel_zoom_out";
inline constexpr std::string_view kActualSizeItemId = "quorvel_actual_size";
inline constexpr std::string_view kCheckSpellingItemId = "lumipen_check_spelling";

// What the File menu shows: whether a document is open (Save, Save As, Export PDF and Print need
// one) and the page's recent documents, newest first.
struct FileMenuState {
  bool document_open = false;
  std::vector<std::string> recents;
  bool operator==(const FileMenuState&) const = default;
};

// The menu bar for `state`.
webshell::Result<webshell::Menu> build_app_menu(const webshell::PackageInfo& package,
                                                const FileMenuState& state = {});

// Open Recent's labels: each document's file name, followed by its folder where another entry
// has the same file name.
std::vector<std::string> recent_item_labels(const std::vector<std::string>& paths);

// "window.__APP_VERSION__ = <version as a JSON string literal>;" — with "" when the version
// text cannot be written as JSON (it is not valid UTF-8).
std::string about_version_script(std::string_view version);

// The About window: label `about`, page about.html, fixed 360 x 280, centred.
webshell::WindowConfig about_window_config(std::string_view version);

// About: brings the About window forward, or opens one. Quit: shows and focuses the main
// window and asks its page to run the quit handshake. The File items: show and focus the main
// window and send its page the menu-command event ({command}, and {command, path} for a recent
// document). Find, Replace, Zoom In, Zoom Out and Actual Size: the menu-command event naming the
// command ({command: "find"}; "replace", "zoom-in", "zoom-out", "zoom-reset"). Check Spelling:
// sends the page kToggleSpellingEvent (the page keeps the setting). Other identifiers are
// ignored.
void handle_menu_event(webshell::App& app, const webshell::MenuEvent& event);

// Builds the menu bar, installs it as the application menu and registers handle_menu_event.
// Fails with the menu builder's first error, unchanged.
webshell::Result<void> install_app_menu(webshell::App& app);

// Installs the menu bar for `state` when it differs from the one shown (command set_file_menu).
// Fails, changing nothing, when the application keeps no FileMenuState or the menu cannot be
// installed.
webshell::Result<void> update_file_menu(webshell::App& app, FileMenuState state);

}  // namespace lumipen
