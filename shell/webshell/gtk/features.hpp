// Backend-internal hook points for the feature files of the GTK backend. Each feature lives in
// its own file and is wired in through the two functions below (features.cpp), so the core of
// the backend (gtk_app.cpp, gtk_window.cpp) does not change when a feature is added.
#pragma once

#include "webshell/bridge.hpp"
#include "webshell/menu.hpp"

namespace webshell::gtk {

class ShellApp;
class ShellWindow;

// Called once when the application is created: add the feature's page operations
// (e.g. "dialog:open", "webview:print", "window:start-dragging") to the router. The router
// checks the window's permission before calling any of them.
void register_feature_operations(ShellApp& app, bridge::Router& router);

// Called for every new window after its web view exists and before its page starts loading:
// connect the feature's per-view signals (script-dialog for alert, print, drag-and-drop, ...).
void connect_window_features(ShellWindow& window);

// The application menu (menu_gtk.cpp): render `menu` for every window and route activations of
// custom items to ShellApp::dispatch_menu_event.
Result<void> install_menu(ShellApp& app, const Menu& menu);
// Per window: a menu bar above the content of the windows declared in the configuration.
void connect_menu_window(ShellWindow& window);

}  // namespace webshell::gtk
