// Backend-internal hook points for the feature files of the GTK backend. Each feature lives in
// its own file and is wired in through the two functions below (features.cpp), so the core of
// the backend (gtk_app.cpp, gtk_window.cpp) does not change when a feature is added.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "webshell/app.hpp"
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

// The feature files, one each, wired in by features.cpp.
// dialogs.cpp: "dialog:open", "dialog:save" and "dialog:message" (the two-button question).
void add_dialog_operations(ShellApp& app, bridge::Router& router);

// alert.cpp: the page's alert() becomes a non-modal native message box; the call returns at once.
void connect_alert(ShellWindow& window);

// text_rendering.cpp: pages measure text as other browsers do, whatever the desktop's hinting.
void keep_glyph_advances_exact();

// question_dialog.cpp: `question` over `parent_window` (none: on its own) titled `title`;
// `answered` is called once with whether its ok label was chosen, or not at all when `alive`
// has expired by then.
void show_question(GtkWindow* parent_window, const std::string& title, const Question& question,
                   std::function<void(bool)> answered, std::weak_ptr<bool> alive);

// edit_offer.cpp: an editing item of the menu ("undo", "redo", "cut", "copy", "selectAll", with
// WebKit's command for it) offered to the page of `view` as a cancelable "webshell:edit" event;
// Paste with the desktop's clipboard handed to the page.
void offer_edit_to_page(WebKitWebView* view, const char* name, const char* command);
void offer_paste_to_page(WebKitWebView* view);

// window_operations.cpp: "window:start-dragging" and "window:toggle-maximize"; the toggles of
// the menu's Maximize and Toggle Full Screen items.
void add_window_operations(ShellApp& app, bridge::Router& router);
void toggle_maximized(GtkWindow* native);
void toggle_fullscreen(GtkWindow* native);

// drag_region.cpp: the page script that turns presses on an element carrying
// data-webshell-drag-region into window moves and double-clicks into zoom toggles.
void install_drag_region(ShellWindow& window);

// print.cpp: the page's print() opens the system print dialog for the window's page;
// "webview:print" does the same on a paper size the page names.
void add_print_operations(ShellApp& app, bridge::Router& router);
void connect_print(ShellWindow& window);

// color_scheme.cpp: follows the desktop's colour-scheme preference (the settings portal, else
// GTK's own settings), gives GTK's widgets the matching style and tells every page of a change.
// Started with the first window.
void follow_color_scheme(ShellApp& app);

// drag_drop.cpp: files dragged onto the view become the events drag-enter, drag-over,
// drag-drop and drag-leave of the window's page.
void connect_drag_drop(ShellWindow& window);

}  // namespace webshell::gtk
