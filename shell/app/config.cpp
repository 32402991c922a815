/*
 * Assembles the application context from compiled-in constants, the caller's asset table and a
 * version text, and provides the exit for a start-up that cannot go on. The version is parsed
 * before anything else is built, so a bad text returns the parser's error and no partial context.
 * The main window's configuration and its permission entry use the same label constant and must
 * keep doing so to refer to one window.
 */
#include "config.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "webshell/permissions.hpp"
#include "window_icon.hpp"

namespace lumipen {

namespace {

webshell::WindowConfig main_window_config() {
  webshell::WindowConfig window;
  window.label = std::string(kMainWindowLabel);
  window.page = "index.html";
  window.title = std::string(kDisplayName);
  window.width = 1450;
  window.height = 1100;
  window.min_width = 640;
  window.min_height = 480;
  window.resizable = true;
  window.minimizable = true;
  window.maximizable = true;
  window.closable = true;
  window.centered = false;
  window.visible = true;
  window.focused = true;
  return window;
}

webshell::PermissionTable permission_table() {
  namespace op = webshell::op;
  webshell::PermissionTable table;
  // The About window's entry lists no operations; the main window's lists the dialogs, the title,
  // dragging and printing.
  table.entries.push_back({std::string(kAboutWindowLabel), true, {}});
  table.entries.push_back(
      {std::string(kMainWindowLabel),
       true,
       {std::string(op::kDialogOpen), std::string(op::kDialogSave), std::string(op::kDialogMessage),
        std::string(op::kWindowSetTitle), std::string(op::kWindowStartDragging),
        std::string(op::kWebviewPrint)}});
  return table;
}

}  // namespace

webshell::Result<webshell::Context> materialize_context(const webshell::AssetTable& assets,
                                                        std::string_view version_text) {
  auto version = webshell::SemVer::parse(version_text);
  if (!version) return version.error();

  webshell::Context context;
  context.identifier = std::string(kAppId);
  context.package.name = std::string(kDisplayName);
  context.package.version = std::move(version).value();
  context.package.description = std::string(kDescription);
  context.package.code_name = std::string(kCodeName);
  context.windows.push_back(main_window_config());
  context.assets = assets;
  context.permissions = permission_table();
  // One constant gives both width and height, so the icon must be square.
  context.window_icon = {kWindowIconSize, kWindowIconSize, kWindowIconRgba};
  context.uri_scheme = std::string(kUriScheme);
  return context;
}

void fail_startup(std::string_view message) {
  // A string_view need not end in a NUL, so the precision bounds the read: an 11-character message
  // prints at most 11 characters. The precision argument must be an int, hence the cast.
  std::fprintf(stderr, "lumipen: %.*s\n", static_cast<int>(message.size()), message.data());
  // _Exit need not flush stdio buffers, so the message is pushed out first.
  std::fflush(stderr);
  // Other threads may still be running: end without running static destructors under them.
  std::_Exit(kStartupFailureStatus);
}

}  // namespace lumipen
