#pragma once
// Backup sets: what the backup code remembers between runs ("backup-state.json": the set being extended, the
// older sets still kept, the dropped sets whose files still have to go, the outcome of the latest attempts), the
// decision between a full backup and an update, the run that writes one file and prunes old sets, and the status
// the Backup screen shows. Every read-change-write of the state file holds STATE_LOCK and re-reads the file under
// it; plain reads take no lock and see the old or the new file whole (written to a temporary file of its own, then renamed).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_data.hpp"
#include "backup/backup_run_create.hpp"
#include "backup/backup_run_prefs.hpp"

namespace backup_sets {

using backup_crypto::BackupError;

struct Tracked {
  std::string name;
  std::int64_t created_unix = 0;
  std::uint64_t bytes = 0;
  std::uint32_t seq = 0;
  bool operator==(const Tracked&) const = default;
};

struct TrackedSet {
  std::string set_id;
  std::vector<Tracked> files;
  bool operator==(const TrackedSet&) const = default;
};

struct State {
  std::optional<std::string> folder;
  std::string library_id;
  bool is_protected = false;
  bool include_audio = false;
  std::optional<TrackedSet> current;
  backup_data::Marks upto;
  // The fingerprint of the rows the current set's files carry (backup_data::carried_fingerprint); none when the
  // record was written before it was kept.
  std::optional<std::uint64_t> carried;
  std::vector<TrackedSet> older, leftover;
  std::optional<std::int64_t> last_success_unix, last_attempt_unix;
  std::optional<std::string> last_error;
  bool needs_passphrase = false;
  std::uint32_t failures = 0;
  std::vector<std::string> last_notices;  // what the last written file left out (BackupSummary::notices)
  bool operator==(const State&) const = default;
};

extern std::mutex STATE_LOCK;

inline constexpr const char* kStateFile = "backup-state.json";
inline constexpr const char* kWrongKeptPassphrase =
    "The passphrase this computer keeps does not open your earlier backups, so no update was added to them. Open "
    "Backup and enter the passphrase again.";

// The file's text: two-blank indent, no final line end.
std::string state_text(const State& state);
// Strict reading; throws on any fault of the text.
State state_from_text(std::string_view text);
State read_state(const std::filesystem::path& data_dir);
// A file that exists but does not read is moved aside (".unreadable") first, so its older sets can still be found.
void write_state(const std::filesystem::path& data_dir, const State& state);
std::optional<BackupError> record_failure(const std::filesystem::path& data_dir, const std::string& message,
                                          bool needs_passphrase);
template <typename T>
T update_state(const std::filesystem::path& data_dir, const std::function<T(State&)>& change) {
  std::lock_guard lock(STATE_LOCK);
  State state = read_state(data_dir);
  T value = change(state);
  write_state(data_dir, state);
  return value;
}

// ---- runs ----

struct BackupJob {
  std::optional<std::string> passphrase;
  std::filesystem::path folder;
  backup_crypto::KeySettings settings = backup_crypto::kWriterSettings;
  std::uint8_t keep_sets = 3;
  bool include_audio = true;
  bool force_full = false;
};

struct Pruned {
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
};

struct RunResult {
  backup_run::BackupSummary summary;
  Pruned pruned;
};

// What the state and the folder say this job should write.
struct Plan {
  std::optional<std::string> full_reason;  // none: an update
  std::uint32_t seq = 0;
  std::optional<backup_crypto::SetId> set_id;
};
// `carried_now` gives the fingerprint of the stores' rows up to the state's marks; it is asked only when the
// rest of the plan allows an update, since it reads every carried row.
Plan plan(const State& state, const BackupJob& job, const std::string& folder_text, const std::string& library_id,
          const backup_data::Marks& now, const std::function<std::uint64_t()>& carried_now);

RunResult run(const std::filesystem::path& data_dir, const backup_data::BackupStores& stores,
              const std::string& version, const BackupJob& job, const std::atomic<std::uint8_t>& cancel,
              const backup_data::ProgressFn& progress);

// Deletes the files of a dropped set that are still this set's backups; gives those that could not be deleted.
std::vector<Tracked> remove_set_files(const std::filesystem::path& folder, const TrackedSet& set, Pruned& totals);
// Deletes "Voxmere backup … .vxbackup.partial" files at least 30 minutes old.
void sweep_partials(const std::filesystem::path& folder, std::int64_t now_unix);

std::optional<backup_crypto::SetId> unhex_id(std::string_view text);

// ---- status ----

struct Status {
  std::optional<std::int64_t> last_success_unix, last_attempt_unix;
  std::optional<std::string> last_error;
  bool needs_passphrase = false;
  std::uint32_t failures = 0;
  std::optional<std::int64_t> next_due_unix;
  std::uint32_t sets = 0, files = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> last_notices;
};
// The next automatic backup's due time; none when the schedule is off.
std::optional<std::int64_t> next_due(const backup_run::Prefs& prefs, const State& state);
Status status(const backup_run::Prefs& prefs, const State& state);
vx::ordered_json status_json(const Status& status);

// ---- scheduling ----

struct ScheduleContext {
  std::int64_t now = 0;
  bool battery_known = false;
  int battery_percent = 0;
  bool on_ac = true;
  bool dictating = false;
  bool folder_exists = false;
  std::optional<std::string> not_a_folder;  // the sentence for a chosen folder that is a file (vx::not_a_folder)
};

struct Decision {
  enum class Kind { NotDue, Wait, Refuse, Run } kind = Kind::NotDue;
  std::string sentence;  // for Refuse
  bool needs_passphrase = false;
};
Decision decide(const backup_run::Prefs& prefs, const State& state, const ScheduleContext& context);

// When the tick last got as far as trying an automatic backup (Unix seconds; 0 at start).
extern std::atomic<std::int64_t> LAST_SCHEDULED_ATTEMPT;

}  // namespace backup_sets
