/* The start-up reference: the least a GTK 3 program does to put a window on
 * screen once and leave, as the launcher does after a successful start.
 * With WITH_BUTTON the window also holds a labelled button, as the
 * launcher's does, which shows what drawing text adds to the start-up.
 * Built by run-bench.sh with gcc and pkg-config, not by CMake. */
#include <gtk/gtk.h>

static gboolean on_draw(GtkWidget *widget, cairo_t *cr, gpointer data) {
  (void)widget;
  (void)cr;
  (void)data;
  gtk_main_quit();
  return FALSE;
}

int main(void) {
  if (!gtk_init_check(NULL, NULL)) return 1;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "reference");
  gtk_widget_set_size_request(window, 136, 70);
#ifdef WITH_BUTTON
  gtk_container_add(GTK_CONTAINER(window), gtk_button_new_with_label("Start VPN"));
#endif
  g_signal_connect_after(window, "draw", G_CALLBACK(on_draw), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  gtk_widget_destroy(window);
  gdk_display_flush(gdk_display_get_default());
  return 0;
}
