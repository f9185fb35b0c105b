// The settings commands: single settings read and changed by the front end, and the recommended settings.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "common/log.hpp"
#include "dictation/brain_server.hpp"
#include "settings/recommended_settings.hpp"
#include "dictation/shortcut_choice.hpp"
#include "library/floating_icon.hpp"
#include "settings/settings.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::CommandTable;
using settings::AppSettings;

// Gives the front end commands that read and change single fields of the stored settings, and
// commands that compare them with the recommended ones or restore those. Getters and flag setters
// are built from a pointer to the field, so adding one takes a single line. Getters load the
// settings at each call and setters go through settings::update, so no copy is held here that
// could grow stale. A restore is given callbacks that make the restored values effective in the
// running app.
template <typename T>
void install_getter(CommandTable& table, std::string_view name, T AppSettings::*member) {
  table.implement(name, [member](auto&, const Args&) { return command_table::ok(settings::load_settings().*member); });
}

// A setter loads, changes the one key and saves; it checks nothing beyond the argument's kind, which the
// dispatch has already checked.
void install_flag_setter(CommandTable& table, std::string_view name, bool AppSettings::*member) {
  table.implement(name, [member](auto&, const Args& args) {
    bool enabled = args.boolean("enabled");
    // The change is made on the record that update hands to the lambda, which leaves the other
    // keys as they were. A returned text means the save failed, and it becomes the command's
    // failure.
    if (auto error = settings::update([&](AppSettings& record) { record.*member = enabled; })) {
      return command_table::fail(*error);
    }
    return command_table::ok();
  });
}

// What a restore makes effective at once.
void apply_dictation_shortcut(app_handle::AppHandle& app, const std::string& hotkey) {
  // A shortcut that cannot be set is only logged. The function returns nothing, so the rest of the
  // restore is not held up by it.
  if (auto error = shortcut_choice::set_hotkey(app.shell(), hotkey)) vx::log("hotkey", "restore: {}", *error);
}

// The restored sizes take effect at once; the place is not saved.
void apply_overlay_layout_without_saving(app_handle::AppHandle& app) {
  floating_icon::apply_overlay_layout_with(app.shell(), false);
}

void sync_cleanup_engine(app_handle::AppHandle& app) { brain_server::sync_brain_server(app.data_dir()); }

// The callbacks are matched to Reapply's fields by position. The last two have the same signature,
// so swapping them would still compile and run the wrong effect. They hold app by reference and
// must not be kept beyond the command that made them.
recommended_settings::Reapply restore_effects(app_handle::AppHandle& app) {
  return {
      [&app](const std::string& hotkey) { apply_dictation_shortcut(app, hotkey); },
      [&app] { apply_overlay_layout_without_saving(app); },
      [&app] { sync_cleanup_engine(app); },
  };
}

}  // namespace

// Reading and changing a setting are not always paired here. For example, get_remind_at_task_time
// and get_end_checkin_default have their setters among the reminder commands, and
// set_auto_update_check is installed with the update commands.
void install_settings_commands(CommandTable& table) {
  install_getter(table, "get_electron_focus", &AppSettings::electron_focus);
  install_getter(table, "get_auto_update_check", &AppSettings::auto_update_check);
  install_getter(table, "get_ai_polish_enabled", &AppSettings::ai_polish_enabled);
  install_getter(table, "get_patch_in_place", &AppSettings::patch_in_place);
  install_getter(table, "get_max_dictation_secs", &AppSettings::max_dictation_secs);
  install_getter(table, "get_code_mode", &AppSettings::code_mode);
  install_getter(table, "get_tasks_enabled", &AppSettings::tasks_enabled);
  install_getter(table, "get_remind_at_task_time", &AppSettings::remind_at_task_time);
  install_getter(table, "get_end_checkin_default", &AppSettings::end_checkin_default);
  install_getter(table, "get_assistant_enabled", &AppSettings::assistant_enabled);
  install_getter(table, "get_assistant_read_history", &AppSettings::assistant_read_history);
  install_getter(table, "get_assistant_agent_mode", &AppSettings::assistant_agent_mode);
  install_getter(table, "get_assistant_runtime", &AppSettings::assistant_runtime);

  install_flag_setter(table, "set_electron_focus", &AppSettings::electron_focus);
  install_flag_setter(table, "set_use_whisper_final", &AppSettings::use_whisper_final);
  install_flag_setter(table, "set_live_typing_enabled", &AppSettings::live_typing_enabled);
  install_flag_setter(table, "set_patch_in_place", &AppSettings::patch_in_place);
  // Written out because install_flag_setter takes only bool members. The number is read as
  // unsigned and stored as it comes.
  table.implement("set_max_dictation_secs", [](auto&, const Args& args) {
    std::uint64_t secs = args.uinteger("secs");
    if (auto error = settings::update([&](AppSettings& record) { record.max_dictation_secs = secs; })) {
      return command_table::fail(*error);
    }
    return command_table::ok();
  });

  table.implement("get_recommended_settings_diff", [](auto&, const Args&) {
    return command_table::ok(recommended_settings::to_json(recommended_settings::recommended_settings_diff()));
  });
  table.implement("restore_recommended_settings", [](app_handle::AppHandle& app, const Args&) {
    // The effects are passed in rather than run here, so restore_recommended_settings decides when
    // they happen. An error text from it becomes the command's failure.
    if (auto error = recommended_settings::restore_recommended_settings(restore_effects(app))) {
      return command_table::fail(*error);
    }
    return command_table::ok();
  });
}

}  // namespace command_bodies
