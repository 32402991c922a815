// The application menu (About, Quit and the standard items) and its menu-event handler.
#pragma once

#include <string>
#include <string_view>

#include "labels_and_events.hpp"
#include "webshell/app.hpp"
#include "webshell/context.hpp"
#include "webshell/menu.hpp"
#include "webshell/result.hpp"

namespace lumipen {

inline constexpr std::string_view kAboutItemId = "quorvel_about";
inline constexpr std::string_view kQuitItemId = "quorvel_quit";
inline constexpr std::string_view kFindItemId = "quorvel_find";
inline constexpr std::string_view kReplaceItemId = "quorvel_replace";
inline constexpr std::string_view kZoomInItemId = "quorvel_zoom_in";
inline constexpr std::string_view kZoomOutItemId = "quorvel_zoom_out";
inline constexpr std::string_view kActualSizeItemId = "quorvel_actual_size";
inline constexpr std::string_view kCheckSpellingItemId = "lumipen_check_spelling";

// The menu bar: the application submenu (titled with the display name), File, Edit, View and
// Window.
webshell::Result<webshell::Menu> build_app_menu(const webshell::PackageInfo& package);

// "window.__APP_VERSION__ = <version as a JSON string literal>;" — with "" when the version
// text cannot be written as JSON (it is not valid UTF-8).
std::string about_version_script(std::string_view version);

// The About window: label `about`, page about.html, fixed 360 x 280, centred.
webshell::WindowConfig about_window_config(std::string_view version);

// About: brings the About window forward, or opens one. Quit: shows and focuses the main
// window and asks its page to run the quit handshake. Find, Replace, Zoom In, Zoom Out and Actual
// Size: the menu-command event to the page, naming the command ("find", "replace", "zoom-in",
// "zoom-out", "zoom-reset"). Check Spelling: sends the page
// kToggleSpellingEvent (the page keeps the setting). Other identifiers are ignored.
void handle_menu_event(webshell::App& app, const webshell::MenuEvent& event);

// Builds the menu bar, installs it as the application menu and registers handle_menu_event.
// Fails with the menu builder's first error, unchanged.
webshell::Result<void> install_app_menu(webshell::App& app);

}  // namespace lumipen
