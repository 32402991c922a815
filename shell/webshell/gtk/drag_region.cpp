// The drag region: pressing on an element that carries data-webshell-drag-region (the element
// itself, not a child) and dragging moves the window; a double-click on it toggles maximised.
// A page script turns the gestures into "window:start-dragging" and "window:toggle-maximize",
// which the bridge checks against the window's permissions like any other call.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "features.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "webkit_transport.hpp"
#include "webshell/permissions.hpp"

namespace webshell::gtk {

namespace {

// Main-world page script. The move starts on the first motion with the button held, so that a
// click or a double-click on the region never starts a window move.
constexpr const char* kDragRegionScript = R"JS((() => {
  'use strict';
  const ATTRIBUTE = 'data-webshell-drag-region';
  const onRegion = (event) =>
    event.target instanceof Element && event.target.hasAttribute(ATTRIBUTE);
  const shell = () => window.webshell && window.webshell.window;
  const quietly = (call) => { try { call().catch(() => {}); } catch (_) {} };
  let armed = false;
  document.addEventListener('mousedown', (event) => {
    armed = event.button === 0 && event.detail < 2 && onRegion(event);
    if (armed) event.preventDefault();  // no text selection, no focus change
  }, true);
  document.addEventListener('mousemove', (event) => {
    if (!armed) return;
    armed = false;
    if ((event.buttons & 1) === 0 || !shell()) return;
    quietly(() => shell().startDragging());
  }, true);
  document.addEventListener('mouseup', () => { armed = false; }, true);
  document.addEventListener('dblclick', (event) => {
    if (event.button !== 0 || !onRegion(event) || !shell()) return;
    quietly(() => shell().toggleMaximize());
  }, true);
})();
)JS";

void start_dragging(ShellApp& app, const std::string& label, bridge::Reply reply) {
  ShellWindow* window = app.find_window(label);
  GtkWindow* native = window != nullptr ? window->gtk_window() : nullptr;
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

}  // namespace

void add_drag_region_operations(ShellApp& app, bridge::Router& router) {
  router.add(std::string(op::kWindowStartDragging),
             [&app](App&, const std::string& label, const Json&, bridge::Reply reply) {
               start_dragging(app, label, std::move(reply));
             });
}

void install_drag_region(ShellWindow& window) {
  transport::add_page_script(window.content_manager(), window.app().origin_guard(),
                             kDragRegionScript);
}

}  // namespace webshell::gtk
