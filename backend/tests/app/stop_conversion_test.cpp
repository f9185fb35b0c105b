// A stop signal while encryption is being turned on or off, with writers calling all the while, the application on
// one CPU beside busy processes on that CPU. The stop once gave up waiting after 3 s (the conversion held the task
// store's readers and writers back, and the calls queued behind it were only told when the conversion ended; turning
// it on derived the spare key's wrapping for seconds, which no stop could cut short), and calls sent before the
// signal went unanswered although their tasks were kept. Now no stop gives up waiting, every call is answered with
// its own result or with "Voxmere is closing.", and only an answered call is kept.
// For the forty rounds by hand: --gtest_filter='StopDuringConversionAlone.*' --gtest_repeat=5.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backup/base/backup_passphrase.hpp"
#include "common/json.hpp"
#include "library/history_db.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/keychain.hpp"
#include "protection/data_lock.hpp"
#include "protection/keychain_store.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks.hpp"
#include "support/bridge_process.hpp"
#include "support/cpu_load.hpp"
#include "support/locked_backup.hpp"
#include "support/private_keyring.hpp"
#include "support/sent_call.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kClosing = R"({"error":"Voxmere is closing."})";
constexpr auto kStopLimit = milliseconds(7000);
constexpr int kRounds = 8;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder the rounds start from: tasks on, a history of a few thousand recordings and a task store of a few
// megabytes (so that a conversion takes a while, and the task store's own turn too), a locked backup and the backup
// set-up that turning encryption on asks for. Gives the passphrase of the backup.
std::optional<std::string> plain_folder(const fs::path& dir) {
  std::ofstream(dir / "settings.json") << vx::json{{"tasks_enabled", true}}.dump();
  data_folder::set_data_dir_override(dir);
  {
    auto db = history_db::open_history_db();
    sql::exec(db.get(),
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) INSERT INTO "
              "History(timestamp, asrText, audio) SELECT '" + retention::now_utc() +
                  ".000 +00:00', 'words ' || i, randomblob(4096) FROM n");
    auto tasks = tasks::open_tasks_db();
    sql::exec(tasks.get(),
              "CREATE TABLE padding(bytes BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
              "WHERE i < 1500) INSERT INTO padding SELECT randomblob(4096) FROM n");
  }
  data_folder::set_data_dir_override({});
  const std::string passphrase = backup_passphrase::generate();
  test_support::write_locked_backup(dir / "Backups" / "Voxmere.vxbackup", passphrase);
  if (test_support::point_backups_at(dir, dir / "Backups")) return std::nullopt;
  return passphrase;
}

