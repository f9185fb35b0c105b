// Restoring backup sets into real stores: a rich folder brought back into an empty one and into itself, a set of
// a base, updates, a missing update and a sync-conflict copy, each toggle on its own, bad files and passphrases,
// stops in both phases, and restores killed at random moments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <random>
#include <thread>

#include "backup/backup_fixture.hpp"
#include "backup/backup_run_create.hpp"
#include "backup/backup_run_restore.hpp"
#include "backup/backup_sets.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "dictation/side_files.hpp"
#include "support/full_disk.hpp"

namespace {

namespace fs = std::filesystem;
using backup_run::RestoreRequest;

// Keeps one callback of the restore. Tests gather them in a vector in the order they were sent, so
// the last element is the outcome.
struct Event {
  std::string name;
  vx::json payload;
};

// Fills the request by position: the files, the passphrase, then seven flags, all on. These are
// the seven parts that the toggle test switches off one at a time, so a change to the order or
// number of fields in RestoreRequest has to be followed here.
RestoreRequest everything(std::vector<fs::path> paths, std::optional<std::string> passphrase = std::nullopt) {
  return {std::move(paths), std::move(passphrase), true, true, true, true, true, true, true};
}

// Everything of the stores that a restore must bring back, by content and uid rather than by row id.
struct Snapshot {
  // Each entry is one row flattened to text. Most lists are sorted so that row order does not
  // matter, but snippets and vocabulary keep the order of their files, so a changed order there
  // counts as a difference.
  std::vector<std::string> history, archive, notes, prompts, pictures, snippets, vocabulary, categories, goals,
      tasks, plans, conversations, profile;
  // Only a count: a recording that changed its bytes would not show here, one that went missing
  // would.
  std::int64_t recordings = 0;
  // The defaulted comparison takes in a new member by itself; PrintTo has to be extended by hand,
  // or a mismatch in that member fails without showing it.
  bool operator==(const Snapshot&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Snapshot. Without it a failed EXPECT_EQ would print raw bytes instead of the rows.
void PrintTo(const Snapshot& s, std::ostream* os) {
  auto list = [&](const char* name, const std::vector<std::string>& values) {
    *os << "\n  " << name << ":";
    for (const auto& v : values) *os << " [" << v << "]";
  };
  list("history", s.history), list("archive", s.archive), list("notes", s.notes), list("prompts", s.prompts);
  list("pictures", s.pictures), list("snippets", s.snippets), list("vocabulary", s.vocabulary);
  list("categories", s.categories), list("goals", s.goals), list("tasks", s.tasks), list("plans", s.plans);
  list("conversations", s.conversations), list("profile", s.profile);
  *os << "\n  recordings: " << s.recordings;
}

// Reads only the first column, so every query joins its fields into one string. Duplicates are
// kept, which is how a row restored twice shows up as a longer list.
std::vector<std::string> strings(sqlite3* db, const std::string& query) {
  std::vector<std::string> out;
  sql::Statement statement(db, query);
  while (statement.step()) out.push_back(statement.text(0));
  std::sort(out.begin(), out.end());
  return out;
}

// The history and archive are opened without a path and follow the data folder override, while the
// other stores are opened from dir. The override must therefore already point to dir, or the
// snapshot would mix two folders.
Snapshot snapshot(const fs::path& dir) {
  Snapshot s;
  auto history = history_db::open_history_db();
  // In SQL, joining NULL to a string gives NULL, so a row without text would lose its timestamp
  // too; COALESCE turns the missing text into an empty one. Rows marked as deleted are left out.
  s.history = strings(history.get(), "SELECT timestamp || '|' || COALESCE(asrText, '') FROM History WHERE deletedAt IS NULL");
  s.notes = strings(history.get(), "SELECT createdAt || '|' || body || '|' || COALESCE(title, '') FROM Notes");
  // Adds the undeleted dictations with audio to the notes with audio. Recordings in the archive
  // are not part of this number.
  s.recordings = sql::integer_of(history.get(), "SELECT (SELECT COUNT(*) FROM History WHERE audio IS NOT NULL AND deletedAt IS NULL) + (SELECT COUNT(*) FROM Notes WHERE audio IS NOT NULL)");
  auto archive = history_import::ensure_archive();
  s.archive = strings(archive.get(), "SELECT transcriptEntityId || '|' || COALESCE(asrText, '') FROM History WHERE deletedAt IS NULL");
  auto prompts = prompts::open_prompts_db(dir);
  // Only prompts of origin 'user' are compared, so prompts of any other origin cannot make two
  // folders differ.
  s.prompts = strings(prompts.get(), "SELECT title || '|' || favourite FROM prompts WHERE origin = 'user'");
  // With the error code overload a missing picture folder yields an empty range instead of an
  // exception, so a folder without pictures gives an empty list.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir / prompts::kImageFolder, error))
    s.pictures.push_back(entry.path().filename());
  std::sort(s.pictures.begin(), s.pictures.end());
  for (const auto& snippet : side_files::load_snippets(dir)) s.snippets.push_back(snippet.trigger + "=" + snippet.expansion);
  s.vocabulary = side_files::load_vocabulary_terms(dir);
  auto tasks = data_lock::open(dir / backup_data::kTasksFile);
  // The schema has to be there before the queries below, because a snapshot is also taken of
  // folders that hold no tasks yet.
  tasks::init_schema(tasks.get());
  s.categories = strings(tasks.get(), "SELECT name || '|' || colour FROM category");
  s.goals = strings(tasks.get(), "SELECT uid || '|' || name FROM goal_tag");
  // Row ids may change in a restore, so parent and goal are named by uid and the category by name,
  // with '-' where there is none. Task u1 of kind k without any of these, with two reminders of
  // which one snoozes the other, reads u1|-|-|-|-|k|2|1|0|0|0. The second count joins a reminder
  // to the one it snoozes, so a link lost in the restore lowers it.
  s.tasks = strings(tasks.get(),
                    "SELECT t.uid || '|' || COALESCE(p.uid, '-') || '|' || COALESCE(c.name, '-') || '|' || "
                    "COALESCE(g.uid, '-') || '|' || COALESCE(r.kind, '-') || '|' || t.kind || '|' || "
                    "(SELECT COUNT(*) FROM reminder WHERE task_id = t.id) || '|' || "
                    "(SELECT COUNT(*) FROM reminder x JOIN reminder y ON y.id = x.snooze_of WHERE x.task_id = t.id) "
                    "|| '|' || (SELECT COUNT(*) FROM task_event WHERE task_id = t.id) || '|' || "
                    "(SELECT COUNT(*) FROM completion WHERE task_id = t.id) || '|' || "
                    "(SELECT COUNT(*) FROM attachment WHERE task_id = t.id) FROM task t LEFT JOIN task p ON p.id = "
                    "t.parent_id LEFT JOIN category c ON c.id = t.category_id LEFT JOIN goal_tag g ON g.id = "
                    "t.goal_id LEFT JOIN repeat_rule r ON r.id = t.repeat_id");
  // Three tables share this list: plans with their top three tasks as uids, the goal targets, and
  // the profile of the tasks store. UNION ALL keeps equal rows, so one added twice is noticed.
  s.plans = strings(tasks.get(),
                    "SELECT p.kind || '|' || p.starts_on || '|' || COALESCE(a.uid, '-') || '|' || COALESCE(b.uid, "
                    "'-') || '|' || COALESCE(c.uid, '-') FROM plan p LEFT JOIN task a ON a.id = p.top1 LEFT JOIN "
                    "task b ON b.id = p.top2 LEFT JOIN task c ON c.id = p.top3 UNION ALL SELECT kind || '|' || "
                    "target FROM goal UNION ALL SELECT key || '=' || value FROM profile");
  auto assistant = assistant_store::open(dir / backup_data::kAssistantFile);
  // A conversation is compared by its uid and the number of its messages, not by their text.
  // Conversations marked as removed are left out.
  s.conversations = strings(assistant.get(),
                            "SELECT c.uid || '|' || (SELECT COUNT(*) FROM message m WHERE m.conversation_id = c.id) "
                            "FROM conversation c WHERE c.removed_at IS NULL");
  // This is the profile table of the assistant store; the table of the same name in the tasks
  // store goes into plans.
  s.profile = strings(assistant.get(), "SELECT key || '=' || value FROM profile");
  return s;
}

// Backups are made from dir, the folder of the base fixture, and restored into whatever folder
// use_folder chose last. GoogleTest builds a new fixture object for each test, so folders and
// counters do not carry over, but the stop flag is shared by the whole process and is cleared by
// hand.
class Restore : public backup_fixture::DataFolder {
 protected:
  // The restore is run here without the job lock, whose taking clears a stop left by an earlier job.
  void SetUp() override {
    backup_fixture::DataFolder::SetUp();
    backup_run::CANCEL = 0;
  }
  void TearDown() override {
    // Cleared here as well, so a test that ends early while a stop is set does not hand it to what
    // runs next.
    backup_run::CANCEL = 0;
    backup_fixture::DataFolder::TearDown();
  }

  // Takes the plan by value and replaces its settings with the quick ones, whatever the caller put
  // there. An update is made by passing since, seq and set_id; the default plan makes a base.
  backup_run::BackupSummary back_up(backup_run::BackupPlan plan = {}) {
    plan.settings = backup_fixture::kQuick;
    // The source is dir, not current, so a test should make its backups before it moves to another
    // folder or go back to dir first.
    auto stores = backup_data::open_backup_stores(dir.path(), false);
    return backup_run::create_backup(backups.path(), stores, "1.0.4", plan, no_stop, {});
  }

  // Points the application at another data folder, as a fresh install would be.
  void use_folder(const fs::path& folder) {
    // Both steps are needed: the override steers the functions that take no path, and current is
    // the folder that restore() hands to restore_set.
    data_folder::set_data_dir_override(folder);
    current = folder;
  }

  // Runs the restore to its end and returns what it sent. on_event is called while restore_set is
  // still at work, which lets a test set the stop flag at a chosen event.
  std::vector<Event> restore(const RestoreRequest& request,
                             std::function<void(const Event&)> on_event = {}) {
    std::vector<Event> events;
    backup_run::restore_set(
        current, request,
        [&](const std::string& name, const vx::ordered_json& payload) {
          // The payload arrives as ordered JSON and goes through text to become the plain type the
          // tests compare. The order of its keys is lost on the way.
          events.push_back({name, vx::json::parse(payload.dump())});
          // The reference points into the vector and holds only during the call, since the next
          // push_back may move the elements.
          if (on_event) on_event(events.back());
        },
        [&](sqlite3*) { ++tasks_announced; });
    return events;
  }

  // Needs at least one event, as back() on an empty vector is undefined. The reference lives only
  // as long as the vector, so a result that was not stored may be used only within the same
  // expression.
  static const Event& last(const std::vector<Event>& events) { return events.back(); }

  // The stop flag given to create_backup. It stays 0, so a stop set through CANCEL for a restore
  // is not passed on to a backup.
  std::atomic<std::uint8_t> no_stop{0};
  // The base class is constructed before the members of this one, so dir already exists when this
  // is initialised.
  fs::path current = dir.path();
  // Counts the calls of the tasks callback over all restores of a test; a test that checks it
  // after several has to reset it.
  int tasks_announced = 0;
  test_support::TempDir other;
};

TEST_F(Restore, IntoAnEmptyFolderAndAgainPlainAndLocked) {
  fill_everything();
  // The snapshot writes prompts as title|favourite, so with one flag set the comparison also
  // proves that the favourite mark travels.
  sql::exec(prompts::open_prompts_db(dir.path()).get(), "UPDATE prompts SET favourite = 1 WHERE title = 'With pictures'");
  const Snapshot source = snapshot(dir.path());
  for (std::optional<std::string> passphrase : {std::optional<std::string>(), std::optional<std::string>("correct horse")}) {
    SCOPED_TRACE(passphrase ? "locked" : "plain");
    use_folder(dir.path());
    auto file = back_up({.passphrase = passphrase}).path;
    // Declared inside the loop, so the locked round starts from an empty folder too and its counts
    // can equal those of the plain round.
    test_support::TempDir empty;
    use_folder(empty.path());
    tasks_announced = 0;
    auto events = restore(everything({file}, passphrase));
    ASSERT_EQ(last(events).name, "restore-finished") << last(events).payload.dump();
    const auto& report = last(events).payload;
    EXPECT_EQ(report["historyAdded"], 4);
    EXPECT_EQ(report["archiveAdded"], 2);
    EXPECT_EQ(report["notesAdded"], 2);
    EXPECT_EQ(report["recordingsAdded"], 5);
    EXPECT_EQ(report["promptsAdded"], 2);
    EXPECT_EQ(report["picturesAdded"], 1);
    EXPECT_EQ(report["snippetsAdded"], 2);
    EXPECT_EQ(report["vocabularyAdded"], 2);
    EXPECT_EQ(report["tasksAdded"], 4);
    EXPECT_EQ(report["categoriesAdded"], 3);
    EXPECT_EQ(report["goalsAdded"], 1);
    EXPECT_EQ(report["conversationsAdded"], 2);
    // However many tasks came back, the callback runs once for the whole restore.
    EXPECT_EQ(tasks_announced, 1);
    Snapshot restored = snapshot(empty.path());
    Snapshot expected = source;
    expected.vocabulary = {"Voxmere", "Tollanvik"};  // the repeated term comes back once
    expected.snippets = {"sig=Best wishes", "hi=hello there"};  // both forms of the file come back in one
    // The source list is sorted, so index 1 is the second picture by file name.
    expected.pictures = {source.pictures[1]};  // only the picture stored under its own name travels
    EXPECT_EQ(restored, expected);

    // The same file again, into the folder it just filled and into the folder it came from: all already here.
    for (const fs::path& folder : {empty.path(), dir.path()}) {
      // The second folder is the source itself, where the rows were not put by a restore; matching
      // must work on them as well.
      use_folder(folder);
      const Snapshot before = snapshot(folder);
      auto again = restore(everything({file}, passphrase));
      ASSERT_EQ(last(again).name, "restore-finished") << last(again).payload.dump();
      const auto& second = last(again).payload;
      for (const char* key : {"historyAdded", "archiveAdded", "notesAdded", "recordingsAdded", "promptsAdded",
                              "picturesAdded", "snippetsAdded", "vocabularyAdded", "tasksAdded", "categoriesAdded",
                              "goalsAdded", "conversationsAdded"})
        EXPECT_EQ(second[key], 0) << key;
      EXPECT_EQ(second["historyAlreadyHere"], 4);
      EXPECT_EQ(second["tasksAlreadyHere"], 4);
      EXPECT_EQ(second["conversationsAlreadyHere"], 2);
      // Zero counts alone could hide a changed row, so the content is compared with the snapshot
      // taken just before.
      EXPECT_EQ(snapshot(folder), before);
    }
  }
}

// Encrypted stores on both sides: the rows are read and written through the history key like any other.
TEST_F(Restore, EncryptedStoresIntoAnEmptyFolder) {
  // Comes before the stores are filled, so that their rows are written encrypted from the start.
  encrypt_from_now_on();
  fill_everything();
  auto file = back_up({.passphrase = "correct horse"}).path;
  const Snapshot source = snapshot(dir.path());
  use_folder(other.path());
  auto events = restore(everything({file}, "correct horse"));
  ASSERT_EQ(last(events).name, "restore-finished") << last(events).payload.dump();
  Snapshot restored = snapshot(other.path());
  EXPECT_EQ(restored.history, source.history);
  EXPECT_EQ(restored.tasks, source.tasks);
  EXPECT_EQ(restored.conversations, source.conversations);
  // archive_db_path() takes no folder and gives the one under the current override, which is still
  // the restored folder.
  for (const fs::path& path : {other.path() / history_db::kFileName, history_db::archive_db_path(),
                                other.path() / backup_data::kTasksFile, other.path() / backup_data::kAssistantFile}) {
    std::ifstream stored(path, std::ios::binary);
    std::string head(16, '\0');
    stored.read(head.data(), 16);
    // A plain SQLite file begins with these 16 bytes, the last of them a zero. The explicit length
    // 16 keeps that zero: a string of 15 characters would differ from any 16 read bytes, and the
    // check would pass on a plain file too.
    EXPECT_NE(head, std::string("SQLite format 3\0", 16)) << path << " is written encrypted";
  }
}

TEST_F(Restore, EventsComeInTheirOrderWithTheReportKeysInOrder) {
  fill_history();
  auto file = back_up().path;
  auto events = restore(everything({file}));
  // Two phases, at least one progress event and the final one make four. Stopping here also guards
  // the front() and last() calls below against an empty list.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().name, "restore-phase");
  EXPECT_EQ(events.front().payload["phase"], "checking");
  std::vector<std::string> phases;
  for (const auto& e : events)
    if (e.name == "restore-phase") phases.push_back(e.payload["phase"]);
  // Comparing the whole list shows that each phase is announced once and checking comes first.
  EXPECT_EQ(phases, (std::vector<std::string>{"checking", "adding"}));
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Event& e) { return e.name == "restore-progress"; }));
  std::vector<std::string> keys;
  for (auto it = last(events).payload.begin(); it != last(events).payload.end(); ++it) keys.push_back(it.key());
  // vx::json sorts its keys; the order as sent is that of report_json, checked on the ordered value itself.
  const auto ordered = backup_run::report_json({});
  std::vector<std::string> written;
  for (auto it = ordered.begin(); it != ordered.end(); ++it) written.push_back(it.key());
  EXPECT_EQ(written, (std::vector<std::string>{"files", "historyAdded", "historyAlreadyHere", "archiveAdded",
                                               "archiveAlreadyHere", "notesAdded", "notesAlreadyHere",
                                               "recordingsAdded", "promptsAdded", "promptsAlreadyHere",
                                               "picturesAdded", "snippetsAdded", "vocabularyAdded", "tasksAdded",
                                               "tasksAlreadyHere", "categoriesAdded", "goalsAdded",
                                               "conversationsAdded", "conversationsAlreadyHere", "gaps"}));
  // The received keys are sorted, so only their number can be held against the 20 written ones.
  EXPECT_EQ(keys.size(), written.size());
}

