#include "settings/settings.hpp"

#include <limits>
#include <mutex>
#include <set>
#include <tuple>
#include <system_error>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "common/descriptors.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "platform/data_folder.hpp"

namespace settings {

std::string default_model() { return "base"; }
std::string default_engine() { return "whisper"; }
// A PC keyboard does not report its Fn key to the system, so the first choice is a key it does report; a stored
// "fn" stays as it is.
std::string default_hotkey() { return "right_option"; }
std::string default_brain_model() { return "qwen3-4b"; }
std::string default_assistant_model() { return "qwen3.5-4b"; }
std::string default_assistant_engine() { return "local"; }
std::string default_claude_model() { return "claude-haiku-4-5-20251001"; }
std::string default_context_size() { return "auto"; }
std::string default_overlay_look() { return "inspect"; }
std::string default_overlay_progress() { return "off"; }
std::string default_palette_hotkey() { return "alt+p"; }

namespace {

// One member of the record: its key and where it lives. The member's type decides how it reads and writes.
using Member = std::variant<std::string AppSettings::*, bool AppSettings::*, std::uint64_t AppSettings::*,
                            std::int64_t AppSettings::*, std::uint8_t AppSettings::*, double AppSettings::*,
                            std::optional<double> AppSettings::*, std::vector<std::string> AppSettings::*>;

struct Field {
  std::string_view key;
  Member member;
};

#define VX_FIELD(name) Field{#name, &AppSettings::name}
const std::array<Field, 54> FIELDS = {
    VX_FIELD(model),
    VX_FIELD(speech_engine),
    VX_FIELD(electron_focus),
    VX_FIELD(auto_update_check),
    VX_FIELD(hotkey),
    VX_FIELD(brain_model),
    VX_FIELD(setup_completed),
    VX_FIELD(use_whisper_final),
    VX_FIELD(ai_polish_enabled),
    VX_FIELD(live_typing_enabled),
    VX_FIELD(patch_in_place),
    VX_FIELD(polish_provider),
    VX_FIELD(max_dictation_secs),
    VX_FIELD(overlay_x),
    VX_FIELD(overlay_y),
    VX_FIELD(overlay_order),
    VX_FIELD(overlay_hidden),
    VX_FIELD(overlay_look),
    VX_FIELD(overlay_scale),
    VX_FIELD(overlay_tray_scale),
    VX_FIELD(overlay_opacity),
    VX_FIELD(overlay_progress),
    VX_FIELD(overlay_custom_ext),
    VX_FIELD(overlay_custom_rev),
    VX_FIELD(keep_awake_default_minutes),
    VX_FIELD(input_device),
    VX_FIELD(offline_lock),
    VX_FIELD(offline_lock_since),
    VX_FIELD(update_nudge_snoozed),
    VX_FIELD(update_nudge_notified),
    VX_FIELD(update_last_check),
    VX_FIELD(update_notified_version),
    VX_FIELD(update_later_until),
    VX_FIELD(keep_awake_display_on),
    VX_FIELD(keep_awake_battery_floor),
    VX_FIELD(audio_retention_days),
    VX_FIELD(palette_hotkey),
    VX_FIELD(keep_awake_explained),
    VX_FIELD(code_mode),
    VX_FIELD(tasks_enabled),
    VX_FIELD(main_person),
    VX_FIELD(followups_paused_until),
    VX_FIELD(remind_at_task_time),
    VX_FIELD(end_checkin_default),
    VX_FIELD(assistant_enabled),
    VX_FIELD(assistant_engine),
    VX_FIELD(assistant_cloud_share_profile),
    VX_FIELD(assistant_read_history),
    VX_FIELD(assistant_agent_mode),
    VX_FIELD(assistant_runtime),
    VX_FIELD(assistant_runtime_chosen),
    VX_FIELD(assistant_context_size),
    VX_FIELD(assistant_claude_model),
    VX_FIELD(assistant_model),
};
#undef VX_FIELD

std::array<std::string_view, 54> keys_of_fields() {
  std::array<std::string_view, 54> keys;
  for (size_t i = 0; i < FIELDS.size(); ++i) keys[i] = FIELDS[i].key;
  return keys;
}

const Field* find_field(std::string_view key) {
  for (const auto& field : FIELDS) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

[[noreturn]] void wrong_type(std::string_view key, std::string_view expected) {
  throw ReadError(fmt::format("invalid type for `{}`: expected {}", key, expected));
}

// Whole numbers only: a JSON number with a fraction or an exponent is no integer, even when its value is whole.
template <typename Int>
Int read_integer(std::string_view key, const vx::json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::uint64_t(std::numeric_limits<Int>::max())) wrong_type(key, expected);
    return Int(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < std::int64_t(std::numeric_limits<Int>::min())) wrong_type(key, expected);
    if (n > 0 && std::uint64_t(n) > std::uint64_t(std::numeric_limits<Int>::max())) wrong_type(key, expected);
    return Int(n);
  }
  wrong_type(key, expected);
}

void read_member(AppSettings& record, const Field& field, const vx::json& v) {
  std::string_view key = field.key;
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(record.*member)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (!v.is_string()) wrong_type(key, "a string");
          record.*member = v.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
          if (!v.is_boolean()) wrong_type(key, "true or false");
          record.*member = v.get<bool>();
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
          record.*member = read_integer<std::uint8_t>(key, v, "a whole number from 0 to 255");
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          record.*member = read_integer<std::uint64_t>(key, v, "a whole number from 0");
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          record.*member = read_integer<std::int64_t>(key, v, "a whole number");
        } else if constexpr (std::is_same_v<T, double>) {
          if (!v.is_number()) wrong_type(key, "a number");
          record.*member = v.get<double>();
        } else if constexpr (std::is_same_v<T, std::optional<double>>) {
          if (v.is_null()) {
            record.*member = std::nullopt;
          } else {
            if (!v.is_number()) wrong_type(key, "a number or null");
            record.*member = v.get<double>();
          }
        } else {
          static_assert(std::is_same_v<T, std::vector<std::string>>);
          if (!v.is_array()) wrong_type(key, "a list of strings");
          std::vector<std::string> list;
          for (const auto& element : v) {
            if (!element.is_string()) wrong_type(key, "a list of strings");
            list.push_back(element.get<std::string>());
          }
          record.*member = std::move(list);
        }
      },
      field.member);
}

