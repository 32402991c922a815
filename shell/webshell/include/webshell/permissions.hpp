// Which shell operations a window's page may call, by window label.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// Operation names checked by the bridge before any handler runs.
namespace op {
inline constexpr std::string_view kDialogOpen = "dialog:open";
inline constexpr std::string_view kDialogSave = "dialog:save";
inline constexpr std::string_view kDialogMessage = "dialog:message";  // also serves ask()
inline constexpr std::string_view kWindowSetTitle = "window:set-title";
inline constexpr std::string_view kWindowStartDragging = "window:start-dragging";
inline constexpr std::string_view kWebviewPrint = "webview:print";
// Part of the core set: the double-click zoom toggle of the drag region.
inline constexpr std::string_view kWindowToggleMaximize = "window:toggle-maximize";
inline constexpr std::string_view kEventListen = "event:listen";
inline constexpr std::string_view kEventUnlisten = "event:unlisten";
inline constexpr std::string_view kEventEmit = "event:emit";
}  // namespace op

// The shell's default set for page code (event channel, read-only window queries, the
// drag-region zoom toggle, ...). The program's own commands are never subject to permissions.
std::span<const std::string_view> core_permissions();

struct PermissionEntry {
  std::string window_label;          // compared byte for byte
  bool core = true;                  // grants core_permissions()
  std::vector<std::string> granted;  // further operations
};

struct PermissionTable {
  std::vector<PermissionEntry> entries;
  bool allowed(std::string_view window_label, std::string_view operation) const;
};

}  // namespace webshell
