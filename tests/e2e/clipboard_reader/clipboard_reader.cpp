// Prints the X clipboard's text and leaves the clipboard empty, so that the next reading
// cannot see a stale copy: the end-to-end tests read a window's text by copying it.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 2;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  if (text) std::fputs(text, stdout);
  g_free(text);
  // Owning the clipboard and exiting leaves it without an owner, that is, empty.
  gtk_clipboard_set_text(clipboard, "", 0);
  return 0;
}
