#pragma once
// The person's settings: one record, kept whole as "settings.json" in the data folder.
//
// Every reader loads the file afresh (`load_settings` never fails: a missing or broken file gives the default
// record) and every change is load, change, save of the whole record. A save writes a temporary file of its own,
// flushed to the disk before it is renamed over the file, so a crash, a power cut or a full disk leaves the old or
// the new record whole; a save that cannot do so changes nothing and says so. Writers change settings through `update`, which holds one lock across the whole
// load-change-save cycle so that two changes made at the same moment on different threads are both kept.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace settings {

// Default values that other parts of the application name on their own.
std::string default_model();
std::string default_engine();
std::string default_hotkey();
std::string default_brain_model();
std::string default_assistant_model();
std::string default_assistant_engine();
std::string default_claude_model();
std::string default_context_size();
std::string default_overlay_look();
std::string default_overlay_progress();
std::string default_palette_hotkey();

// The record. Members stand in the order in which they are written; a default-constructed record holds the
// defaults (the recommended settings).
struct AppSettings {
  std::string model = default_model();
  std::string speech_engine = default_engine();
  bool electron_focus = true;
  bool auto_update_check = true;
  std::string hotkey = default_hotkey();
  std::string brain_model = default_brain_model();
  bool setup_completed = false;
  bool use_whisper_final = true;
  bool ai_polish_enabled = false;
  bool live_typing_enabled = false;
  bool patch_in_place = true;
  std::string polish_provider;
  std::uint64_t max_dictation_secs = 0;
  std::optional<double> overlay_x;
  std::optional<double> overlay_y;
  std::vector<std::string> overlay_order;
  std::vector<std::string> overlay_hidden;
  std::string overlay_look = default_overlay_look();
  double overlay_scale = 0.7;
  double overlay_tray_scale = 0.7;
  double overlay_opacity = 0.7;
  std::string overlay_progress = default_overlay_progress();
  std::string overlay_custom_ext;
  std::uint64_t overlay_custom_rev = 0;
  std::uint64_t keep_awake_default_minutes = 120;
  std::string input_device;
  bool offline_lock = false;
  std::int64_t offline_lock_since = 0;
  std::int64_t update_nudge_snoozed = 0;
  std::int64_t update_nudge_notified = 0;
  std::int64_t update_last_check = 0;
  std::string update_notified_version;
  std::int64_t update_later_until = 0;
  bool keep_awake_display_on = true;
  std::uint8_t keep_awake_battery_floor = 20;
  std::int64_t audio_retention_days = 0;
  std::string palette_hotkey = default_palette_hotkey();
  bool keep_awake_explained = false;
  bool code_mode = false;
  bool tasks_enabled = true;
  std::string main_person;
  std::string followups_paused_until;
  bool remind_at_task_time = true;
  bool end_checkin_default = true;
  bool assistant_enabled = false;
  std::string assistant_engine = default_assistant_engine();
  bool assistant_cloud_share_profile = false;
  bool assistant_read_history = false;
  bool assistant_agent_mode = false;
  bool assistant_runtime = true;  // a file without the key reads false; see `load_settings`
  bool assistant_runtime_chosen = false;
  std::string assistant_context_size = default_context_size();
  std::string assistant_claude_model = default_claude_model();
  std::string assistant_model = default_assistant_model();

  bool operator==(const AppSettings&) const = default;
};

// The 54 keys in record order.
extern const std::array<std::string_view, 54> KEYS;

// A text or value that does not read as a record; the message names the first problem met.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reading: an object of keys or an array of values in record order. A missing key takes its default
// (`assistant_runtime` takes false), an unknown key is skipped, and any problem fails the whole input.
AppSettings from_json_text(std::string_view text);
AppSettings from_json(const vx::json& value);

// Writing: all 54 members. The text keeps record order, indented by two spaces, without a final line break;
// the value is an object sorted by key name. Writing the text fails (vx::json::exception) only for a string
// that is not UTF-8.
std::string to_json_text(const AppSettings& record);
vx::json to_json(const AppSettings& record);

// "settings.json" in the data folder, or nothing when there is no data folder.
std::optional<std::filesystem::path> settings_path();

// A fresh record from the file, or the default record when there is no usable file, with two corrections: a
// `brain_model` that is no clean-up model becomes "qwen3-4b" (logged), and `assistant_runtime` is on while
// `assistant_runtime_chosen` is off. A file that is there but does not read, or none while a save's kept-aside
// copy of one is the only record, gives the defaults with Offline Lock on. Never fails and never writes.
AppSettings load_settings();
// The same, for a caller that must not act on a guess when the file could not even be opened for want of a
// descriptor: throws vx::Failure with vx::kNoFilesLeftSentence then, instead of the defaults with Offline Lock on.
AppSettings load_settings_or_refuse();
// Why a reader of Offline Lock that tells the person refuses, or nothing when the lock is off: `on_sentence` when
// it is on, and the cause when the file could not be opened for want of a descriptor (the lock may well be off).
std::optional<std::string> offline_lock_refusal(std::string_view on_sentence);
// False while `load_settings` answers for a file that does not read (above): bookkeeping that saves on its own,
// not at the person's word, waits, so that the person's next save is the one that hears of the file.
bool file_reads();

// Writes the whole record; nothing on success, else the error text ("no data directory" or the sentence of the
// failed write, vx::not_saved_text), and then the file is as it was. A file there that does not read is kept
// aside as "settings.json.unreadable-…" and the save refused with a sentence that names it; the next save
// starts the file afresh. Callers that change settings use `update` instead.
std::optional<std::string> save_settings(const AppSettings& record);

// The one way to change settings: under one process-wide lock, loads the record, lets `change` edit it and
// saves it. Answers the save's error text, or nothing on success. An exception from `change` saves nothing and
// is passed on. `change` must not call `update` itself.
std::optional<std::string> update(const std::function<void(AppSettings&)>& change);

}  // namespace settings
