// The page's alert(): a non-modal native message box titled with the application's name, with
// one button. Returning TRUE without holding the script dialog lets alert() return at once.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "callbacks.hpp"
#include "features.hpp"
#include "gtk_app.hpp"
#include "gtk_window.hpp"

namespace webshell::gtk {

namespace {

void close_alert(GtkDialog* box, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(box)); }

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script_dialog, gpointer self) {
  if (webkit_script_dialog_get_dialog_type(script_dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) {
    return FALSE;  // confirm, prompt and before-unload keep WebKit's own dialogs
  }
  auto* window = static_cast<ShellWindow*>(self);
  if (window->gtk_window() == nullptr) return TRUE;
  GtkWidget* box =
      gtk_message_dialog_new(window->gtk_window(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                             GTK_BUTTONS_OK, "%s", webkit_script_dialog_get_message(script_dialog));
  gtk_window_set_title(GTK_WINDOW(box), window->app().context().package.name.c_str());
  connect<"alert response", &close_alert>(box, "response", nullptr);
  gtk_window_present(GTK_WINDOW(box));
  return TRUE;
}

}  // namespace

void connect_alert(ShellWindow& window) {
  connect<"script-dialog", &on_script_dialog>(window.web_view(), "script-dialog", &window);
}

}  // namespace webshell::gtk
