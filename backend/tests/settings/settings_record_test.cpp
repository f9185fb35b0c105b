// The settings record: reading JSON text and values, writing both forms.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include "settings/settings.hpp"

namespace {

using settings::AppSettings;
using settings::from_json_text;

// The baseline for texts that leave keys out. It differs from `AppSettings{}` in one field: a new
// record has `assistant_runtime` true, but "{}" reads as false.
AppSettings defaults_as_read() {
  AppSettings record;
  record.assistant_runtime = false;  // what a text without the key reads as
  return record;
}

struct ReadCase {
  const char* text;
  std::function<void(AppSettings&)> expected_change;  // applied to `defaults_as_read()`; none means the read fails
};

// Unknown keys are ignored, even when repeated, but a repeated known key fails even with equal
// values. Integer fields take no fraction or exponent and must fit their type: 255 passes and 256
// fails for the battery floor, and 18446744073709551615 passes for the dictation limit while one
// more fails. A float field accepts the integer 1. Null is accepted for `overlay_x` but refused
// for `overlay_scale`, lists and strings.
TEST(SettingsRecord, ReadsTextByItsRules) {
  const ReadCase cases[] = {
      {"{}", [](AppSettings&) {}},
      {"[]", [](AppSettings&) {}},
      {" \r\n\t{}\n ", [](AppSettings&) {}},
      {R"({"model": "small"})", [](AppSettings& r) { r.model = "small"; }},
      // A stored "fn" is kept, though a new record starts with Right Alt.
      {R"({"hotkey": "fn"})", [](AppSettings& r) { r.hotkey = "fn"; }},
      {R"({"Model": "small", "model ": "tiny"})", [](AppSettings&) {}},
      {R"({"extra": {"deep": [1, {"x": null}]}, "extra": [true]})", [](AppSettings&) {}},
      {R"({"overlay_x": null, "overlay_y": 812.5})", [](AppSettings& r) { r.overlay_y = 812.5; }},
      {R"({"keep_awake_battery_floor": 255})", [](AppSettings& r) { r.keep_awake_battery_floor = 255; }},
      {R"({"overlay_opacity": 1})", [](AppSettings& r) { r.overlay_opacity = 1.0; }},
      {R"({"overlay_order": []})", [](AppSettings&) {}},
      {R"({"overlay_hidden": ["prompts", "mic"]})", [](AppSettings& r) { r.overlay_hidden = {"prompts", "mic"}; }},
      {R"({"max_dictation_secs": 18446744073709551615})",
       [](AppSettings& r) { r.max_dictation_secs = 18446744073709551615ull; }},
      {R"({"offline_lock_since": -9223372036854775808})",
       [](AppSettings& r) { r.offline_lock_since = std::numeric_limits<std::int64_t>::min(); }},
      {R"({"main_person": "a\"b\u00e9"})", [](AppSettings& r) { r.main_person = "a\"b\xc3\xa9"; }},
      {R"({"assistant_runtime": true})", [](AppSettings& r) { r.assistant_runtime = true; }},
      {R"(["small", "apple"])", [](AppSettings& r) { r.model = "small", r.speech_engine = "apple"; }},
      // Every problem fails the whole text.
      {R"({"hotkey": "fn", "hotkey": "fn"})", nullptr},
      {R"({"overlay_x": 1, "overlay_x": null})", nullptr},
      {R"({"overlay_scale": null})", nullptr},
      {R"({"keep_awake_battery_floor": 256})", nullptr},
      {R"({"keep_awake_battery_floor": -1})", nullptr},
      {R"({"max_dictation_secs": 30.0})", nullptr},
      {R"({"max_dictation_secs": 1e3})", nullptr},
      {R"({"max_dictation_secs": -1})", nullptr},
      {R"({"max_dictation_secs": 18446744073709551616})", nullptr},
      {R"({"offline_lock_since": 9223372036854775808})", nullptr},
      {R"({"offline_lock_since": 1.5})", nullptr},
      {R"({"overlay_order": ["a", 1]})", nullptr},
      {R"({"overlay_order": "a"})", nullptr},
      {R"({"overlay_order": null})", nullptr},
      {R"({"electron_focus": "true"})", nullptr},
      {R"({"electron_focus": 1})", nullptr},
      {R"({"model": null})", nullptr},
      {R"({"hotkey": 5})", nullptr},
      {R"({"model": "small",})", nullptr},
      {R"({"model": "small"} // note)", nullptr},
      {R"({} x)", nullptr},
      {R"({}{})", nullptr},
      {"\"settings\"", nullptr},
      {"5", nullptr},
      {"null", nullptr},
      {"true", nullptr},
      {"", nullptr},
      {" \n ", nullptr},
      {"\xEF\xBB\xBF{}", nullptr},
      {"{'model': 'small'}", nullptr},
      {"{\"model\": \"\xff\"}", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A `nullptr` in the table makes an empty function, which tests as false and marks a text that
    // must be refused.
    if (!c.expected_change) {
      EXPECT_THROW(from_json_text(c.text), settings::ReadError);
      continue;
    }
    AppSettings expected = defaults_as_read();
    c.expected_change(expected);
    // Compares whole records, so a text that also disturbed a field it doesn't name would fail.
    EXPECT_EQ(from_json_text(c.text), expected);
  }
}

