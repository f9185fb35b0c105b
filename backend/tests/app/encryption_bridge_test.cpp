// Encryption through the real executable's bridge shell with a real Secret Service: turning it on encrypts every
// protected file, a restarted application loads the key from the keychain and reads everything back, and
// turning it off gives the same rows in plain files. The keychain is a private gnome-keyring-daemon on a private
// session bus, so the test never touches a person's keyring.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "backup/base/backup_crypto.hpp"
#include "backup/base/backup_passphrase.hpp"
#include "backup/backup_run_prefs.hpp"
#include "common/json.hpp"
#include "library/history_db.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "protection/sql.hpp"
#include "platform/keychain.hpp"
#include "protection/data_folder_privacy.hpp"
#include "protection/data_lock.hpp"
#include "protection/data_lock_convert.hpp"
#include "protection/data_lock_text.hpp"
#include "protection/keychain_store.hpp"
#include "support/bridge_process.hpp"
#include "support/locked_backup.hpp"
#include "support/event_stream.hpp"
#include "support/media_files.hpp"
#include "support/private_keyring.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
const std::string kSqliteHeader("SQLite format 3\0", 16);
using test_support::Keyring;
using test_support::PrivateKeyring;

void exec(const fs::path& db, const std::optional<history_key::Key>& key, const std::string& sql) {
  auto connection = data_lock::open_with(db, key);
  ASSERT_EQ(sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

std::vector<std::string> rows(const fs::path& db, const std::optional<history_key::Key>& key) {
  auto connection = data_lock::open_with(db, key);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(connection.get(), "SELECT text FROM items ORDER BY id", -1, &s, nullptr);
  std::vector<std::string> out;
  while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  return out;
}

std::string head(const fs::path& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), std::streamsize(n));
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

std::string whole(const fs::path& path) { return head(path, 1 << 20); }

vx::json status_when(const test_support::BridgeProcess& bridge, const std::function<bool(const vx::json&)>& done) {
  vx::json status;
  for (int i = 0; i < 600; ++i) {
    auto reply = bridge.invoke("encryption_status");
    if (reply.status == 200) {
      status = vx::json::parse(reply.body);
      if (done(status)) return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "gave up waiting; last status " << status.dump();
  return status;
}

// A fresh passphrase-locked backup in "Backups" of the folder, made with the container writer, and the preferences
// that point at it.
void make_fresh_backup(const fs::path& dir, const std::string& passphrase) {
  test_support::write_locked_backup(dir / "Backups" / "Voxmere.vxbackup", passphrase);
  ASSERT_EQ(test_support::point_backups_at(dir, dir / "Backups"), std::nullopt);
}

TEST(EncryptionBridge, OnThroughARestartAndOffAgain) {
  PrivateKeyring keyring;
  if (!keyring.unavailable().empty()) {
    std::printf("skipped: %s\n", keyring.unavailable().c_str());
    GTEST_SKIP() << keyring.unavailable();
  }
  test_support::TempDir dir;
  auto files = data_folder_privacy::lock_files(dir.path());
  const std::vector<size_t> databases = {0, 3, 4};  // history, prompts, tasks
  std::map<size_t, std::vector<std::string>> written;
  for (size_t i : databases) {
    exec(files.databases[i], std::nullopt, "CREATE TABLE items(id INTEGER PRIMARY KEY, text TEXT)");
    for (int n = 0; n < 25; ++n) {
      std::string text = files.databases[i].filename().string() + " row " + std::to_string(n);
      exec(files.databases[i], std::nullopt, "INSERT INTO items(text) VALUES ('" + text + "')");
      written[i].push_back(text);
    }
  }
  const std::string snippets = R"([{"trigger":"sig","text":"Kind regards"}])", vocabulary = "Voxmere\nTollanvik\n";
  std::ofstream(files.side_files[0]) << snippets;
  std::ofstream(files.side_files[2]) << vocabulary;

  const std::string passphrase = backup_passphrase::generate();
  ASSERT_NO_FATAL_FAILURE(make_fresh_backup(dir.path(), passphrase));

  {
    test_support::BridgeProcess bridge(dir.path());
    EXPECT_EQ(vx::json::parse(bridge.invoke("encryption_status").body)["phase"], "plain");
    auto reply = bridge.invoke("encryption_turn_on", vx::json{{"passphrase", passphrase}}.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto status = status_when(bridge, [](const vx::json& s) { return !s["converting"].get<bool>(); });
    EXPECT_EQ(status["phase"], "ready");
    EXPECT_EQ(status["encrypted"], 5);
    EXPECT_EQ(status["plain"], 0);
    EXPECT_EQ(status["hasSpare"], true);
    EXPECT_EQ(bridge.terminate(), 0);
  }
  for (size_t i : databases) EXPECT_NE(head(files.databases[i], 16), kSqliteHeader) << files.databases[i];
  EXPECT_EQ(head(files.side_files[0], 7), std::string("VXENC1\0", 7));
  EXPECT_EQ(head(files.side_files[2], 7), std::string("VXENC1\0", 7));

  // The key the application put into the keychain opens everything it encrypted.
  keychain::set_client(keychain::make_secret_service_client());
  auto probe = keychain_store::keychain_probe(keychain_store::kService, history_key::kAccount);
  ASSERT_EQ(probe.outcome, keychain_store::Probe::Outcome::Value);
  auto key = history_key::parse_hex(probe.value);
  ASSERT_TRUE(key);
  for (size_t i : databases) EXPECT_EQ(rows(files.databases[i], key), written[i]);
  EXPECT_EQ(data_lock::open_text(*key, *vx::read_binary_file(files.side_files[0])), snippets);

  {
    // Started again: the key loader finds the key in the keychain; turning off reads every file back.
    test_support::BridgeProcess bridge(dir.path());
    auto status = status_when(bridge, [](const vx::json& s) { return s["phase"] != "loading"; });
    ASSERT_EQ(status["phase"], "ready");
    auto reply = bridge.invoke("encryption_turn_off");
    ASSERT_EQ(reply.status, 200) << reply.body;
    status = status_when(bridge, [](const vx::json& s) { return s["phase"] == "plain" && !s["converting"].get<bool>(); });
    EXPECT_EQ(status["encrypted"], 0);
    EXPECT_EQ(status["plain"], 5);
    EXPECT_EQ(status["hasSpare"], false);
  }
  for (size_t i : databases) {
    EXPECT_EQ(head(files.databases[i], 16), kSqliteHeader);
    EXPECT_EQ(rows(files.databases[i], std::nullopt), written[i]);
  }
  EXPECT_EQ(whole(files.side_files[0]), snippets);
  EXPECT_EQ(whole(files.side_files[2]), vocabulary);
  EXPECT_EQ(keychain_store::keychain_probe(keychain_store::kService, history_key::kAccount).outcome,
            keychain_store::Probe::Outcome::Absent);
  keychain::set_client(nullptr);
}

// Waits for the first event after the first `skip` events that `wanted` accepts; nothing when none came in time.
std::optional<test_support::EventStream::Event> next_event(
    test_support::EventStream& events, std::size_t skip,
    const std::function<bool(const test_support::EventStream::Event&)>& wanted) {
  for (int i = 0; i < 1200; ++i) {
    const auto seen = events.events();
    for (std::size_t at = skip; at < seen.size(); ++at)
      if (wanted(seen[at])) return seen[at];
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// A journal that is empty or whose header does not start with its magic number yet: SQLite does not roll it back.
bool cold_journal(const fs::path& journal) {
  return fs::exists(journal) && head(journal, 8).find_first_not_of('\0') == std::string::npos;
}

std::string journals_beside(const std::vector<fs::path>& databases) {
  std::string found;
  for (const auto& db : databases) {
    const fs::path journal = data_lock::sibling(db, "-journal");
    if (!fs::exists(journal)) continue;
    found += fmt::format("{}{} ({} bytes, header {})", found.empty() ? "" : ", ", journal.filename().string(),
                         fs::file_size(journal), cold_journal(journal) ? "zero" : "set");
  }
  return found;
}

// Keeps writing a task and a note through the bridge, as a person who goes on working, until it is stopped or
// its bound is reached; refusals (the store being converted, the process gone) do not stop it.
class GoingOnWorking {
 public:
  explicit GoingOnWorking(const test_support::BridgeProcess& bridge) {
    thread_ = std::thread([this, &bridge] {
      for (int n = 0; n < kMostCalls && !stop_; ++n) {
        bridge.invoke("task_create", vx::json{{"input", {{"title", "Water the ferns " + std::to_string(n)}}},
                                              {"tzOffsetMinutes", 0}}.dump());
        bridge.invoke("create_note", vx::json{{"body", "Note " + std::to_string(n)}}.dump());
      }
    });
  }
  ~GoingOnWorking() {
    stop_ = true;
    thread_.join();
  }

 private:
  static constexpr int kMostCalls = 5000;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A conversion killed with SIGKILL at any step of any file, while the person goes on writing tasks and notes,
// leaves nothing that stops the next press: after the restart the same press, with nothing else written in
// between, converts every file, in both directions. The moments are the steps the conversion reports, for every
// database and a side file; each round kills one press and finishes with the next, turning encryption on and off
// in turn, and the rows are whole at the end.
TEST(EncryptionBridge, AConversionKilledAtAnyStepIsFinishedByTheNextPress) {
  PrivateKeyring keyring;
  if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
  test_support::TempDir dir;
  const auto files = data_folder_privacy::lock_files(dir.path());
  std::map<fs::path, std::vector<std::string>> written;
  for (const auto& db : files.databases) {
    fs::create_directories(db.parent_path());
    exec(db, std::nullopt, "CREATE TABLE items(id INTEGER PRIMARY KEY, text TEXT)");
    std::string rows_sql = "BEGIN;";
    for (int n = 0; n < 2000; ++n) {
      std::string text = db.filename().string() + " row " + std::to_string(n) + " " + std::string(400, 'x');
      rows_sql += "INSERT INTO items(text) VALUES ('" + text + "');";
      written[db].push_back(text);
    }
    exec(db, std::nullopt, rows_sql + "COMMIT;");
  }
  const std::vector<fs::path> side_files = {files.side_files[0], files.side_files[2]};  // snippets, vocabulary
  std::ofstream(side_files[0]) << R"([{"trigger":"sig","text":"Kind regards"}])";
  std::ofstream(side_files[1]) << "Voxmere\n";
  const std::string passphrase = backup_passphrase::generate();
  ASSERT_NO_FATAL_FAILURE(make_fresh_backup(dir.path(), passphrase));

  // Turning on counts the databases first, then the side files; turning off the other way round.
  const unsigned total = unsigned(files.databases.size() + side_files.size());
  auto index_of = [&](const fs::path& file, bool on) -> unsigned {
    auto db = std::find(files.databases.begin(), files.databases.end(), file);
    if (db != files.databases.end())
      return unsigned(db - files.databases.begin()) + 1 + (on ? 0 : unsigned(side_files.size()));
    auto side = std::find(side_files.begin(), side_files.end(), file);
    return unsigned(side - side_files.begin()) + 1 + (on ? unsigned(files.databases.size()) : 0);
  };
  struct Moment {
    fs::path file;
    const char* step;
  };
  std::vector<Moment> moments;
  for (const auto& db : files.databases)
    for (const char* step : {"copying", "switching"}) moments.push_back({db, step});
  moments.push_back({side_files[0], "copying"});

  auto press = [&](const test_support::BridgeProcess& bridge, bool on) {
    return on ? bridge.invoke("encryption_turn_on", vx::json{{"passphrase", passphrase}}.dump())
              : bridge.invoke("encryption_turn_off");
  };
  auto is_end = [](const test_support::EventStream::Event& e) {
    return e.name == "encryption-finished" || e.name == "encryption-failed";
  };
  auto done = [&](const vx::json& status, bool on) {
    return status["encrypted"] == (on ? total : 0) && status["plain"] == (on ? 0 : total);
  };
  // Started and settled: the key loaded when anything is encrypted.
  auto settled = [](const test_support::BridgeProcess& bridge) {
    return status_when(bridge, [](const vx::json& s) {
      return s["phase"] != "loading" && !(s["phase"] == "plain" && s["encrypted"] != 0);
    });
  };
  int refused = 0;
  for (const auto& moment : moments) {
    for (bool on : {true, false}) {
      const unsigned index = index_of(moment.file, on);
      SCOPED_TRACE(fmt::format("turning {}, killed at {} {} ({} of {})", on ? "on" : "off", moment.step,
                               fs::relative(moment.file, dir.path()).string(), index, total));
      {
        test_support::BridgeProcess bridge(dir.path());
        test_support::EventStream events(bridge);
        ASSERT_TRUE(done(settled(bridge), !on));
        GoingOnWorking person(bridge);
        auto reply = press(bridge, on);
        ASSERT_EQ(reply.status, 200) << reply.body;
        // The press may also end by itself, refused by a write of the person's that came during the conversion.
        auto reached = next_event(events, 0, [&](const test_support::EventStream::Event& e) {
          if (is_end(e)) return true;
          if (e.name != "encryption-step") return false;
          const auto step = vx::json::parse(e.data);
          return step["index"] == index && step["step"] == moment.step;
        });
        ASSERT_TRUE(reached) << "the conversion never reached that step";
        kill(bridge.pid(), SIGKILL);
        bridge.wait_for(std::chrono::seconds(10));
      }
      const std::string left = journals_beside(files.databases);
      test_support::BridgeProcess bridge(dir.path());
      test_support::EventStream events(bridge);
      auto status = settled(bridge);
      if (done(status, on)) continue;  // the kill came after the last file
      auto reply = press(bridge, on);
      ASSERT_EQ(reply.status, 200) << reply.body << " " << status.dump();
      auto end = next_event(events, 0, is_end);
      ASSERT_TRUE(end) << "the press never ended";
      EXPECT_EQ(end->name, "encryption-finished") << end->data << "; left by the kill: " << left;
      if (end->name != "encryption-finished") {
        // Another write clears what the kill left; then the press again, so that the next round starts whole.
        ++refused;
        const std::size_t seen = events.events().size();
        bridge.invoke("task_create", vx::json{{"input", {{"title", "Clear the way"}}}, {"tzOffsetMinutes", 0}}.dump());
        bridge.invoke("create_note", vx::json{{"body", "Clear the way"}}.dump());
        ASSERT_EQ(press(bridge, on).status, 200);
        next_event(events, seen, is_end);
      }
      status = status_when(bridge, [](const vx::json& s) { return !s["converting"].get<bool>(); });
      ASSERT_TRUE(done(status, on)) << status.dump();
      EXPECT_EQ(bridge.terminate(), 0);
    }
  }
  EXPECT_EQ(refused, 0) << "presses after a kill that did not finish, of " << 2 * moments.size();
  for (const auto& db : files.databases) EXPECT_EQ(rows(db, std::nullopt), written[db]) << db.filename();
}

// Every entry under `root` whose mode is not its owner's alone: folders 0700, everything else 0600.
std::vector<std::string> not_private(const fs::path& root) {
  std::vector<std::string> found;
  auto check = [&](const fs::path& path) {
    const auto status = fs::symlink_status(path);
    const auto mode = unsigned(status.permissions()) & 07777;
    const unsigned wanted = fs::is_directory(status) ? 0700 : 0600;
    if (mode != wanted)
      found.push_back(fmt::format("{} is {:04o}", fs::relative(path, root.parent_path()).string(), mode));
  };
  check(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) check(entry.path());
  return found;
}

// The files of the application are as private as its data folder, whatever the umask it was started with: after a
// dictation with its recording, a note, a task, a locked backup whose passphrase is kept and encryption turned on,
// every file of the data folder and of the backup folder is 0600 and every folder 0700.
TEST(EncryptionBridge, EveryFileItWritesIsItsOwnersAlone) {
  PrivateKeyring keyring;
  if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
  test_support::TempDir dir;
  const fs::path data = dir / "data", backups = dir / "Backups";
  fs::create_directory(backups);
  fs::permissions(backups, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path clip = dir / "desk-clip.wav";
  ASSERT_TRUE(test_support::write_with_encoder(clip, "wav", "pcm_s16le", 0.8));
  const mode_t usual = umask(022);
  setenv("VOXMERE_TEST_MICROPHONE", clip.c_str(), 1);
  setenv("VOXMERE_TEST_TRANSCRIPT", "hello from the desk", 1);
  test_support::BridgeProcess bridge(data);
  unsetenv("VOXMERE_TEST_MICROPHONE");
  unsetenv("VOXMERE_TEST_TRANSCRIPT");
  umask(usual);
  test_support::EventStream events(bridge);
  status_when(bridge, [](const vx::json& s) { return s["phase"] != "loading"; });

  ASSERT_EQ(bridge.invoke("accept_agreement", R"({"version": "1.0"})").status, 200);
  ASSERT_EQ(bridge.invoke("toggle_dictation_click").status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the whole clip has played
  ASSERT_EQ(bridge.invoke("toggle_dictation_click").status, 200);
  const std::string count_args = R"({"search": "", "origin": "", "tzOffsetMinutes": 0})";
  for (int i = 0; i < 200 && bridge.invoke("get_history_count", count_args).body == "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(bridge.invoke("get_history_count", count_args).body, "1");
  ASSERT_EQ(bridge.invoke("create_note", R"({"body": "Buy stamps"})").status, 200);
  const std::string task = R"({"input": {"title": "Water the ferns"}, "tzOffsetMinutes": 0})";
  ASSERT_EQ(bridge.invoke("task_create", task).status, 200);

  const std::string passphrase = backup_passphrase::generate();
  auto reply = bridge.invoke("backup_start", vx::json{{"folder", backups.string()},
                                                       {"includeAudio", true},
                                                       {"passphrase", passphrase},
                                                       {"remember", true},
                                                       {"isSetup", true}}.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::optional<vx::json> finished;
  for (int i = 0; i < 600 && !finished; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    for (const auto& event : events.events())
      if (event.name == "backup-finished" || event.name == "backup-failed") finished = vx::json::parse(event.data);
  ASSERT_TRUE(finished);
  ASSERT_EQ((*finished)["keepError"], nullptr) << finished->dump();

  reply = bridge.invoke("encryption_turn_on", vx::json{{"passphrase", passphrase}}.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto status = status_when(bridge, [](const vx::json& s) { return !s["converting"].get<bool>(); });
  ASSERT_EQ(status["phase"], "ready");
  EXPECT_EQ(bridge.terminate(), 0);

  EXPECT_GE(std::distance(fs::recursive_directory_iterator(data), {}), 8);
  EXPECT_EQ(std::distance(fs::directory_iterator(backups), {}), 1);
  EXPECT_EQ(not_private(data), std::vector<std::string>{});
  EXPECT_EQ(not_private(backups), std::vector<std::string>{});
}

// Without a keyring on the session bus, keeping a backup's passphrase and turning encryption on say that none is
// running and what to install or start; the backup is made all the same and the history stays plain.
TEST(EncryptionBridge, WithoutASecretServiceEncryptionAndBackupsSayWhatToStart) {
  for (const auto& [label, kind] : {std::pair{"no session bus", Keyring::NoBus}, {"a bus without a keyring", Keyring::BusOnly}}) {
    SCOPED_TRACE(label);
    PrivateKeyring keyring(kind);
    if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
    test_support::TempDir dir;
    auto files = data_folder_privacy::lock_files(dir.path());
    exec(files.databases[0], std::nullopt, "CREATE TABLE items(id INTEGER PRIMARY KEY, text TEXT)");
    exec(files.databases[0], std::nullopt, "INSERT INTO items(text) VALUES ('kept plain')");
    fs::create_directories(dir / "Backups");
    backup_run::Prefs prefs;
    prefs.configured = true;
    prefs.folder = dir / "Backups";
    ASSERT_EQ(backup_run::write_prefs(dir.path(), prefs), std::nullopt);
    const std::string passphrase = backup_passphrase::generate();

    test_support::BridgeProcess bridge(dir.path());
    test_support::EventStream events(bridge);
    status_when(bridge, [](const vx::json& s) { return s["phase"] != "loading"; });
    auto reply = bridge.invoke("backup_start", vx::json{{"folder", (dir / "Backups").string()},
                                                         {"includeAudio", false},
                                                         {"passphrase", passphrase},
                                                         {"remember", true}}.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::optional<std::string> kept;
    for (int i = 0; i < 600 && !kept; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
      for (const auto& event : events.events())
        if (event.name == "backup-finished") kept = vx::json::parse(event.data)["keepError"];
    EXPECT_EQ(kept, "The passphrase was not kept, because no keyring is running on this computer. Install or start a "
                    "Secret Service keyring such as GNOME Keyring, then try again.");

    reply = bridge.invoke("backup_remember_passphrase", vx::json{{"passphrase", passphrase}}.dump());
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(vx::json::parse(reply.body)["error"], keychain_store::kNoKeyringWriteSentence);

    reply = bridge.invoke("encryption_turn_on", vx::json{{"passphrase", passphrase}}.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::optional<std::string> failed;
    for (const auto& event : events.settled())
      if (event.name == "encryption-failed") failed = vx::json::parse(event.data)["message"];
    EXPECT_EQ(failed, data_lock::kNoKeyringSentence);
    EXPECT_EQ(bridge.terminate(), 0);
    EXPECT_EQ(head(files.databases[0], 16), kSqliteHeader);
  }
}

}  // namespace

// A new recording window asked for while the history is converted was once refused after the window was saved:
// the refusal said to try again, the window stood (also after a restart), and the next sweep erased recordings.
// Now, through three rounds of turning encryption on and three of turning it off, every refusal leaves the window
// as the last accepted call left it, and the next start reads that window. Every conversion finishes: one that
// came to the history while a call was saving a window once gave up, in about one round of three.
TEST(EncryptionBridge, ARecordingWindowRefusedDuringTheConversionStaysAsItWas) {
  PrivateKeyring keyring;
  if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
  test_support::TempDir dir;
  {
    // Enough history to keep each conversion busy for a while; every recording is recent, so no window drops one.
    data_folder::set_data_dir_override(dir.path());
    auto db = history_db::open_history_db();
    sql::exec(db.get(),
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO "
              "History(timestamp, asrText, audio) SELECT '" + retention::now_utc() +
                  ".000 +00:00', 'words ' || i, randomblob(4096) FROM n");
    db.reset();
    data_folder::set_data_dir_override({});
  }
  const std::string passphrase = backup_passphrase::generate();
  ASSERT_NO_FATAL_FAILURE(make_fresh_backup(dir.path(), passphrase));
  std::int64_t window = 0;  // what the last accepted call stored
  int refusals = 0;
  int conversions = 0;
  for (int round = 0; round < 6; ++round) {
    test_support::BridgeProcess bridge(dir.path());
    const bool on = status_when(bridge, [](const vx::json& s) { return s["phase"] != "loading"; })["phase"] == "plain";
    SCOPED_TRACE(std::string("round ") + std::to_string(round + 1) + (on ? ", turning on" : ", turning off"));
    EXPECT_EQ(vx::json::parse(bridge.invoke("get_audio_retention").body)["days"], window);
    auto started = on ? bridge.invoke("encryption_turn_on", vx::json{{"passphrase", passphrase}}.dump())
                      : bridge.invoke("encryption_turn_off");
    ASSERT_EQ(started.status, 200) << started.body;
    for (int n = 0; n < 2000; ++n) {
      const std::int64_t asked = n % 2 ? 90 : 30;
      auto reply = bridge.invoke("set_audio_retention", vx::json{{"days", asked}}.dump());
      if (reply.status == 200) {
        window = asked;
      } else {
        ++refusals;
        EXPECT_EQ(vx::json::parse(bridge.invoke("get_audio_retention").body)["days"], window) << reply.body;
      }
      if (!vx::json::parse(bridge.invoke("encryption_status").body)["converting"].get<bool>()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto status = status_when(bridge, [](const vx::json& s) { return !s["converting"].get<bool>(); });
    conversions += status["phase"] == (on ? "ready" : "plain");
    EXPECT_EQ(bridge.terminate(), 0);
  }
  std::printf("[retention] %d refusals during 6 rounds, %d conversions finished\n", refusals, conversions);
  EXPECT_GT(refusals, 0);
  EXPECT_EQ(conversions, 6);
  test_support::BridgeProcess again(dir.path());
  EXPECT_EQ(vx::json::parse(again.invoke("get_audio_retention").body)["days"], window);
}
