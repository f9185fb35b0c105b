/*
 * Turns a settings key and its JSON value into words by table lookup and a few formatting rules. A
 * value is sorted first by its JSON kind; numbers, strings and arrays then go to a helper that
 * knows certain keys and answers nothing for the rest. Whatever no helper names is shown as
 * compact JSON, so a key without a rule of its own still gets a text. The tables are constant and
 * nothing else is shared, so calls may come in any order.
 */
#include "settings/setting_labels.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace setting_labels {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Labels need not be unique: overlay_x and overlay_y share one, so a moved icon can give two rows
// with the same label. A key left out of this table is shown under its raw name.
const std::array<Pair, 54> FIELD_LABELS = {{
    {"model", "Speech model"},
    {"speech_engine", "Speech engine"},
    {"electron_focus", "Detect text fields in Electron apps"},
    {"auto_update_check", "Check for updates automatically"},
    {"hotkey", "Dictation shortcut"},
    {"brain_model", "Cleanup model"},
    {"setup_completed", "First-run setup finished"},
    {"use_whisper_final", "Re-check against your Vocabulary"},
    {"ai_polish_enabled", "AI cleanup (on-device)"},
    {"live_typing_enabled", "Live typing"},
    {"patch_in_place", "Fix only the words that changed"},
    {"polish_provider", "AI cleanup provider"},
    {"max_dictation_secs", "Auto-stop after"},
    {"overlay_x", "Floating icon position"},
    {"overlay_y", "Floating icon position"},
    {"overlay_order", "Floating icon buttons, in order"},
    {"overlay_hidden", "Floating icon buttons switched off"},
    {"overlay_look", "Floating icon look"},
    {"overlay_scale", "Idle icon size"},
    {"overlay_tray_scale", "Floating tray size"},
    {"overlay_opacity", "Floating icon opacity"},
    {"overlay_progress", "Today's progress on the floating icon"},
    {"overlay_custom_ext", "Floating icon picture file type"},
    {"overlay_custom_rev", "Floating icon picture version"},
    {"keep_awake_default_minutes", "Keep awake for"},
    {"input_device", "Microphone"},
    {"offline_lock", "Offline Lock"},
    {"offline_lock_since", "Offline Lock turned on"},
    {"update_nudge_snoozed", "Update reminder last dismissed"},
    {"update_nudge_notified", "Update reminder last shown"},
    {"update_last_check", "Last look for a new version"},
    {"update_notified_version", "New version last announced"},
    {"update_later_until", "New version notice hidden until"},
    {"keep_awake_display_on", "Keep the screen on and unlocked"},
    {"keep_awake_battery_floor", "Stop keeping awake below"},
    {"audio_retention_days", "Keep recordings for"},
    {"palette_hotkey", "Prompt palette shortcut"},
    {"keep_awake_explained", "Keep awake explainer already shown"},
    {"code_mode", "Code Mode"},
    {"tasks_enabled", "Tasks"},
    {"main_person", "Follow-up style"},
    {"followups_paused_until", "Follow-ups paused until"},
    {"remind_at_task_time", "Remind me when a task's time comes"},
    {"end_checkin_default", "Check in when a task's time ends"},
    {"assistant_enabled", "Assistant"},
    {"assistant_engine", "Assistant engine"},
    {"assistant_cloud_share_profile", "Share About you with a cloud engine"},
    {"assistant_read_history", "Let the Assistant read my recent dictations"},
    {"assistant_agent_mode", "Agent mode (testing)"},
    {"assistant_runtime", "New brain (testing)"},
    {"assistant_runtime_chosen", "New brain switch, chosen by you"},
    {"assistant_context_size", "Assistant context size"},
    {"assistant_claude_model", "Claude model"},
    {"assistant_model", "Assistant model"},
}};

