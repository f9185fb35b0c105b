// The delivery commands: the plain copy to the clipboard, the Accessibility request and the full-screen check of
// the floating icon.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "dictation/focus_services.hpp"
#include "dictation/paste.hpp"

namespace command_bodies {

using command_table::Args;
using command_table::ok;

void install_delivery_commands(command_table::CommandTable& table) {
  table.implement("copy_text_to_clipboard", [](auto&, const Args& args) {
    paste::copy_to_clipboard(args.text("text"));
    return ok();
  });
  table.implement("open_accessibility_settings", [](app_handle::AppHandle& app, const Args&) {
    focus_services::open_accessibility_settings(app.shell());
    return ok();
  });
  table.implement("icon_fullscreen", [](auto&, const Args&) {
    return ok(focus_services::full_screen_app_in_front().value_or(false));
  });
}

}  // namespace command_bodies
