// The recommended settings: what differs from them, and putting them back.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "settings/recommended_settings.hpp"
#include "settings/settings.hpp"
#include "settings/settings_folder.hpp"

namespace {

using recommended_settings::DiffRow;
using settings::AppSettings;

// Each test gets its own data folder from the base class, so saved settings never carry over from
// one test to the next.
class RecommendedSettings : public test_support::SettingsFolderTest {
 protected:
  // Starts from a fresh record each time, so a second call replaces what the first one stored
  // instead of adding to it.
  void store(const std::function<void(AppSettings&)>& change) {
    AppSettings record;
    change(record);
    ASSERT_EQ(settings::save_settings(record), std::nullopt);
  }
  // Keeps the order of the rows, so comparing the result checks the order of the diff as well as
  // its content.
  static std::vector<std::string> fields(const std::vector<DiffRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.field);
    return out;
  }
};

// Compares the whole list, in alphabetical order. A new setting that isn't marked personal lands
// here and fails the test until someone decides which group it belongs to.
TEST_F(RecommendedSettings, TheRecommendedKeysAreTheTwentySixThatAreNotPersonal) {
  EXPECT_EQ(recommended_settings::recommended_keys(),
            (std::vector<std::string>{"ai_polish_enabled", "auto_update_check", "brain_model", "code_mode",
                                      "electron_focus", "hotkey", "input_device", "keep_awake_battery_floor",
                                      "keep_awake_default_minutes", "keep_awake_display_on", "live_typing_enabled",
                                      "max_dictation_secs", "model", "overlay_hidden", "overlay_opacity",
                                      "overlay_order", "overlay_progress", "overlay_scale", "overlay_tray_scale",
                                      "overlay_x", "overlay_y", "palette_hotkey", "patch_in_place",
                                      "polish_provider", "speech_engine", "use_whisper_final"}));
}

TEST_F(RecommendedSettings, AFreshInstallationHasNothingToChange) {
  EXPECT_TRUE(recommended_settings::recommended_settings_diff().empty());
  // No rows must give an empty JSON array, not null.
  EXPECT_EQ(recommended_settings::to_json({}), vx::json::array());
  // A settings file that can't be parsed counts as the defaults here, so it yields no differences
  // either.
  write_settings("not json");
  EXPECT_TRUE(recommended_settings::recommended_settings_diff().empty());
}

TEST_F(RecommendedSettings, EachChangedKeyIsListedWithItsLabelAndBothValues) {
  store([](AppSettings& r) { r.speech_engine = "apple"; });
  auto rows = recommended_settings::recommended_settings_diff();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(recommended_settings::to_json(rows),
            vx::json::parse(R"([{"field": "speech_engine", "label": "Speech engine", "from": "On-device recogniser",
                                 "to": "Built-in"}])"));

  // This record no longer has the changed speech engine, which is why that row is missing from the
  // second diff.
  store([](AppSettings& r) {
    r.overlay_x = 812.5;
    r.overlay_y = 140.0;
    r.overlay_scale = 0.701;
    r.max_dictation_secs = 300;
    r.hotkey = "right_shift";
  });
  rows = recommended_settings::recommended_settings_diff();
  // Rows come sorted by key, not in the order the fields were set above.
  ASSERT_EQ(fields(rows), (std::vector<std::string>{"hotkey", "max_dictation_secs", "overlay_scale", "overlay_x",
                                                    "overlay_y"}));
  auto row = [&](size_t i) { return std::vector<std::string>{rows[i].label, rows[i].from, rows[i].to}; };
  EXPECT_EQ(row(0), (std::vector<std::string>{"Dictation shortcut", "right_shift", "right_option"}));
  EXPECT_EQ(row(1), (std::vector<std::string>{"Auto-stop after", "300", "Never"}));
  // The comparison uses the stored values, not their display texts: 0.701 differs from the default
  // 0.7, though both read as "70%".
  EXPECT_EQ(row(2), (std::vector<std::string>{"Idle icon size", "70%", "70%"}));
  // The recommended position is null, which is shown as "(none)".
  EXPECT_EQ(row(3), (std::vector<std::string>{"Floating icon position", "812.5", "(none)"}));
  EXPECT_EQ(row(4), (std::vector<std::string>{"Floating icon position", "140.0", "(none)"}));
}

// All seven values are set on personal keys, so the diff must stay empty however far they are from
// a new record.
TEST_F(RecommendedSettings, PersonalKeysAreNeverListed) {
  store([](AppSettings& r) {
    r.offline_lock = true;
    r.tasks_enabled = false;
    r.assistant_enabled = true;
    r.overlay_look = "paper";
    r.setup_completed = true;
    r.assistant_runtime_chosen = true;
    r.assistant_runtime = false;
  });
  EXPECT_TRUE(recommended_settings::recommended_settings_diff().empty());
}

// Stands in for the application's side effects and notes which ones a restore asks for.
struct Recorder {
  std::vector<std::string> shortcuts;
  int layouts = 0;
  // A promise lets the test wait for the check whichever thread runs it. It can be set once only:
  // a second engine check in one restore would throw.
  std::promise<void> engine_checked;

  // The callbacks hold `this`, so the recorder must stay in place and outlive every call a restore
  // makes through them.
  recommended_settings::Reapply effects() {
    return {[this](const std::string& hotkey) { shortcuts.push_back(hotkey); }, [this] { ++layouts; },
            [this] { engine_checked.set_value(); }};
  }
};

