// Files dragged onto a window: a drag from outside the view that offers text/uri-list is taken
// by the shell and reported to the window's page as events, with absolute paths:
//   drag-enter {paths, position, refused?}  drag-over {position}
//   drag-drop {paths, position, refused?}  drag-leave
// A file whose name is not valid UTF-8 is left out of `paths` and listed in `refused` as
// {uri, error}: the page never gets a different name for it.
// WebKit never sees such a drag, so it never becomes an HTML drop or a navigation. Every other
// drag (text dragged inside the editor, text from other programs) is left to WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "callbacks.hpp"
#include "features.hpp"
#include "gtk_window.hpp"
#include "ref_ptr.hpp"

namespace webshell::gtk {

namespace {

struct FileDrag {
  ShellWindow* window = nullptr;
  // The drag being taken, held until it is dropped or has left, so that a later drag can never
  // reuse its address and be mistaken for it.
  GObjectPtr<GdkDragContext> context;
  bool entered = false;   // drag-enter was sent (the paths have arrived)
  bool dropping = false;  // dropped before the paths arrived
  Json paths = Json::array();
  Json refused = Json::array();  // files whose names cannot be given to the page exactly
  int x = 0, y = 0;
  guint leave_source = 0;  // a pending drag-leave (GTK sends one before every drop)
};

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

Json position(const FileDrag& drag) { return Json{{"x", drag.x}, {"y", drag.y}}; }

// drag-enter's and drag-drop's payload; `refused` only when some file was.
Json files_payload(const FileDrag& drag) {
  Json payload{{"paths", drag.paths}, {"position", position(drag)}};
  if (!drag.refused.empty()) payload["refused"] = drag.refused;
  return payload;
}

void send(FileDrag& drag, const char* event, const Json& payload) {
  if (drag.window != nullptr) drag.window->deliver_event(event, payload);
}

// A drag from outside this view that carries file URIs.
bool takes(GtkWidget* view, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) == view) return false;
  for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
    if (GDK_POINTER_TO_ATOM(item->data) == uri_list_atom()) return true;
  }
  return false;
}

void cancel_leave(FileDrag& drag) {
  if (drag.leave_source != 0) {
    g_source_remove(drag.leave_source);
    drag.leave_source = 0;
  }
}

void release(FileDrag& drag) { drag.context.reset(); }

void finish_leave(FileDrag& drag) {
  drag.leave_source = 0;
  if (!drag.context) return;
  if (drag.entered) send(drag, "drag-leave", Json(nullptr));
  release(drag);
}

gboolean on_leave_timeout(gpointer data) {
  finish_leave(*static_cast<FileDrag*>(data));
  return G_SOURCE_REMOVE;
}

void deliver_drop(FileDrag& drag, guint time) {
  if (!drag.entered) {
    drag.entered = true;
    send(drag, "drag-enter", files_payload(drag));
  }
  send(drag, "drag-drop", files_payload(drag));
  gtk_drag_finish(drag.context.get(), TRUE, FALSE, time);
  release(drag);
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto& drag = *static_cast<FileDrag*>(data);
  if (context != drag.context.get()) {
    if (!takes(view, context)) return FALSE;  // WebKit's
    if (drag.context) {
      cancel_leave(drag);
      finish_leave(drag);  // the previous drag left for good
    }
    drag.context = GObjectPtr<GdkDragContext>::ref(context);
    drag.entered = drag.dropping = false;
    drag.paths = Json::array();
    drag.refused = Json::array();
    drag.x = x;
    drag.y = y;
    // The paths are asked for now; drag-enter goes out when they arrive.
    gtk_drag_get_data(view, context, uri_list_atom(), time);
  } else {
    cancel_leave(drag);  // back over the view before the leave went out
    drag.x = x;
    drag.y = y;
    if (drag.entered) send(drag, "drag-over", Json{{"position", position(drag)}});
  }
  GdkDragAction offered = gdk_drag_context_get_actions(context);
  gdk_drag_status(context,
                  (offered & GDK_ACTION_COPY) != 0 ? GDK_ACTION_COPY
                                                   : gdk_drag_context_get_suggested_action(context),
                  time);
  return TRUE;
}

void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
  auto& drag = *static_cast<FileDrag*>(data);
  if (context != drag.context.get()) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  if (drag.leave_source != 0) return;
  // GTK also sends drag-leave just before drag-drop: the leave is sent only if no drop follows.
  drag.leave_source = g_timeout_add(
      50, callback_function<"drag-leave", &on_leave_timeout, G_SOURCE_REMOVE>(), &drag);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto& drag = *static_cast<FileDrag*>(data);
  if (context != drag.context.get()) return FALSE;
  cancel_leave(drag);
  drag.x = x;
  drag.y = y;
  if (drag.entered) {
    deliver_drop(drag, time);
  } else {
    drag.dropping = true;  // the paths are still on their way
  }
  return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto& drag = *static_cast<FileDrag*>(data);
  if (context != drag.context.get()) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  if (drag.entered) return;
  drag.paths = Json::array();
  drag.refused = Json::array();
  g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path == nullptr) continue;
    if (g_utf8_validate(path, -1, nullptr)) {
      drag.paths.push_back(std::string(path));
    } else {
      // Never handed on as another name: the page hears the file's URI (ASCII, exact) and why.
      drag.refused.push_back(
          Json{{"uri", std::string(*uri)},
               {"error", "the file name is not valid UTF-8: " + std::string(*uri)}});
    }
  }
  if (drag.dropping) {
    deliver_drop(drag, time);
    return;
  }
  drag.entered = true;
  send(drag, "drag-enter", files_payload(drag));
}

// The window goes away with its view: nothing is sent after that.
void on_view_destroy(GtkWidget*, gpointer data) {
  auto* drag = static_cast<FileDrag*>(data);
  cancel_leave(*drag);
  release(*drag);
  drag->window = nullptr;
}

void free_file_drag(gpointer data) {
  auto* drag = static_cast<FileDrag*>(data);
  cancel_leave(*drag);
  release(*drag);
  delete drag;
}

}  // namespace

void connect_drag_drop(ShellWindow& window) {
  auto* drag = new FileDrag;
  drag->window = &window;
  GObject* view = G_OBJECT(window.web_view());
  // Freed with the view; the handlers run before WebKit's own and stop the signals they take.
  g_object_set_data_full(view, "webshell-file-drag", drag,
                         callback_function<"file drag", &free_file_drag>());
  connect<"drag-motion", &on_drag_motion>(view, "drag-motion", drag);
  connect<"drag-leave", &on_drag_leave>(view, "drag-leave", drag);
  connect<"drag-drop", &on_drag_drop>(view, "drag-drop", drag);
  connect<"drag-data-received", &on_drag_data_received>(view, "drag-data-received", drag);
  connect<"view destroy", &on_view_destroy>(view, "destroy", drag);
}

}  // namespace webshell::gtk
