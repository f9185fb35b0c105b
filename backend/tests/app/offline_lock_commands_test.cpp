// The Offline Lock commands on the memory shell: what they store and send, the menu-bar toggle, and that flips
// racing each other never lose the switch.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/offline_lock_switch.hpp"
#include "app/setup.hpp"
#include "app/tray_menu.hpp"
#include "common/files.hpp"
#include "common/offline_gate.hpp"
#include "platform/data_folder.hpp"
#include "protection/offline_lock.hpp"
#include "support/command_harness.hpp"

namespace {

// Flips the Offline Lock through commands and the menu bar, then compares the settings file, the
// events sent and the state of offline_gate. Tests put a record in place with store(), act, and
// read the result back with stored(), which goes to the file itself and not through the settings
// code. Changes made from the menu finish later, so those tests wait before they compare.
class OfflineLockCommands : public test_support::CommandHarnessWithData {
 protected:
  // The reader is set through a free function and not held by the fixture, so it is emptied here
  // to keep one test's reader from serving the next.
  void TearDown() override {
    CommandHarnessWithData::TearDown();
    offline_gate::set_reader({});
  }
  // Needs an existing settings.json, because the optional text is dereferenced directly.
  vx::json stored() { return vx::json::parse(*vx::read_text_file(dir / "settings.json")); }
  void store(const vx::json& value) { std::ofstream(dir / "settings.json") << value.dump(); }
  // Joins name and payload, so an event with a null payload reads "engine-changed=null" and one
  // list comparison covers names, payloads and order.
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : shell.events()) names.push_back(e.name + "=" + e.payload.dump());
    return names;
  }
};

TEST_F(OfflineLockCommands, TurningOnMovesCloudChoicesKeepsOtherSettingsAndTellsTheWindows) {
  store({{"speech_engine", "groq"}, {"polish_provider", "anthropic"}, {"hotkey", "F5"}, {"update_nudge_snoozed", 9}});
  EXPECT_EQ(call("get_offline_lock").value,
            vx::json::parse(R"({"on":false,"cloudInUse":"cloud speech and cloud cleanup","staleDays":null})"));

  // Taken before the call as a lower bound for the stored time; both can fall on the same value,
  // hence "greater or equal" below.
  auto before = offline_lock::now_unix();
  ASSERT_EQ(call("set_offline_lock", {{"on", true}}).kind, window_shell::Answer::Kind::Json);
  auto record = stored();
  EXPECT_EQ(record["offline_lock"], true);
  EXPECT_GE(record["offline_lock_since"].get<std::int64_t>(), before);
  EXPECT_EQ(record["speech_engine"], "whisper");
  EXPECT_EQ(record["polish_provider"], "");
  EXPECT_EQ(record["update_nudge_snoozed"], 0);
  EXPECT_EQ(record["hotkey"], "F5");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"offline-lock=true", "engine-changed=null"}));
  EXPECT_TRUE(offline_gate::engaged());

  ASSERT_EQ(call("set_offline_lock", {{"on", false}}).kind, window_shell::Answer::Kind::Json);
  EXPECT_EQ(stored()["offline_lock_since"], 0);
  EXPECT_FALSE(offline_gate::engaged());
  EXPECT_EQ(event_names().back(), "offline-lock=false");
}

TEST_F(OfflineLockCommands, AnOldRecordWithoutTheTimeGetsItOnFirstRead) {
  // A since of 0 means no time was recorded. Reading the lock then writes one to the file, so this
  // read command also has a stored effect.
  store({{"offline_lock", true}, {"offline_lock_since", 0}});
  auto answer = call("get_offline_lock").value;
  EXPECT_EQ(answer["on"], true);
  EXPECT_TRUE(answer["staleDays"].is_null());
  EXPECT_GT(stored()["offline_lock_since"].get<std::int64_t>(), 0);
}

TEST_F(OfflineLockCommands, AFailedSaveChangesNothingAndSendsNothing) {
  std::filesystem::create_directories(dir / "settings.json" / "in-the-way");  // no file can be written there
  // The call asks for off while the gate is on, so a gate that moved despite the failed save would
  // show in the last comparison.
  const bool engaged = offline_gate::engaged();  // on: the settings cannot be read
  auto answer = call("set_offline_lock", {{"on", false}});
  EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Failure);
  EXPECT_EQ(answer.failure, "That is a folder, not a file.");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json"));
  EXPECT_TRUE(shell.events().empty());
  EXPECT_EQ(offline_gate::engaged(), engaged);
}

TEST_F(OfflineLockCommands, MenuTogglesRacingEachOtherNeverLoseAFlip) {
  // Twenty menu toggles from their own threads: each flips whatever is stored inside the lock, so an even count
  // ends where it started and every one sends its event.
  for (int i = 0; i < 20; ++i) offline_lock_switch::menu_toggle(shell);
  // The toggles finish on their own threads, so this waits up to five seconds for twenty events.
  // The file is read only after that, which relies on each flip being saved before its event is
  // sent.
  for (int waited = 0; shell.events().size() < 20 && waited < 500; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(shell.events().size(), 20u);
  // From off, twenty flips end at off; had one been lost, nineteen would leave the switch on.
  EXPECT_EQ(stored()["offline_lock"], false);
}

TEST_F(OfflineLockCommands, TheMenuBarItemFlipsTheSwitchAndFollowsEveryChange) {
  std::optional<std::string> built;
  shell.on_main([&] { built = tray_menu::build_tray(shell, setup::read_settings); });
  ASSERT_EQ(built, std::nullopt);
  auto checked = [&] {
    // Fetches the tray again on each call, so the check mark is the present one and not that of an
    // earlier menu.
    auto tray = shell.tray();
    for (const auto& item : tray->menu)
      if (item.id == "offline-lock") return item.checked;
    return false;
  };
  EXPECT_FALSE(checked());
  shell.on_main([&] { shell.click_menu("offline-lock"); });
  // The click returns before the flip is done, so the mark is polled here; after set_offline_lock
  // below it is checked at once, as it must already be right when the command answers.
  for (int i = 0; i < 500 && !checked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(checked());
  EXPECT_EQ(stored()["offline_lock"], true);
  EXPECT_TRUE(offline_gate::engaged());

  ASSERT_EQ(call("set_offline_lock", {{"on", false}}).kind, window_shell::Answer::Kind::Json);
  EXPECT_FALSE(checked());  // the check mark follows a change made from a window too
}

}  // namespace
