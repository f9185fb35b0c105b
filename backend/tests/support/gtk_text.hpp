#pragma once
// The whole text of a GTK text buffer, for the test programs that read what was typed into a text view.
#include <gtk/gtk.h>

#include <string>

namespace test_support {

inline std::string buffer_text(GtkTextBuffer* buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out = text;
  g_free(text);
  return out;
}

}  // namespace test_support
