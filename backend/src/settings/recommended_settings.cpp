/*
 * Compares the saved settings with a default-constructed record and puts the non-personal ones
 * back to it. Both jobs work on the JSON form of the record, so PERSONAL_KEYS alone decides what
 * the comparison leaves out and what a restore carries over. A restore edits the record inside
 * settings::update and runs the caller's hooks only after the save has succeeded.
 */
#include "settings/recommended_settings.hpp"

#include <algorithm>

#include "settings/setting_labels.hpp"
#include "settings/settings.hpp"
#include "common/runtime.hpp"

namespace recommended_settings {

// A key absent from this list counts as recommended, so a new record member holding personal state
// must be added here or a restore resets it.
const std::array<std::string_view, 28> PERSONAL_KEYS = {
    "setup_completed",        "audio_retention_days",   "overlay_look",
    "overlay_custom_ext",     "overlay_custom_rev",     "keep_awake_explained",
    "offline_lock",           "offline_lock_since",     "update_nudge_snoozed",
    "update_nudge_notified",  "update_last_check",      "update_notified_version",
    "update_later_until",     "tasks_enabled",          "main_person",
    "followups_paused_until", "remind_at_task_time",    "end_checkin_default",
    "assistant_enabled",      "assistant_engine",       "assistant_cloud_share_profile",
    "assistant_read_history", "assistant_agent_mode",   "assistant_runtime",
    "assistant_runtime_chosen", "assistant_context_size", "assistant_claude_model",
    "assistant_model",
};

namespace {

bool is_personal(std::string_view key) {
  return std::find(PERSONAL_KEYS.begin(), PERSONAL_KEYS.end(), key) != PERSONAL_KEYS.end();
}

// Equal only with the same JSON kind and value: 1 and 1.0 differ.
bool same_value(const vx::json& a, const vx::json& b) { return a.type() == b.type() && a == b; }

// Starts from the defaults and lays the personal keys over them: offline_lock survives, hotkey
// goes back. The merged object has all 54 keys, so the special false that from_json gives a
// missing assistant_runtime does not come into play.
settings::AppSettings with_personal_keys_of(const settings::AppSettings& current) {
  vx::json now = settings::to_json(current);
  vx::json merged = settings::to_json(settings::AppSettings{});
  for (std::string_view key : PERSONAL_KEYS) {
    auto it = now.find(key);
    if (it != now.end()) merged[std::string(key)] = *it;
  }
  return settings::from_json(merged);
}

}  // namespace

std::vector<std::string> recommended_keys() {
  std::vector<std::string> keys;
  for (std::string_view key : settings::KEYS) {
    if (!is_personal(key)) keys.emplace_back(key);
  }
  // The same order as the sorted JSON object that recommended_settings_diff walks.
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<DiffRow> recommended_settings_diff() {
  // load_settings has already replaced an unusable brain_model with the default, so that key
  // yields no row.
  vx::json current = settings::to_json(settings::load_settings());
  vx::json recommended = settings::to_json(settings::AppSettings{});
  std::vector<DiffRow> rows;
  for (const auto& [key, value] : recommended.items()) {  // sorted by key name
    if (is_personal(key)) continue;
    auto it = current.find(key);
    // The conditional makes a temporary copy, which the const reference keeps alive for this pass.
    const vx::json& now = it == current.end() ? vx::json(nullptr) : *it;
    if (same_value(now, value)) continue;
    rows.push_back({key, setting_labels::setting_field_label(key), setting_labels::setting_value_label(key, now),
                    setting_labels::setting_value_label(key, value)});
  }
  return rows;
}

vx::json to_json(const std::vector<DiffRow>& rows) {
  vx::json out = vx::json::array();
  for (const auto& row : rows) {
    out.push_back({{"field", row.field}, {"label", row.label}, {"from", row.from}, {"to", row.to}});
  }
  return out;
}

std::optional<std::string> restore_recommended_settings(const Reapply& reapply) {
  std::string previous_hotkey, restored_hotkey;
  std::optional<std::string> error;
  try {
    error = settings::update([&](settings::AppSettings& record) {
      // Taken inside the change, under the update lock, so it belongs to the very record being
      // replaced.
      previous_hotkey = record.hotkey;
      record = with_personal_keys_of(record);
      restored_hotkey = record.hotkey;
    });
  } catch (const settings::ReadError& e) {
    return e.what();  // every key comes from a record, so this is not expected
  }
  if (error) return error;

  // Hooks may be left empty; calling an empty std::function would throw.
  if (restored_hotkey != previous_hotkey && reapply.dictation_shortcut) reapply.dictation_shortcut(restored_hotkey);
  if (reapply.overlay_layout) reapply.overlay_layout();
  if (reapply.cleanup_engine) vx::Runtime::spawn_blocking(reapply.cleanup_engine);
  return std::nullopt;
}

}  // namespace recommended_settings
