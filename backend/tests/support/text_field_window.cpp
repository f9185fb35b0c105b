// A small program with one text field, for the tests of the real windows: another process whose field has the
// keyboard focus. With the argument "view" the field is a multi-line text view, else a one-line entry. It
// prints "ready" once its window holds the focus, "focus in" / "focus out" as it changes, and "text: " + the
// field's text whenever that changes (one line each, flushed). A line "clear" on its standard input empties
// the field and reports its text.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "gtk_text.hpp"

namespace {

void say(const char* what, const char* text = nullptr) {
  if (text) {
    std::printf("%s%s\n", what, text);
  } else {
    std::printf("%s\n", what);
  }
  std::fflush(stdout);
}

gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer) {
  static bool ready = false;
  if (focus->in && !ready) {
    ready = true;
    say("ready");
  }
  say(focus->in ? "focus in" : "focus out");
  return FALSE;
}

void on_entry_changed(GtkEditable* field, gpointer) { say("text: ", gtk_entry_get_text(GTK_ENTRY(field))); }

void on_buffer_changed(GtkTextBuffer* buffer, gpointer) { say("text: ", test_support::buffer_text(buffer).c_str()); }

// Reads the commands of the standing input; at its end the watch goes.
gboolean on_command(GIOChannel* input, GIOCondition, gpointer field) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return FALSE;
  if (std::strcmp(g_strchomp(line), "clear") == 0) {
    // The text is reported also when the field was empty already: the report says the command was read.
    if (GTK_IS_ENTRY(field)) {
      gtk_entry_set_text(GTK_ENTRY(field), "");
      say("text: ", gtk_entry_get_text(GTK_ENTRY(field)));
    } else {
      GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
      gtk_text_buffer_set_text(buffer, "", -1);
      say("text: ", test_support::buffer_text(buffer).c_str());
    }
  }
  g_free(line);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 1;
  const bool view = argc > 1 && std::strcmp(argv[1], "view") == 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Text field");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, view ? 200 : 80);
  gtk_window_move(GTK_WINDOW(window), 40, 500);
  GtkWidget* field = view ? gtk_text_view_new() : gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), field);
  if (view) {
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), "changed", G_CALLBACK(on_buffer_changed), nullptr);
  } else {
    g_signal_connect(field, "changed", G_CALLBACK(on_entry_changed), nullptr);
  }
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_command, field);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(field);
  // Without a window manager the window takes the focus itself once it is mapped.
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     gtk_window_present_with_time(GTK_WINDOW(w), gdk_x11_get_server_time(gtk_widget_get_window(w)));
                     return FALSE;
                   }),
                   nullptr);
  gtk_main();
  return 0;
}