// A base, three updates of which the second is gone, and a sync-conflict copy of the first update that holds one
// dictation more: every dictation comes back once and the gaps say what is missing.
TEST_F(Restore, ASetWithAMissingUpdateAndASyncConflictCopy) {
  fill_history();
  auto base = back_up();
  // The summary gives the id of the set as hex text while the plan takes it as bytes. unhex_id
  // returns an optional, which is dereferenced here because the text comes straight from a backup
  // just made.
  const backup_crypto::SetId set_id = *backup_sets::unhex_id(base.set_id);
  std::vector<fs::path> files{base.path};
  // Each update begins at the marks where the one before it ended, so since has to move on after
  // every file written.
  backup_data::Marks since = base.upto;
  // All added rows share one timestamp, so the running number in the text is what tells them
  // apart: more 0, more 1 and so on.
  int said = 0;
  auto add_distinct = [&](int n) {
    auto db = history_db::open_history_db();
    for (int i = 0; i < n; ++i, ++said)
      sql::Statement(db.get(), "INSERT INTO History(timestamp, asrText) VALUES ('2026-01-03 10:00:00.000 +00:00', ?1)")
          .bind_all("more " + std::to_string(said))
          .run();
  };
  // Adds the rows first and then backs up from since, so the file holds just these rows. The first
  // update gets more 0 and more 1.
  auto update = [&](std::uint32_t seq, int more) {
    add_distinct(more);
    auto summary = back_up({.since = since, .seq = seq, .set_id = set_id});
    since = summary.upto;
    return summary;
  };
  auto first = update(1, 2);
  files.push_back(first.path);
  // The copy: the same seq, written later from the same marks, with one dictation more.
  add_distinct(1);
  // Starts again from the end of the base, so it holds more 0 to more 2: two rows the first update
  // also has and one of its own.
  auto copy = back_up({.since = base.upto, .seq = 1, .set_id = set_id});
  // The next update must begin after the copy, or it would carry more 2 as well and the test could
  // not tell whether the copy's extra row was read.
  since = copy.upto;
  files.push_back(copy.path);
  auto second = update(2, 2);
  auto third = update(3, 2);
  files.push_back(third.path);
  // Removed only after the third update was written from its marks. Its rows, more 3 and more 4,
  // are now in no file, while the third holds more 5 and more 6.
  fs::remove(second.path);

  const Snapshot source = snapshot(dir.path());
  use_folder(other.path());
  auto events = restore(everything(files));
  ASSERT_EQ(last(events).name, "restore-finished") << last(events).payload.dump();
  const auto& report = last(events).payload;
  // The base, the first update, its copy and the third update.
  EXPECT_EQ(report["files"], 4);
  auto restored = snapshot(other.path());
  // The two dictations of the missing update cannot come back; all others come back once.
  auto expected = source.history;
  // Four dictations of the base and seven added ones make 11 in the source; without more 3 and
  // more 4, 9 come back. A row taken from both the first update and its copy would make it more.
  EXPECT_EQ(restored.history.size(), expected.size() - 2);
  EXPECT_EQ(report["historyAdded"], int(expected.size()) - 2);
  const auto gaps = report["gaps"].get<std::vector<std::string>>();
  ASSERT_EQ(gaps.size(), 2u) << report["gaps"].dump();
  // Searched for rather than compared whole, because the sentence has more text in front of this
  // part.
  EXPECT_NE(gaps[0].find(" looks like a second copy of a file that is already in the set (a sync conflict copy); what "
                         "it holds beyond that file is imported too."),
            std::string::npos);
  EXPECT_NE(gaps[1].find("An update is missing between"), std::string::npos);
}