// Linear search, first match wins. N is deduced, so tables of any length fit. The returned view
// points into the table's string literals and stays valid; each caller picks its own fallback for
// an unknown key.
template <size_t N>
std::optional<std::string_view> lookup(const std::array<Pair, N>& table, std::string_view key) {
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// The names below are those of the floating icon, the assistant and keep awake, which own them; the settings
// labels show the same words.
const std::array<Pair, 6> OVERLAY_ACTION_LABELS = {{
    {"mic", "Dictate"},
    {"scratchpad", "Scratchpad"},
    {"prompts", "Prompts"},
    {"keepawake", "Keep awake"},
    {"addtask", "Add task"},
    {"assistant", "Ask the Assistant"},
}};
// The look "custom" has no entry because string_label answers it before searching here.
const std::array<Pair, 3> OVERLAY_LOOK_LABELS = {{{"inspect", "Inspect"}, {"paper", "Paper"}, {"ledge", "Ledge"}}};
const std::array<Pair, 3> PROGRESS_LABELS = {{{"off", "Off"}, {"ring", "Ring"}, {"pace", "Ring and pace mark"}}};
// Bare names, to which string_label adds " (cloud)" for an assistant engine; the two tables below
// carry that suffix in their own texts.
const std::array<Pair, 3> PROVIDER_NAMES = {{{"groq", "Groq"}, {"openai", "OpenAI"}, {"anthropic", "Claude"}}};
const std::array<Pair, 5> SPEECH_ENGINE_LABELS = {{{"auto", "Auto"},
                                                   {"apple", "On-device recogniser"},
                                                   {"whisper", "Built-in"},
                                                   {"openai", "OpenAI (cloud)"},
                                                   {"groq", "Groq (cloud)"}}};
const std::array<Pair, 4> POLISH_PROVIDER_LABELS = {{{"", "Local (on-device)"},
                                                     {"groq", "Groq (cloud)"},
                                                     {"openai", "OpenAI (cloud)"},
                                                     {"anthropic", "Claude (cloud)"}}};
// "auto", the default, is left out on purpose of the lookup: string_label shows whatever is not
// listed here as "Automatic".
const std::array<Pair, 3> CONTEXT_SIZE_LABELS = {{{"low", "Low"}, {"medium", "Medium"}, {"high", "High"}}};

// An unknown id is shown as it stands. The copy into a std::string matters, since the fallback
// view points at the caller's text.
std::string overlay_action_label(std::string_view id) { return std::string(lookup(OVERLAY_ACTION_LABELS, id).value_or(id)); }

// Unlike an action id, an unknown progress id is not shown but reads as "Off".
std::string progress_label(std::string_view id) { return std::string(lookup(PROGRESS_LABELS, id).value_or("Off")); }

std::string provider_name(std::string_view id) {
  return std::string(lookup(PROVIDER_NAMES, id).value_or("the cloud provider"));
}

// Zero means no time limit. Whole hours drop the minutes: 120 gives "2 hours", while 90 gives "1h
// 30m". The singular forms need their own lines, and 60 must be caught before the division or it
// would read "1 hours".
std::string keep_awake_duration_label(std::uint64_t minutes) {
  if (minutes == 0) return "Until I turn it off";
  if (minutes == 1) return "1 minute";
  if (minutes < 60) return fmt::format("{} minutes", minutes);
  if (minutes == 60) return "1 hour";
  if (minutes % 60 == 0) return fmt::format("{} hours", minutes / 60);
  return fmt::format("{}h {}m", minutes / 60, minutes % 60);
}

// A JSON number that is a whole number from 0, or nothing (a number written with a fraction or an exponent is
// not one, whatever its value).
std::optional<std::uint64_t> non_negative_integer(const vx::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A JSON value built from a signed integer keeps the signed kind even when it is positive, while
  // parsing 5 gives the unsigned kind; both have to count. A negative number gives nothing.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return std::uint64_t(value.get<std::int64_t>());
  return std::nullopt;
}

std::string percent(double fraction) {
  double whole = std::round(fraction * 100.0);  // halves away from zero
  if (whole == 0) whole = 0;                     // no "-0%"
  return fmt::format("{:.0f}%", whole);
}

// The general rule: compact JSON with the double quotes at both ends taken off.
std::string as_written(const vx::json& value) {
  // Bytes that are not UTF-8 become the replacement character; the default error handler would
  // throw here. Other non-ASCII characters are kept rather than escaped.
  std::string text = value.dump(-1, ' ', false, vx::json::error_handler_t::replace);
  // Only quotes at the very ends go: "base" loses its pair, but a list such as ["a"] begins and
  // ends with brackets and stays whole.
  size_t first = text.find_first_not_of('"');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

// Nothing means that the key has no number rule and the caller writes the number as it is.
std::optional<std::string> number_label(std::string_view key, const vx::json& value) {
  if (key == "overlay_scale" || key == "overlay_tray_scale" || key == "overlay_opacity") {
    return percent(value.get<double>());
  }
  if (key == "keep_awake_battery_floor") return fmt::format("{}%", non_negative_integer(value).value_or(0));
  if (key == "keep_awake_default_minutes") return keep_awake_duration_label(non_negative_integer(value).value_or(0));
  // Only zero has a word; 300 is shown as "300". An empty optional never equals 0, so 0.0 is not
  // taken for "Never".
  if (key == "max_dictation_secs" && non_negative_integer(value) == std::uint64_t(0)) return "Never";
  return std::nullopt;
}

// Removes repeated prefixes too: "cloud:cloud:openai" becomes "openai".
std::string strip_cloud_prefixes(std::string_view engine) {
  while (engine.starts_with("cloud:")) engine.remove_prefix(6);
  return std::string(engine);
}

// The first three keys always get an answer here, with their own fallback for unknown text. For
// the others, text that no table or rule names is left to the caller, which shows it as written.
std::optional<std::string> string_label(std::string_view key, const std::string& text) {
  if (key == "overlay_look") {
    if (text == "custom") return "Your own picture";
    return std::string(lookup(OVERLAY_LOOK_LABELS, text).value_or(text));
  }
  if (key == "overlay_progress") return progress_label(text);
  if (key == "assistant_context_size") return std::string(lookup(CONTEXT_SIZE_LABELS, text).value_or("Automatic"));
  std::optional<std::string_view> named;
  if (key == "speech_engine") named = lookup(SPEECH_ENGINE_LABELS, text);
  if (key == "polish_provider") named = lookup(POLISH_PROVIDER_LABELS, text);
  if (key == "assistant_engine") {
    if (text == "local") return "On this computer";
    if (text.size() >= 6 && text.starts_with("cloud:")) {
      // "cloud:groq" gives "Groq (cloud)"; an unknown provider gives "the cloud provider (cloud)".
      return fmt::format("{} (cloud)", provider_name(strip_cloud_prefixes(text)));
    }
  }
  // Must come before the empty check, so that a table's own entry wins over "(none)".
  if (named) return std::string(*named);
  if (text.empty()) return "(none)";
  return std::nullopt;
}

// Only the two lists of icon buttons have a rule; another key's array is shown as JSON. Element
// order is kept: ["mic", "addtask"] gives "Dictate, Add task".
std::optional<std::string> array_label(std::string_view key, const vx::json& array) {
  if (key != "overlay_order" && key != "overlay_hidden") return std::nullopt;
  if (array.empty()) return "(none)";
  std::string joined;
  bool first = true;
  for (const auto& element : array) {
    // Skipped elements leave no stray comma, because the flag changes only once a label has been
    // added.
    if (!element.is_string()) continue;
    if (!first) joined += ", ";
    joined += overlay_action_label(element.get<std::string>());
    first = false;
  }
  return joined;
}

}  // namespace

std::string setting_field_label(std::string_view key) {
  return std::string(lookup(FIELD_LABELS, key).value_or(key));
}

// Booleans and null are settled by kind alone, whatever the key, so an unset overlay_x reads
// "(none)". An object has no helper and goes straight to as_written.
std::string setting_value_label(std::string_view key, const vx::json& value) {
  std::optional<std::string> label;
  if (value.is_boolean()) return value.get<bool>() ? "On" : "Off";
  if (value.is_null()) return "(none)";
  if (value.is_number()) label = number_label(key, value);
  if (value.is_string()) label = string_label(key, value.get<std::string>());
  if (value.is_array()) label = array_label(key, value);
  return label ? *label : as_written(value);
}

}  // namespace setting_labels
