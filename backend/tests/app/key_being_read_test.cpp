// Calls that come while the history key is still being read from the keyring at start-up, the keyring slow to
// answer (its daemon paused for a moment): every command of the table, all at once, on an encrypted folder whose
// key the keyring holds. A store's opener once waited 300 ms for the key and then answered that the history was
// locked, and so did turning encryption off ("Your history is locked: unlock it first."): a start on a busy machine
// told the person their history was locked while its key was on its way. Now a call waits for the key to be read
// and answers with its own result; only a history whose key is absent or refused is said to be locked.
//
// And the keyring slow while the app runs: a call that reads a secret (a cloud key, the backup passphrase) waits
// for the keyring, and no other call waits with it. The speech engine's answer, which says whether a cloud key is
// kept, read it on the main thread, so every synchronous call and every window waited as long as the keyring.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "app/command_table.hpp"
#include "protection/data_lock.hpp"
#include "protection/keychain_store.hpp"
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
  for (const auto& [command, reply] : called_while_the_key_is_read(keyring, dir, test_support::commands_run_here(backups))) {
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

// How long a call alone is given before it counts as waiting on the keyring: a call that only needs the keyring
// later on a busy machine is merely left out of the check.
constexpr auto kAloneSettle = milliseconds(1500);
// Only a bound that keeps a held call from hanging the check, below the keyring's own call timeout (25 s): the
// keyring stays paused while the calls that need nothing of it are answered.
constexpr auto kHeldBound = std::chrono::seconds(15);

using SentCall = std::future<Reply>;
SentCall send(const test_support::BridgeProcess& bridge, const test_support::Command& call) {
  return std::async(std::launch::async, [&bridge, call] { return bridge.invoke(call.name, call.args); });
}
bool answered_within(SentCall& call, std::chrono::steady_clock::duration bound) {
  return call.wait_for(bound) == std::future_status::ready;
}

class KeyringSlowAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
    fs::create_directories(dir);
    fs::create_directories(backups);
    std::ofstream(dir / "settings.json") << vx::json{{"tasks_enabled", true}}.dump();
  }
  test_support::PrivateKeyring keyring;
  test_support::TempDir place;
  const fs::path dir = place / "data", backups = place / "backups";
};

// Every command of the table, first each alone while the keyring answers nobody: one that is not answered at once
// waits on the keyring, and a synchronous call sent meanwhile is answered (the main thread is free). Then all of
// them at once with the keyring paused: every call that was answered alone is answered, whatever the others wait on.
// The table's calls, after each that chooses an engine sent once choosing the cloud one, whose key it then reads
// (first, before a call of the table turns Offline Lock on and the cloud is refused unread).
std::vector<test_support::Command> calls_with_the_cloud_chosen(const fs::path& backups) {
  const std::vector<test_support::Command> table = test_support::commands_run_here(backups);
  std::vector<test_support::Command> calls;
  for (const auto& call : table) {
    vx::json args = vx::json::parse(call.args);
    if (!args.contains("engine")) continue;
    args["engine"] = "groq";
    calls.push_back({call.name, args.dump()});
  }
  calls.insert(calls.end(), table.begin(), table.end());
  return calls;
}

