// The set state file, the choice between a full backup and an update, pruning and the status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include "backup/backup_fixture.hpp"
#include "backup/backup_sets.hpp"
#include "support/special_files.hpp"

namespace {

namespace fs = std::filesystem;
using backup_sets::State;
using backup_sets::Tracked;
using backup_sets::TrackedSet;

// Reads the raw bytes, blanks and line ends included. A file that cannot be opened gives an empty
// string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Pins the exact text: the order of the keys, the indent of two spaces, and null for a value that
// is absent. Reading the full state back must then give an equal one.
TEST(BackupState, GoldenTextOfTheDefaultAndAFullState) {
  EXPECT_EQ(backup_sets::state_text(State{}),
            "{\n  \"folder\": null,\n  \"libraryId\": \"\",\n  \"protected\": false,\n  \"includeAudio\": false,\n"
            "  \"current\": null,\n  \"upto\": {\n    \"historyId\": 0,\n    \"archiveRowid\": 0,\n    \"notesId\": 0\n"
            "  },\n  \"carried\": null,\n  \"older\": [],\n  \"leftover\": [],\n  \"lastSuccessUnix\": null,\n  \"lastAttemptUnix\": null,\n"
            "  \"lastError\": null,\n  \"needsPassphrase\": false,\n  \"failures\": 0,\n  \"lastNotices\": []\n}");
  State full;
  full.folder = "/home/åsa/Säkerhet";
  full.library_id = "00112233445566778899aabbccddeeff";
  full.is_protected = true;
  full.current = TrackedSet{"ab", {{"Voxmere backup 1.vxbackup", 17, 300, 0}}};
  full.upto = {3, 2, 1};
  full.older = {TrackedSet{"cd", {}}};
  // This is 2^64 - 1, the largest 64-bit value. A detour through a signed number or a double would
  // change it, and the round trip at the end would fail.
  full.carried = 18446744073709551615u;
  full.last_success_unix = 17;
  full.failures = 2;
  full.last_notices = {"Your snippets are not in this backup: their file could not be read."};
  const std::string text = backup_sets::state_text(full);
  EXPECT_NE(text.find("\"folder\": \"/home/åsa/Säkerhet\""), std::string::npos);  // written raw, not escaped
  EXPECT_NE(text.find("  \"current\": {\n    \"setId\": \"ab\",\n    \"files\": [\n      {\n        \"name\": "
                      "\"Voxmere backup 1.vxbackup\",\n        \"createdUnix\": 17,\n        \"bytes\": 300,\n"
                      "        \"seq\": 0\n      }\n    ]\n  },"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"older\": [\n    {\n      \"setId\": \"cd\",\n      \"files\": []\n    }\n  ],"),
            std::string::npos);
  EXPECT_EQ(backup_sets::state_from_text(text), full);
}

// Broken here means a negative or fractional count, a wrong type, a key given twice, no JSON at
// all, or text after the object. The seq 4294967296 is 2^32, one more than 32 bits hold. An
// unknown key such as note is no error.
TEST(BackupState, ReadingIsStrictAndABrokenFileIsTheDefault) {
  struct Case {
    const char* text;
    bool broken;
  } cases[] = {{R"({"failures": 2})", false},       {R"({"failures": -1})", true},
               {R"({"failures": 2.0})", true},      {R"({"older": {}})", true},
               {R"({"failures": 1, "failures": 2})", true}, {R"({"note": [1, {"x": null}]})", false},
               {"", true},                          {"  \n ", true},
               {R"({} x)", true},                   {R"({"current": {"files": [{"seq": 4294967296}]}})", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test_support::TempDir dir;
    std::ofstream(dir / "backup-state.json") << c.text;
    State read = backup_sets::read_state(dir.path());
    if (c.broken) {
      EXPECT_EQ(read, State{});
    } else {
      // Comparing with the default would prove nothing for these texts, since one with only an
      // unknown key may well read as the default. That it parses is what counts.
      EXPECT_NO_THROW(backup_sets::state_from_text(c.text));
    }
  }
  test_support::TempDir dir;
  std::ofstream(dir / "backup-state.json") << R"({"failures": 2})";
  EXPECT_EQ(backup_sets::read_state(dir.path()).failures, 2u);
}

// A broken record is not forgotten in silence: it is moved aside before the next write.
TEST(BackupState, ABrokenFileIsMovedAsideBeforeTheNextWrite) {
  test_support::TempDir dir;
  std::ofstream(dir / "backup-state.json") << R"({"current": {"setId": "old"}, "failures": "x"})";
  ASSERT_FALSE(backup_sets::record_failure(dir.path(), "It went wrong.", true));
  State now = backup_sets::read_state(dir.path());
  // The old count was the text "x", so the whole record read as the default and counting began at
  // 0: this failure makes it 1.
  EXPECT_EQ(now.failures, 1u);
  EXPECT_EQ(now.last_error, "It went wrong.");
  EXPECT_TRUE(now.needs_passphrase);
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("backup-state.json.unreadable")) {
      ++aside;
      // The copy set aside keeps every byte, so the set id in it can still be found.
      EXPECT_EQ(read_all(entry.path()), R"({"current": {"setId": "old"}, "failures": "x"})");
    }
  EXPECT_EQ(aside, 1);
}

TEST(BackupState, FailuresCountUpUnderTheLockAndStopAtTheTop) {
  test_support::TempDir dir;
  std::vector<std::thread> threads;
  // Both threads read the count, add one and write it back. Without a lock around all three steps
  // both could read 0 and write 1, and one failure would be lost. The test does not create the
  // folder "nested" itself, so recording must cope with that too.
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] { backup_sets::record_failure(dir / "nested", "failure " + std::to_string(i), false); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(backup_sets::read_state(dir / "nested").failures, 2u);
  State top;
  // One more than UINT32_MAX would wrap round to 0 and look like a record without failures, so the
  // count has to stay where it is.
  top.failures = UINT32_MAX;
  backup_sets::write_state(dir.path(), top);
  backup_sets::record_failure(dir.path(), "again", false);
  EXPECT_EQ(backup_sets::read_state(dir.path()).failures, UINT32_MAX);
}

// A writer killed at any moment leaves the old or the new record whole, never a torn one.
TEST(BackupState, AKilledWriterLeavesTheOldOrTheNewFile) {
  test_support::TempDir dir;
  State small, large;
  small.failures = 1;
  large.failures = 2;
  // 200 sets of five files make this record far longer than the small one, so a write cut short,
  // or a short text laid over a long one, would show.
  large.older.assign(200, TrackedSet{std::string(32, 'a'), std::vector<Tracked>(5, Tracked{"Voxmere backup x.vxbackup", 1, 2, 3})});
  backup_sets::write_state(dir.path(), small);
  // The fixed seed gives the same row of delays on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child writes large first, then small, and so on without end. It never leaves this
      // loop, so it cannot go on into the rest of the test; only the kill stops it.
      for (int i = 0;; ++i) backup_sets::write_state(dir.path(), i % 2 ? small : large);
    }
    // Waits 0 to 19999 microseconds, so the kill falls at a different point of the writing in
    // different rounds.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The text is parsed directly because read_state turns a broken file into the default state,
    // which would hide that the file was torn.
    const std::string text = read_all(dir / "backup-state.json");
    State read = backup_sets::state_from_text(text);  // throws on a torn file
    EXPECT_TRUE(read == small || read == large);
  }
}