// Each toggle off leaves its store as it was; the others still come back.
TEST_F(Restore, EachToggleOffLeavesItsStoreUntouched) {
  fill_everything();
  auto file = back_up().path;
  // Pairs a flag of the request with the proof that its part stayed out. The flag is a pointer to
  // member, so one loop can clear a different field each time.
  struct Toggle {
    const char* name;
    bool RestoreRequest::*flag;
    std::function<bool(const Snapshot&)> untouched;
  };
  // Some flags cover more than one list: history includes the archive, prompts the pictures, words
  // both snippets and vocabulary. For audio the dictations must still be there, only without
  // recordings.
  const std::vector<Toggle> toggles = {
      {"history", &RestoreRequest::history, [](const Snapshot& s) { return s.history.empty() && s.archive.empty(); }},
      {"notes", &RestoreRequest::notes, [](const Snapshot& s) { return s.notes.empty(); }},
      {"prompts", &RestoreRequest::prompts, [](const Snapshot& s) { return s.prompts.empty() && s.pictures.empty(); }},
      {"words", &RestoreRequest::words, [](const Snapshot& s) { return s.snippets.empty() && s.vocabulary.empty(); }},
      {"audio", &RestoreRequest::audio, [](const Snapshot& s) { return s.recordings == 0 && !s.history.empty(); }},
      {"tasks", &RestoreRequest::tasks, [](const Snapshot& s) { return s.tasks.empty() && s.categories.empty(); }},
      {"conversations", &RestoreRequest::conversations,
       [](const Snapshot& s) { return s.conversations.empty() && s.profile.empty(); }},
  };
  for (const auto& toggle : toggles) {
    SCOPED_TRACE(toggle.name);
    test_support::TempDir empty;
    use_folder(empty.path());
    auto request = everything({file});
    request.*toggle.flag = false;
    auto events = restore(request);
    ASSERT_EQ(last(events).name, "restore-finished") << last(events).payload.dump();
    auto restored = snapshot(empty.path());
    EXPECT_TRUE(toggle.untouched(restored));
    // Guards against a restore that brought nothing back, which would satisfy most of the checks
    // above. Tasks have to be there in every round but their own; the std::string makes this a
    // comparison of text, not of pointers.
    EXPECT_FALSE(restored.tasks.empty() && toggle.name != std::string("tasks"));
  }
}

