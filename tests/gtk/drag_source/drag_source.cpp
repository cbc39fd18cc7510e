// A plain GTK window that offers a list of URIs to drag, for the drop tests: another program's
// file drag as the user makes it. Arguments: the window's x and y, then the items; an absolute
// path is offered as its file: URI, anything else as it is.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void offer(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uris) {
  gtk_selection_data_set_uris(data, static_cast<gchar**>(uris));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    g_printerr("usage: drag_source X Y ITEM...\n");
    return 2;
  }
  std::vector<gchar*> uris;
  for (int i = 3; i < argc; ++i)
    uris.push_back(argv[i][0] == '/' ? g_filename_to_uri(argv[i], nullptr, nullptr)
                                     : g_strdup(argv[i]));
  uris.push_back(nullptr);

  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 150, 150);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  auto* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(offer), uris.data());
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
