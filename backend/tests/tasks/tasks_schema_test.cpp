/*
 * Runs tasks::open_tasks_db against real SQLite files to check what it builds from nothing, how it
 * upgrades an old file and what it leaves alone on later opens. The fixture sets the data folder
 * and the data lock through free functions, so each test starts and ends by resetting them. Tests
 * about upgrades call write_old_file before the open under test; the others let the open create
 * the file. The results are read back through the returned connection, mostly from sqlite_master,
 * meta, the tally and the search index. Some tests damage the schema between opens to see it put
 * right.
 */
#include "tasks/tasks.hpp"
#include "tasks/tasks_services.hpp"
#include "tasks_fixture.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"

namespace {

// The tasks database as a release from before the column migrations left it: nine journal kinds, no migrated
// columns, and the newest journal rows deleted (the counter stands above every id left).
constexpr const char* kOldFile = R"sql(
CREATE TABLE task (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE, parent_id INTEGER REFERENCES task(id),
  title TEXT NOT NULL CHECK (length(title) BETWEEN 1 AND 120), notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'todo' CHECK (status IN ('todo','in_progress','waiting','done','someday','removed')),
  priority TEXT CHECK (priority IS NULL OR priority IN ('low','medium','high')), category_id INTEGER REFERENCES category(id),
  starred INTEGER NOT NULL DEFAULT 0, evening INTEGER NOT NULL DEFAULT 0, due_date TEXT, due_time TEXT, timebox_start TEXT,
  timebox_min INTEGER CHECK (timebox_min IS NULL OR timebox_min BETWEEN 1 AND 1440), repeat_id INTEGER REFERENCES repeat_rule(id),
  source TEXT NOT NULL DEFAULT 'typed' CHECK (source IN ('typed','spoken','assistant')), source_text TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, done_at TEXT, removed_at TEXT,
  CHECK ((status = 'done') = (done_at IS NOT NULL)), CHECK ((status = 'removed') = (removed_at IS NOT NULL)));
CREATE TABLE reminder (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL REFERENCES task(id),
  offset_min INTEGER CHECK (offset_min IS NULL OR offset_min >= 0), fire_at TEXT NOT NULL, fired_at TEXT,
  acknowledged_at TEXT, snooze_of INTEGER REFERENCES reminder(id), created_at TEXT NOT NULL);
CREATE TABLE task_event (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL REFERENCES task(id), at TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('created','moved','snoozed','status','done','reopened','removed','restored','edited')),
  field TEXT, from_value TEXT, to_value TEXT, actor TEXT NOT NULL DEFAULT 'person' CHECK (actor IN ('person','assistant')));
INSERT INTO task (id, uid, title, notes, created_at, updated_at) VALUES
  (1, 'aaaa', 'Water the ferns', 'twice a week', '2024-05-01 08:00:00', '2024-05-01 08:00:00'),
  (2, 'bbbb', 'Call the plumber', '', '2024-05-01 09:00:00', '2024-05-01 09:00:00');
INSERT INTO reminder (task_id, offset_min, fire_at, created_at) VALUES (1, 0, '2024-05-02 08:00:00', '2024-05-01 08:00:00');
INSERT INTO task_event (task_id, at, kind) VALUES (1, '2024-05-01 08:00:00', 'created'), (2, '2024-05-01 09:00:00', 'created'),
  (1, '2024-05-01 10:00:00', 'edited'), (1, '2024-05-01 11:00:00', 'edited');
DELETE FROM task_event WHERE id > 2;
)sql";