TEST_F(Restore, BadFilesAndPassphrasesChangeNothing) {
  fill_history();
  auto locked = back_up({.passphrase = "correct horse"}).path;
  const fs::path text = backups.path() / "notes.vxbackup";
  // The temporary stream is closed at the end of the statement, so the words are on disk before
  // the restore reads them.
  std::ofstream(text) << "just some words, not a backup";
  // An empty message means that its text is not checked. wrong_passphrase is also expected when no
  // passphrase was given for a locked file.
  struct Case {
    const char* name;
    RestoreRequest request;
    std::string message;
    bool wrong_passphrase;
  };
  const std::vector<Case> cases = {
      {"no files", everything({}), "Choose a backup file to import.", false},
      {"a text file", everything({text}), "This is not a Voxmere backup.", false},
      {"a wrong passphrase", everything({locked}, "wrong horse"),
       "That passphrase did not open this backup. Check it and try again.", true},
      {"no passphrase", everything({locked}), "", true},
  };
  use_folder(other.path());
  // Taken after the move to the empty folder and compared after every case, so a row left behind
  // by one failed restore would fail the test.
  const Snapshot before = snapshot(other.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto events = restore(c.request);
    ASSERT_EQ(last(events).name, "restore-failed");
    if (!c.message.empty()) EXPECT_EQ(last(events).payload["message"], c.message);
    EXPECT_EQ(last(events).payload["wrongPassphrase"], c.wrong_passphrase);
    EXPECT_EQ(last(events).payload["started"], false);
    EXPECT_EQ(snapshot(other.path()), before);
  }
}

