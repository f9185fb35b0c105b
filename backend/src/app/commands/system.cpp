// System integration's commands: keep awake, opening at sign-in, permissions, updates, the diagnostics report and
// the pages' content-policy reports.
#include <algorithm>
#include <chrono>

#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "app/keep_awake.hpp"
#include "app/login_item.hpp"
#include "app/diagnostics_report.hpp"
#include "app/shell_plugins.hpp"
#include "app/updates.hpp"
#include "common/failure.hpp"
#include "dictation/ax_text.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "library/history_db.hpp"
#include "library/retention.hpp"
#include "platform/process_runner.hpp"
#include "platform/system_facts.hpp"
#include "settings/settings.hpp"

#include <sys/utsname.h>

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::CommandTable;

// Registers the commands that tie the app to the system: keep awake, opening at sign-in, updates,
// permissions, the diagnostics report and the log of blocked page content. Most handlers pass the
// call to a module and answer its result or its error text. Preferences are stored through
// settings::update, while keep awake's running state lives in the instance fetched from the app's
// shell. The report draws on several of these sources at once, and a history that cannot be read
// does not stop it.
constexpr std::uint64_t kDurationChoices[] = {30, 60, 120, 240, 480, 1440, 0};

// Builds the record for the keep-awake settings page from one load of the settings, so its values
// belong together. The choices appear in the order of kDurationChoices, and their labels come from
// the same function as default_label, so a default that is among the choices reads the same in
// both places.
vx::ordered_json keep_awake_settings() {
  const settings::AppSettings record = settings::load_settings();
  vx::ordered_json choices = vx::ordered_json::array();
  for (std::uint64_t minutes : kDurationChoices)
    choices.push_back({{"minutes", minutes}, {"label", keep_awake::keep_awake_duration_label(minutes)}});
  const std::uint64_t minutes = record.keep_awake_default_minutes;
  vx::ordered_json out;
  out["choices"] = choices;
  out["default_minutes"] = minutes;
  out["default_label"] = keep_awake::keep_awake_duration_label(static_cast<long long>(minutes));
  // A default of 0 has no short form: the text is left empty and short_duration is not asked.
  out["default_short"] = minutes == 0 ? std::string() : keep_awake::short_duration(minutes);
  out["display_on"] = record.keep_awake_display_on;
  out["battery_floor"] = record.keep_awake_battery_floor;
  return out;
}

// The commands that act on the running keep awake answer its state after the change, so a page can
// redraw from the answer without a second call. set_keep_awake_default_minutes changes only the
// stored default and does not touch what is running.
void install_keep_awake(CommandTable& table) {
  table.implement("get_keep_awake", [](app_handle::AppHandle& app, const Args&) {
    return command_table::ok(keep_awake::to_json(keep_awake::instance(app.shell()).status()));
  });
  table.implement("set_keep_awake", [](app_handle::AppHandle& app, const Args& args) {
    return command_table::ok(keep_awake::to_json(keep_awake::instance(app.shell()).set(args.uinteger("minutes"))));
  });
  table.implement("extend_keep_awake", [](app_handle::AppHandle& app, const Args& args) {
    return command_table::ok(keep_awake::to_json(keep_awake::instance(app.shell()).extend(args.uinteger("minutes"))));
  });
  table.implement("clear_keep_awake", [](app_handle::AppHandle& app, const Args&) {
    return command_table::ok(keep_awake::to_json(keep_awake::instance(app.shell()).clear()));
  });
  table.implement("get_keep_awake_settings", [](auto&, const Args&) { return command_table::ok(keep_awake_settings()); });
  table.implement("set_keep_awake_display_on", [](app_handle::AppHandle& app, const Args& args) {
    return command_table::ok(keep_awake::to_json(keep_awake::instance(app.shell()).set_display_on(args.boolean("on"))));
  });
  table.implement("set_keep_awake_default_minutes", [](auto&, const Args& args) {
    const std::uint64_t minutes = args.uinteger("minutes");
    // kMaxMinutes itself is allowed and one minute more is refused, before the settings are
    // touched. 0 passes too, as it is one of the offered choices.
    if (minutes > keep_awake::kMaxMinutes) return command_table::fail("Keep awake can run for at most 7 days at a time.");
    if (auto error = settings::update([&](settings::AppSettings& r) { r.keep_awake_default_minutes = minutes; }))
      return command_table::fail(*error);
    return command_table::ok();
  });
}