// The bool parameter picks the state of the data lock: false leaves it as default, true makes it
// Ready with a key. Old files and opens within a test go through the same state.
class TasksSchema : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Clears whatever state came before, so the plain run does not inherit a key from an encrypted
    // one.
    data_lock::set_state({});
    data_folder::set_data_dir_override(dir.path() / "data");
    if (GetParam()) data_lock::set_state({data_lock::Phase::Ready, sql_support::key_of(7)});
  }
  // Runs after a failed assertion too, so later tests in the process do not see this key or a
  // folder that is about to go.
  void TearDown() override {
    data_lock::set_state({});
    data_folder::set_data_dir_override({});
  }

  // Opens through data_lock::open so that the old file is written under the same lock state the
  // test will read it with. The folder is made here because no open has created it yet. The
  // connection closes on return, which lets a caller rename the file or open it afresh.
  void write_old_file(const std::filesystem::path& path = tasks::tasks_db_path()) {
    std::filesystem::create_directories(dir.path() / "data");
    auto db = data_lock::open(path);
    sql::exec(db.get(), kOldFile);
  }
  // Reads the raw file, not its rows, so a rewrite that leaves the data equal still shows as a
  // difference.
  std::string bytes() const {
    std::ifstream in(tasks::tasks_db_path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  test_support::TempDir dir;
};

// Names the two runs of each test Plain and Encrypted in place of the default index suffixes.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, TasksSchema, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(TasksSchema, FreshFileGetsTheWholeSchemaInAPrivateFolder) {
  auto db = tasks::open_tasks_db();
  // Leaves out SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings, and
  // those of the full-text index. A new table in the schema has to be added to this sorted list.
  EXPECT_EQ(sql_support::column(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                          "'sqlite_%' AND name NOT LIKE 'task_fts%' ORDER BY name"),
            (std::vector<std::string>{"attachment", "category", "completion", "goal", "goal_tag", "meta", "plan",
                                      "profile", "reminder", "repeat_rule", "task", "task_event", "task_tally"}));
  // Indexes that SQLite makes by itself for UNIQUE constraints have a NULL sql, so only those
  // created by a statement are counted.
  EXPECT_EQ(sql::integer_of(db.get(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
            24);
  EXPECT_EQ(sql::integer_of(db.get(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 15);
  // 'taken' is not among the nine kinds in kOldFile, so finding it in the stored CREATE text shows
  // that the current CHECK is in place.
  EXPECT_NE(sql_support::scalar(db.get(), "SELECT sql FROM sqlite_master WHERE name = 'task_event'").find("'taken'"),
            std::string::npos);
  EXPECT_EQ(sql_support::scalar(db.get(), "SELECT value FROM meta WHERE key = 'schema_version'"), "4");
  // Masking with perms::all keeps the nine read, write and execute bits; the result must be 0700,
  // with nothing for group or others.
  const auto perms = std::filesystem::status(dir.path() / "data").permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST_P(TasksSchema, OldFileIsUpgradedKeepingIdsAndTheJournalCounter) {
  write_old_file();
  auto db = tasks::open_tasks_db();
  // Joining NULL with || gives NULL for the whole string, hence the COALESCE on the columns that
  // may be empty. Each old task must come out with the defaults of the added columns:
  // "task/0/null/null".
  EXPECT_EQ(sql_support::column(db.get(), "SELECT kind || '/' || paused || '/' || COALESCE(goal_id, 'null') || '/' "
                                          "|| COALESCE(end_checkin, 'null') FROM task ORDER BY id"),
            (std::vector<std::string>{"task/0/null/null", "task/0/null/null"}));
  EXPECT_EQ(sql_support::scalar(db.get(), "SELECT COALESCE(base, 'null') FROM reminder"), "null");
  EXPECT_EQ(sql_support::column(db.get(), "SELECT id FROM task_event ORDER BY id"),
            (std::vector<std::string>{"1", "2"}));
  // The old CHECK would refuse this kind. SQLite cannot alter a CHECK with a plain ALTER TABLE, so
  // the upgrade has to carry over both the rows and the counter.
  sql::exec(db.get(), "INSERT INTO task_event (task_id, at, kind) VALUES (2, '2024-05-02 08:00:00', 'taken')");
  // Four events were inserted and ids 3 and 4 deleted, so the counter stands at 4 and the next id
  // is 5. Had the upgrade lost the counter, the new row would reuse id 3.
  EXPECT_EQ(sql::integer_of(db.get(), "SELECT MAX(id) FROM task_event"), 5);
  // The index and the counts' tally were filled from the tasks already there.
  EXPECT_EQ(sql_support::scalar(db.get(), "SELECT rowid FROM task_fts WHERE task_fts MATCH 'ferns'"), "1");
  EXPECT_EQ(tasks::counts(db.get(), "2024-05-01"), (tasks::Counts{0, 0, 0, 0, 2, 0, 0, 0, 0}));
}

TEST_P(TasksSchema, SecondOpenChangesNothing) {
  write_old_file();
  // The returned connection is dropped at the end of the statement, so the file is closed again
  // before its bytes are read.
  tasks::open_tasks_db();
  const std::string before = bytes();
  tasks::open_tasks_db();
  EXPECT_EQ(bytes(), before);
  auto db = tasks::open_tasks_db();
  // A version above the current 4 must survive the open: 7 stays 7 and is not lowered.
  sql::exec(db.get(), "UPDATE meta SET value = '7' WHERE key = 'schema_version'");
  // The new connection is opened before the assignment releases the old one, so the open also has
  // to work while another connection holds the file.
  db = tasks::open_tasks_db();
  EXPECT_EQ(sql_support::scalar(db.get(), "SELECT value FROM meta WHERE key = 'schema_version'"), "7");
  // A version that is not a number counts as not up to date, and the open writes 4 over it.
  sql::exec(db.get(), "UPDATE meta SET value = 'three' WHERE key = 'schema_version'");
  db = tasks::open_tasks_db();
  EXPECT_EQ(sql_support::scalar(db.get(), "SELECT value FROM meta WHERE key = 'schema_version'"), "4");
}

// Opens of a file already found up to date skip the set-up; a file put in its place or changed underneath is set
// up again all the same.
TEST_P(TasksSchema, AnOpenSetsUpAFileReplacedOrChangedSinceTheLastCheck) {
  // Looks for one sign of each part of the set-up: a column added by migration, the full number of
  // triggers, and the index that is dropped further down.
  const auto complete = [](sqlite3* db) {
    EXPECT_EQ(sql::integer_of(db, "SELECT COUNT(*) FROM pragma_table_info('task') WHERE name = 'paused'"), 1);
    EXPECT_EQ(sql::integer_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 15);
    EXPECT_EQ(sql::integer_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'task_list_done'"), 1);
  };
  // Repeated opens let the file be found up to date, so that the next steps meet the shortcut and
  // not a first open.
  for (int i = 0; i < 3; ++i) tasks::open_tasks_db();

  const std::filesystem::path old = dir.path() / "data" / "old.sqlite";
  // Built under another name and then renamed over the store: the path stays the same while the
  // file behind it is a different one.
  write_old_file(old);
  std::filesystem::rename(old, tasks::tasks_db_path());
  auto db = tasks::open_tasks_db();
  complete(db.get());
  EXPECT_EQ(sql::integer_of(db.get(), "SELECT SUM(n) FROM task_tally"), 2);
  EXPECT_EQ(sql_support::scalar(db.get(), "SELECT rowid FROM task_fts WHERE task_fts MATCH 'ferns'"), "1");

  db = tasks::open_tasks_db();
  // This time the file stays in place and only its schema changes; the version in meta still reads
  // 4, so the version alone cannot reveal the loss.
  sql::exec(db.get(), "DROP INDEX task_list_done");
  db = tasks::open_tasks_db();
  complete(db.get());
}

// The tally's triggers as an earlier release wrote them (an IN list for the open statuses) are replaced on open,
// and the tally they kept goes on matching the table.
TEST_P(TasksSchema, EarlierTallyTriggersAreReplacedAndTheCountsStayRight) {
  write_old_file();
  {
    auto db = tasks::open_tasks_db();
    std::string earlier;
    // In LIKE the final underscore stands for exactly one character, which picks the three
    // triggers whose names differ only in their last letter.
    sql::Statement read(db.get(), "SELECT name, sql FROM sqlite_master WHERE name LIKE 'task_tally_a_'");
    while (read.step()) {
      std::string text = read.text(1);
      for (const char* row : {"new", "old"}) {
        const std::string r(row);
        // Has to match the current trigger text to the letter. If the wording in the schema
        // changes, nothing is replaced and the ASSERT below stops the test.
        const std::string open = "(" + r + ".status = 'todo' OR " + r + ".status = 'in_progress' OR " + r +
                                 ".status = 'waiting')";
        for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at))
          text.replace(at, open.size(), r + ".status IN ('todo','in_progress','waiting')");
      }
      // The drop comes first because the name is reused. The statements are gathered and run after
      // the loop, so the schema does not change while sqlite_master is being read.
      earlier += "DROP TRIGGER " + read.text(0) + "; " + text + ";";
    }
    sql::exec(db.get(), earlier);
    ASSERT_EQ(sql::integer_of(db.get(), "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%status IN (''todo''%' "
                                        "AND type = 'trigger'"),
              3);
  }
  auto db = tasks::open_tasks_db();
  EXPECT_EQ(sql::integer_of(db.get(), "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%status IN (''todo''%' "
                                      "AND type = 'trigger'"),
            0);
  EXPECT_EQ(sql::integer_of(db.get(), "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'task_tally_a_'"), 3);
  // Moves one task to another open status and date, then dates and deletes the other, so the
  // replaced triggers have to handle updates and a delete. Rows that refer to task 2 go before the
  // task itself because of their foreign keys.
  sql::exec(db.get(),
            "UPDATE task SET status = 'waiting', due_date = '2024-05-01' WHERE id = 1; UPDATE task SET due_date = "
            "'2024-05-01' WHERE id = 2; DELETE FROM task_event WHERE task_id = 2; DELETE FROM reminder WHERE task_id "
            "= 2; DELETE FROM task WHERE id = 2");
  EXPECT_EQ(tasks::counts(db.get(), "2024-05-01"), tasks_fixture::scanned_counts(db.get(), "2024-05-01"));
  // Two tasks less the deleted one leaves a total of 1.
  EXPECT_EQ(sql::integer_of(db.get(), "SELECT SUM(n) FROM task_tally"), 1);
}

// Many first opens at once, squeezed onto one CPU as a busy machine leaves them: each succeeds, of an old file
// (every opener migrates it) and of a new one (every opener finds no schema). Each opener once took turns at the
// store's write lock for every statement of its own set-up, and some waited past their limit.
TEST_P(TasksSchema, ManyFirstOpensAtOnceAllSucceed) {
  for (const bool old : {true, false}) {
    SCOPED_TRACE(old ? "an old file" : "a new file");
    // The second pass must find no folder at all; the connection of the first pass is closed by
    // then.
    std::filesystem::remove_all(dir.path() / "data");
    if (old) write_old_file();
    cpu_set_t cpus;
    // Picks a CPU this process may run on, since CPU 0 can be outside the allowed set, for
    // instance in a container.
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    int first = 0;
    while (!CPU_ISSET(first, &cpus)) ++first;
    constexpr int kOpeners = 16;
    // Sized before the threads start, so each writes only its own element and no lock is needed.
    std::vector<std::string> failures(kOpeners);
    std::vector<std::thread> threads;
    for (int i = 0; i < kOpeners; ++i) {
      threads.emplace_back([&, i] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        try {
          auto db = tasks::open_tasks_db();
          sql::exec(db.get(), "INSERT INTO category (name) VALUES ('Opener " + std::to_string(i) + "')");
        } catch (const std::exception& error) {
          // An exception that left the thread function would end the whole process, so its text is
          // kept and checked after the joins.
          failures[static_cast<std::size_t>(i)] = error.what();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
    auto db = tasks::open_tasks_db();
    EXPECT_EQ(sql::integer_of(db.get(), "SELECT COUNT(*) FROM pragma_table_info('task') WHERE name = 'paused'"), 1);
    // Each opener inserts its own name, so 16 rows show that every connection could also write and
    // no insert was lost.
    EXPECT_EQ(sql::integer_of(db.get(), "SELECT COUNT(*) FROM category WHERE name LIKE 'Opener %'"), kOpeners);
    // If all 16 openers had filled the tally from the two old tasks, the sum would be 32.
    if (old) EXPECT_EQ(sql::integer_of(db.get(), "SELECT SUM(n) FROM task_tally"), 2);  // filled once
  }
}

}  // namespace
