// Backend-internal: how page messages travel through WebKitGTK. The native message handler is
// registered in an isolated script world that only the application's own top-level pages get;
// the page's main world (window.webshell, core/bridge.js) reaches it through DOM events.
// Replies go back as the handler's answer; events are evaluated in the isolated world.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "webshell/app.hpp"
#include "webshell/bridge.hpp"

namespace webshell::gtk {

class OriginGuard;
class ShellWindow;

namespace transport {

// Name of the script world that owns the native message handler, and of the handler itself.
inline constexpr const char* kWorldName = "webshell";
inline constexpr const char* kHandlerName = "webshell";

// Adds `source` to run at document start in the top frame of own pages only; in the isolated
// world `world`, or in the page's main world when `world` is nullptr.
void add_page_script(WebKitUserContentManager* content_manager, const OriginGuard& guard,
                     const std::string& source, const char* world = nullptr);

// Installs the bridge in the window's content manager: the isolated world's relay, the page's
// window.webshell, and the native handler whose messages go to the application's router.
void install(ShellWindow& window);
// Removes the native handler (the window is going away).
void uninstall(ShellWindow& window);

// The reply envelope of one answer to page `page` (PayloadStore::page_of) of the window
// labelled `window_label`; bytes (a JSON binary answer) are kept in the payload store and the
// envelope carries their token and size. Bytes for a page that has gone are dropped.
std::string answer_envelope(const bridge::Router& router, const std::string& window_label,
                            std::uint64_t page, CommandAnswer answer);

// Delivers one event to the listeners of the page shown in `view`.
void deliver_event(WebKitWebView* view, std::string_view event, const Json& payload);

// Script for the isolated world: owns the native message handler and relays DOM events between
// it and the main-world object.
std::string isolated_world_script();

// JavaScript, evaluated in the isolated world, that delivers one event to the page.
std::string deliver_event_script(std::string_view event, const Json& payload);

}  // namespace transport
}  // namespace webshell::gtk