TEST(BackupPlan, EveryReasonForAFullBackup) {
  test_support::TempDir folder;
  // The planner looks for the files of the set in the folder, so the one the base state lists has
  // to exist.
  std::ofstream(folder / "Voxmere backup a.vxbackup") << "x";
  State base;
  base.folder = folder.path().string();
  base.library_id = "lib";
  base.include_audio = true;
  base.current = TrackedSet{"00112233445566778899aabbccddeeff", {{"Voxmere backup a.vxbackup", 1, 1, 0}}};
  base.upto = {5, 5, 5};
  base.carried = 7;  // what the stores hold now, below
  backup_sets::BackupJob job;
  job.folder = folder.path();
  job.include_audio = true;
  job.force_full = false;
  const backup_data::Marks now{5, 5, 5};
  // Each change spoils one thing in a state that would otherwise get an update, so the reason that
  // comes back can have no other cause. The long set repeats the name of the one existing file 21
  // times, which keeps the missing-file reason out of that case.
  struct Case {
    const char* reason;
    std::function<void(State&, backup_sets::BackupJob&, backup_data::Marks&)> change;
  } cases[] = {
      {"a full backup was asked for", [](auto&, auto& j, auto&) { j.force_full = true; }},
      {"there is no set yet", [](auto& s, auto&, auto&) { s.current.reset(); }},
      {"the set has no files", [](auto& s, auto&, auto&) { s.current->files.clear(); }},
      {"the folder changed", [](auto& s, auto&, auto&) { s.folder = "/elsewhere"; }},
      {"this is a different data folder from the one the set followed", [](auto& s, auto&, auto&) { s.library_id = "other"; }},
      {"the lock changed", [](auto&, auto& j, auto&) { j.passphrase = "now locked"; }},
      {"the recordings choice changed", [](auto&, auto& j, auto&) { j.include_audio = false; }},
      {"the set has grown long",
       [](auto& s, auto&, auto&) { s.current->files.resize(21, s.current->files.front()); }},
      {"a file of the set is no longer in the folder",
       [](auto& s, auto&, auto&) { s.current->files.push_back({"Voxmere backup gone.vxbackup", 2, 1, 1}); }},
      {"rows this set had seen are gone", [](auto&, auto&, auto& n) { n.notes_id = 4; }},
      {"the record does not say what the set holds", [](auto& s, auto&, auto&) { s.carried.reset(); }},
      {"a dictation or note the set holds was changed or deleted", [](auto& s, auto&, auto&) { s.carried = 8; }},
      {"the set's id is damaged", [](auto& s, auto&, auto&) { s.current->set_id = "xyz"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    State state = base;
    auto j = job;
    auto n = now;
    c.change(state, j, n);
    // The last argument returns what the stores hold now, always 7 here. It equals carried in the
    // base state; the cases that clear carried or set it to 8 break that match.
    auto planned = backup_sets::plan(state, j, folder.path().string(), "lib", n, [] { return 7u; });
    EXPECT_EQ(planned.full_reason, std::optional<std::string>(c.reason));
  }
  // With nothing changed there is no reason for a full backup. The set's only file has seq 0, so
  // the update gets 1.
  auto update = backup_sets::plan(base, job, folder.path().string(), "lib", now, [] { return 7u; });
  EXPECT_FALSE(update.full_reason);
  EXPECT_EQ(update.seq, 1u);
}

class BackupRun : public backup_fixture::DataFolder {
 protected:
  // Fills in the folder and the quick settings, so a test names only the choices it is about. The
  // stores are opened anew for each run, after whatever rows the test has just changed.
  backup_sets::RunResult run(backup_sets::BackupJob job) {
    job.folder = backups.path();
    job.settings = backup_fixture::kQuick;
    auto stores = backup_data::open_backup_stores(dir.path(), false);
    return backup_sets::run(dir.path(), stores, "1.0.4", job, cancel, {});
  }
  // Counts by the last extension, so an unfinished file ending in .vxbackup.partial is left out.
  int backups_in_folder() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(backups.path()))
      if (entry.path().extension() == ".vxbackup") ++n;
    return n;
  }
  std::atomic<std::uint8_t> cancel{0};
};