// An array is matched to fields by position alone, so inserting or moving a field in the record
// changes what a stored array means.
TEST(SettingsRecord, ArrayFormTakesValuesInRecordOrderUpToFiftyFour) {
  vx::json full = vx::json::array();
  // `ordered_json` keeps the members as written. Plain `vx::json` sorts its keys, which would put
  // the values at the wrong positions.
  vx::ordered_json ordered = vx::ordered_json::parse(settings::to_json_text(AppSettings{}));
  // The two JSON types differ, so each element passes through text to become a plain `vx::json`.
  for (const auto& element : ordered) full.push_back(vx::json::parse(element.dump()));
  ASSERT_EQ(full.size(), 54u);
  // Index 0 is `model` and index 53 is `assistant_model`. Changing both ends shows that the
  // positions line up over the whole record.
  full[0] = "tiny";
  full[53] = "other-model";
  AppSettings record = from_json_text(full.dump());
  EXPECT_EQ(record.model, "tiny");
  EXPECT_EQ(record.assistant_model, "other-model");
  EXPECT_TRUE(record.assistant_runtime);  // the 50th value was given

  // This makes 55 values. Extra ones are refused, unlike unknown keys in the object form.
  full.push_back("one too many");
  EXPECT_THROW(from_json_text(full.dump()), settings::ReadError);
  EXPECT_THROW(from_json_text(R"(["small", 5])"), settings::ReadError);  // the second value is `speech_engine`
}

TEST(SettingsRecord, DefaultRecordIsWrittenWholeInRecordOrder) {
  std::string text = settings::to_json_text(AppSettings{});
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');  // no final line break

  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // 54 members and two braces. This holds because the default lists are empty and stay on one
  // line; a default list with entries would add lines.
  ASSERT_EQ(lines.size(), 56u);
  EXPECT_EQ(lines.front(), "{");
  EXPECT_EQ(lines.back(), "}");
  // Two spaces, key, value, optional comma. The value matches as little as possible, so a trailing
  // comma falls into the third group and not into the value.
  const std::regex member(R"re(^  "([a-z_0-9]+)": (.+?)(,?)$)re");
  for (size_t i = 0; i < 54; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i + 1], m, member)) << lines[i + 1];
    EXPECT_EQ(m[1].str(), settings::KEYS[i]);
    // Members 0 to 52 end in a comma, and member 53, the last, must not.
    EXPECT_EQ(m[3].str(), i + 1 < 54 ? "," : "");
  }
  for (const char* expected : {R"("overlay_x": null,)", R"("overlay_y": null,)", R"("overlay_order": [],)",
                               R"("overlay_scale": 0.7,)", R"("assistant_runtime": true,)",
                               R"("keep_awake_battery_floor": 20,)", R"("max_dictation_secs": 0,)",
                               R"("model": "base",)", R"("assistant_model": "qwen3.5-4b")"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  // Equal to a new record and not to `defaults_as_read()`, because the written text names
  // `assistant_runtime`.
  EXPECT_EQ(from_json_text(text), AppSettings{});
}

TEST(SettingsRecord, ListsAndNumbersKeepTheirWrittenForm) {
  AppSettings record;
  record.overlay_order = {"mic", "prompts"};
  record.overlay_x = 812.0;
  record.overlay_opacity = 1.0;
  // The sum isn't exactly 0.3 in binary. The text must carry enough digits, 0.30000000000000004,
  // to read back as the same double.
  record.overlay_tray_scale = 0.1 + 0.2;
  record.offline_lock_since = -5;
  record.main_person = "quote \" and é";
  std::string text = settings::to_json_text(record);
  // A list with entries is spread over lines, one entry each, indented by four spaces.
  EXPECT_NE(text.find("  \"overlay_order\": [\n    \"mic\",\n    \"prompts\"\n  ],\n"), std::string::npos) << text;
  // Whole-number floats keep their ".0", which marks them as floats in the file.
  EXPECT_NE(text.find("\"overlay_x\": 812.0,"), std::string::npos);
  EXPECT_NE(text.find("\"overlay_opacity\": 1.0,"), std::string::npos);
  EXPECT_NE(text.find("\"overlay_tray_scale\": 0.30000000000000004,"), std::string::npos);
  EXPECT_NE(text.find("\"offline_lock_since\": -5,"), std::string::npos);
  EXPECT_NE(text.find("\"main_person\": \"quote \\\" and é\","), std::string::npos);
  AppSettings back = from_json_text(text);
  EXPECT_EQ(back, record);
}

// Unlike the text form, which follows record order, the value form is an object sorted by key, so
// its first and last members are the alphabetical ends.
TEST(SettingsRecord, ValueFormIsSortedAndReadsBack) {
  AppSettings record;
  record.keep_awake_battery_floor = 7;
  record.overlay_y = -3.5;
  vx::json value = settings::to_json(record);
  ASSERT_EQ(value.size(), 54u);
  EXPECT_EQ(value.begin().key(), "ai_polish_enabled");
  EXPECT_EQ((--value.end()).key(), "use_whisper_final");
  EXPECT_TRUE(value["overlay_x"].is_null());
  EXPECT_TRUE(value["overlay_scale"].is_number_float());
  // The number's kind is kept as well as its value: the default 0 must be held as unsigned, while
  // `overlay_scale` is held as a float.
  EXPECT_TRUE(value["max_dictation_secs"].is_number_unsigned());
  EXPECT_EQ(settings::from_json(value), record);

  // Values follow the same rule as text: a wrong type, for the whole or for one field, throws
  // instead of falling back to a default.
  EXPECT_THROW(settings::from_json(vx::json("text")), settings::ReadError);
  EXPECT_THROW(settings::from_json(vx::json{{"overlay_scale", "big"}}), settings::ReadError);
  // A partial object is enough; the other 53 keys may be absent.
  EXPECT_EQ(settings::from_json(vx::json{{"offline_lock_since", 12}}).offline_lock_since, 12);
}

}  // namespace
