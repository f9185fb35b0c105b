/*
 * Shows a blocking error box that brings up the toolkit by itself, then drains the events left
 * after destroying it, so the box leaves the screen before the caller goes on.
 */
#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

namespace dialogs {

void show_stop_dialog(const std::string& title, const std::string& message) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace dialogs
