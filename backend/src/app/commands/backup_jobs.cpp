// The commands of the long-job lock, the backup preferences, the listing and inspection of backup files and the
// size estimate.
#include <algorithm>
#include <thread>

#include "app/app_context.hpp"
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "backup/backup_data.hpp"
#include "backup/backup_run_inspect.hpp"
#include "backup/backup_run_job.hpp"
#include "backup/backup_run_list.hpp"
#include "backup/backup_secret.hpp"
#include "backup/backup_sets.hpp"
#include "backup/backup_run_prefs.hpp"
#include "backup/backup_run_restore.hpp"
#include "backup/base/backup_passphrase.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/threads.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/data_lock.hpp"
#include "tasks/tasks_announce.hpp"

namespace command_bodies {
namespace {

// Connects the backup commands to the backup modules. A backup or a restore is checked first, then
// takes the one job lock, then runs on its own thread; the command's reply says only that the
// thread was started, and progress travels as events through the shell. The lock belongs to the
// thread until the work returns, which is how a second job is refused meanwhile. The other
// handlers answer directly, from the preferences, the state or the backup files, without taking
// that lock.
template <typename From>
command_table::RecordCheck enum_check(From from, const char* expected) {
  // An empty result means the value is accepted. For Schedule, a string that the parser rejects
  // gets the "unknown variant" sentence with the choices, while the number 3 gets "invalid type".
  // The lambda keeps only the pointer expected, so callers must pass text that lives as long as
  // the table, such as a literal.
  return [from, expected](const vx::json& value) -> std::optional<std::string> {
    if (from(value)) return std::nullopt;
    if (value.is_string())
      return "unknown variant `" + json_read::quoted_part(value.get<std::string>()) + "`, expected one of " + expected;
    return std::string("invalid type: expected one of ") + expected;
  };
}

command_table::Reply set_schedule(app_handle::AppHandle& app, const command_table::Args& args) {
  // The dereference has no test of its own: it relies on the Schedule record check registered at
  // the end of this file to turn away other values.
  auto schedule = *backup_run::schedule_from(args["schedule"]);
  auto style = args.has("style") ? backup_run::style_from(args["style"]) : std::nullopt;
  // Clamping comes before the narrowing cast: 0 becomes 1 and 300 becomes 20, whereas casting 300
  // first would wrap it to 44.
  auto keep = static_cast<std::uint8_t>(std::clamp<std::uint64_t>(args.uinteger("keepSets"), 1, 20));
  std::optional<std::string> refusal;
  backup_run::Prefs written;
  // The checks run inside the update, on the same Prefs that is then changed. Switching the
  // schedule to Off passes the passphrase test even for a locked backup, since nothing will run
  // unattended.
  auto failure = backup_run::update_prefs(app.data_dir(), [&](backup_run::Prefs& prefs) {
    if (!prefs.configured || !prefs.folder) {
      refusal = "Set up backups first: choose where they are saved.";
    } else if (schedule != backup_run::Schedule::Off && prefs.is_protected && !prefs.remember_passphrase) {
      refusal =
          "A locked backup can only be made automatically if this computer keeps your passphrase. Choose to keep "
          "it first.";
    }
    if (refusal) throw vx::Failure(*refusal);  // writes nothing
    prefs.schedule = schedule;
    // Without a style argument the stored automatic style stays as it is.
    if (style) prefs.automatic_style = *style;
    prefs.keep_sets = keep;
    // prefs is only lent to the callback, so a copy is kept for the reply.
    written = prefs;
  });
  if (failure) return command_table::fail(*failure);
  return command_table::ok(backup_run::prefs_json(written));
}

// Checks the request, takes the long-job lock and hands it with the job to a thread of its own.
command_table::Reply start(app_handle::AppHandle& app, const command_table::Args& args) {
  backup_run::JobRequest request;
  request.folder = args.text("folder");
  request.include_audio = args.boolean("includeAudio");
  request.passphrase = args.opt<std::string>("passphrase");
  request.use_remembered = args.opt<bool>("useRemembered").value_or(false);
  request.remember = args.opt<bool>("remember");
  if (args.has("schedule")) request.schedule = backup_run::schedule_from(args["schedule"]);
  if (args.has("style")) request.style = backup_run::style_from(args["style"]);
  request.is_setup = args.opt<bool>("isSetup").value_or(false);
  // The refusals come before the lock is taken, so a rejected request never blocks another job. A
  // request without a passphrase skips the strength check and meets the encryption rule below.
  if (request.passphrase && !backup_passphrase::check(*request.passphrase).acceptable)
    return command_table::fail(
        "That passphrase is not strong enough. Choose a stronger one, or let Voxmere generate one.");
  if (data_lock::encrypted_mode() && !request.passphrase && !request.use_remembered)
    return command_table::fail("Your history is encrypted, so its backups must be locked with a passphrase too.");
  const std::filesystem::path data_dir = app.data_dir();
  const backup_run::Prefs prefs = backup_run::read_prefs(data_dir);
  // This tests whether remember was sent, not its value: an explicit false stays false. Only when
  // it is missing and a new passphrase was given does the stored preference decide.
  if (!request.remember && request.passphrase && prefs.remember_passphrase) request.remember = true;
  request.keep_sets = prefs.keep_sets;
  // take gives nothing while a job of either kind holds the lock, hence the shared wording of the
  // refusal.
  auto lock = backup_run::JobLock::take(backup_run::JobKind::Backup);
  if (!lock) return command_table::fail("A backup or a restore is already running.");
  auto& shell = app.shell();
  // The shared pointer lets the thread's lambda, and any copy of it, own the same lock after this
  // function has returned.
  auto held = std::make_shared<backup_run::JobLock>(std::move(*lock));
  // data_dir and request are captured by value because these locals are gone once the reply is
  // sent. shell is captured by reference and must outlive the thread.
  if (!vx::spawn_background("backup", [held, data_dir, request, &shell] {
        backup_run::execute_backup(data_dir, app_context::kVersion,
                                   [&shell](const std::string& event, const vx::ordered_json& payload) {
                                     shell.emit(event, payload);
                                   },
                                   request);
        // Releasing explicitly ties the end of the lock to the end of the work, not to when the
        // last copy of the lambda is destroyed.
        held->release();
      }))
    return command_table::fail(vx::kClosingSentence);
  return command_table::ok();
}

// Checks the request, takes the long-job lock as a restore and hands it with the work to a thread of its own.
command_table::Reply restore_start(app_handle::AppHandle& app, const command_table::Args& args) {
  backup_run::RestoreRequest request;
  for (const auto& path : args["paths"].get<std::vector<std::string>>()) request.paths.emplace_back(path);
  // An empty list is refused before the lock is taken.
  if (request.paths.empty()) return command_table::fail("Choose a backup file to import.");
  request.passphrase = args.opt<std::string>("passphrase");
  request.history = args.boolean("history");
  request.notes = args.boolean("notes");
  request.prompts = args.boolean("prompts");
  request.words = args.boolean("words");
  request.audio = args.boolean("audio");
  // tasks and conversations may be left out and then count as false, so a request that doesn't
  // name them restores neither. The five parts above must be stated.
  request.tasks = args.opt<bool>("tasks").value_or(false);
  request.conversations = args.opt<bool>("conversations").value_or(false);
  auto lock = backup_run::JobLock::take(backup_run::JobKind::Restore);
  if (!lock) return command_table::fail("A backup or a restore is already running.");
  const std::filesystem::path data_dir = app.data_dir();
  auto& shell = app.shell();
  auto held = std::make_shared<backup_run::JobLock>(std::move(*lock));
  // request is moved into the lambda, so it must not be read in this function from here on.
  if (!vx::spawn_background("restore", [held, data_dir, request = std::move(request), &shell] {
        backup_run::restore_set(
            data_dir, request,
            [&shell](const std::string& event, const vx::ordered_json& payload) { shell.emit(event, payload); },
            [&shell](sqlite3* tasks) { tasks::announce_unhandled(shell, tasks); });
        held->release();
      }))
    return command_table::fail(vx::kClosingSentence);
  return command_table::ok();
}

command_table::Reply status(app_handle::AppHandle& app, const command_table::Args&) {
  // Worked out afresh from the data folder on each call and without the job lock, so it can also
  // answer while a job runs.
  const auto data_dir = app.data_dir();
  return command_table::ok(backup_sets::status_json(
      backup_sets::status(backup_run::read_prefs(data_dir), backup_sets::read_state(data_dir))));
}

command_table::Reply estimate(app_handle::AppHandle& app, const command_table::Args&) {
  try {
    // An estimate changes nothing of the person's, also where opening the stores makes the archive first.
    const crypt_vfs::Bookkeeping reading;
    // The Bookkeeping guard above must exist before the stores are opened, and it lasts until the
    // estimate is finished.
    auto stores = backup_data::open_backup_stores(app.data_dir(), false);
    return command_table::ok(backup_data::estimate_json(backup_data::estimate_all(stores.sources(app_context::kVersion))));
  } catch (const backup_crypto::BackupError& e) {
    return command_table::fail(e.sentence());
  }
}

command_table::Reply inspect_file(app_handle::AppHandle&, const command_table::Args& args) {
  try {
    return command_table::ok(
        backup_run::file_info_json(backup_run::inspect_file(args.text("path"), args.opt<std::string>("passphrase"))));
  } catch (const backup_crypto::BackupError& e) {
    // Only a BackupError becomes a failed reply with its sentence; other exceptions leave the
    // handler.
    return command_table::fail(e.sentence());
  }
}

}  // namespace

void install_backup_job_commands(command_table::CommandTable& table) {
  table.check_record("Schedule", enum_check(backup_run::schedule_from, "`off`, `daily`, `weekly`"));
  table.check_record("AutomaticStyle", enum_check(backup_run::style_from, "`complete`, `updates`"));

  table.implement("backup_cancel", [](app_handle::AppHandle&, const command_table::Args&) {
    // This only asks for the cancel. The reply doesn't tell whether a job was running or has
    // stopped; backup_job shows that.
    backup_run::request_cancel();
    return command_table::ok();
  });
  table.implement("backup_job", [](app_handle::AppHandle&, const command_table::Args&) {
    auto kind = backup_run::running_job();
    // With no job running the answer is JSON null instead of a name.
    return command_table::ok(kind ? vx::json(backup_run::job_kind_name(*kind)) : vx::json(nullptr));
  });
  table.implement("backup_get_prefs", [](app_handle::AppHandle& app, const command_table::Args&) {
    return command_table::ok(backup_run::prefs_json(backup_run::read_prefs(app.data_dir())));
  });
  table.implement("backup_set_schedule", set_schedule);
  table.implement("backup_estimate", estimate);
  table.implement("backup_start", start);
  table.implement("backup_status", status);
  table.implement("backup_restore_start", restore_start);
  table.implement("backup_remember_passphrase", [](app_handle::AppHandle& app, const command_table::Args& args) {
    return command_table::ok(
        backup_run::prefs_json(backup_secret::remember_passphrase(app.data_dir(), args.text("passphrase"))));
  });
  table.implement("backup_forget_passphrase", [](app_handle::AppHandle& app, const command_table::Args&) {
    return command_table::ok(backup_run::prefs_json(backup_secret::forget_passphrase(app.data_dir())));
  });
  table.implement("backup_inspect_file", inspect_file);
  table.implement("backup_list", [](app_handle::AppHandle&, const command_table::Args& args) {
    // Made an array explicitly, because a default JSON value is null: a folder without backups
    // must answer [].
    vx::ordered_json files = vx::ordered_json::array();
    for (const auto& file : backup_run::list_backups(args.text("folder")))
      files.push_back(backup_run::backup_file_json(file));
    return command_table::ok(std::move(files));
  });
}

}  // namespace command_bodies