TEST_F(KeyringSlowAlone, NoCallWaitsBehindAnotherCallsKeyringRead) {
  test_support::BridgeProcess bridge(dir);
  const std::vector<test_support::Command> calls = calls_with_the_cloud_chosen(backups);
  const command_table::CommandTable table;
  std::set<std::string> waiting_alone;
  std::vector<std::string> held;
  std::optional<test_support::Command> probe;  // a synchronous call answered alone with the keyring paused
  keyring.pause();
  for (const auto& call : calls) {
    SentCall sent = send(bridge, call);
    if (answered_within(sent, kAloneSettle)) {
      if (!probe && table.find(call.name)->mode == command_table::Mode::Sync) probe = call;
      continue;
    }
    waiting_alone.insert(call.name);
    std::optional<SentCall> meanwhile;
    if (probe && !answered_within(meanwhile.emplace(send(bridge, *probe)), kHeldBound))
      held.push_back(probe->name + " waited while " + call.name + " waited on the keyring");
    keyring.resume();
    sent.wait();
    if (meanwhile) meanwhile->wait();
    keyring.pause();
  }
  ASSERT_TRUE(probe) << "no synchronous call was answered with the keyring paused";

  std::vector<std::pair<std::string, SentCall>> together;
  for (const auto& call : calls) together.emplace_back(call.name, send(bridge, call));
  const auto bound = std::chrono::steady_clock::now() + kHeldBound;
  int answered = 0;
  for (auto& [name, sent] : together) {
    if (waiting_alone.count(name)) continue;
    if (sent.wait_until(bound) == std::future_status::ready) ++answered;
    else held.push_back(name + " waited beside the calls that wait on the keyring");
  }
  keyring.resume();
  for (auto& [name, sent] : together) sent.wait();
  EXPECT_EQ(bridge.terminate(), 0) << read_file(dir / "debug.log");

  for (const auto& line : held) ADD_FAILURE() << line;
  std::printf("[keyring] %zu of %zu commands wait on the keyring alone; with them all at once, %d answered, %zu held\n",
              waiting_alone.size(), calls.size(), answered, held.size());
  for (const auto& name : waiting_alone) std::printf("[keyring] waits on the keyring: %s\n", name.c_str());
}

// A choice made twice in a row while the keyring is slow: first a cloud one, whose key is read, then one that needs
// nothing of the keyring. The last choice stands, however long the first one's read took.
struct KeyedChoice {
  const char* setter;
  const char* key;  // the argument's key
  const char* cloud;
  const char* other;
  const char* getter;
  const char* field;  // the getter's field that shows the choice, or "" where its answer is the choice
};
constexpr KeyedChoice kKeyedChoices[] = {
    {"set_speech_engine", "engine", "groq", "whisper", "get_speech_engine", "engine"},
    {"set_polish_provider", "provider", "groq", "", "get_polish_settings", "provider"},
    {"assistant_engine_set", "engine", "cloud:groq", "local", "get_assistant_engine", ""},
};

TEST_F(KeyringSlowAlone, TheLastChoiceStandsWhileTheFirstReadsTheKeyring) {
  test_support::BridgeProcess bridge(dir);
  // The key as a save of it leaves it in the keyring (the save itself checks it with the provider first).
  ASSERT_EQ(keychain_store::keychain_write(keychain_store::kService, "byok-groq", "gsk_test_0123456789"), std::nullopt);
  for (const KeyedChoice& choice : kKeyedChoices) {
    SCOPED_TRACE(choice.setter);
    keyring.pause();
    SentCall cloud = send(bridge, {choice.setter, vx::json{{choice.key, choice.cloud}}.dump()});
    const bool waited = !answered_within(cloud, kAloneSettle);
    SentCall other = send(bridge, {choice.setter, vx::json{{choice.key, choice.other}}.dump()});
    answered_within(other, kAloneSettle);
    keyring.resume();
    const Reply first = cloud.get(), second = other.get();
    EXPECT_TRUE(waited) << "the cloud choice did not wait for the keyring";
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(second.status, 200) << second.body;
    const Reply chosen = bridge.invoke(choice.getter, "{}");
    ASSERT_EQ(chosen.status, 200) << chosen.body;
    const vx::json answer = vx::json::parse(chosen.body);
    const vx::json& shown = *choice.field ? answer.at(choice.field) : answer;
    EXPECT_EQ(shown.get<std::string>(), std::string(choice.other)) << chosen.body;
  }
  EXPECT_EQ(bridge.terminate(), 0) << read_file(dir / "debug.log");
}

}  // namespace