// An archive entry of the first archives (under its app's own id) restored where the same row of the app was
// imported again under today's id: it is already here, and the rest of the backup comes back.
TEST_F(Restore, AnArchiveEntryImportedAgainUnderAnotherIdIsAlreadyHere) {
  fill_history();
  // This row and the one put into the other folder below differ only in transcriptEntityId. The
  // equal sourceApp and sourceRowId are what shows that they are the same entry.
  sql::exec(history_import::ensure_archive().get(),
            "INSERT INTO History(transcriptEntityId, timestamp, asrText, sourceApp, sourceRowId) VALUES "
            "('ABC', 't4', 'first archive', 'wispr', 'ABC')");
  auto file = back_up().path;
  use_folder(other.path());
  // Must come after use_folder, because ensure_archive() takes no path and would otherwise open
  // the source's archive.
  sql::exec(history_import::ensure_archive().get(),
            "INSERT INTO History(transcriptEntityId, timestamp, asrText, sourceApp, sourceRowId) VALUES "
            "('wispr-ABC', 't4', 'first archive', 'wispr', 'ABC')");
  auto events = restore(everything({file}));
  ASSERT_EQ(last(events).name, "restore-finished") << last(events).payload.dump();
  // The backup holds three archive entries: two from fill_history, which are new here, and the one
  // that is already present under the other id.
  EXPECT_EQ(last(events).payload["archiveAdded"], 2);
  EXPECT_EQ(last(events).payload["archiveAlreadyHere"], 1);
  EXPECT_EQ(last(events).payload["historyAdded"], 4);
}

