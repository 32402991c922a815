// Backend-internal: the shell services wired in by features.cpp, one file each.
#pragma once

#include "webshell/bridge.hpp"

namespace webshell::gtk {

class ShellApp;
class ShellWindow;

// dialogs.cpp: "dialog:open", "dialog:save" and "dialog:message" (the two-button question).
void add_dialog_operations(ShellApp& app, bridge::Router& router);

// alert.cpp: the page's alert() becomes a non-modal native message box; the call returns at once.
void connect_alert(ShellWindow& window);

// drag_region.cpp: "window:start-dragging", and the page script that turns presses on an element
// carrying data-webshell-drag-region into window moves and double-clicks into zoom toggles.
void add_drag_region_operations(ShellApp& app, bridge::Router& router);
void install_drag_region(ShellWindow& window);

// print.cpp: the page's print() opens the system print dialog for the window's page.
void connect_print(ShellWindow& window);

// drag_drop.cpp: files dragged onto the view become the events drag-enter, drag-over,
// drag-drop and drag-leave of the window's page.
void connect_drag_drop(ShellWindow& window);

}  // namespace webshell::gtk
