/*
 * Carries one backup request from its "backup-started" event to "backup-finished" or
 * "backup-failed". run_job settles the passphrase, opens the stores and hands the work to
 * backup_sets::run, with CANCEL as the shared stop flag. Settings, the kept passphrase and the
 * spare key are touched only after that run has succeeded. A refused keyring or settings write
 * then becomes a warning in the finished event, not a failed backup.
 */
#include "backup/backup_run_job.hpp"

#include "backup/backup_data.hpp"
#include "backup/backup_run_files.hpp"
#include "backup/backup_secret.hpp"
#include "backup/backup_sets.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "common/log.hpp"
#include "protection/data_lock_convert.hpp"

namespace backup_run {
namespace {

namespace fs = std::filesystem;
using backup_crypto::BackupError;

constexpr const char* kNoDataFolder = "Voxmere could not find its own data folder.";
constexpr const char* kSpareFile = "history-key.vxkey";

// `needs` is true in two cases: the kept passphrase could not be recalled, or the run ended with
// the kWrongKeptPassphrase text.
void emit_failed(const EmitFn& emit, const std::string& message, bool cancelled, bool scheduled, bool needs) {
  emit("backup-failed", {{"message", message},
                         {"cancelled", cancelled},
                         {"scheduled", scheduled},
                         {"needsPassphrase", needs}});
}

// The keyring's sentence speaks of its write alone ("Nothing was saved, because …"). Shown after a backup that
// was saved, it must say that what was not kept is the passphrase.
std::string passphrase_not_kept(const std::string& keyring_sentence) {
  using Lead = std::pair<std::string_view, std::string_view>;
  // Only the start of the sentence is compared: "Nothing was saved, because X" becomes "The
  // passphrase was not kept, because X". A sentence with neither lead is returned unchanged.
  for (const auto& [lead, instead] :
       {Lead{"Nothing was saved", "The passphrase was not kept"}, Lead{"It was saved", "The passphrase was kept"}})
    if (keyring_sentence.rfind(lead, 0) == 0) return std::string(instead) + keyring_sentence.substr(lead.size());
  return keyring_sentence;
}

// The choices that came with a successful backup; gives the warning for the person, if any.
std::optional<std::string> save_choices(const fs::path& data_dir, const JobRequest& request,
                                        const std::optional<std::string>& passphrase) {
  std::optional<std::string> warning;
  bool wrote_keychain = false;
  Prefs prefs = read_prefs(data_dir);
  if (request.is_setup) {
    prefs.configured = true;
    prefs.folder = request.folder;
    prefs.include_audio = request.include_audio;
    prefs.is_protected = passphrase.has_value();
  }
  // Three states: unset leaves the kept passphrase as it is, true keeps the one just used, false
  // forgets it.
  if (request.remember) {
    if (!passphrase) {
      if (!*request.remember) {
        backup_secret::forget();
        prefs.remember_passphrase = false;
      }
    } else if (*request.remember) {
      // A passphrase that came from the keyring is already there and is not written again.
      if (!request.use_remembered) {
        auto failure = keychain_store::keychain_write(keychain_store::kService, backup_secret::kAccount, *passphrase);
        // A failed write also clears an earlier "remember", and the schedule checks below depend
        // on that.
        prefs.remember_passphrase = !failure;
        wrote_keychain = !failure;
        if (failure) warning = passphrase_not_kept(*failure);
      }
    } else {
      if (!backup_secret::forget())
        warning = "The keyring would not let Voxmere remove the passphrase it was keeping.";
      prefs.remember_passphrase = false;
    }
  }
  // Backups without a passphrase have no use for a kept one, so an entry left from protected
  // backups goes.
  if (!prefs.is_protected && prefs.remember_passphrase) {
    backup_secret::forget();
    prefs.remember_passphrase = false;
  }
  if (request.style) prefs.automatic_style = *request.style;
  if (request.schedule) {
    // A scheduled run has nobody to type a passphrase, so protected backups need a kept one; Off
    // is accepted in any case. A warning already set stays, since it tells of the earlier refusal.
    if (*request.schedule == Schedule::Off || !prefs.is_protected || prefs.remember_passphrase)
      prefs.schedule = *request.schedule;
    else if (!warning)
      warning = "Automatic backups were not turned on: they need to keep your passphrase on this computer.";
  }
  // Applies even when the request names no schedule: forgetting the passphrase alone turns
  // automatic backups off.
  if (prefs.is_protected && !prefs.remember_passphrase) prefs.schedule = Schedule::Off;
  if (auto failure = write_prefs(data_dir, prefs)) {
    vx::log_line("backup", "could not save the backup settings: " + *failure);
    // The saved settings do not record this passphrase as kept, so the entry written a moment ago
    // is taken back. One that was there before this call is left alone.
    if (wrote_keychain) backup_secret::forget();
    // The screen puts "The backup is saved, but: " before every warning.
    warning = *failure;
  }
  return warning;
}

// A failure is only logged: the backup is already saved and must still be told as finished.
void let_spare_follow(const fs::path& data_dir, const std::string& passphrase) {
  try {
    if (data_lock::spare_follows(data_dir / kSpareFile, passphrase, backup_crypto::kWriterSettings))
      vx::log_line("lock", "the spare key now follows the new backup passphrase");
  } catch (const std::exception& e) {
    vx::log_line("lock", std::string("could not re-lock the spare key: ") + e.what());
  }
}

void run_job(const std::optional<fs::path>& data_dir, const std::string& version, const EmitFn& emit,
             const JobRequest& request) {
  emit("backup-started", {{"scheduled", request.scheduled}});
  if (!data_dir) {
    vx::log_line("backup", std::string("failed: ") + kNoDataFolder);
    return emit_failed(emit, kNoDataFolder, false, request.scheduled, false);
  }
  std::optional<std::string> passphrase = request.passphrase;
  // The kept passphrase takes the place of any in the request, and a keyring that gives no value
  // ends the job before a store is opened.
  if (request.use_remembered) {
    auto kept = backup_secret::recall();
    if (kept.outcome != keychain_store::Probe::Outcome::Value) {
      const char* sentence = backup_secret::missing_sentence(kept);
      backup_sets::record_failure(*data_dir, sentence, true);
      vx::log_line("backup", std::string("failed: ") + sentence);
      return emit_failed(emit, sentence, false, request.scheduled, true);
    }
    passphrase = kept.value;
    // Honours a stop asked for while the keyring was being read.
    if (cancel_requested()) return emit_failed(emit, "Stopped.", true, request.scheduled, false);
  }
  // Declared outside the try because the code after it needs the value; it is set by then, since
  // each handler returns or throws.
  std::optional<backup_sets::RunResult> result;
  try {
    std::optional<backup_data::BackupStores> stores;
    try {
      stores.emplace(backup_data::open_backup_stores(*data_dir, false));
    } catch (const BackupError& e) {
      // The stores failed to open, so backup_sets::run is never reached and the failure is
      // recorded here.
      backup_sets::record_failure(*data_dir, e.sentence(), false);
      throw;
    }
    auto reporter = throttled_progress([&](const std::string& event, const vx::json& payload) { emit(event, payload); },
                                       "backup-progress");
    backup_sets::BackupJob job{passphrase, request.folder, backup_crypto::kWriterSettings, request.keep_sets,
                               request.include_audio, request.force_full};
    try {
      result = backup_sets::run(*data_dir, *stores, version, job, CANCEL,
                                [&](std::uint64_t done, std::uint64_t total) { reporter({done, total}); });
    } catch (const BackupError&) {
      // Goes to the outer handler, which tells a stop from a failure; without this clause the
      // catch-all below would replace its sentence with the general one.
      throw;
    } catch (...) {
      backup_sets::record_failure(*data_dir, kPanicSentence, false);
      vx::log_line("backup", std::string("failed: ") + kPanicSentence);
      return emit_failed(emit, kPanicSentence, false, request.scheduled, false);
    }
  } catch (const BackupError& e) {
    const bool cancelled = e.kind() == BackupError::Kind::Cancelled;
    vx::log_line("backup", std::string(cancelled ? "stopped" : "failed") + ": " + e.sentence());
    // Recognised by its exact text, so whoever throws it must use the same constant unchanged.
    const bool needs = e.kind() == BackupError::Kind::InvalidInput && e.text() == backup_sets::kWrongKeptPassphrase;
    return emit_failed(emit, e.sentence(), cancelled, request.scheduled, needs);
  }
  const auto& summary = result->summary;
  vx::log_line("backup", "finished: " + summary.kind + " " + std::to_string(summary.bytes) + " bytes, " +
                             std::to_string(summary.counts.history) + " dictations");
  auto warning = save_choices(*data_dir, request, passphrase);
  // Only a passphrase given with the request can be new; a remembered one leaves the spare key
  // alone.
  if (passphrase && !request.use_remembered) let_spare_follow(*data_dir, *passphrase);
  vx::ordered_json payload = summary_json(summary);
  payload["scheduled"] = request.scheduled;
  payload["pruned"] = {{"files", result->pruned.files}, {"bytes", result->pruned.bytes}};
  payload["keepError"] = vx::or_null(warning);
  emit("backup-finished", payload);
}

}  // namespace

void execute_backup(const std::optional<fs::path>& data_dir, const std::string& version, const EmitFn& emit,
                    const JobRequest& request) {
  // Catches whatever run_job lets through, because an exception leaving a thread's function ends
  // the whole program. The screen also gets its closing event this way.
  try {
    run_job(data_dir, version, emit, request);
  } catch (...) {
    vx::log_line("backup", "the backup thread panicked");
    if (data_dir) backup_sets::record_failure(*data_dir, kPanicSentence, false);
    emit_failed(emit, kPanicSentence, false, request.scheduled, false);
  }
}

}  // namespace backup_run