// Snippets and vocabulary files of the folder that cannot be read are left as they are, each with its gap, and
// everything else of the backup still comes back.
TEST_F(Restore, UnreadableWordsFilesAreLeftAsTheyAreAndTheRestComesBack) {
  fill_everything();
  auto file = back_up().path;
  use_folder(other.path());
  // The comma at the end and the array that is not closed make this invalid JSON, though the first
  // snippet in it is whole.
  const std::string snippets = R"([{"trigger":"mine","expansion":"keep me"},)";
  // The byte ff does not occur in valid UTF-8. The space after it also ends the hex escape, which
  // would otherwise take in the b of the next word as a further digit.
  const std::string vocabulary = "bad \xff byte\n";
  std::ofstream(other.path() / "snippets.json") << snippets;
  std::ofstream(other.path() / "vocabulary.txt") << vocabulary;
  auto events = restore(everything({file}));
  ASSERT_EQ(last(events).name, "restore-finished") << last(events).payload.dump();
  const auto& report = last(events).payload;
  EXPECT_EQ(report["snippetsAdded"], 0);
  EXPECT_EQ(report["vocabularyAdded"], 0);
  EXPECT_EQ(report["tasksAdded"], 4);
  EXPECT_EQ(report["conversationsAdded"], 2);
  // Compared as a whole, so there is one gap for each file, snippets first, and no other.
  EXPECT_EQ(report["gaps"], vx::json::parse(R"([
    "Your snippets file could not be read, so the snippets of the backup were not added and the file was left as it is.",
    "Your vocabulary file could not be read, so the terms of the backup were not added and the file was left as it is."
  ])"));
  // Reads both files back byte for byte, since a rewrite that dropped only the broken part would
  // lose what the user had in them.
  for (const auto& [name, content] : {std::pair{"snippets.json", snippets}, std::pair{"vocabulary.txt", vocabulary}}) {
    std::ifstream kept(other.path() / name);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), content) << name;
  }
}

