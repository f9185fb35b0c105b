#pragma once
// Words for the person about settings: the label of a key and a short display text of a key's JSON value, as
// the recommended-settings list and the diagnostics report show them. Pure functions; they read no file.
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace setting_labels {

// The label of a settings key, or the key itself when it is no key of the record.
std::string setting_field_label(std::string_view key);

// The display text of a key's value ("On", "70%", "Until I turn it off", "Built-in", ...).
std::string setting_value_label(std::string_view key, const vx::json& value);

}  // namespace setting_labels
