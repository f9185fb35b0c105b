// The settings commands, called over the bridge shell of the real executable.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "common/files.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::BridgeProcess;
using test_support::TempDir;

// Drives the settings commands end to end: a test prepares settings.json in a temporary folder,
// starts the bridge process on that folder, invokes commands by name with JSON arguments, and
// checks both the reply and the text left on disk. The file is the state shared between test and
// process, so the tests also rewrite it or block it while the bridge is running. A successful
// setter answers status 200 with the body null, and a refused or failed one answers 400 with an
// error message.
class SettingsCommands : public ::testing::Test {
 protected:
  std::filesystem::path settings_file() const { return folder / "settings.json"; }
  // A missing file gives the marker text instead of an empty optional, so a comparison fails with
  // a readable value and does not throw.
  std::string stored() const { return vx::read_text_file(settings_file()).value_or("<missing>"); }
  // ASSERT_NE leaves only this helper, not the calling test, when the file cannot be opened; it
  // also requires the void return type. Binary mode writes the text byte for byte, which the exact
  // comparisons with stored() rely on.
  void store(const std::string& text) const {
    std::FILE* f = std::fopen(settings_file().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  static vx::json error_of(const std::string& message) { return {{"error", message}}; }

  // A fixture member outlives the locals of the test body, so the BridgeProcess started there is
  // destroyed before its folder is.
  TempDir folder;
};

TEST_F(SettingsCommands, AutoStopIsCheckedByTheCommandLayerAndStored) {
  // The model key has nothing to do with the command under test. It is there to show that a
  // refusal leaves the file alone and that a save carries other keys over.
  store(R"({"model": "small"})");
  BridgeProcess bridge(folder.path());

  // Four ways for an argument to miss being an unsigned integer: absent, negative, fractional and
  // quoted. The text in why is the tail of the message; the loop puts the common beginning in
  // front.
  struct Refused {
    const char* args;
    const char* why;
  } refused[] = {
      {"{}", "command set_max_dictation_secs missing required key secs"},
      {R"({"secs": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"secs": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"secs": "30"})", "invalid type: string \"30\", expected u64"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args);
    auto reply = bridge.invoke("set_max_dictation_secs", r.args);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(vx::json::parse(reply.body),
              error_of(std::string("invalid args `secs` for command `set_max_dictation_secs`: ") + r.why));
    // The text must be identical, not merely equivalent: a save that added default keys before the
    // refusal would show up here.
    EXPECT_EQ(stored(), R"({"model": "small"})");
  }

  auto set = bridge.invoke("set_max_dictation_secs", R"({"secs": 30})");
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.body, "null");
  auto get = bridge.invoke("get_max_dictation_secs");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "30");
  // The save may write more keys than the original file had, so the text is read back into a
  // record and the two fields of interest are compared.
  settings::AppSettings record = settings::from_json_text(stored());
  EXPECT_EQ(record.max_dictation_secs, 30u);
  EXPECT_EQ(record.model, "small");  // the rest of the record is kept

  // Zero is a valid value, not a missing one; the recommended-settings test below shows it
  // labelled Never. The large value, 86400 seconds or 24 hours, is stored without being cut down.
  EXPECT_EQ(bridge.invoke("set_max_dictation_secs", R"({"secs": 0})").status, 200);
  EXPECT_EQ(bridge.invoke("get_max_dictation_secs").body, "0");
  EXPECT_EQ(bridge.invoke("set_max_dictation_secs", R"({"secs": 86400})").status, 200);
  EXPECT_EQ(bridge.invoke("get_max_dictation_secs").body, "86400");
}

TEST_F(SettingsCommands, GettersAnswerTheLoadedValues) {
  // Text that does not parse must not make a getter fail: the table below expects status 200 and a
  // default value for each name.
  store("this is not a settings file");
  BridgeProcess bridge(folder.path());
  struct Getter {
    const char* name;
    const char* answer;
  } defaults[] = {
      {"get_electron_focus", "true"},      {"get_auto_update_check", "true"},
      {"get_ai_polish_enabled", "false"},  {"get_patch_in_place", "true"},
      {"get_max_dictation_secs", "0"},     {"get_code_mode", "false"},
      {"get_tasks_enabled", "true"},       {"get_remind_at_task_time", "true"},
      {"get_end_checkin_default", "true"}, {"get_assistant_enabled", "false"},
      {"get_assistant_read_history", "false"}, {"get_assistant_agent_mode", "false"},
      {"get_assistant_runtime", "true"},
  };
  for (const auto& g : defaults) {
    SCOPED_TRACE(g.name);
    auto reply = bridge.invoke(g.name);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, g.answer);
  }

  // The file is replaced while the bridge is running, and the next calls must answer from the new
  // text, so values cannot be held from start-up.
  store(R"({"assistant_runtime": false, "assistant_runtime_chosen": false, "code_mode": true,
            "tasks_enabled": false, "assistant_agent_mode": true})");
  // A stored false for assistant_runtime does not count while assistant_runtime_chosen is false,
  // so the answer stays true. With the chosen flag set to true further down, the same false is
  // honoured.
  EXPECT_EQ(bridge.invoke("get_assistant_runtime").body, "true");
  EXPECT_EQ(bridge.invoke("get_code_mode").body, "true");
  EXPECT_EQ(bridge.invoke("get_tasks_enabled").body, "false");
  EXPECT_EQ(bridge.invoke("get_assistant_agent_mode").body, "true");
  store(R"({"assistant_runtime": false, "assistant_runtime_chosen": true})");
  EXPECT_EQ(bridge.invoke("get_assistant_runtime").body, "false");
}

