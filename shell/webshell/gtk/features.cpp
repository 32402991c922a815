#include "features.hpp"

#include "gtk_app.hpp"
#include "gtk_window.hpp"

namespace webshell::gtk {

void register_feature_operations(ShellApp& app, bridge::Router& router) {
  (void)app;
  (void)router;
  // Hook point: feature files add their page operations here, one call each.
}

void connect_window_features(ShellWindow& window) {
  (void)window;
  // Hook point: feature files connect their per-view signals here, one call each.
}

}  // namespace webshell::gtk