// A later file of the set that cannot be read is left out with its gap; the chosen one still comes back.
TEST_F(Restore, AnUnreadableLaterFileIsAGap) {
  fill_history();
  auto file = back_up().path;
  const fs::path broken = backups.path() / "Voxmere backup broken.vxbackup";
  std::ofstream(broken) << "VXBK but not really";
  use_folder(other.path());
  // The order matters: the readable file is the chosen one and the broken one follows. A single
  // unreadable file fails the restore, as the test of bad files shows.
  auto events = restore(everything({file, broken}));
  ASSERT_EQ(last(events).name, "restore-finished");
  const auto gaps = last(events).payload["gaps"].get<std::vector<std::string>>();
  ASSERT_EQ(gaps.size(), 1u);
  // rfind with position 0 matches only at the start. The text ends at the open bracket, so the
  // reason that follows is left free.
  EXPECT_EQ(gaps[0].rfind("Voxmere backup broken.vxbackup could not be read (", 0), 0u);
  EXPECT_EQ(last(events).payload["historyAdded"], 4);
}

// Interrupts running work.
TEST_F(Restore, AStopWhileCheckingOrAddingRowsChangesNothing) {
  fill_everything();
  auto file = back_up().path;
  for (const char* phase : {"checking", "adding"}) {
    SCOPED_TRACE(phase);
    test_support::TempDir empty;
    use_folder(empty.path());
    const Snapshot before = snapshot(empty.path());
    // The flag is set from inside the restore at the moment the phase is announced, so the stop
    // falls in that phase and not before the run.
    auto events = restore(everything({file}), [&](const Event& e) {
      if (e.name == "restore-phase" && e.payload["phase"] == phase) backup_run::CANCEL = 1;
    });
    // Nothing in this test takes the job lock, so the flag has to be cleared by hand or the next
    // round would begin already stopped.
    backup_run::CANCEL = 0;
    ASSERT_EQ(last(events).name, "restore-failed");
    EXPECT_EQ(last(events).payload["message"], backup_run::kStoppedUnchanged);
    EXPECT_EQ(last(events).payload["cancelled"], true);
    // Even with the stop in the adding phase started is false, because no store had been merged
    // yet.
    EXPECT_EQ(last(events).payload["started"], false);
    EXPECT_EQ(snapshot(empty.path()), before);
  }
}

// A stop after some stores were merged keeps them whole and says so; importing again adds the rest.
// Interrupts running work.
TEST_F(Restore, AStopAfterTheTasksKeepsWhatWasAdded) {
  fill_everything();
  auto file = back_up().path;
  use_folder(other.path());
  std::vector<Event> events;
  // Called directly because the restore() helper passes a tasks callback that only counts. Here
  // the callback sets the stop, which places it just after the tasks went in.
  backup_run::restore_set(
      other.path(), everything({file}),
      [&](const std::string& name, const vx::ordered_json& payload) {
        events.push_back({name, vx::json::parse(payload.dump())});
      },
      [](sqlite3*) { backup_run::CANCEL = 1; });
  backup_run::CANCEL = 0;
  ASSERT_EQ(last(events).name, "restore-failed");
  EXPECT_EQ(last(events).payload["message"], backup_run::kStoppedPartly);
  EXPECT_EQ(last(events).payload["started"], true);
  auto partly = snapshot(other.path());
  // All four tasks and no conversation: the conversations are merged after the tasks callback, so
  // the stop comes between the two stores.
  EXPECT_EQ(partly.tasks.size(), 4u);
  EXPECT_TRUE(partly.conversations.empty());
  auto again = restore(everything({file}));
  ASSERT_EQ(last(again).name, "restore-finished");
  // The second run finds the tasks already there and adds only what the stop had kept out.
  EXPECT_EQ(last(again).payload["tasksAdded"], 0);
  EXPECT_EQ(last(again).payload["conversationsAdded"], 2);
}