// The record a read starts from: the defaults, except that a missing `assistant_runtime` reads as off.
AppSettings record_before_reading() {
  AppSettings record;
  record.assistant_runtime = false;
  return record;
}

AppSettings read_object(const vx::json& object) {
  AppSettings record = record_before_reading();
  for (const auto& [name, value] : object.items()) {
    if (const Field* field = find_field(name)) read_member(record, *field, value);
  }
  return record;
}

AppSettings read_array(const vx::json& array) {
  if (array.size() > FIELDS.size()) {
    throw ReadError(fmt::format("the settings list holds {} values, at most {} are known", array.size(),
                                FIELDS.size()));
  }
  AppSettings record = record_before_reading();
  for (size_t i = 0; i < array.size(); ++i) read_member(record, FIELDS[i], array[i]);
  return record;
}

template <typename Json>
Json build(const AppSettings& record) {
  Json out = Json::object();
  for (const auto& field : FIELDS) {
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(record.*member)>;
          const auto& value = record.*member;
          if constexpr (std::is_same_v<T, std::optional<double>>) {
            out[std::string(field.key)] = value ? Json(*value) : Json(nullptr);
          } else if constexpr (std::is_same_v<T, std::uint8_t>) {
            out[std::string(field.key)] = std::uint64_t(value);
          } else {
            out[std::string(field.key)] = value;
          }
        },
        field.member);
  }
  return out;
}

// The model catalogue holds one model of kind "cleanup" that is able to clean up; the retired one and every
// speech or assistant model are not.
bool is_usable_cleanup_model(std::string_view id) { return id == "qwen3-4b"; }

void correct_brain_model(AppSettings& record) {
  if (is_usable_cleanup_model(record.brain_model)) return;
  std::string replacement = default_brain_model();
  vx::log("settings", "cleanup model '{}' cannot do cleanup — using '{}' instead", record.brain_model, replacement);
  record.brain_model = replacement;
}

void correct_assistant_runtime(AppSettings& record) {
  if (!record.assistant_runtime_chosen) record.assistant_runtime = true;
}

// Orders whole-file writes; held only by `save_settings`, from its first file operation to its last.
std::mutex WRITING;
// Held across a whole load-change-save cycle by `update`.
std::mutex UPDATING;

