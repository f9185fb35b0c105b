#pragma once
// Bringing a backup set back: every file is opened with the one passphrase and verified before anything of it is
// added ("checking"); then the rows of every file, and the whole stores of the newest file, are added to the live
// stores where they are missing ("adding"), one transaction per database, so nothing is ever there twice and a
// stop leaves each store as it was or merged whole. The caller holds the long-job lock for the whole call.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_run_job.hpp"
#include "common/json.hpp"

namespace backup_run {

struct RestoreRequest {
  std::vector<std::filesystem::path> paths;  // the chosen file first
  std::optional<std::string> passphrase;
  bool history = false;  // dictations and the archive
  bool notes = false;
  bool prompts = false;
  bool words = false;  // snippets and vocabulary
  bool audio = false;  // recordings of the rows added
  bool tasks = false;
  bool conversations = false;  // and the assistant profile
};

struct RestoreReport {
  std::uint64_t files = 0, history_added = 0, history_already_here = 0, archive_added = 0, archive_already_here = 0,
                notes_added = 0, notes_already_here = 0, recordings_added = 0, prompts_added = 0,
                prompts_already_here = 0, pictures_added = 0, snippets_added = 0, vocabulary_added = 0,
                tasks_added = 0, tasks_already_here = 0, categories_added = 0, goals_added = 0,
                conversations_added = 0, conversations_already_here = 0;
  std::vector<std::string> gaps;
};
vx::ordered_json report_json(const RestoreReport& report);

inline constexpr const char* kStoppedUnchanged = "Stopped. Nothing was changed.";
inline constexpr const char* kStoppedPartly =
    "Stopped. What was added so far stays; importing the backup again adds the rest.";
inline constexpr const char* kRestorePanic = "The import stopped because something went wrong.";

// Called with the task store's connection after tasks were merged, so the windows hear of them.
using TasksChangedFn = std::function<void(sqlite3* tasks)>;

// Runs the restore and reports it as events: "restore-phase", "restore-progress", then exactly one of
// "restore-finished" and "restore-failed". Never throws.
void restore_set(const std::filesystem::path& data_dir, const RestoreRequest& request, const EmitFn& emit,
                 const TasksChangedFn& tasks_changed);

}  // namespace backup_run
