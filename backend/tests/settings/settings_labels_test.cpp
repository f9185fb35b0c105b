// Labels of settings keys and display texts of their values.
#include <gtest/gtest.h>

#include "settings/setting_labels.hpp"
#include "settings/settings.hpp"

namespace {

using setting_labels::setting_field_label;
using setting_labels::setting_value_label;

// The lookup is exact and case-sensitive: "Model" is no key, so it comes back unchanged instead of
// getting the label of "model".
TEST(SettingLabels, KeysHaveTheirLabelsAndOtherTextsStayAsTheyAre) {
  EXPECT_EQ(setting_field_label("model"), "Speech model");
  // Both coordinates share one label, so a label can't be used to tell keys apart.
  EXPECT_EQ(setting_field_label("overlay_x"), "Floating icon position");
  EXPECT_EQ(setting_field_label("overlay_y"), "Floating icon position");
  EXPECT_EQ(setting_field_label("assistant_model"), "Assistant model");
  EXPECT_EQ(setting_field_label("overlay_progress"), "Today's progress on the floating icon");
  EXPECT_EQ(setting_field_label("Model"), "Model");
  EXPECT_EQ(setting_field_label(""), "");
  // An unknown key is returned as it is, so a label equal to its key means that a key was added to
  // the record without a label.
  for (std::string_view key : settings::KEYS) {  // every key of the record has a label of its own
    EXPECT_NE(setting_field_label(key), key);
  }
}

// The key picks the rule and the JSON type can change the result. For the battery floor, 20 gives
// "20%", while -3 and 20.5 both give "0%". For the dictation limit, the integer 0 is "Never" but
// the float 0.0 is just "0.0". Fractions become rounded percentages: 0.125 is 12.5 and shows as
// "13%", 0.701 shows as "70%". Minutes split into hours and a rest: 90 is "1h 30m", 120 is "2
// hours".
TEST(SettingLabels, ValuesReadAsThePersonWouldSayThem) {
  // Choices without a known name fall back to the stored text: "neon" stays "neon", and "Apple"
  // isn't taken for "apple". An unknown cloud provider gets a general name instead, and a doubled
  // "cloud:" prefix is still understood. In the icon lists, entries that are not strings are
  // dropped, so [1, 2] shows as nothing, while an unknown name such as "mystery" is kept.
  struct Case {
    const char* key;
    // Kept as JSON rather than text, because 812.0 must show its ".0" and a list or object under a
    // plain key is shown as compact JSON.
    vx::json value;
    const char* label;
  } cases[] = {
      {"code_mode", true, "On"},
      {"overlay_scale", false, "Off"},
      {"overlay_x", nullptr, "(none)"},
      {"hotkey", "cmd+shift+d", "cmd+shift+d"},
      {"input_device", "", "(none)"},
      {"model", "base", "base"},
      {"overlay_look", "", ""},
      {"overlay_look", "paper", "Paper"},
      {"overlay_look", "custom", "Your own picture"},
      {"overlay_look", "Paper", "Paper"},
      {"overlay_look", "neon", "neon"},
      {"speech_engine", "whisper", "Built-in"},
      {"speech_engine", "apple", "On-device recogniser"},
      {"speech_engine", "groq", "Groq (cloud)"},
      {"speech_engine", "Apple", "Apple"},
      {"speech_engine", "", "(none)"},
      {"polish_provider", "", "Local (on-device)"},
      {"polish_provider", "anthropic", "Claude (cloud)"},
      {"polish_provider", "apple", "apple"},
      {"assistant_engine", "local", "On this computer"},
      {"assistant_engine", "cloud:", "the cloud provider (cloud)"},
      {"assistant_engine", "cloud:cloud:groq", "Groq (cloud)"},
      {"assistant_engine", "cloud:anthropic", "Claude (cloud)"},
      {"assistant_engine", "cloud:mistral", "the cloud provider (cloud)"},
      {"assistant_engine", "cloud", "cloud"},
      {"assistant_engine", "", "(none)"},
      {"overlay_progress", "pace", "Ring and pace mark"},
      {"overlay_progress", "", "Off"},
      {"assistant_context_size", "high", "High"},
      {"assistant_context_size", "", "Automatic"},
      {"assistant_context_size", "auto", "Automatic"},
      {"overlay_opacity", 0.125, "13%"},
      {"overlay_scale", 2, "200%"},
      {"overlay_tray_scale", 0.7, "70%"},
      {"overlay_scale", 0.701, "70%"},
      {"keep_awake_battery_floor", 20, "20%"},
      {"keep_awake_battery_floor", -3, "0%"},
      {"keep_awake_battery_floor", 20.5, "0%"},
      {"keep_awake_default_minutes", 0, "Until I turn it off"},
      {"keep_awake_default_minutes", 1, "1 minute"},
      {"keep_awake_default_minutes", 59, "59 minutes"},
      {"keep_awake_default_minutes", 60, "1 hour"},
      {"keep_awake_default_minutes", 61, "1h 1m"},
      {"keep_awake_default_minutes", 90, "1h 30m"},
      {"keep_awake_default_minutes", 120, "2 hours"},
      {"keep_awake_default_minutes", 180, "3 hours"},
      {"keep_awake_default_minutes", -5, "Until I turn it off"},
      {"max_dictation_secs", 0, "Never"},
      {"max_dictation_secs", 30, "30"},
      {"max_dictation_secs", 0.0, "0.0"},
      {"overlay_x", 812.5, "812.5"},
      {"overlay_y", 812.0, "812.0"},
      {"overlay_custom_rev", 0, "0"},
      {"overlay_order", vx::json::array(), "(none)"},
      {"overlay_order", vx::json::array({1, 2}), ""},
      {"overlay_order", vx::json::array({"mic", "addtask", "mystery"}), "Dictate, Add task, mystery"},
      {"overlay_hidden", vx::json::array({"assistant", 3, "keepawake"}), "Ask the Assistant, Keep awake"},
      {"model", vx::json::array({"a"}), "[\"a\"]"},
      {"main_person", "say \"hi\" now", "say \\\"hi\\\" now"},
      {"main_person", "back\\slash", "back\\\\slash"},
      {"model", vx::json{{"a", 1}}, "{\"a\":1}"},
      {"input_device", "Mic \xff", "Mic \xef\xbf\xbd"},  // not UTF-8: shown with a replacement character
  };
  for (const auto& c : cases) {
    // One row holds a byte that is not UTF-8. The default error handling of `dump` would throw on
    // it, so the trace asks for replacement characters instead.
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump(-1, ' ', false, vx::json::error_handler_t::replace));
    EXPECT_EQ(setting_value_label(c.key, c.value), c.label);
  }
}

}  // namespace
