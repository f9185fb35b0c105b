// The encryption commands on the memory shell with an in-memory keychain: prerequisites, turning on and off
// with their events, a stop before anything was converted, unlocking with the backup passphrase, setting locked
// data aside and the key loader of the start-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/encryption_jobs.hpp"
#include "app/floating_icon_tasks.hpp"
#include "library/floating_icon.hpp"
#include "backup/base/backup_crypto.hpp"
#include "backup/base/backup_passphrase.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "backup/backup_run_prefs.hpp"
#include "platform/data_folder.hpp"
#include "platform/keychain.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/data_folder_privacy.hpp"
#include "protection/data_lock.hpp"
#include "protection/data_lock_convert.hpp"
#include "protection/data_lock_text.hpp"
#include "protection/keychain_store.hpp"
#include "settings/settings.hpp"
#include "support/command_harness.hpp"
#include "support/failing_writes.hpp"
#include "support/store_dump.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"

namespace {

namespace fs = std::filesystem;
using window_shell::Answer;
constexpr backup_crypto::KeySettings kQuick{64, 1, 1};
// The length of 16 is given because the text has 15 characters and the closing zero byte belongs
// to the header too; built from the bare literal, the string would stop before that byte and never
// equal 16 bytes read from a file.
const std::string kSqliteHeader("SQLite format 3\0", 16);

// Gives fewer than n bytes when the file is shorter, and an empty string when it can't be opened,
// so a large n compares a whole small file and a missing file equals no header.
std::string head(const fs::path& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), std::streamsize(n));
  // The buffer was made n zero bytes long; cutting it to what was really read keeps that padding
  // out of comparisons.
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