// Moves both groups of keys away from their defaults, so the test catches a recommended key left
// behind as well as a personal key overwritten.
TEST_F(RecommendedSettings, RestorePutsBackExactlyTheRecommendedKeys) {
  AppSettings changed;
  // Every recommended key away from its recommended value...
  changed.ai_polish_enabled = true;
  changed.auto_update_check = false;
  changed.code_mode = true;
  changed.electron_focus = false;
  changed.hotkey = "right_shift";
  changed.input_device = "USB Mic";
  changed.keep_awake_battery_floor = 50;
  changed.keep_awake_default_minutes = 30;
  changed.keep_awake_display_on = false;
  changed.live_typing_enabled = true;
  changed.max_dictation_secs = 300;
  changed.model = "small";
  changed.overlay_hidden = {"prompts"};
  changed.overlay_opacity = 0.4;
  changed.overlay_order = {"prompts", "mic"};
  changed.overlay_progress = "ring";
  changed.overlay_scale = 1.2;
  changed.overlay_tray_scale = 1.1;
  changed.overlay_x = 10;
  changed.overlay_y = 20;
  changed.palette_hotkey = "alt+o";
  changed.patch_in_place = false;
  changed.polish_provider = "groq";
  changed.speech_engine = "apple";
  changed.use_whisper_final = false;
  // ...and every personal key away from its default.
  changed.setup_completed = true;
  changed.audio_retention_days = 30;
  changed.overlay_look = "custom";
  changed.overlay_custom_ext = "png";
  changed.overlay_custom_rev = 3;
  changed.keep_awake_explained = true;
  changed.offline_lock = true;
  // These five numbers differ from one another, so a restore that mixed up two of the keys would
  // fail the comparison below.
  changed.offline_lock_since = 1700000000;
  changed.update_nudge_snoozed = 1700000001;
  changed.update_nudge_notified = 1700000002;
  changed.update_last_check = 1700000003;
  changed.update_notified_version = "1.0.5";
  changed.update_later_until = 1700000004;
  changed.tasks_enabled = false;
  changed.main_person = "maya";
  changed.followups_paused_until = "2026-12-24 10:00:00";
  changed.remind_at_task_time = false;
  changed.end_checkin_default = false;
  changed.assistant_enabled = true;
  changed.assistant_engine = "cloud:openai";
  changed.assistant_cloud_share_profile = true;
  changed.assistant_read_history = true;
  changed.assistant_agent_mode = true;
  changed.assistant_runtime = false;
  changed.assistant_runtime_chosen = true;
  changed.assistant_context_size = "high";
  changed.assistant_claude_model = "claude-other";
  changed.assistant_model = "qwen3-4b";
  // brain_model cannot differ after a load: a name that is no clean-up model is replaced on every load.
  ASSERT_EQ(settings::save_settings(changed), std::nullopt);
  // 25 of the 26 recommended keys: all but `brain_model`, for the reason above. A new recommended
  // key needs a changed value above and a higher count here.
  ASSERT_EQ(recommended_settings::recommended_settings_diff().size(), 25u);

  Recorder recorder;
  ASSERT_EQ(recommended_settings::restore_recommended_settings(recorder.effects()), std::nullopt);

  // The expected record is built independently of the restore: a default record whose personal
  // keys are overwritten with the values saved above.
  AppSettings expected;
  vx::json merged = settings::to_json(expected);
  vx::json personal = settings::to_json(changed);
  for (std::string_view key : recommended_settings::PERSONAL_KEYS) merged[std::string(key)] = personal[key];
  // Both sides are parsed into records, so the file's layout and key order don't matter here.
  EXPECT_EQ(settings::from_json_text(read_settings()), settings::from_json(merged));
  EXPECT_TRUE(recommended_settings::recommended_settings_diff().empty());

  // Only the dictation shortcut is reported, once and with its restored value; the changed
  // `palette_hotkey` adds no entry.
  EXPECT_EQ(recorder.shortcuts, std::vector<std::string>{"right_option"});
  EXPECT_EQ(recorder.layouts, 1);
  // The wait has a limit, so a restore that never checks the engine fails the test instead of
  // hanging it.
  EXPECT_EQ(recorder.engine_checked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(RecommendedSettings, RestoreSwitchesTheShortcutOnlyWhenItChanged) {
  // The shortcut keeps its default here, so the restore has nothing to switch.
  store([](AppSettings& r) { r.model = "small"; });
  Recorder recorder;
  ASSERT_EQ(recommended_settings::restore_recommended_settings(recorder.effects()), std::nullopt);
  EXPECT_TRUE(recorder.shortcuts.empty());
  // The layout is reapplied even though no overlay setting changed; only the shortcut callback
  // depends on a difference.
  EXPECT_EQ(recorder.layouts, 1);
  EXPECT_EQ(settings::load_settings().model, "base");
  // Waits for the engine check before `recorder` goes out of scope, since the callback writes to
  // it.
  recorder.engine_checked.get_future().wait();
}

// The effects may run only after the record is saved; otherwise the running application would
// follow settings that are not on disk.
TEST_F(RecommendedSettings, AFailedRestoreReappliesNothing) {
  std::filesystem::create_directory(folder / "settings.json.tmp");
  std::filesystem::create_directory(settings_file());  // neither the rename nor the write in place can work
  Recorder recorder;
  // Keeps anything the failed save prints out of the test output. The capture must be ended below
  // to give stderr back.
  testing::internal::CaptureStderr();
  EXPECT_EQ(recommended_settings::restore_recommended_settings(recorder.effects()), "That is a folder, not a file.");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(recorder.shortcuts.empty());
  EXPECT_EQ(recorder.layouts, 0);
}

}  // namespace