TEST_F(BackupRun, UpdatesFollowTheSetAndPruningKeepsTheNewestSets) {
  fill_history();
  auto first = run({.keep_sets = 2, .force_full = false});
  EXPECT_EQ(first.summary.kind, "base");
  add_dictations(2);
  auto second = run({.keep_sets = 2, .force_full = false});
  EXPECT_EQ(second.summary.kind, "update");
  EXPECT_EQ(second.summary.seq, 1u);
  // Only the two dictations added since the first run are in the update, not the history that the
  // base already carries.
  EXPECT_EQ(second.summary.counts.history, 2u);
  EXPECT_EQ(second.summary.set_id, first.summary.set_id);

  run({.keep_sets = 2, .force_full = true});   // the first set becomes older
  auto fourth = run({.keep_sets = 2, .force_full = true});  // and is pruned now
  // The fourth run makes a third set while two are kept. The first set goes with both its files,
  // the base and its update, which leaves the two full backups of the third and fourth runs.
  EXPECT_EQ(fourth.pruned.files, 2u);
  EXPECT_EQ(backups_in_folder(), 2);
  State state = backup_sets::read_state(dir.path());
  EXPECT_EQ(state.older.size(), 1u);
  EXPECT_EQ(state.current->set_id, fourth.summary.set_id);

  auto shown = backup_sets::status(backup_run::Prefs{}, state);
  EXPECT_EQ(shown.sets, 2u);
  EXPECT_EQ(shown.files, 2u);
}