// Turns encryption on in `dir` and waits for the conversion to end; false when it did not.
bool turn_encryption_on(const fs::path& dir, const std::string& passphrase) {
  test_support::BridgeProcess bridge(dir);
  if (bridge.invoke("encryption_turn_on", vx::json{{"passphrase", passphrase}}.dump()).status != 200) return false;
  for (int i = 0; i < 1200; ++i) {
    auto status = vx::json::parse(bridge.invoke("encryption_status").body);
    if (!status["converting"].get<bool>() && status["phase"] == "ready") break;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return bridge.terminate() == 0;
}

// The history key in the keyring, or nothing.
std::optional<std::string> kept_key() {
  auto probe = keychain_store::keychain_probe(keychain_store::kService, history_key::kAccount);
  if (probe.outcome != keychain_store::Probe::Outcome::Value) return std::nullopt;
  return probe.value;
}

// The titles in the task store, whichever way the stop left it (encrypted or plain).
std::vector<std::string> task_titles(const fs::path& dir, const std::optional<std::string>& key_hex) {
  const fs::path file = dir / "voxmere-tasks.sqlite";
  std::optional<history_key::Key> key;
  if (history_key::file_kind(file) == history_key::FileKind::Encrypted && key_hex) key = history_key::parse_hex(*key_hex);
  auto db = data_lock::open_with(file, key);
  std::vector<std::string> titles;
  sql::Statement statement(db.get(), "SELECT title FROM task");
  while (statement.step()) titles.push_back(statement.text(0));
  return titles;
}

// A conversion the stop comes into: whether the rounds start from the encrypted folder, the call that starts it,
// and the log lines of its two ends.
struct Conversion {
  const char* label;
  bool from_encrypted;
  const char* command;
  const char* finished;
  const char* cut;
};
constexpr Conversion kConversions[] = {
    {"turning encryption off", true, "encryption_turn_off", "the history is plain again",
     "turning encryption off stopped: stopped"},
    {"turning encryption on", false, "encryption_turn_on", "the history is encrypted",
     "turning encryption on stopped: stopped"},
};

TEST(StopDuringConversionAlone, EveryCallWaitingBehindAConversionIsAnswered) {
  // One keyring for the life of the program: the keyring library keeps its first connection (--gtest_repeat).
  static test_support::PrivateKeyring keyring;
  if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
  keychain::set_client(keychain::make_secret_service_client());
  test_support::TempDir plain(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  const auto passphrase = plain_folder(plain.path());
  ASSERT_TRUE(passphrase);
  test_support::TempDir encrypted(plain.path().parent_path());
  fs::copy(plain.path(), encrypted.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_TRUE(turn_encryption_on(encrypted.path(), *passphrase)) << read_file(encrypted.path() / "debug.log");
  const auto key = kept_key();
  ASSERT_TRUE(key);
  fs::remove(encrypted.path() / "debug.log");

  std::mt19937 random(std::random_device{}());
  for (const Conversion& conversion : kConversions) {
    for (int round = 0; round < kRounds; ++round) {
      const int writers = std::uniform_int_distribution<int>(8, 32)(random);
      SCOPED_TRACE(std::string(conversion.label) + ", round " + std::to_string(round + 1) + ", " +
                   std::to_string(writers) + " writers");
      // Each round starts from its folder with the key in the keyring (a finished turn-off removes it; turning on
      // takes the one there).
      test_support::TempDir dir(plain.path().parent_path());
      fs::copy(conversion.from_encrypted ? encrypted.path() : plain.path(), dir.path(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      ASSERT_EQ(keychain_store::keychain_write(keychain_store::kService, history_key::kAccount, *key), std::nullopt);
      std::vector<std::vector<test_support::SentCall>> sent(writers);
      test_support::SentCall started;
      long stop_ms = 0;
      {
        test_support::BusyCpu load(8);
        test_support::BridgeProcess bridge(dir.path(), {}, VX_BINARY, {.one_cpu = true});
        started = test_support::send_call(bridge, conversion.command, "",
                                          conversion.from_encrypted ? "{}" : vx::json{{"passphrase", *passphrase}}.dump());
        ASSERT_EQ(started.status, 200) << started.body;
        std::vector<std::thread> callers;
        for (int c = 0; c < writers; ++c)
          callers.emplace_back([&bridge, &calls = sent[c], c] {
            for (int n = 0;; ++n) {
              const std::string title = "Writer " + std::to_string(c) + " call " + std::to_string(n);
              const auto one = test_support::send_call(
                  bridge, "task_create", title, vx::json{{"input", {{"title", title}}}, {"tzOffsetMinutes", 0}}.dump());
              calls.push_back(one);
              if (one.status == 0 || one.body == kClosing) return;
            }
          });
        std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(100, 1500)(random)));
        const auto signalled = std::chrono::steady_clock::now();
        EXPECT_EQ(bridge.signal_and_wait(SIGTERM, kStopLimit), 0) << read_file(dir.path() / "debug.log");
        stop_ms = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - signalled).count();
        for (auto& caller : callers) caller.join();
      }
      const std::string log = read_file(dir.path() / "debug.log");
      EXPECT_EQ(log.find("stopped waiting for"), std::string::npos) << log;
      EXPECT_EQ(log.find("the orderly stop did not finish"), std::string::npos) << log;
      const auto titles = task_titles(dir.path(), kept_key());
      int answered = 0, closing = 0, refused = 0;
      for (const auto& calls : sent)
        for (const auto& one : calls) {
          const bool kept = std::find(titles.begin(), titles.end(), one.key) != titles.end();
          if (one.status == 200) {
            ++answered;
            EXPECT_TRUE(kept) << one.key << " was answered but not kept";
            continue;
          }
          // A refusal of its own (the store being converted, say) is an answer too; a call the bridge took is never
          // left without one.
          EXPECT_FALSE(kept) << one.key << " was kept without its answer: " << one.status << " " << one.body;
          if (one.connected) EXPECT_NE(one.status, 0) << one.key << " got no answer";
          closing += one.body == kClosing;
          refused += one.status != 0 && one.body != kClosing;
        }
      const char* ended = log.find(conversion.finished) != std::string::npos ? "finished"
                          : log.find(conversion.cut) != std::string::npos ? "cut by the stop"
                                                                          : "ended otherwise";
      std::printf("[stop] %s, round %d: %d writers, %d tasks answered and kept, %d refused, %d told Voxmere is "
                  "closing; the conversion %s; the stop took %ld ms\n",
                  conversion.label, round + 1, writers, answered, refused, closing, ended, stop_ms);
    }
  }
  keychain::set_client(nullptr);
}

}  // namespace