TEST_F(SettingsCommands, FlagSettersStoreTheirOneKey) {
  store("{broken");
  BridgeProcess bridge(folder.path());
  struct Setter {
    const char* name;
    bool value;
    // The pointer to member lets one loop update the matching field of the expected record for
    // whichever setter is being tried.
    bool settings::AppSettings::*member;
  } setters[] = {
      {"set_electron_focus", false, &settings::AppSettings::electron_focus},
      {"set_use_whisper_final", false, &settings::AppSettings::use_whisper_final},
      {"set_live_typing_enabled", true, &settings::AppSettings::live_typing_enabled},
      {"set_patch_in_place", false, &settings::AppSettings::patch_in_place},
  };
  // The broken file is kept aside by the first save, which says so; the next save starts the file afresh from
  // the defaults, with Offline Lock on while the kept copy was the only record of it.
  const auto first = bridge.invoke("set_electron_focus", R"({"enabled": false})");
  EXPECT_EQ(first.status, 400);
  // Only the beginning of the message is compared, because the name of the kept file goes on after
  // the last hyphen.
  EXPECT_NE(first.body.find("Voxmere could not read settings.json, so it is kept as settings.json.unreadable-"),
            std::string::npos)
      << first.body;
  // This record builds up over the loop. After the second setter, for example, it holds
  // electron_focus false and use_whisper_final false, so each comparison also proves that the
  // earlier changes survived the later saves.
  settings::AppSettings expected;
  expected.offline_lock = true;
  for (const auto& s : setters) {
    SCOPED_TRACE(s.name);
    // Taken anew in each round, since the setter of the round before has changed the file.
    std::string before = stored();
    // The quoted word true is a string and is not converted to a boolean; the refusal must also
    // leave the file as it was.
    auto refused = bridge.invoke(s.name, R"({"enabled": "true"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(vx::json::parse(refused.body),
              error_of(fmt::format("invalid args `enabled` for command `{}`: invalid type: string \"true\", "
                                   "expected a boolean",
                                   s.name)));
    EXPECT_EQ(stored(), before);

    auto reply = bridge.invoke(s.name, vx::json{{"enabled", s.value}}.dump());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
    // The dot binds tighter than the pointer-to-member operator, so this reads as
    // expected.*(s.member).
    expected.*s.member = s.value;
    // Comparing the whole serialized record catches a setter that touches a second key as well as
    // one that misses its own.
    EXPECT_EQ(stored(), settings::to_json_text(expected));
  }
  EXPECT_EQ(bridge.invoke("get_electron_focus").body, "false");
  EXPECT_EQ(bridge.invoke("get_patch_in_place").body, "false");
}

TEST_F(SettingsCommands, ASetterPassesOnTheSaveFailure) {
  BridgeProcess bridge(folder.path());
  // Folders now occupy both the settings path and its .tmp neighbour, so the save cannot put a
  // file at either name. They are made after the bridge has started, so the failure belongs to the
  // command and not to start-up.
  std::filesystem::create_directory(folder / "settings.json.tmp");
  std::filesystem::create_directory(settings_file());
  auto reply = bridge.invoke("set_patch_in_place", R"({"enabled": false})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(vx::json::parse(reply.body), error_of("That is a folder, not a file."));
  // Restoring the recommended values also has to save, so it reports the same failure instead of
  // answering null.
  reply = bridge.invoke("restore_recommended_settings");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(vx::json::parse(reply.body), error_of("That is a folder, not a file."));
}

TEST_F(SettingsCommands, RecommendedSettingsAreListedAndRestored) {
  BridgeProcess bridge(folder.path());
  // With no settings file the defaults apply, and they equal the recommended values, so nothing is
  // listed.
  EXPECT_EQ(bridge.invoke("get_recommended_settings_diff").body, "[]");
  ASSERT_EQ(bridge.invoke("set_max_dictation_secs", R"({"secs": 300})").status, 200);
  auto diff = bridge.invoke("get_recommended_settings_diff");
  EXPECT_EQ(diff.status, 200);
  // Both sides are parsed, so spacing and key order do not matter. The from and to values are
  // display texts: 300 appears as a string and the recommended 0 as Never.
  EXPECT_EQ(vx::json::parse(diff.body), vx::json::parse(R"([{"field": "max_dictation_secs",
      "label": "Auto-stop after", "from": "300", "to": "Never"}])"));
  auto restore = bridge.invoke("restore_recommended_settings");
  EXPECT_EQ(restore.status, 200);
  EXPECT_EQ(restore.body, "null");
  // An empty list alone could come from a broken comparison, so the value itself is read back as
  // well.
  EXPECT_EQ(bridge.invoke("get_recommended_settings_diff").body, "[]");
  EXPECT_EQ(bridge.invoke("get_max_dictation_secs").body, "0");
}

}  // namespace
