// The baseline of the benchmarks: a bare WebKitGTK window with the hardware-acceleration policy
// given as the first argument ("never" or "default"), loading an empty page, or the page at the
// URL given as the second argument (the engine bench page) with its console lines on standard
// output. Prints the moment the load finishes on the monotonic clock, like the shell's
// WEBSHELL_TRACE_LOAD line.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fprintf(stderr, "webshell-trace: load-finished bare %lld\n",
               static_cast<long long>(g_get_monotonic_time()));
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitSettings* settings = webkit_settings_new();
  if (argc < 2 || std::strcmp(argv[1], "default") != 0) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  const char* url = argc >= 3 ? argv[2] : nullptr;
  if (url != nullptr) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1450, 1100);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (url != nullptr) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>empty</title>",
                              "about:blank");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
