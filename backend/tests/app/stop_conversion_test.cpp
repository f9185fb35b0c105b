// A stop signal while encryption is being turned off, with writers calling all the while, the application on one
// CPU beside busy processes on that CPU. The stop once gave up waiting after 3 s (the conversion held the task
// store's readers and writers back, and the calls queued behind it were only told when the conversion ended), and
// calls sent before the signal went unanswered although their tasks were kept. Now no stop gives up waiting, every
// call is answered with its own result or with "Voxmere is closing.", and only an answered call is kept.
// For the forty rounds by hand: --gtest_filter='StopDuringConversionAlone.*' --gtest_repeat=5.
#include <gtest/gtest.h>
#include <sched.h>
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
// The busy processes end by themselves after this, whatever becomes of the test.
constexpr auto kLoadAtMost = std::chrono::seconds(120);

// Busy processes on the first CPU of the test, the one a `one_cpu` bridge runs on; ended with the object.
class BusyCpu {
 public:
  explicit BusyCpu(int processes) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &cpus)) ++first;
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        CPU_ZERO(&cpus);
        CPU_SET(first, &cpus);
        sched_setaffinity(0, sizeof cpus, &cpus);
        const auto until = std::chrono::steady_clock::now() + kLoadAtMost;
        volatile std::uint64_t spin = 0;
        while (std::chrono::steady_clock::now() < until)
          for (int n = 0; n < 1000000; ++n) spin = spin + 1;
        _exit(0);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyCpu() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder the rounds start from: tasks on, a history of a few thousand recordings and a task store of a few
// megabytes (so that turning encryption off takes a while, and the task store's own turn too), every protected
// file encrypted by the application itself. Gives the key it used.
std::optional<std::string> encrypted_folder(const fs::path& dir) {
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
  {
    test_support::BridgeProcess bridge(dir);
    if (bridge.invoke("encryption_turn_on", vx::json{{"passphrase", passphrase}}.dump()).status != 200)
      return std::nullopt;
    for (int i = 0; i < 1200; ++i) {
      auto status = vx::json::parse(bridge.invoke("encryption_status").body);
      if (!status["converting"].get<bool>() && status["phase"] == "ready") break;
      std::this_thread::sleep_for(milliseconds(50));
    }
    if (bridge.terminate() != 0) return std::nullopt;
  }
  auto probe = keychain_store::keychain_probe(keychain_store::kService, history_key::kAccount);
  if (probe.outcome != keychain_store::Probe::Outcome::Value) return std::nullopt;
  return probe.value;
}

// The titles in the task store, whichever way the stop left it (encrypted or plain again).
std::vector<std::string> task_titles(const fs::path& dir, const std::string& key_hex) {
  const fs::path file = dir / "voxmere-tasks.sqlite";
  std::optional<history_key::Key> key;
  if (history_key::file_kind(file) == history_key::FileKind::Encrypted) key = history_key::parse_hex(key_hex);
  auto db = data_lock::open_with(file, key);
  std::vector<std::string> titles;
  sql::Statement statement(db.get(), "SELECT title FROM task");
  while (statement.step()) titles.push_back(statement.text(0));
  return titles;
}

TEST(StopDuringConversionAlone, EveryCallWaitingBehindTurningEncryptionOffIsAnswered) {
  // One keyring for the life of the program: the keyring library keeps its first connection (--gtest_repeat).
  static test_support::PrivateKeyring keyring;
  if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
  keychain::set_client(keychain::make_secret_service_client());
  test_support::TempDir base(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  const auto key = encrypted_folder(base.path());
  ASSERT_TRUE(key) << read_file(base.path() / "debug.log");
  fs::remove(base.path() / "debug.log");

  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < kRounds; ++round) {
    const int writers = std::uniform_int_distribution<int>(8, 32)(random);
    SCOPED_TRACE("round " + std::to_string(round + 1) + ", " + std::to_string(writers) + " writers");
    // Each round starts from the encrypted folder, with its key in the keyring again (a finished turn-off removes it).
    test_support::TempDir dir(base.path().parent_path());
    fs::copy(base.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(keychain_store::keychain_write(keychain_store::kService, history_key::kAccount, *key), std::nullopt);
    std::vector<std::vector<test_support::SentCall>> sent(writers);
    long stop_ms = 0;
    {
      BusyCpu load(8);
      test_support::BridgeProcess bridge(dir.path(), {}, VX_BINARY, {.one_cpu = true});
      auto off = bridge.invoke("encryption_turn_off");
      ASSERT_EQ(off.status, 200) << off.body;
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
    const auto titles = task_titles(dir.path(), *key);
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
    const char* conversion = log.find("the history is plain again") != std::string::npos ? "finished"
                             : log.find("turning encryption off stopped: stopped") != std::string::npos
                                 ? "cut by the stop"
                                 : "ended otherwise";
    std::printf("[stop] round %d: %d writers, %d tasks answered and kept, %d refused, %d told Voxmere is closing; "
                "the conversion %s; the stop took %ld ms\n",
                round + 1, writers, answered, refused, closing, conversion, stop_ms);
  }
  keychain::set_client(nullptr);
}

}  // namespace