void install_login_item(CommandTable& table) {
  table.implement("get_login_item", [](auto&, const Args&) { return command_table::ok(login_item::enabled()); });
  table.implement("login_item_supported", [](auto&, const Args&) { return command_table::ok(true); });
  // Nothing to add to the row, and no store manages this copy's updates: both answer an absent text.
  for (const char* name : {"login_item_note", "store_managed_updates"})
    table.implement(name, [](auto&, const Args&) { return command_table::ok(nullptr); });
  table.implement("set_login_item_enabled", [](auto&, const Args& args) {
    const bool on = args.boolean("enabled");
    // Sign-in is tied to the program file that is running now, so the path is asked for at the
    // moment of the change.
    if (auto error = login_item::set_enabled(on, login_item::running_executable())) return command_table::fail(*error);
    // Logged only after the change has succeeded.
    vx::log("login-item", "open at sign-in {}", on ? "on" : "off");
    return command_table::ok();
  });
}

// Uses the wall clock because the values are stored in the settings and must still mean something
// after a restart, which a steady clock does not promise. They shift if the system clock is
// changed.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void install_updates(CommandTable& table) {
  table.implement("set_auto_update_check", [](auto&, const Args& args) {
    const bool enabled = args.boolean("enabled");
    if (auto error = settings::update([&](settings::AppSettings& r) { r.auto_update_check = enabled; }))
      return command_table::fail(*error);
    vx::log("update", "automatic checks {}", enabled ? "on" : "off");
    return command_table::ok();
  });
  table.implement("check_for_update", [](app_handle::AppHandle& app, const Args& args) {
    // The auto flag is passed through so that updates::check can tell an automatic check from one
    // the person asked for.
    return command_table::ok(updates::check(updates::application_environment(app.shell()), updates::source(),
                                            args.boolean("auto")));
  });
  table.implement("install_update", [](app_handle::AppHandle& app, const Args&) {
    updates::install(updates::application_environment(app.shell()), updates::source());
    return command_table::ok();
  });
  table.implement("update_later", [](auto&, const Args&) {
    // 604,800 seconds are 7 days of 86,400. Pressed at 1,000,000, this stores and answers
    // 1,604,800.
    const std::int64_t until = unix_now() + 604'800;
    if (auto error = settings::update([&](settings::AppSettings& r) { r.update_later_until = until; }))
      return command_table::fail(*error);
    return command_table::ok(until);
  });
  table.implement("snooze_update_nudge", [](auto&, const Args&) {
    // Unlike update_later, this stores the moment of the press and not an end time, so how long
    // the snooze lasts is up to the code that reads it. The two fields must not be compared in the
    // same way.
    const std::int64_t now = unix_now();
    if (auto error = settings::update([&](settings::AppSettings& r) { r.update_nudge_snoozed = now; }))
      return command_table::fail(*error);
    return command_table::ok();
  });
}

// Microphone: always "authorized", as no program needs a permission to record here; whether an input device
// exists is the device list's answer, not a permission. Accessibility: delivery's trust check, without a prompt.
vx::ordered_json permissions_record(app_handle::AppHandle&) {
  vx::ordered_json out;
  out["microphone"] = "authorized";
  out["accessibility"] = ax_text::accessibility_trusted(false);
  return out;
}

// Without a known level the text names only the source of power. With one it gives both, as in
// "battery at 80%, on mains power".
std::string power_text(const power::Reading& reading) {
  if (!reading.known) return reading.on_ac ? "no battery level known, on mains power" : "on battery power";
  return fmt::format("battery at {}%, {}", reading.percent, reading.on_ac ? "on mains power" : "on battery power");
}

diagnostics_report::SystemFacts gather_facts(app_handle::AppHandle& app) {
  diagnostics_report::SystemFacts facts;
  utsname names{};
  // uname returns 0 on success, giving a text such as "Linux 6.1.0 (x86_64)". If it fails, the
  // plain name stands in, so the field is never empty.
  facts.os = ::uname(&names) == 0 ? fmt::format("{} {} ({})", names.sysname, names.release, names.machine) : "Linux";
  facts.logical_cores = system_facts::facts().logical_threads();
  facts.physical_cores = system_facts::facts().physical_cores();
  facts.memory_bytes = system_facts::facts().memory_bytes();
  facts.power = power_text(app.shell().power().read());
  facts.keep_awake = keep_awake::instance(app.shell()).status().label;
  // Taken from the record that get_permissions answers, so the report and the page agree. The
  // reads below expect a string and a bool; changing a type in permissions_record makes them
  // throw.
  const vx::json permissions = permissions_record(app);
  facts.microphone = permissions["microphone"].get<std::string>();
  facts.accessibility = permissions["accessibility"].get<bool>();
  return facts;
}

