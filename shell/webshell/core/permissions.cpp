#include "webshell/permissions.hpp"

#include <algorithm>
#include <array>

namespace webshell {

namespace {

// The default set for page code: application metadata, the event channel, read-only window
// and web-view queries, the drag-region zoom toggle, path helpers, images, menus, tray icons
// and closing shell-side resources. Nothing here opens a dialog, changes a window's title,
// moves a window or prints.
constexpr std::array kCorePermissions = std::to_array<std::string_view>({
    // application
    "app:name",
    "app:version",
    "app:identifier",
    "app:bundle-type",
    "app:shell-version",
    "app:supports-multiple-windows",
    "app:register-listener",
    "app:remove-listener",
    // event channel
    op::kEventListen,
    op::kEventUnlisten,
    op::kEventEmit,
    "event:emit-to",
    // window: read-only queries, listing, the drag-region zoom toggle
    "window:inner-position",
    "window:outer-position",
    "window:inner-size",
    "window:outer-size",
    "window:scale-factor",
    "window:current-monitor",
    "window:primary-monitor",
    "window:monitor-from-point",
    "window:available-monitors",
    "window:cursor-position",
    "window:title",
    "window:theme",
    "window:activity-name",
    "window:scene-name",
    "window:is-visible",
    "window:is-focused",
    "window:is-enabled",
    "window:is-decorated",
    "window:is-resizable",
    "window:is-minimizable",
    "window:is-maximizable",
    "window:is-closable",
    "window:is-minimized",
    "window:is-maximized",
    "window:is-fullscreen",
    "window:is-always-on-top",
    "window:list",
    op::kWindowToggleMaximize,
    // web view
    "webview:position",
    "webview:size",
    "webview:list",
    "webview:toggle-devtools",
    // paths
    "path:join",
    "path:normalize",
    "path:resolve",
    "path:resolve-directory",
    "path:basename",
    "path:dirname",
    "path:extname",
    "path:is-absolute",
    // images
    "image:new",
    "image:from-bytes",
    "image:from-path",
    "image:size",
    "image:rgba",
    // menus
    "menu:new",
    "menu:get",
    "menu:items",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove-at",
    "menu:text",
    "menu:set-text",
    "menu:is-enabled",
    "menu:set-enabled",
    "menu:is-checked",
    "menu:set-checked",
    "menu:set-accelerator",
    "menu:set-icon",
    "menu:popup",
    "menu:create-default",
    "menu:set-as-app-menu",
    "menu:set-as-window-menu",
    // tray icons
    "tray:new",
    "tray:get-by-id",
    "tray:remove-by-id",
    "tray:set-icon",
    "tray:set-menu",
    "tray:set-tooltip",
    "tray:set-title",
    "tray:set-visible",
    // shell-side resources
    "resources:close",
});

bool contains(std::span<const std::string_view> set, std::string_view operation) {
  return std::find(set.begin(), set.end(), operation) != set.end();
}

}  // namespace

std::span<const std::string_view> core_permissions() { return kCorePermissions; }

bool PermissionTable::allowed(std::string_view window_label, std::string_view operation) const {
  for (const PermissionEntry& entry : entries) {
    if (entry.window_label != window_label) continue;
    if (entry.core && contains(core_permissions(), operation)) return true;
    if (std::find(entry.granted.begin(), entry.granted.end(), operation) != entry.granted.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace webshell
