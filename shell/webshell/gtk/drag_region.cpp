// The drag region: pressing on an element that carries data-webshell-drag-region (the element
// itself, not a child) and dragging moves the window; a double-click on it toggles maximised.
// A page script turns the gestures into "window:start-dragging" and "window:toggle-maximize"
// (window_operations.cpp), which the bridge checks against the window's permissions like any
// other call.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "features.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"
#include "webkit_transport.hpp"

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

}  // namespace

void install_drag_region(ShellWindow& window) {
  transport::add_page_script(window.content_manager(), window.app().origin_guard(),
                             kDragRegionScript);
}

}  // namespace webshell::gtk