// An update carries only new rows, so a row that an earlier file of the set carries and that was edited, scrubbed
// or deleted since makes the next run a full backup, which holds the row as it is now (or not at all).
TEST_F(BackupRun, AnEditOrAScrubOfACarriedRowStartsANewSet) {
  struct Case {
    const char* what;
    const char* change;
    const char* old_text;  // never again in the set
    const char* new_text;  // in the new full backup, if any
  } const cases[] = {
      {"a note edited", "UPDATE Notes SET body = 'the edited list' WHERE body = 'first'", "first", "the edited list"},
      {"a dictation scrubbed",
       "UPDATE History SET asrText = NULL, formattedText = NULL, audio = NULL, hasAudio = 0, deletedAt = 'now' "
       "WHERE asrText = 'one'", "one", nullptr},
      {"a dictation deleted", "DELETE FROM History WHERE asrText = 'one'", "one", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without its record the next run knows of no set, so each case starts with a full backup of
    // its own.
    fs::remove(dir / backup_sets::kStateFile);
    {
      // The history, the notes and the archive are emptied before they are filled again. Otherwise
      // rows from the previous case would remain and the counts of exactly one below would not
      // hold.
      auto db = history_db::open_history_db();
      sql::exec(db.get(), "DELETE FROM History");
      sql::exec(db.get(), "DELETE FROM Notes");
      sql::exec(history_import::ensure_archive().get(), "DELETE FROM History");
    }
    fill_history();
    run({.force_full = false});
    add_dictations(1);
    EXPECT_EQ(run({.force_full = false}).summary.kind, "update");  // nothing it holds has changed
    {
      auto db = history_db::open_history_db();
      sql::exec(db.get(), c.change);
    }
    auto next = run({.force_full = false});
    EXPECT_EQ(next.summary.kind, "base");
    std::vector<std::string> texts;
    // Opens the new full backup without a passphrase and gathers the body of each note and the
    // text of each dictation. A dictation without text adds an empty string, which matches none of
    // the texts looked for.
    backup_data::read_items_upto(backup_run::open_unlocked(next.summary.path, std::nullopt), [&](backup_data::Item&& item) {
      if (auto note = std::get_if<backup_data::NoteItem>(&item)) texts.push_back(note->row.body);
      if (auto entry = std::get_if<backup_data::HistoryItem>(&item)) texts.push_back(entry->row.asr_text.value_or(""));
    });
    EXPECT_EQ(std::count(texts.begin(), texts.end(), c.old_text), 0);
    if (c.new_text) EXPECT_EQ(std::count(texts.begin(), texts.end(), c.new_text), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "two"), 1);  // and the rest as before
    add_dictations(1);
    EXPECT_EQ(run({.force_full = false}).summary.kind, "update");  // the new set goes on with updates
  }
}

// What a written file left out stays in the status until the next file is written, for scheduled backups too.
TEST_F(BackupRun, TheStatusTellsWhichListTheLastBackupLeftOut) {
  fill_history();
  // The JSON breaks off after the key, so the snippets cannot be read. The backup is still written
  // and carries a notice instead of failing.
  std::ofstream(dir / "snippets.json") << "[{\"trigger\":";
  run({});
  const std::vector<std::string> left_out{"Your snippets are not in this backup: their file could not be read."};
  EXPECT_EQ(backup_sets::read_state(dir.path()).last_notices, left_out);
  const auto shown = backup_sets::status_json(backup_sets::status({}, backup_sets::read_state(dir.path())));
  // The notices must be the last entry of the status, both by value and by key.
  EXPECT_EQ(shown.back(), vx::ordered_json(left_out));
  EXPECT_EQ(std::prev(shown.end()).key(), "lastNotices");
  std::ofstream(dir / "snippets.json") << "[]";
  run({});
  EXPECT_TRUE(backup_sets::read_state(dir.path()).last_notices.empty());
}