// A restore into a small data folder that its own writes fill: the notes and the tasks went in whole before the
// conversations found no room, and the sentence once said "The disk is full, so nothing was saved." Now it says
// what stays, and that is what the folder holds.
TEST_F(Restore, ARestoreThatFillsTheDiskSaysWhatItAdded) {
  // 2600 << 10 is 2,662,400 bytes. The messages below come to 3 x 10 x 100,000 = 3,000,000
  // characters and cannot fit, while the 300 notes, at some 400 characters each, take only about
  // 120,000.
  test_support::FullDisk disk(2600 << 10);
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs of the test's own cannot be mounted here (" << disk.why_not_mounted() << ")";
  {
    auto db = history_db::open_history_db();
    // The recursive query counts i from 1 to 300 and makes one note for each. hex() writes two
    // characters per byte, so the 200 random bytes become 400 characters.
    sql::exec(db.get(),
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO "
              "Notes(createdAt, updatedAt, body) SELECT 'c' || i, 'u' || i, 'note ' || i || ' ' || hex(randomblob(200)) "
              "FROM n");
  }
  fill_tasks();
  {
    // Conversations larger than the room left.
    auto db = assistant_store::open(dir / backup_data::kAssistantFile);
    for (int c = 0; c < 3; ++c) {
      auto conversation = assistant_store::create_conversation(db.get(), "plain", "2026-01-04 09:00:00");
      for (int m = 0; m < 10; ++m) {
        assistant_store::NewMessage message;
        message.role = "user";
        message.text = std::string(100000, char('a' + m));
        assistant_store::add_message(db.get(), conversation.id, message, "2026-01-04 09:00:00");
      }
    }
  }
  // Made while the override still points to dir. Only the restore then works in the small folder.
  auto file = back_up().path;
  use_folder(disk.path());
  auto events = restore(everything({file}));
  ASSERT_EQ(last(events).name, "restore-failed") << last(events).payload.dump();
  // The sentence counts only the stores that were merged whole, so its numbers must agree with the
  // snapshot below.
  EXPECT_EQ(last(events).payload["message"],
            "The disk is full. The import stopped part-way: the 300 notes and 4 tasks it added stay, and once there "
            "is room, importing the backup again adds the rest.");
  // Tells a failure apart from a stop by the user, which also ends in restore-failed but with
  // cancelled true.
  EXPECT_EQ(last(events).payload["cancelled"], false);
  EXPECT_EQ(last(events).payload["started"], true);
  const auto restored = snapshot(disk.path());
  EXPECT_EQ(restored.notes.size(), 300u);
  EXPECT_EQ(restored.tasks.size(), 4u);
  // The messages that did fit before the disk was full must not remain, or a conversation would be
  // left half restored.
  EXPECT_TRUE(restored.conversations.empty());
}

// Restores killed at random moments: every store stays sound and merged whole or not at all, and a restore that
// runs to its end afterwards leaves the folder as one clean restore does.
TEST_F(Restore, KilledRestoresLeaveEveryStoreWhole) {
  fill_everything();
  auto file = back_up().path;
  test_support::TempDir clean;
  use_folder(clean.path());
  ASSERT_EQ(last(restore(everything({file}))).name, "restore-finished");
  // The result of one undisturbed restore, which the folder of the killed ones has to equal in the
  // end.
  const Snapshot once = snapshot(clean.path());

  use_folder(other.path());
  // Times a full restore into another empty folder, so that the kills can be spread over the
  // length of a real run on this machine.
  const auto started = std::chrono::steady_clock::now();
  restore(everything({file}));
  const auto one = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  test_support::TempDir target;
  use_folder(target.path());
  // Delays run from zero to twice the measured time, so some kills hit the work and others come
  // after it. At 50 ms they stay below 100 ms; at 5 ms the floor applies and they stay below 20
  // ms.
  const auto spread = std::max<std::int64_t>(20000, 2 * one.count());
  // The fixed seed repeats the same series of random numbers; where in the restore a kill lands
  // still depends on the timing of the run.
  std::mt19937 random(20261227);
  // All rounds share one target folder, so later ones start from whatever the killed ones before
  // them left there.
  for (int round = 0; round < 100; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child inherits the data folder override through fork. It must leave by _exit, which
      // runs no destructors: a normal return would go on through the test and remove the temporary
      // folders the parent still uses.
      backup_run::restore_set(target.path(), everything({file}), [](auto&&...) {}, {});
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % spread));
    ::kill(child, SIGKILL);
    // Waiting ends the round: the child is gone before the next one opens the same folder. Until
    // then its process id stays reserved, so the kill cannot reach a stranger even if the child
    // had already finished.
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  for (const fs::path& path : {target.path() / history_db::kFileName, history_db::archive_db_path(),
                                target.path() / backup_data::kTasksFile, target.path() / backup_data::kAssistantFile}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fs::exists(path));
    auto db = data_lock::open(path);
    // SQLite answers with a single row "ok" when it finds no damage, and with descriptions of the
    // faults otherwise.
    sql::Statement check(db.get(), "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
  }
  ASSERT_EQ(last(restore(everything({file}))).name, "restore-finished");
  // Equal lists mean that the killed runs left neither rows that are missing nor rows that were
  // added twice.
  EXPECT_EQ(snapshot(target.path()), once);
}

}  // namespace
