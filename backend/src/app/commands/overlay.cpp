// The floating icon and card window commands: the icon's buttons, looks, sizes and own picture, its place, hit
// area and drag state, the card window's size reports and dismissal, today's progress and the cards' answers.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "app/main_window.hpp"
#include "common/failure.hpp"
#include "library/floating_icon.hpp"
#include "library/nudge_card.hpp"
#include "library/overlay_actions.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::fail;
using command_table::ok;

// Unpacks an outcome that holds either a result or a failure sentence. The sentence is looked for
// by its type, std::string, so T must be some other type; a function whose result is itself text
// cannot be answered through this helper. Once the sentence is ruled out, std::get cannot throw.
template <typename T>
command_table::Reply reply(floating_icon::Outcome<T> outcome) {
  if (auto* sentence = std::get_if<std::string>(&outcome)) return fail(*sentence);
  return ok(std::get<T>(outcome));
}

// The counterpart for functions with no result to hand back: an empty optional is success, a value
// is the sentence to show.
command_table::Reply reply_none(const std::optional<std::string>& failure) {
  return failure ? fail(*failure) : ok();
}

}  // namespace

// Registers the icon and card commands. Most pass the shell and plain values to floating_icon or
// nudge_card and let one of the two helpers above shape the reply.
void install_overlay_commands(command_table::CommandTable& table) {
  using app_handle::AppHandle;
  table.implement("get_overlay_actions", [](auto&, const Args&) { return ok(overlay_actions::overlay_actions_payload()); });
  table.implement("set_overlay_actions", [](AppHandle& app, const Args& args) {
    // Both lists go down in one call, so a caller that changes only the order still sends the
    // hidden buttons as well.
    return reply(floating_icon::set_overlay_actions(app.shell(), args.get<std::vector<std::string>>("order"),
                                                    args.get<std::vector<std::string>>("hidden")));
  });
  table.implement("set_overlay_look", [](AppHandle& app, const Args& args) {
    return reply(floating_icon::set_overlay_look(app.shell(), args.text("look")));
  });
  table.implement("reset_overlay_look", [](AppHandle& app, const Args&) {
    return reply(floating_icon::reset_overlay_look(app.shell()));
  });
  table.implement("set_overlay_scale", [](AppHandle& app, const Args& args) {
    // No range is tested here or in the tray scale and opacity commands below; a refusal by
    // floating_icon comes back as its sentence.
    return reply(floating_icon::set_overlay_scale(app.shell(), args.number("scale")));
  });
  table.implement("set_overlay_tray_scale", [](AppHandle& app, const Args& args) {
    return reply(floating_icon::set_overlay_tray_scale(app.shell(), args.number("scale")));
  });
  table.implement("set_overlay_opacity", [](AppHandle& app, const Args& args) {
    return reply(floating_icon::set_overlay_opacity(app.shell(), args.number("opacity")));
  });
  table.implement("set_overlay_progress", [](AppHandle& app, const Args& args) {
    return reply(floating_icon::set_overlay_progress(app.shell(), args.text("mode")));
  });
  table.implement("save_overlay_position", [](auto&, const Args& args) {
    return reply_none(floating_icon::save_overlay_position(args.number("x"), args.number("y")));
  });
  table.implement("set_overlay_custom_icon", [](AppHandle& app, const Args& args) {
    return reply(floating_icon::set_overlay_custom_icon(app.shell(), args.text("path")));
  });
  table.implement("remove_overlay_custom_icon", [](AppHandle& app, const Args&) {
    return reply(floating_icon::remove_overlay_custom_icon(app.shell()));
  });
  table.implement("get_overlay_custom_icon", [](auto&, const Args&) {
    auto url = floating_icon::get_overlay_custom_icon();
    // Having no picture of one's own is a normal answer, null, and not a failure. Both branches
    // are wrapped in vx::json because the conditional needs a common type.
    return ok(url ? vx::json(*url) : vx::json(nullptr));
  });
  table.implement("set_overlay_hit_area", [](auto&, const Args& args) {
    floating_icon::set_overlay_hit_area(args.number("x"), args.number("y"), args.number("w"), args.number("h"));
    return ok();
  });
  table.implement("set_overlay_dragging", [](auto&, const Args& args) {
    // This writes straight to a variable shared with floating_icon. Nothing here resets it, so a
    // caller that sends true at the start of a drag must send false at its end.
    floating_icon::OVERLAY_DRAGGING = args.boolean("on");
    return ok();
  });
  table.implement("card_ready", [](AppHandle& app, const Args& args) {
    // The token is read as unsigned and passed on unexamined with the measured size; whether it
    // still fits the card on show is not decided here.
    nudge_card::ready(app.shell(), args.uinteger("token"), args.number("width"), args.number("height"),
                      args.number("inset"));
    return ok();
  });
  table.implement("dismiss_note_popup", [](AppHandle& app, const Args&) {
    nudge_card::dismiss_note_popup(app.shell());
    return ok();
  });
  table.implement("set_overlay_mark", [](auto&, const Args& args) {
    nudge_card::set_mark(args.number("top"), args.number("bottom"));
    return ok();
  });
  table.implement("icon_progress", [](auto&, const Args& args) {
    return reply(floating_icon::icon_progress(args.integer("tzOffsetMinutes")));
  });
  table.implement("open_tasks_page", [](AppHandle& app, const Args&) {
    // Bringing the window forward is handed in as a callback. It refers to app by reference, so
    // the handle must still exist whenever the callback runs.
    floating_icon::open_tasks_page(app.shell(), [&app] { main_window::bring_app_to_front(app.shell()); });
    return ok();
  });
  table.implement("slot_still_going", [](auto&, const Args& args) {
    // Here a failure is thrown and not returned with fail, unlike in the neighbouring commands;
    // the sentence travels inside the exception.
    if (auto failure = floating_icon::slot_still_going(args.integer("id"), args.integer("tzOffsetMinutes")))
      throw vx::Failure(*failure);
    return ok();
  });
}

}  // namespace command_bodies
