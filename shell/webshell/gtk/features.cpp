/*
 * Runs the backend's feature hooks in two passes, operations for the application's router and
 * connections for a window, and leaves out the dialog parts when the hooks have dialogs switched
 * off.
 */
#include "features.hpp"

#include "gtk_app.hpp"
#include "gtk_window.hpp"

namespace webshell::gtk {

void register_feature_operations(ShellApp& app, bridge::Router& router) {
  if (app.hooks().dialogs) add_dialog_operations(app, router);
  add_window_operations(app, router);
  add_print_operations(app, router);
}

void connect_window_features(ShellWindow& window) {
  follow_color_scheme(window.app());
  if (window.app().hooks().dialogs) connect_alert(window);
  install_drag_region(window);
  connect_print(window);
  connect_drag_drop(window);
  connect_menu_window(window);
}

}  // namespace webshell::gtk
