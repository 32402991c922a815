/* A tiny drag source for the tests: a window at (x, y) offering the given files as
 * text/uri-list. Usage: drag_source X Y FILE...  Prints "ready" once the window is mapped. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

/* NULL-terminated, filled by main before the main loop starts and read at each drag request. */
static char** uris;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                             guint info, guint time, gpointer user_data) {
  (void)widget, (void)context, (void)info, (void)time, (void)user_data;
  gtk_selection_data_set_uris(data, uris);
}

static gboolean on_mapped(GtkWidget* widget, GdkEvent* event, gpointer user_data) {
  (void)widget, (void)event, (void)user_data;
  printf("ready\n");
  /* A piped stdout is block buffered; without the flush a waiting test would not see the line. */
  fflush(stdout);
  /* FALSE lets GTK go on handling the event. */
  return FALSE;
}

int main(int argc, char** argv) {
  /* gtk_init removes the options it knows from argv, so the arguments are counted after it. */
  gtk_init(&argc, &argv);
  if (argc < 4) {
    fprintf(stderr, "usage: drag_source X Y FILE...\n");
    return 2;
  }
  /* Room for argc - 3 URIs and a zeroed terminator: argc 5 gives 3 slots for two files. */
  uris = g_new0(char*, argc - 2);
  for (int i = 3; i < argc; i++) {
    GFile* file = g_file_new_for_commandline_arg(argv[i]);
    uris[i - 3] = g_file_get_uri(file);
    g_object_unref(file);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
  /* A label has no input window of its own; the event box receives the button press. */
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetList* targets = gtk_target_list_new(NULL, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(box, targets);
  gtk_target_list_unref(targets);
  /* Signals are connected before the window is shown, so the first map-event is not missed. */
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