// Without a key the database is opened as a plain file. The assertion leaves just this helper, so
// a failing statement marks the test as failed but the caller runs on.
void exec(const fs::path& db, const std::optional<history_key::Key>& key, const std::string& sql) {
  auto connection = data_lock::open_with(db, key);
  ASSERT_EQ(sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// Counting is enough here because the fixture gives each database a different number of rows: a
// count from the wrong store, or from a partly copied one, does not match.
std::int64_t rows(const fs::path& db, const std::optional<history_key::Key>& key) {
  auto connection = data_lock::open_with(db, key);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(connection.get(), "SELECT count(*) FROM items", -1, &s, nullptr);
  sqlite3_step(s);
  auto n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

// A keychain whose writes can be watched: the test presses Stop while the key is being stored.
class WatchedKeychain : public keychain::MemoryClient {
 public:
  // Empty unless a test sets it. It runs inside the application's own call to store a value, on
  // whichever thread makes that call.
  std::function<void()> on_set;
  std::optional<keychain::Failure> set(const std::string& service, const std::string& account,
                                       const std::string& value) override {
    // The hook comes before the store, and the store still succeeds. A stop requested in the hook
    // therefore meets a key that does reach the keychain and has to be taken out again.
    if (on_set) on_set();
    return keychain::MemoryClient::set(service, account, value);
  }
};

// Runs the commands against process-wide state: the keychain client, the data lock's state and the
// dictation check. Each test has to start with these fresh and leave nothing in them for the next.
// A command answers once its work is started, so tests read the outcome from the shell's events.
class EncryptionCommands : public test_support::CommandHarnessWithData {
 protected:
  void SetUp() override {
    // The keychain and the plain state are in place before the base class sets up, so nothing
    // started there can meet the real keychain or the state of an earlier test.
    keychain::set_client(keys);
    data_lock::set_state(data_lock::State{});
    CommandHarnessWithData::SetUp();
    // Worked out last, because the paths depend on the data folder the base class provides.
    files = data_folder_privacy::lock_files(dir.path());
  }
  // The base class is taken down while the in-memory keychain is still installed; after that the
  // shared state goes back to its defaults.
  void TearDown() override {
    CommandHarnessWithData::TearDown();
    data_lock::set_state(data_lock::State{});
    encryption_jobs::set_dictation_busy({});
    keychain::set_client(nullptr);
  }

  // A history, prompts and tasks database with rows, both side files, and a fresh locked backup.
  void make_data() {
    // Positions 0, 3 and 4 get 10, 13 and 14 rows, which is why the tests expect 10 plus the
    // position. With the two side files below that makes five files, the total the events and the
    // status report.
    for (size_t i : {0u, 3u, 4u}) {
      exec(files.databases[i], std::nullopt, "CREATE TABLE items(id INTEGER PRIMARY KEY, text TEXT)");
      for (int n = 0; n < 10 + int(i); ++n) exec(files.databases[i], std::nullopt, "INSERT INTO items(text) VALUES ('row')");
    }
    std::ofstream(files.side_files[0]) << R"([{"trigger":"brb","text":"be right back"}])";
    std::ofstream(files.side_files[2]) << "Voxmere\nTollanvik\n";
    make_backup();
  }
  // The passphrase must be the fixture's own, since turning encryption on checks what it is given
  // against the last backup. The preferences leave the protection flag at its default, which the
  // prerequisites accept.
  void make_backup(const std::string& name = "Voxmere backup.vxbackup") {
    fs::create_directories(dir / "Backups");
    auto writer = backup_crypto::BackupWriter::create(
        std::make_unique<backup_crypto::FileSink>(dir / "Backups" / name), std::string_view(passphrase), kQuick);
    writer.write("records");
    // The container is completed before the preferences point at its folder, so a command that
    // looks for the newest backup finds a finished one.
    writer.finish();
    backup_run::Prefs prefs;
    prefs.configured = true;
    prefs.folder = dir / "Backups";
    ASSERT_EQ(backup_run::write_prefs(dir.path(), prefs), std::nullopt);
  }

  // Waits for the worker's last event, "history-key-state", and answers every event since `from`.
  std::vector<memory_shell::Event> until_phase_event(size_t from = 0) {
    // Gives up after 3000 waits of 10 ms, about 30 seconds.
    for (int waited = 0; waited < 3000; ++waited) {
      auto events = shell.events();
      // Starting at `from` keeps the closing event of an earlier conversion from being taken for
      // this one's. The result ends with the phase event, so the entry before it tells how the
      // conversion ended.
      for (size_t i = from; i < events.size(); ++i)
        if (events[i].name == "history-key-state")
          return std::vector<memory_shell::Event>(events.begin() + std::ptrdiff_t(from), events.begin() + std::ptrdiff_t(i) + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A timeout gives an empty list, so a test that indexes from the end needs its size check
    // first.
    ADD_FAILURE() << "no history-key-state event";
    return {};
  }
  // Nothing comes back when the probe finds no value, and also when the value it finds is not a
  // key in hexadecimal form.
  std::optional<history_key::Key> stored_key() {
    auto probe = keychain_store::keychain_probe(keychain_store::kService, history_key::kAccount);
    if (probe.outcome != keychain_store::Probe::Outcome::Value) return std::nullopt;
    return history_key::parse_hex(probe.value);
  }

  // Shared with the keychain module, so a hook or fault set here acts on the very object the
  // commands use.
  std::shared_ptr<WatchedKeychain> keys = std::make_shared<WatchedKeychain>();
  // One passphrase locks the backup and wraps the spare key, as it does for a person: turning on
  // asks for it and unlocking asks for it again.
  std::string passphrase = backup_passphrase::generate();
  data_lock::Files files;
};

TEST_F(EncryptionCommands, PrerequisitesInOrder) {
  using encryption_jobs::encryption_needs;
  make_backup();
  backup_run::Prefs prefs = backup_run::read_prefs(dir.path());
  // The clock value does not matter for this call; it just fetches the time of the newest backup,
  // from which the limits below are counted.
  auto newest = encryption_needs(prefs, 0).last_backup_unix;
  ASSERT_TRUE(newest);
  // A backup may be exactly one day old, 86,400 seconds. One second more and a fresh one is asked
  // for, though the time of the old one is still told.
  EXPECT_EQ(encryption_needs(prefs, *newest + 86'400).needs, std::nullopt);
  EXPECT_EQ(encryption_needs(prefs, *newest + 86'401).needs, "fresh-backup");
  EXPECT_EQ(encryption_needs(prefs, *newest + 86'401).last_backup_unix, newest);

  auto unlocked = prefs;
  unlocked.is_protected = false;
  EXPECT_EQ(encryption_needs(unlocked, *newest).needs, "backups");
  auto missing = prefs;
  missing.folder = dir / "gone";
  EXPECT_EQ(encryption_needs(missing, *newest).needs, "folder");
  // The folder is still gone here, so the answer shows the order of the checks: backups that are
  // not set up are named before a folder that can't be found.
  missing.configured = false;
  EXPECT_EQ(encryption_needs(missing, *newest).needs, "backups");

  // The command uses the real clock, and the backup was made moments ago, so nothing is needed.
  auto status = call("encryption_status").value;
  EXPECT_EQ(status["phase"], "plain");
  EXPECT_EQ(status["needs"], nullptr);
  EXPECT_EQ(status["lastBackupUnix"], *newest);
  EXPECT_EQ(status["hasSpare"], false);
  EXPECT_EQ(status["converting"], false);
}

// The backup folder a person must see to before turning encryption on is told for what it is.
TEST_F(EncryptionCommands, TurnOnTellsAMissingBackupFolderFromAFile) {
  make_backup();
  make_data();
  std::ofstream(dir / "a-file") << "x";
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "gone", "Your backup folder could not be found. If it is on a drive, connect it and try again."},
      {dir / "a-file", "Your backup folder \"" + (dir / "a-file").string() +
                           "\" is a file, not a folder. Choose a folder on the Backup page, then try again."},
  };
  for (const auto& [folder, sentence] : cases) {
    // Changes the folder alone and keeps the other preferences, so the folder is the one reason
    // left for a refusal.
    backup_run::update_prefs(dir.path(), [&](backup_run::Prefs& p) { p.folder = folder; });
    EXPECT_EQ(call("encryption_turn_on", {{"passphrase", passphrase}}).failure, sentence);
  }
  EXPECT_EQ(head(files.databases[0], 16), kSqliteHeader);
}

// Each obstacle is put up, checked and taken away before the next, so a sentence can come from one
// cause alone. The leftover file is last because it is not removed.
TEST_F(EncryptionCommands, TurnOnRefusals) {
  EXPECT_EQ(call("encryption_turn_on", {{"passphrase", passphrase}}).failure,
            "Set up backups with a passphrase first: that passphrase is what unlocks your history if this computer "
            "ever loses its key.");
  make_data();
  EXPECT_EQ(call("encryption_turn_on", {{"passphrase", "Not-The-Passphrase-77"}}).failure,
            "That is not the passphrase of your last backup. It is the one your backups are locked with.");
  encryption_jobs::set_dictation_busy([] { return true; });
  EXPECT_EQ(call("encryption_turn_on", {{"passphrase", passphrase}}).failure, "Finish your dictation first.");
  encryption_jobs::set_dictation_busy({});
  // This counter belongs to the whole process; it has to come down again or later conversions
  // would be refused as well.
  ++data_lock::WRITERS;
  EXPECT_EQ(call("encryption_turn_on", {{"passphrase", passphrase}}).failure,
            "An import of another app's history is running. Wait for it to finish, then try again.");
  --data_lock::WRITERS;
  {
    // The lock is held to the end of this block, and its release there is what lets the next
    // refusal be about something else.
    auto backup = backup_run::JobLock::take(backup_run::JobKind::Backup);
    EXPECT_EQ(call("encryption_turn_on", {{"passphrase", passphrase}}).failure,
              "A backup or an import is running. Wait for it to finish, then try again.");
  }
  std::ofstream(data_lock::sibling(files.databases[0], ".rewriting")) << "left";
  EXPECT_EQ(call("encryption_turn_on", {{"passphrase", passphrase}}).failure,
            "An earlier conversion has not been put right yet. Quit Voxmere and open it again, then try once more.");
  // No refusal may keep the job lock it took on the way, or the next backup or conversion could
  // not start.
  EXPECT_EQ(backup_run::running_job(), std::nullopt);
  EXPECT_EQ(head(files.databases[0], 16), kSqliteHeader);
}

TEST_F(EncryptionCommands, TurningOnAndOffAgain) {
  make_data();
  ASSERT_EQ(call("encryption_turn_on", {{"passphrase", passphrase}}).kind, Answer::Kind::Json);
  auto events = until_phase_event();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().name, "encryption-step");
  // Counting starts at 1, and the total covers the files that exist: three databases and two side
  // files.
  EXPECT_EQ(events.front().payload, vx::json::parse(R"({"index":1,"total":5,"step":"copying","on":true})"));
  EXPECT_EQ(events[events.size() - 2].name, "encryption-finished");
  EXPECT_EQ(events[events.size() - 2].payload, vx::json::parse(R"({"on":true})"));
  EXPECT_EQ(events.back().payload, "ready");

  auto key = stored_key();
  ASSERT_TRUE(key);
  for (size_t i : {0u, 3u, 4u}) {
    EXPECT_NE(head(files.databases[i], 16), kSqliteHeader);
    EXPECT_EQ(rows(files.databases[i], key), 10 + std::int64_t(i));
  }
  // The marker is seven bytes with its closing zero, hence the explicit length on both sides.
  EXPECT_EQ(head(files.side_files[0], 7), std::string("VXENC1\0", 7));
  EXPECT_EQ(data_lock::read_text(files.side_files[2]), "Voxmere\nTollanvik\n");
  // The spare file must give back the same key as the keychain, because it is the way in when the
  // keychain has lost it.
  EXPECT_TRUE(history_key::load_wrapped(files.spare, passphrase) == *key);
  auto status = call("encryption_status").value;
  EXPECT_EQ(status["phase"], "ready");
  EXPECT_EQ(status["encrypted"], 5);
  EXPECT_EQ(status["plain"], 0);
  EXPECT_EQ(status["hasSpare"], true);
  // The job lock is already free when the phase event arrives, so a test may press again as soon
  // as it has seen that event.
  EXPECT_EQ(backup_run::running_job(), std::nullopt);

  size_t seen = shell.events().size();
  ASSERT_EQ(call("encryption_turn_off").kind, Answer::Kind::Json);
  events = until_phase_event(seen);
  EXPECT_EQ(events[events.size() - 2].payload, vx::json::parse(R"({"on":false,"keyRemoved":true})"));
  EXPECT_EQ(events.back().payload, "plain");
  for (size_t i : {0u, 3u, 4u}) {
    EXPECT_EQ(head(files.databases[i], 16), kSqliteHeader);
    EXPECT_EQ(rows(files.databases[i], std::nullopt), 10 + std::int64_t(i));
  }
  // The text is shorter than 100 bytes, so this compares the whole file and would show anything
  // left behind it.
  EXPECT_EQ(head(files.side_files[0], 100), R"([{"trigger":"brb","text":"be right back"}])");
  EXPECT_FALSE(fs::exists(files.spare));
  EXPECT_FALSE(stored_key());
  // Plain again, it is not locked: turning off once more says there is nothing to turn off.
  EXPECT_EQ(call("encryption_turn_off").failure, encryption_jobs::kNotEncrypted);
  EXPECT_EQ(call("encryption_unlock", {{"passphrase", passphrase}}).failure, encryption_jobs::kNothingToUnlock);
}

TEST_F(EncryptionCommands, AHistoryNeverEncryptedHasNothingToUnlock) {
  make_data();
  EXPECT_EQ(call("encryption_unlock", {{"passphrase", passphrase}}).failure, encryption_jobs::kNothingToUnlock);
  EXPECT_EQ(call("encryption_status").value["phase"], "plain");
}

// Interrupts running work.
TEST_F(EncryptionCommands, AStopBeforeAnythingWasConvertedRemovesTheFreshKey) {
  make_data();
  // The key is stored before the first file is converted, so the stop falls where there is a key
  // but no encrypted data. Both copies of the key, in the keychain and in the spare file, must
  // then go.
  keys->on_set = [] { backup_run::request_cancel(); };  // Stop pressed while the new key is being stored
  ASSERT_EQ(call("encryption_turn_on", {{"passphrase", passphrase}}).kind, Answer::Kind::Json);
  auto events = until_phase_event();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].name, "encryption-failed");
  EXPECT_EQ(events[events.size() - 2].payload, vx::json::parse(R"({"message":"stopped","cancelled":true})"));
  EXPECT_EQ(events.back().payload, "plain");
  EXPECT_FALSE(fs::exists(files.spare));
  EXPECT_FALSE(stored_key());
  EXPECT_EQ(head(files.databases[0], 16), kSqliteHeader);
}

TEST_F(EncryptionCommands, TurningOffWhenTheKeychainKeepsTheKey) {
  make_data();
  ASSERT_EQ(call("encryption_turn_on", {{"passphrase", passphrase}}).kind, Answer::Kind::Json);
  until_phase_event();
  // The faults are set after turning on, so the key was stored normally. The key may lie in any of
  // these slots, so each of them refuses. The files still become plain and the conversion counts
  // as finished; just keyRemoved tells that the key stayed.
  for (const char* slot : {"history-key", "history-key#1", "history-key#2", "history-key#3"})
    keys->set_faults(keychain_store::kService, slot, {std::nullopt, std::nullopt, std::nullopt, "refused"});
  size_t seen = shell.events().size();
  ASSERT_EQ(call("encryption_turn_off").kind, Answer::Kind::Json);
  auto events = until_phase_event(seen);
  EXPECT_EQ(events[events.size() - 2].payload, vx::json::parse(R"({"on":false,"keyRemoved":false})"));
  EXPECT_EQ(head(files.databases[0], 16), kSqliteHeader);
}

// The app's own look at the tasks (the icon's progress, polled as the icon polls it) opens the tasks store,
// which tidies it on the way; about one conversion in three once met it and failed with "The database is being
// written to right now". A conversion now waits for such rounds, and they skip while it runs.
TEST_F(EncryptionCommands, TwentyRoundsOnAndOffWhileTheIconPollsTheTasks) {
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.tasks_enabled = true; }), std::nullopt);
  floating_icon_tasks::bind();
  { auto made = tasks::open_tasks_db(); }  // the real tasks store, as the app makes it
  make_backup();
  std::atomic<bool> polling{true};
  // Polls without a pause, so that calls fall into as many moments of a conversion as possible.
  std::thread icon([&] {
    while (polling) call("icon_progress", {{"tzOffsetMinutes", 0}});
  });
  // Twenty rounds in both directions make 40 conversions, since a clash that depends on timing may
  // not show in a single one.
  for (int round = 0; round < 20; ++round) {
    for (const bool on : {true, false}) {
      SCOPED_TRACE(std::to_string(round) + (on ? " on" : " off"));
      const size_t seen = shell.events().size();
      const Answer started = on ? call("encryption_turn_on", {{"passphrase", passphrase}}) : call("encryption_turn_off");
      ASSERT_EQ(started.kind, Answer::Kind::Json) << started.failure;
      const auto events = until_phase_event(seen);
      ASSERT_GE(events.size(), 2u);
      ASSERT_EQ(events[events.size() - 2].name, "encryption-finished") << events[events.size() - 2].payload.dump();
    }
  }
  // The polling ends and the thread is joined before the task side is unbound, so no call is still
  // using it.
  polling = false;
  icon.join();
  floating_icon::bind_task_side(nullptr);
}

// Turning encryption on or off on a disk that is full for one moment: one write of the conversion fails with
// ENOSPC, at every position the conversion writes in turn, over a folder of seven stores. The answer once said
// "The disk is full, so nothing was saved." while some of the stores were already converted; now it says how many
// are, as the files show, and a second press finishes the conversion with every row where it was.
class EncryptionOnAFullDisk : public EncryptionCommands {
 protected:
  // Five databases and the side files 0 and 2 make the seven stores. The three places that use
  // these numbers, making, counting and reading back, have to agree.
  static constexpr std::size_t kDatabases[] = {0, 1, 3, 4, 5};
  static constexpr unsigned kStores = 7;

  // Five databases with rows and both side files.
  void make_every_store() {
    make_data();
    // Adds positions 1 and 5, with 11 and 15 rows, to the three databases already made.
    for (size_t i : {1u, 5u}) {
      fs::create_directories(files.databases[i].parent_path());
      exec(files.databases[i], std::nullopt, "CREATE TABLE items(id INTEGER PRIMARY KEY, text TEXT)");
      for (int n = 0; n < 10 + int(i); ++n) exec(files.databases[i], std::nullopt, "INSERT INTO items(text) VALUES ('row')");
    }
  }

  // How many of the stores are in the form the conversion makes, judged by their first bytes.
  unsigned converted(bool on) {
    unsigned count = 0;
    // Comparing with `on` lets one line serve both directions. When turning off, a plain database
    // gives false == false and counts as one; when turning on, the same file gives false == true
    // and counts as zero.
    for (size_t i : kDatabases) count += (head(files.databases[i], 16) != kSqliteHeader) == on;
    for (size_t i : {0u, 2u}) count += (head(files.side_files[i], 7) == std::string("VXENC1\0", 7)) == on;
    return count;
  }

  // Every row as it was, read with the key (encryption on) or without one.
  void expect_every_row_readable(const std::optional<history_key::Key>& key) {
    // The databases are opened with the key passed in, while the side files are read through the
    // data lock's current state, so files and state must both be right after a conversion.
    for (size_t i : kDatabases) EXPECT_EQ(rows(files.databases[i], key), 10 + std::int64_t(i)) << files.databases[i];
    EXPECT_EQ(data_lock::read_text(files.side_files[0]), R"([{"trigger":"brb","text":"be right back"}])");
    EXPECT_EQ(data_lock::read_text(files.side_files[2]), "Voxmere\nTollanvik\n");
  }

  // Starts the conversion and gives the last event before the phase: "encryption-finished" or "encryption-failed".
  memory_shell::Event press(bool on) {
    const size_t seen = shell.events().size();
    const Answer started = on ? call("encryption_turn_on", {{"passphrase", passphrase}}) : call("encryption_turn_off");
    // An assertion that returns early can't be used in a function with a result, so a refused
    // start is recorded and the wait below still runs.
    EXPECT_EQ(started.kind, Answer::Kind::Json) << started.failure;
    const auto events = until_phase_event(seen);
    // After a timeout the event has no name, so the caller's comparison fails instead of reading
    // outside the list.
    return events.size() >= 2 ? events[events.size() - 2] : memory_shell::Event{};
  }

  // What the person is told when `done` of the stores were converted before the disk filled.
  static std::string told(bool on, unsigned done) {
    // With nothing converted the general sentence is true as it stands. With three of seven done
    // when turning on, the text below reads "3 of the 7 data files are encrypted so far".
    if (done == 0) return vx::kDiskFullSentence;
    return "The disk is full, so " + std::to_string(done) + " of the " + std::to_string(kStores) + " data files " +
           (done == 1 ? "is " : "are ") + (on ? "encrypted" : "decrypted") + " so far; free some space and turn " +
           "encryption " + (on ? "on" : "off") + " again to finish.";
  }

  // A folder apart from the data folder, so the saved copies do not become part of what is copied,
  // restored or converted.
  test_support::TempDir place;
};

TEST_F(EncryptionOnAFullDisk, EachAnswerSaysHowFarItGotAndASecondPressFinishes) {
  make_every_store();
  // The two starting points, all plain and all encrypted, are saved once and put back before each
  // attempt, so an attempt never builds on the remains of the one before.
  const fs::path plain = place.path() / "plain", encrypted = place.path() / "encrypted";
  fs::copy(dir.path(), plain, fs::copy_options::recursive);
  ASSERT_EQ(press(true).name, "encryption-finished");
  // Kept for the second direction: the encrypted copy can be read with this key alone, and each
  // turning off removes it from the keychain.
  const auto key = stored_key();
  ASSERT_TRUE(key);
  fs::copy(dir.path(), encrypted, fs::copy_options::recursive);

  struct Direction {
    const char* label;
    bool on;
    const fs::path& from;
  };
  for (const Direction& direction : {Direction{"on", true, plain}, Direction{"off", false, encrypted}}) {
    int positions = 0, midway = 0;
    // Has no upper bound, because the number of writes is not known beforehand; the loop ends at
    // the first position the conversion does not reach.
    for (int nth = 0;; ++nth) {
      SCOPED_TRACE(std::string("turning encryption ") + direction.label + ", write " + std::to_string(nth) + " fails");
      test_support::restore_folder(direction.from, dir.path());
      data_lock::State state;
      // The restored files are encrypted, so the state and the keychain must hold their key again,
      // as in an application that has started and loaded it. For turning on, the default plain
      // state already fits.
      if (!direction.on) {
        state.phase = data_lock::Phase::Ready;
        state.key = *key;
        ASSERT_EQ(history_key::store(*key), std::nullopt);
      }
      data_lock::set_state(std::move(state));
      memory_shell::Event first;
      bool fired = false;
      {
        // The fault lives just as long as this block, so the second press finds a disk that works
        // again. Whether it fired is read before it goes.
        test_support::FailingWrites full(dir.path(), nth);
        first = press(direction.on);
        fired = full.fired();
      }
      if (nth == 0) {  // the everyday road: no write fails
        EXPECT_EQ(first.name, "encryption-finished") << first.payload.dump();
        EXPECT_EQ(converted(direction.on), kStores);
        continue;
      }
      // The conversion ended before its write number `nth`, so each earlier position has had its
      // turn.
      if (!fired) break;
      ++positions;
      const unsigned done = converted(direction.on);
      // Counts the attempts that stopped with one to six of the seven stores converted.
      midway += done > 0 && done < kStores;
      // A failed write need not fail the conversion. Whichever way it answers, the answer has to
      // match the files: the exact count in the sentence, or seven converted stores.
      if (first.name == "encryption-failed")
        EXPECT_EQ(first.payload["message"], told(direction.on, done));
      else
        EXPECT_EQ(done, kStores) << "answered as finished, yet not converted";

      // Pressed in the same process without a restart, so whatever the failed attempt left must
      // not stand in its way.
      const auto second = press(direction.on);
      EXPECT_EQ(second.name, "encryption-finished") << second.payload.dump();
      EXPECT_EQ(converted(direction.on), kStores);
      // The key is read from the keychain again, because turning on from plain files may have made
      // another one than the key saved above.
      expect_every_row_readable(direction.on ? stored_key() : std::nullopt);
    }
    // Guards the test itself: without a fault between two stores, the sentences with a count would
    // never have been checked.
    EXPECT_GT(midway, 0) << "no fault came between two stores";
    std::cout << "[encryption on a full disk] turning " << direction.label << ": one failed write at each of "
              << positions << " positions, " << midway << " of them with part of the stores converted\n";
  }
}

// Starts from encrypted files whose key is missing from the keychain, while the spare copy,
// wrapped with the backup passphrase, is still there.
class LockedHistory : public EncryptionCommands {
 protected:
  void SetUp() override {
    EncryptionCommands::SetUp();
    make_data();
    key = history_key::Key::random();
    // Converts directly instead of through the command, which would have put the key into the
    // keychain.
    data_lock::encrypt_all(files, key, {}, {});
    history_key::save_wrapped(files.spare, key, passphrase, kQuick);
    data_lock::State absent;
    // Set by hand, as the key loader reports it when the keychain has no key for encrypted files.
    absent.phase = data_lock::Phase::Absent;
    data_lock::set_state(std::move(absent));
  }
  history_key::Key key;
};

TEST_F(LockedHistory, UnlockWithTheBackupPassphrase) {
  EXPECT_EQ(call("encryption_unlock", {{"passphrase", "Not-The-Passphrase-77"}}).failure,
            "That is not the passphrase. It is the one your backups are locked with.");
  // Storing fails in each of the four slots, so the key can't be saved anywhere. Unlocking must
  // still open the history for this session and say in its note that the passphrase will be needed
  // again.
  keys->set_faults(keychain_store::kService, "history-key", {std::nullopt, std::nullopt, "no room", std::nullopt});
  for (const char* slot : {"history-key#1", "history-key#2", "history-key#3"})
    keys->set_faults(keychain_store::kService, slot, {std::nullopt, std::nullopt, "no room", std::nullopt});
  auto answer = call("encryption_unlock", {{"passphrase", passphrase}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(answer.value["phase"], "ready");
  // Searching backwards from position 0 can match just at the start, so this checks the beginning
  // of the note and leaves open what follows it.
  EXPECT_EQ(answer.value["note"].get<std::string>().rfind(
                "Your history is open, but the key could not be saved back to the Secret Service keyring, so it will ask again "
                "next time. ",
                0),
            0u);
  // Read with the key held in memory, the one copy outside the spare file at this point.
  EXPECT_EQ(rows(files.databases[0], data_lock::current_key()), 10);
  EXPECT_EQ(shell.events().back().payload, "ready");
}

// Unlocking goes by the files on disk and not by the phase, so a state that wrongly says plain
// does not shut a person out.
TEST_F(LockedHistory, EncryptedFilesAreUnlockedWhateverPhaseTheStartFound) {
  data_lock::set_state(data_lock::State{});  // plain, as a start that found nothing encrypted says
  auto answer = call("encryption_unlock", {{"passphrase", passphrase}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(answer.value["phase"], "ready");
}

TEST_F(LockedHistory, SetAsideOnlyWhenLocked) {
  auto answer = call("encryption_set_aside");
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  fs::path folder = answer.value.get<std::string>();
  EXPECT_EQ(folder.parent_path(), dir.path());
  EXPECT_EQ(folder.filename().string().rfind("locked-history-", 0), 0u);
  EXPECT_TRUE(fs::exists(folder / "00-voxmere-history.sqlite"));
  // The spare key moves along with the data, so the passphrase can still open what was set aside.
  EXPECT_TRUE(fs::exists(folder / "05-history-key.vxkey"));
  // With the encrypted files out of the way the folder counts as plain, and a second call has
  // nothing to move.
  EXPECT_EQ(call("encryption_status").value["phase"], "plain");
  EXPECT_EQ(call("encryption_set_aside").failure, "Your history is not locked.");
}

TEST_F(LockedHistory, TheKeyLoaderAtStartUp) {
  data_lock::set_state(data_lock::State{});
  // True means that a key has to be loaded. The phase is already Loading at this point, before the
  // loader has looked into the keychain.
  EXPECT_TRUE(encryption_jobs::begin_data_lock(dir.path()));
  EXPECT_EQ(data_lock::phase(), data_lock::Phase::Loading);
  EXPECT_EQ(encryption_jobs::load_history_key(dir.path()), "Absent");  // nothing in the keychain

  // A second start, now with the key in the keychain: the same two calls, in the same order, end
  // in Ready.
  ASSERT_EQ(history_key::store(key), std::nullopt);
  EXPECT_TRUE(encryption_jobs::begin_data_lock(dir.path()));
  EXPECT_EQ(encryption_jobs::load_history_key(dir.path()), "Ready");
  EXPECT_EQ(call("encryption_status").value["encrypted"], 5);

  // The key is still in the keychain after this, so the next answer depends on the files alone.
  data_lock::decrypt_all(files, key, {}, {});
  EXPECT_FALSE(encryption_jobs::begin_data_lock(dir.path()));  // all plain: no key loader at all
  EXPECT_EQ(data_lock::phase(), data_lock::Phase::Plain);
}

}  // namespace