bool holds_a_record(const std::string& text) {
  try {
    from_json_text(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A save never destroys a file that did not read (another version's settings, a file torn by another tool, one
// that cannot be read at all): it is renamed aside first, so the person can still get at it, and that save is
// refused with a sentence that names the copy; the next save starts the file afresh.
std::optional<std::string> keep_unreadable_aside(const std::filesystem::path& path) {
  auto refused =
      vx::refuse_over_unreadable(path, [](std::string_view text) { return holds_a_record(std::string(text)); });
  if (refused) vx::log("settings", "a save was refused: {}", *refused);
  return refused;
}

// Whether a copy of an earlier settings.json that did not read lies beside `path`, kept aside by a save.
bool kept_aside_beside(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + ".unreadable-";
  std::error_code error;
  for (std::filesystem::directory_iterator it(path.parent_path(), error), end; !error && it != end;
       it.increment(error))
    if (it->path().filename().string().starts_with(prefix)) return true;
  return false;
}

// The settings as the file holds them, and whether it holds them: false for a file that cannot be read or does
// not read as a record, and for no file while the copy a save kept aside is the only record of them.
// `out_of_files`, when given, is set when the file could not be opened for want of a descriptor.
std::pair<AppSettings, bool> read_record(const std::filesystem::path& path, bool* out_of_files = nullptr) {
  try {
    if (auto text = vx::read_text_file(path)) return {from_json_text(*text), true};
  } catch (const std::system_error& e) {
    if (out_of_files) *out_of_files = vx::is_out_of_descriptors(e.code().value());
    return {AppSettings{}, false};
  } catch (const std::exception&) {
    return {AppSettings{}, false};
  }
  return {AppSettings{}, !kept_aside_beside(path)};
}

}  // namespace

const std::array<std::string_view, 54> KEYS = keys_of_fields();

AppSettings from_json(const vx::json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  throw ReadError("settings must be a JSON object or a JSON array");
}

AppSettings from_json_text(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\n\r");
  if (start == std::string_view::npos) throw ReadError("the settings text is empty");
  char form = text[start];
  if (form != '{' && form != '[') throw ReadError("settings must be a JSON object or a JSON array");

  // nlohmann keeps the last of two equal member names; a known key met twice is refused here instead.
  std::set<std::string, std::less<>> seen;
  auto refuse_repeated_keys = [&](int depth, vx::json::parse_event_t event, vx::json& parsed) {
    if (form == '{' && depth == 1 && event == vx::json::parse_event_t::key) {
      const auto& name = parsed.get_ref<const std::string&>();
      if (find_field(name) && !seen.insert(name).second) throw ReadError(fmt::format("duplicate field `{}`", name));
    }
    return true;
  };
  vx::json value;
  try {
    value = vx::json::parse(text.substr(start), refuse_repeated_keys);
  } catch (const vx::json::exception& e) {
    throw ReadError(e.what());
  }
  return from_json(value);
}

std::string to_json_text(const AppSettings& record) { return build<vx::ordered_json>(record).dump(2); }

vx::json to_json(const AppSettings& record) { return build<vx::json>(record); }

std::optional<std::filesystem::path> settings_path() {
  std::filesystem::path folder = data_folder::data_dir();
  if (folder.empty()) return std::nullopt;
  return folder / "settings.json";
}

namespace {
AppSettings load_settings(bool* out_of_files) {
  AppSettings record;
  if (auto path = settings_path()) {
    bool reads = true;
    std::tie(record, reads) = read_record(*path, out_of_files);
    // Settings that cannot be read give the defaults, except that Offline Lock stays on: the person may have
    // turned it on, and nothing may leave the computer on a guess. A save then writes it on, until it is
    // turned off.
    if (!reads) record.offline_lock = true;
  }
  correct_brain_model(record);
  correct_assistant_runtime(record);
  return record;
}
}  // namespace

AppSettings load_settings() { return load_settings(nullptr); }

AppSettings load_settings_or_refuse() {
  bool out_of_files = false;
  AppSettings record = load_settings(&out_of_files);
  if (out_of_files) throw vx::Failure(vx::kNoFilesLeftSentence);
  return record;
}

std::optional<std::string> offline_lock_refusal(std::string_view on_sentence) {
  try {
    if (!load_settings_or_refuse().offline_lock) return std::nullopt;
  } catch (const vx::Failure& cause) {
    return std::string(cause.what());
  }
  return std::string(on_sentence);
}

std::optional<std::string> save_settings(const AppSettings& record) {
  auto path = settings_path();
  if (!path) return "no data directory";
  std::string text;
  try {
    text = to_json_text(record);
  } catch (const vx::json::exception& e) {
    return std::string(e.what());  // a string that is not UTF-8; nothing is written
  }

  std::lock_guard lock(WRITING);
  if (auto error = keep_unreadable_aside(*path)) return error;
  try {
    vx::write_file_atomic(*path, text);
  } catch (const std::system_error& e) {
    return vx::not_saved_text(e.code());  // the old file stays as it was
  }
  return std::nullopt;
}

bool file_reads() {
  auto path = settings_path();
  return !path || read_record(*path).second;
}

std::optional<std::string> update(const std::function<void(AppSettings&)>& change) {
  std::lock_guard lock(UPDATING);
  AppSettings record = load_settings();
  change(record);
  return save_settings(record);
}

}  // namespace settings