// An absent result means the history could not be opened or read. The failure is logged and
// swallowed so that the report is still produced without timings. Reading happens inside the try,
// while the connection is open.
std::optional<diagnostics_report::Timings> history_timings() {
  try {
    data_lock::Connection connection = history_db::open_history_db();
    return diagnostics_report::read_timings(connection.get());
  } catch (const std::exception& error) {
    vx::log("report", "the history could not be read for the timings: {}", error.what());
    return std::nullopt;
  }
}

void install_report(CommandTable& table) {
  table.implement("get_permissions", [](app_handle::AppHandle& app, const Args&) {
    return command_table::ok(permissions_record(app));
  });
  table.implement("generate_diagnostics_report", [](app_handle::AppHandle& app, const Args&) {
    return command_table::ok(diagnostics_report::render(retention::now_utc(), gather_facts(app), history_timings()));
  });
  table.implement("save_report_to_file", [](auto&, const Args& args) {
    const std::string path = args.text("path");
    // The path has to be one that was picked in the save dialog. This is checked before anything
    // is written.
    if (!shell_plugins::chosen_in_save_dialog(path)) return command_table::fail("Choose where to save the report first.");
    // system_error derives from std::exception, so its handler must stay first; the other way
    // round, the wording chosen by error code would never be reached.
    try {
      vx::write_file_atomic(path, args.text("content"));
    } catch (const std::system_error& error) {
      // The report goes where the person chose, outside the data folder: a drive there that can only be read is
      // that drive's, not Voxmere's data.
      if (error.code() == std::errc::read_only_file_system) return command_table::fail(vx::error_text(error.code()));
      return command_table::fail(vx::not_saved_text(error.code()));
    } catch (const std::exception& error) {
      return command_table::fail(error.what());
    }
    return command_table::ok();
  });
  table.implement("open_keyboard_settings", [](auto&, const Args&) {
    // The programs are tried in the order listed and the first one installed is started, so on a
    // machine with several desktops the earlier entry wins. The second and third entries open the
    // same page under two program names.
    const bool started = process_runner::start_first_installed({
        {"/usr/bin/gnome-control-center", {"keyboard"}},
        {"/usr/bin/systemsettings", {"kcm_keyboard"}},
        {"/usr/bin/systemsettings5", {"kcm_keyboard"}},
        {"/usr/bin/xfce4-keyboard-settings", {}},
    });
    // Finding none is only logged. The answer is still ok, so the page does not learn that nothing
    // opened.
    if (!started) vx::log("permissions", "no keyboard settings are installed to open");
    return command_table::ok();
  });
}

// A part of a page's policy report as it goes into the log: its first 200 characters, kept on the one line.
std::string report_part(const Args& args, std::string_view key) {
  // Cut by characters and not by bytes, so a multi-byte character is not split at the end. The
  // copy is needed because the next line changes it in place.
  std::string part(utf8::first_characters(args.text(key), 200));
  // Each line break becomes one space, so "a\r\nb" gets two spaces between its letters and the
  // length set by the cut stays the same.
  std::replace_if(part.begin(), part.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return part;
}

void install_policy_reports(CommandTable& table) {
  table.implement("log_csp_violation", [](auto&, const Args& args) {
    // The report goes to the log and nowhere else. Each of its three texts passes through
    // report_part, so one report cannot fill the log or spread over several lines.
    vx::log("csp", "blocked {}: {} ({})", report_part(args, "directive"), report_part(args, "blocked"),
            report_part(args, "source"));
    return command_table::ok();
  });
}

}  // namespace

// The only function here that can be called from outside; the installers it runs are private to
// this file.
void install_system_commands(CommandTable& table) {
  install_report(table);
  install_policy_reports(table);
  install_keep_awake(table);
  install_login_item(table);
  install_updates(table);
}

}  // namespace command_bodies
