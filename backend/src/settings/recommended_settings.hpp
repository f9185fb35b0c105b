#pragma once
// The recommended settings are the default record. This module lists how the person's settings differ from
// them and puts them back in one step, keeping the person's own state and choices (the personal keys).
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace recommended_settings {

// Never compared and kept as they are by a restore.
extern const std::array<std::string_view, 28> PERSONAL_KEYS;

// The other 26 keys, in byte order of their names: the order of the difference rows.
std::vector<std::string> recommended_keys();

struct DiffRow {
  std::string field;  // the settings key
  std::string label;  // its label
  std::string from;   // display text of the current value
  std::string to;     // display text of the recommended value
};

// One row per recommended key whose current value differs from the recommended one. Never fails.
std::vector<DiffRow> recommended_settings_diff();
vx::json to_json(const std::vector<DiffRow>& rows);

// What a restore makes effective again once the settings are saved. The settings sit below the subsystems that
// own these effects, so the caller hands them in.
struct Reapply {
  std::function<void(const std::string& hotkey)> dictation_shortcut;  // only when the shortcut changed
  std::function<void()> overlay_layout;                               // without saving the icon's position
  std::function<void()> cleanup_engine;                               // runs on a thread of its own
};

// Saves the recommended values for the 26 recommended keys and the current values for the personal keys, then
// re-applies. Answers the save's error text (nothing is re-applied then), or nothing on success.
std::optional<std::string> restore_recommended_settings(const Reapply& reapply);

}  // namespace recommended_settings
