/*
 * Converts the backup choices between a record and JSON text and keeps that text in a file in the
 * data folder. Enum values and their names are matched by position in two tables used in both
 * directions. Parsing is strict and throws, while `read_prefs` turns such a throw into the
 * defaults. `update_prefs` takes the lock, reads, applies the change and passes the result to
 * `write_prefs`, which takes no lock itself.
 */
#include "backup/backup_run_prefs.hpp"


#include <cerrno>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "backup/backup_run_files.hpp"
#include "common/files.hpp"
#include "common/log.hpp"

namespace backup_run {
namespace {

constexpr const char* kFileName = "backup-prefs.json";
constexpr const char* kNotSaved = "Your backup choices could not be saved";

std::mutex& writers_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The position of a name in the table is the enum's value: "weekly" at index 2 becomes
// `Schedule::Weekly`. The match is exact, so "Weekly" gives nothing.
template <typename Enum, size_t N>
std::optional<Enum> enum_from(const vx::json& value, const std::string_view (&names)[N]) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = value.begin().key();
  } else {
    return std::nullopt;
  }
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<Enum>(i);
  return std::nullopt;
}

// The order must follow the enumerators, because `schedule_name` indexes this table without a
// bounds check; a new enumerator needs its name at the same position.
constexpr std::string_view kScheduleNames[] = {"off", "daily", "weekly"};
constexpr std::string_view kStyleNames[] = {"complete", "updates"};

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument(what); }

bool boolean(const vx::json& value, const char* key) {
  if (!value.is_boolean()) refuse(std::string(key) + " is not a boolean");
  return value.get<bool>();
}

// Parses while refusing a key given twice in any object (the JSON library itself keeps the last one).
vx::json parse_without_duplicates(std::string_view text) {
  // One set of keys per object still open, innermost last. The same key at different depths is
  // therefore allowed: {"a":{"a":1}} passes, {"a":1,"a":2} does not.
  std::vector<std::set<std::string>> open_objects;
  vx::json::parser_callback_t watch = [&](int, vx::json::parse_event_t event, vx::json& parsed) {
    switch (event) {
      case vx::json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case vx::json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case vx::json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
          refuse("a key is given twice");
        break;
      default:
        break;
    }
    // True keeps the parsed value; false would drop it from the result.
    return true;
  };
  return vx::json::parse(text.begin(), text.end(), watch);
}

}  // namespace

std::string_view schedule_name(Schedule schedule) { return kScheduleNames[static_cast<size_t>(schedule)]; }
std::string_view style_name(AutomaticStyle style) { return kStyleNames[static_cast<size_t>(style)]; }
std::optional<Schedule> schedule_from(const vx::json& value) { return enum_from<Schedule>(value, kScheduleNames); }
std::optional<AutomaticStyle> style_from(const vx::json& value) {
  return enum_from<AutomaticStyle>(value, kStyleNames);
}

vx::ordered_json prefs_json(const Prefs& prefs) {
  vx::ordered_json out;
  out["configured"] = prefs.configured;
  // Both arms need the same type, hence the explicit wrapping. No folder is written as null, which
  // reads back as no folder.
  out["folder"] = prefs.folder ? vx::ordered_json(prefs.folder->string()) : vx::ordered_json(nullptr);
  out["includeAudio"] = prefs.include_audio;
  out["protected"] = prefs.is_protected;
  out["schedule"] = schedule_name(prefs.schedule);
  out["automaticStyle"] = style_name(prefs.automatic_style);
  out["keepSets"] = prefs.keep_sets;
  out["rememberPassphrase"] = prefs.remember_passphrase;
  return out;
}

std::string prefs_text(const Prefs& prefs) { return prefs_json(prefs).dump(2); }

// Starts from the defaults and overwrites only the keys present, so {"keepSets": 5} leaves the
// schedule off. Unknown keys are ignored, and a bare null gives the defaults.
Prefs prefs_from_text(std::string_view text) {
  vx::json value;
  try {
    // A repeated key already throws std::invalid_argument and passes the handler below; the
    // library's own errors are converted there, so callers meet one type.
    value = parse_without_duplicates(text);
  } catch (const vx::json::exception& e) {
    refuse(e.what());
  }
  Prefs prefs;
  if (value.is_null()) return prefs;
  if (!value.is_object()) refuse("not an object");
  for (const auto& [key, field] : value.items()) {
    if (key == "configured") {
      prefs.configured = boolean(field, "configured");
    } else if (key == "folder") {
      if (field.is_null()) prefs.folder.reset();
      else if (field.is_string()) prefs.folder = std::filesystem::path(field.get<std::string>());
      else refuse("folder is not a text");
    } else if (key == "includeAudio") {
      prefs.include_audio = boolean(field, "includeAudio");
    } else if (key == "protected") {
      prefs.is_protected = boolean(field, "protected");
    } else if (key == "schedule") {
      auto schedule = schedule_from(field);
      if (!schedule) refuse("schedule is not a schedule");
      prefs.schedule = *schedule;
    } else if (key == "automaticStyle") {
      auto style = style_from(field);
      if (!style) refuse("automaticStyle is not a style");
      prefs.automatic_style = *style;
    } else if (key == "keepSets") {
      if (!field.is_number_integer()) refuse("keepSets is not a whole number");
      // A parsed integer that is not unsigned is negative, so -1 is refused like 256, while 0 and
      // 255 pass. Without this check the cast below would turn 256 into 0.
      if (field.is_number_unsigned() ? field.get<std::uint64_t>() > 255 : true) refuse("keepSets is out of range");
      prefs.keep_sets = static_cast<std::uint8_t>(field.get<std::uint64_t>());
    } else if (key == "rememberPassphrase") {
      prefs.remember_passphrase = boolean(field, "rememberPassphrase");
    }
  }
  return prefs;
}

std::filesystem::path prefs_path(const std::filesystem::path& data_dir) { return data_dir / kFileName; }

Prefs read_prefs(const std::filesystem::path& data_dir) {
  try {
    auto text = vx::read_text_file(prefs_path(data_dir));
    if (!text) return Prefs{};
    return prefs_from_text(*text);
  } catch (const std::exception&) {
    return Prefs{};
  }
}

// Only system errors become a sentence; other exceptions reach the caller.
std::optional<std::string> write_prefs(const std::filesystem::path& data_dir, const Prefs& prefs) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) return vx::not_saved_text(error, kNotSaved);
  const std::filesystem::path path = prefs_path(data_dir);
  try {
    // Choices that no longer read are kept aside rather than replaced by the defaults unseen.
    const auto reads = [](std::string_view text) {
      try {
        prefs_from_text(text);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    };
    // Must come before the write, which replaces whatever is at this path.
    if (auto aside = vx::keep_aside_unless_it_reads(path, reads))
      vx::log("backup", "{} did not read; it is kept as {}", kFileName, aside->filename().string());
    vx::write_file_atomic(path, prefs_text(prefs));
  } catch (const std::system_error& e) {
    return vx::not_saved_text(e.code(), kNotSaved);
  }
  return std::nullopt;
}

std::optional<std::string> update_prefs(const std::filesystem::path& data_dir,
                                        const std::function<void(Prefs&)>& change) {
  // Held until the return. The mutex is not recursive, so `change` must not call `update_prefs`
  // again.
  std::lock_guard lock(writers_mutex());
  // If the file does not read, the change is applied to the defaults.
  Prefs prefs = read_prefs(data_dir);
  change(prefs);
  return write_prefs(data_dir, prefs);
}

}  // namespace backup_run
