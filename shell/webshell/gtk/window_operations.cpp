// The operations on a native window: the page's "window:start-dragging" and
// "window:toggle-maximize", and the toggles the menu's Window and View items use.
#include <gtk/gtk.h>

#include <string>

#include "features.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "webshell/permissions.hpp"

namespace webshell::gtk {

namespace {

// Each path calls reply exactly once: an error when there is no window or pointer, otherwise null,
// even if no drag was started.
void start_dragging(ShellApp& app, const std::string& label, bridge::Reply reply) {
  ShellWindow* window = app.find_window(label);
  GtkWindow* native = window != nullptr ? window->gtk_window() : nullptr;
  // A GtkWindow has no GdkWindow until it is realized, so an unrealized window gets the same error
  // as an unknown label.
  GdkWindow* gdk_window = native != nullptr ? gtk_widget_get_window(GTK_WIDGET(native)) : nullptr;
  if (gdk_window == nullptr) {
    reply(make_error("window:start-dragging: no window labelled " + label));
    return;
  }
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) {
    reply(make_error("window:start-dragging: no pointer"));
    return;
  }
  GdkModifierType buttons = GdkModifierType(0);
  // Only the button state is wanted here; the position this call could give is relative to the
  // window, while the move drag below needs root coordinates.
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &buttons);
  // The button was released before the request arrived: there is nothing left to drag.
  if ((buttons & GDK_BUTTON1_MASK) != 0) {
    gint root_x = 0, root_y = 0;
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    gtk_window_begin_move_drag(native, GDK_BUTTON_PRIMARY, root_x, root_y,
                               gtk_get_current_event_time());
  }
  reply(Json(nullptr));
}

void toggle_maximize(ShellApp& app, const std::string& label, bridge::Reply reply) {
  ShellWindow* window = app.find_window(label);
  if (window == nullptr) {
    reply(make_error("no window labelled " + label));
    return;
  }
  toggle_maximized(window->gtk_window());
  reply(Json(nullptr));
}

}  // namespace

// Asks GTK for the current state instead of keeping a flag, so a change made through the window
// manager is respected. Maximizing is only a request, so a second call made before it takes effect
// may repeat it.
void toggle_maximized(GtkWindow* native) {
  if (gtk_window_is_maximized(native)) {
    gtk_window_unmaximize(native);
  } else {
    gtk_window_maximize(native);
  }
}

void toggle_fullscreen(GtkWindow* native) {
  // Null before the window is realized; that counts as not fullscreen, so the call then requests
  // fullscreen.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native));
  const bool fullscreen =
      gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (fullscreen) {
    gtk_window_unfullscreen(native);
  } else {
    gtk_window_fullscreen(native);
  }
}

// The handlers capture app by reference because the App interface they are passed has no
// find_window; app must therefore outlive the router's use of them.
void add_window_operations(ShellApp& app, bridge::Router& router) {
  router.add(std::string(op::kWindowStartDragging),
             [&app](App&, const std::string& label, const Json&, bridge::Reply reply) {
               start_dragging(app, label, std::move(reply));
             });
  router.add(std::string(op::kWindowToggleMaximize),
             [&app](App&, const std::string& label, const Json&, bridge::Reply reply) {
               toggle_maximize(app, label, std::move(reply));
             });
}

}  // namespace webshell::gtk
