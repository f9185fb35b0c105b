// Calls that come while the history key is still being read from the keyring at start-up, the keyring slow to
// answer (its daemon paused for a moment): every command of the table, all at once, on an encrypted folder whose
// key the keyring holds. A store's opener once waited 300 ms for the key and then answered that the history was
// locked, and so did turning encryption off ("Your history is locked: unlock it first."): a start on a busy machine
// told the person their history was locked while its key was on its way. Now a call waits for the key to be read
// and answers with its own result; only a history whose key is absent or refused is said to be locked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "protection/data_lock.hpp"
#include "support/bridge_process.hpp"
#include "support/locked_backup.hpp"
#include "support/private_keyring.hpp"
#include "support/table_arguments.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Reply = test_support::BridgeProcess::Reply;

// How long the keyring keeps every caller waiting: longer than an opener once waited for the key.
constexpr auto kKeyringPause = milliseconds(1500);

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every sentence that says the history is locked.
bool says_locked(const std::string& body) {
  return body.find(data_lock::kLockedSentence) != std::string::npos ||
         body.find("Your history is locked") != std::string::npos;
}

// A folder with tasks on, a locked backup made with the table's passphrase and encryption turned on over it.
void encrypted_folder(const fs::path& dir, const fs::path& backups) {
  fs::create_directories(dir);
  fs::create_directories(backups);
  std::ofstream(dir / "settings.json") << vx::json{{"tasks_enabled", true}}.dump();
  test_support::write_locked_backup(backups / "Voxmere.vxbackup", test_support::kTablePassphrase);
  ASSERT_EQ(test_support::point_backups_at(dir, backups), std::nullopt);
  test_support::BridgeProcess bridge(dir);
  ASSERT_EQ(bridge.invoke("task_create", R"({"input":{"title":"Water the ferns"},"tzOffsetMinutes":0})").status, 200);
  const Reply on = bridge.invoke("encryption_turn_on", vx::json{{"passphrase", test_support::kTablePassphrase}}.dump());
  ASSERT_EQ(on.status, 200) << on.body;
  bool encrypted = false;
  for (int i = 0; i < 1200 && !encrypted; ++i) {
    const auto status = vx::json::parse(bridge.invoke("encryption_status").body);
    encrypted = !status["converting"].get<bool>() && status["phase"] == "ready" && status["plain"] == 0;
    if (!encrypted) std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_TRUE(encrypted) << read_file(dir / "debug.log");
  ASSERT_EQ(bridge.terminate(), 0);
}

struct Answered {
  std::string command;
  Reply reply;
};

// Starts the bridge while the keyring answers nobody, sends `calls` all at once, and lets the keyring answer
// kKeyringPause later.
std::vector<Answered> called_while_the_key_is_read(const test_support::PrivateKeyring& keyring, const fs::path& dir,
                                                   const std::vector<test_support::Command>& calls) {
  keyring.pause();
  test_support::BridgeProcess bridge(dir);
  const auto status = vx::json::parse(bridge.invoke("encryption_status").body);
  EXPECT_EQ(status["phase"], "loading") << "the key should still be on its way";
  std::vector<std::future<Answered>> sent;
  for (const auto& call : calls)
    sent.push_back(std::async(std::launch::async, [&bridge, call] {
      return Answered{call.name, bridge.invoke(call.name, call.args)};
    }));
  std::this_thread::sleep_for(kKeyringPause);
  keyring.resume();
  std::vector<Answered> answered;
  for (auto& one : sent) answered.push_back(one.get());
  EXPECT_EQ(bridge.terminate(), 0) << read_file(dir / "debug.log");
  return answered;
}

// Commands left out here, by the reason: a body on the main thread that asks the keyring itself holds every call
// behind it while the keyring is slow, so that no call would reach its body before the key is read.
const std::map<std::string, std::string>& asking_the_keyring_on_the_main_thread() {
  static const std::map<std::string, std::string> all = {
      {"get_speech_engine", "reads the cloud provider's key from the keyring on the main thread"},
  };
  return all;
}

// The table's commands that this check calls.
std::vector<test_support::Command> commands_called_here(const fs::path& backups) {
  std::vector<test_support::Command> out;
  for (auto& command : test_support::commands_run_here(backups))
    if (!asking_the_keyring_on_the_main_thread().count(command.name)) out.push_back(std::move(command));
  return out;
}

class KeyBeingReadAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
    encrypted_folder(dir, backups);
  }
  test_support::PrivateKeyring keyring;
  test_support::TempDir place;
  const fs::path dir = place / "data", backups = place / "backups";
};

TEST_F(KeyBeingReadAlone, NoCommandCalledWhileTheKeyIsReadSaysTheHistoryIsLocked) {
  int being_read = 0;
  for (const auto& [command, reply] : called_while_the_key_is_read(keyring, dir, commands_called_here(backups))) {
    EXPECT_FALSE(says_locked(reply.body)) << command << ": " << reply.status << " " << reply.body;
    EXPECT_NE(reply.status, 0) << command << " was not answered";
    being_read += reply.body.find(data_lock::kKeyBeingReadSentence) != std::string::npos;
  }
  std::printf("[key] %d calls were told that the key was still being read\n", being_read);
}

// Turning encryption off, pressed as the application opens, waits for the key and turns it off.
TEST_F(KeyBeingReadAlone, TurningEncryptionOffAsTheAppOpensWaitsForTheKey) {
  const auto answered = called_while_the_key_is_read(keyring, dir, {{"encryption_turn_off", "{}"}});
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].reply.status, 200) << answered[0].reply.body;
}

}  // namespace