// An update written before the state could be saved must not be shadowed by the next one of the same seq.
TEST_F(BackupRun, AFileOfTheSetTheRecordDoesNotKnowStartsAFullBackup) {
  fill_history();
  run({.force_full = false});
  // This record knows only the base file, seq 0. After it is put back, the folder also holds an
  // update with seq 1 that it does not list; going on from the record would write a second file
  // with seq 1.
  State saved = backup_sets::read_state(dir.path());
  add_dictations(1);
  run({.force_full = false});
  backup_sets::write_state(dir.path(), saved);  // as if the state write after the update had failed
  add_dictations(1);
  auto next = run({.force_full = false});
  EXPECT_EQ(next.summary.kind, "base");
}

TEST_F(BackupRun, ALockedSetTheKeptPassphraseDoesNotOpen) {
  fill_history();
  run({.passphrase = "first passphrase", .force_full = false});
  const int before = backups_in_folder();
  try {
    // Both runs are locked, so the lock itself has not changed and gives no reason for a new set.
    // The run has to stop because this passphrase does not open the existing one.
    run({.passphrase = "another passphrase", .force_full = false});
    FAIL() << "written";
  } catch (const backup_crypto::BackupError& e) {
    EXPECT_EQ(e.text(), backup_sets::kWrongKeptPassphrase);
  }
  EXPECT_EQ(backups_in_folder(), before);
  State state = backup_sets::read_state(dir.path());
  // The failure is recorded as well as thrown, so the status can still ask for the passphrase
  // later.
  EXPECT_TRUE(state.needs_passphrase);
  EXPECT_EQ(state.last_error, backup_sets::kWrongKeptPassphrase);
}

// Interrupts running work.
TEST_F(BackupRun, CancelledRunsLeaveTheStateAlone) {
  fill_history();
  cancel = 1;
  EXPECT_THROW(run({}), backup_crypto::BackupError);
  cancel = 0;
  // A cancelled run is not a failure: no count, no error text and no time of an attempt is kept,
  // unlike after a wrong passphrase.
  EXPECT_EQ(backup_sets::read_state(dir.path()), State{});
}

TEST(BackupSweep, StalePartialFilesGoAndNothingElse) {
  test_support::TempDir folder;
  // A fixed time is handed to the sweep, so the ages do not depend on how long the test takes.
  const std::int64_t now = 2'000'000'000;
  auto make = [&](const std::string& name, std::int64_t age) {
    std::ofstream(folder / name) << "x";
    struct utimbuf times {time_t(now - age), time_t(now - age)};
    ::utime((folder / name).c_str(), &times);
  };
  // The limit is 1800 seconds, half an hour: a file of exactly that age goes and one a second
  // younger stays. The third is old enough, but its name does not begin as ours do.
  make("Voxmere backup old.vxbackup.partial", 1800);
  make("Voxmere backup young.vxbackup.partial", 1799);
  make("Other backup old.vxbackup.partial", 5000);
  ASSERT_TRUE(test_support::make_special(folder / "Voxmere backup link.vxbackup.partial",
                                         test_support::Special::LinkToFile));
  backup_sets::sweep_partials(folder.path(), now);
  EXPECT_FALSE(fs::exists(folder / "Voxmere backup old.vxbackup.partial"));
  EXPECT_TRUE(fs::exists(folder / "Voxmere backup young.vxbackup.partial"));
  EXPECT_TRUE(fs::exists(folder / "Other backup old.vxbackup.partial"));
  // Looks at the link itself. Its name fits the pattern, yet the sweep leaves it because it is not
  // a regular file.
  EXPECT_TRUE(fs::is_symlink(folder / "Voxmere backup link.vxbackup.partial"));
}

