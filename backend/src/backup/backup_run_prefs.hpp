#pragma once
// The person's backup choices, kept whole in "backup-prefs.json" in the data folder. Reading never fails: a
// missing, unreadable or broken file (any fault at all, not only in the faulty field) gives the defaults.
// Writing goes through a temporary file of its own and a rename, so a reader sees the old or the new file whole
// (a file that does not read is kept aside first);
// writers change the file through `update_prefs`, which holds one process-wide lock across read, change and
// write, so two writers at the same moment neither share the temporary file nor undo each other's change.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace backup_run {

enum class Schedule { Off, Daily, Weekly };
enum class AutomaticStyle { Complete, Updates };

struct Prefs {
  bool configured = false;
  std::optional<std::filesystem::path> folder;
  bool include_audio = true;
  bool is_protected = true;  // "protected": backups are locked with a passphrase
  Schedule schedule = Schedule::Off;
  AutomaticStyle automatic_style = AutomaticStyle::Complete;
  std::uint8_t keep_sets = 3;
  bool remember_passphrase = false;

  bool operator==(const Prefs&) const = default;
};

std::string_view schedule_name(Schedule schedule);
std::string_view style_name(AutomaticStyle style);
// The exact lower-case name, or an object with that one key and a null value; anything else is nothing.
std::optional<Schedule> schedule_from(const vx::json& value);
std::optional<AutomaticStyle> style_from(const vx::json& value);

// The record as JSON in its key order (the command reply is its compact dump).
vx::ordered_json prefs_json(const Prefs& prefs);
// The file's text: two-blank indent, no final line end.
std::string prefs_text(const Prefs& prefs);
// Strict reading of a file's text; throws std::invalid_argument on any fault.
Prefs prefs_from_text(std::string_view text);

std::filesystem::path prefs_path(const std::filesystem::path& data_dir);
Prefs read_prefs(const std::filesystem::path& data_dir);
// Nothing, or the sentence of the step that failed (vx::not_saved_text); the old file then stays as it was.
std::optional<std::string> write_prefs(const std::filesystem::path& data_dir, const Prefs& prefs);
// Read, change and write under the writers' lock. An exception from `change` writes nothing and is passed on.
std::optional<std::string> update_prefs(const std::filesystem::path& data_dir,
                                        const std::function<void(Prefs&)>& change);

}  // namespace backup_run
