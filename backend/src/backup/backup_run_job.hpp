#pragma once
// One backup job, by hand or by the scheduler: it finds the passphrase, opens the stores, runs the set logic,
// and after a written file saves the person's choices and lets the spare key follow a typed passphrase. Its
// outcome reaches the windows as events: exactly one "backup-started", then exactly one of "backup-finished" and
// "backup-failed". The caller holds the long-job lock for the whole call.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "backup/backup_run_prefs.hpp"
#include "common/json.hpp"

namespace backup_run {

struct JobRequest {
  std::filesystem::path folder;
  bool include_audio = true;
  std::optional<std::string> passphrase;
  bool use_remembered = false;
  bool is_setup = false;
  std::optional<bool> remember;
  std::optional<AutomaticStyle> style;
  std::optional<Schedule> schedule;
  std::uint8_t keep_sets = 3;
  bool force_full = true;
  bool scheduled = false;
};

using EmitFn = std::function<void(const std::string& event, const vx::ordered_json& payload)>;

inline constexpr const char* kPanicSentence = "The backup stopped because something went wrong. Nothing was saved.";

// `data_dir` is none when the data folder cannot be found.
void execute_backup(const std::optional<std::filesystem::path>& data_dir, const std::string& version,
                    const EmitFn& emit, const JobRequest& request);

}  // namespace backup_run