TEST(BackupStatus, NextDueAndCounts) {
  using backup_run::Schedule;
  auto due = [](Schedule schedule, std::optional<std::int64_t> success, std::optional<std::int64_t> attempt,
                std::uint32_t failures) {
    backup_run::Prefs prefs;
    prefs.schedule = schedule;
    State state;
    state.last_success_unix = success;
    state.last_attempt_unix = attempt;
    state.failures = failures;
    return backup_sets::status(prefs, state).next_due_unix;
  };
  // A schedule that has never had a success or an attempt is due at time 0, which means at once.
  EXPECT_EQ(due(Schedule::Daily, {}, {}, 0), 0);
  EXPECT_EQ(due(Schedule::Off, 100, 100, 3), std::nullopt);
  // Daily means 82800 seconds, 23 hours, after the last success. Weekly means 601200, seven days
  // less one hour.
  EXPECT_EQ(due(Schedule::Daily, 1000, {}, 0), 1000 + 82800);
  EXPECT_EQ(due(Schedule::Weekly, 1000, 1000, 0), 1000 + 601200);
  // After failures the wait runs from the last attempt: 1800 seconds after two, 7200 after eight.
  // Doubling from 900 each time would give 115200 for eight, so the wait has a ceiling.
  EXPECT_EQ(due(Schedule::Weekly, 1000, 700000, 2), 700000 + 1800);
  EXPECT_EQ(due(Schedule::Daily, {}, 500, 8), 500 + 7200);
  State state;
  state.current = TrackedSet{"a", std::vector<Tracked>(3, Tracked{"n", 0, 10, 0})};
  state.older = {TrackedSet{"b", std::vector<Tracked>(21)}, TrackedSet{"c", std::vector<Tracked>(5)}};
  state.leftover = {TrackedSet{"d", std::vector<Tracked>(4)}};
  auto s = backup_sets::status(backup_run::Prefs{}, state);
  // The current set and the two older ones make 3 sets with 3 + 21 + 5 = 29 files. The four
  // leftover files are not counted. Only the current files have a size, 3 times 10 bytes.
  EXPECT_EQ(s.sets, 3u);
  EXPECT_EQ(s.files, 29u);
  EXPECT_EQ(s.bytes, 30u);
}

}  // namespace

namespace {

TEST(BackupSchedule, Decide) {
  using Kind = backup_sets::Decision::Kind;
  backup_run::Prefs prefs;
  prefs.configured = true;
  prefs.folder = "/backups";
  prefs.schedule = backup_run::Schedule::Daily;
  prefs.is_protected = false;
  State state;
  state.last_success_unix = 1'000'000;
  // Everything here allows a run, and the time is exactly 23 hours after the last success, so one
  // second less is already too early.
  backup_sets::ScheduleContext ready{1'000'000 + 82800, false, 0, true, false, true};
  // NotDue means the time has not come or nothing is set up, Wait that a due backup is held back
  // for now, and Refuse that it cannot run as things stand. On battery, 39 per cent waits and 40
  // runs; an unknown level does not hold a backup back.
  struct Case {
    const char* name;
    std::function<void(backup_run::Prefs&, State&, backup_sets::ScheduleContext&)> change;
    Kind expected;
  } cases[] = {
      {"due at 23 hours", [](auto&, auto&, auto&) {}, Kind::Run},
      {"a second short", [](auto&, auto&, auto& c) { c.now -= 1; }, Kind::NotDue},
      {"not configured", [](auto& p, auto&, auto&) { p.configured = false; }, Kind::NotDue},
      {"one failure 10 minutes ago", [](auto&, auto& s, auto& c) { s.failures = 1; s.last_attempt_unix = c.now - 600; }, Kind::NotDue},
      {"one failure 15 minutes ago", [](auto&, auto& s, auto& c) { s.failures = 1; s.last_attempt_unix = c.now - 900; }, Kind::Run},
      {"dictating", [](auto&, auto&, auto& c) { c.dictating = true; }, Kind::Wait},
      {"39 per cent on battery", [](auto&, auto&, auto& c) { c.on_ac = false, c.battery_known = true, c.battery_percent = 39; }, Kind::Wait},
      {"40 per cent on battery", [](auto&, auto&, auto& c) { c.on_ac = false, c.battery_known = true, c.battery_percent = 40; }, Kind::Run},
      {"battery level unknown", [](auto&, auto&, auto& c) { c.on_ac = false, c.battery_known = false; }, Kind::Run},
      {"folder missing", [](auto&, auto&, auto& c) { c.folder_exists = false; }, Kind::Refuse},
      {"locked, passphrase not kept", [](auto& p, auto&, auto&) { p.is_protected = true; }, Kind::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = prefs;
    auto s = state;
    auto ctx = ready;
    c.change(p, s, ctx);
    EXPECT_EQ(backup_sets::decide(p, s, ctx).kind, c.expected);
  }
  prefs.is_protected = true;
  auto refused = backup_sets::decide(prefs, state, ready);
  // The refusal has to say that the passphrase is what is lacking, since a missing folder gives
  // the same kind.
  EXPECT_TRUE(refused.needs_passphrase);
}

}  // namespace
