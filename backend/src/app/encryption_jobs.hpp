#pragma once
// Turning encryption of the stored data on and off, unlocking it with the backup passphrase and setting locked
// data aside: the prerequisite checks, the process-wide job lock, the two worker threads with their events, and
// the key loader of the start-up sequence. The cryptography and the file conversion are data protection's
// (protection/data_lock*); this module turns every outcome into one sentence or one event.
//
// Events: "encryption-step" {index, total, step, on}, "encryption-finished" {on[, keyRemoved]},
// "encryption-failed" {message, cancelled} and "history-key-state" (the phase as a bare text).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "backup/backup_run_prefs.hpp"
#include "common/json.hpp"

namespace encryption_jobs {

// The first unmet prerequisite for turning encryption on ("folder", "backups", "fresh-backup" or nothing) and
// the creation time of the newest passphrase-locked backup when one was found.
struct Needs {
  std::optional<std::string> needs;
  std::optional<std::int64_t> last_backup_unix;
};
inline constexpr std::int64_t kFreshFor = 86'400;
Needs encryption_needs(const backup_run::Prefs& prefs, std::int64_t now);

inline constexpr const char* kNotEncrypted = "Your history is not encrypted, so there is nothing to turn off.";
inline constexpr const char* kNothingToUnlock = "Your history is not encrypted, so there is nothing to unlock.";

vx::ordered_json status(app_handle::AppHandle& app);
// The two long runs answer at once after their checks (a refusal throws vx::Failure) and go on in a worker.
void turn_on(app_handle::AppHandle& app, std::string passphrase);
void turn_off(app_handle::AppHandle& app);
vx::ordered_json unlock(app_handle::AppHandle& app, const std::string& passphrase);
std::string set_aside(app_handle::AppHandle& app);

// Start-up, after the data folder is private and before any store is opened: puts interrupted conversions
// right; true when anything is encrypted or sealed (the phase is then "loading").
bool begin_data_lock(const std::filesystem::path& data_dir);
// The key loader's work, on its own thread: recalls the key and answers the phase's log name ("Ready", ...).
std::string load_history_key(const std::filesystem::path& data_dir);

// Whether a dictation is recording or still finishing; the dictation subsystem installs its check.
void set_dictation_busy(std::function<bool()> busy);

}  // namespace encryption_jobs
