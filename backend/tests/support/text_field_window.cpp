// A small program with one text field, for the tests of the real windows: another process whose field has the
// keyboard focus. It prints "ready" once its window holds the focus, "focus in" / "focus out" as it changes,
// and "text: " + the field's text whenever that changes (one line each, flushed).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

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

void on_changed(GtkEditable* field, gpointer) { say("text: ", gtk_entry_get_text(GTK_ENTRY(field))); }

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Text field");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 80);
  gtk_window_move(GTK_WINDOW(window), 40, 500);
  GtkWidget* field = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(field, "changed", G_CALLBACK(on_changed), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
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
