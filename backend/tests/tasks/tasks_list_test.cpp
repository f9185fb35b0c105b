/*
 * Checks the task list queries against a small SQLite database whose contents are known row by
 * row. The fixture loads a fixed set of tasks and treats 2024-05-06 as today; the tests then ask
 * for views, date ranges and counts and compare ids in order. Counts get a second check: after
 * writes they are compared with a full scan of the tasks, and a write from another connection is
 * attempted in the middle of a read. The last test needs no database and covers how a list filter
 * is read from JSON. Expected ids depend on the dates, sort values and parents in the seed rows,
 * so changing one seed row can shift several expectations.
 */
#include "tasks/tasks_list.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "tasks/tasks_fixture.hpp"

namespace {

using tasks_fixture::failure_of;

// One task per rule of the views, today being 2024-05-06 (tomorrow 05-07).
constexpr const char* kTasks = R"sql(
INSERT INTO category (id, name) VALUES (1, 'Home');
INSERT INTO task (id, uid, parent_id, title, status, category_id, due_date, due_time, deadline_date, evening, sort,
                  kind, goal_id, created_at, updated_at, done_at, removed_at) VALUES
  (1, 'a', NULL, 'today evening', 'todo', 1, '2024-05-06', NULL, NULL, 1, 1, 'task', NULL, 's', 's', NULL, NULL),
  (2, 'b', NULL, 'today morning', 'in_progress', NULL, '2024-05-06', NULL, NULL, 0, 2, 'task', 1, 's', 's', NULL, NULL),
  (3, 'c', NULL, 'deadline tomorrow', 'waiting', NULL, NULL, NULL, '2024-05-07', 0, 3, 'task', NULL, 's', 's', NULL, NULL),
  (4, 'd', NULL, 'deadline later', 'todo', NULL, NULL, NULL, '2024-05-08', 0, 4, 'task', NULL, 's', 's', NULL, NULL),
  (5, 'e', NULL, 'overdue', 'todo', NULL, '2024-05-01', NULL, NULL, 0, 5, 'task', NULL, 's', 's', NULL, NULL),
  (6, 'f', 1, 'sub with date', 'todo', NULL, '2024-05-06', NULL, NULL, 0, 1, 'task', NULL, 's', 's', NULL, NULL),
  (7, 'g', 1, 'sub without date', 'todo', NULL, NULL, NULL, NULL, 0, 2, 'task', NULL, 's', 's', NULL, NULL),
  (8, 'h', NULL, 'someday', 'someday', NULL, NULL, NULL, NULL, 0, 6, 'task', NULL, 's', 's', NULL, NULL),
  (9, 'i', NULL, 'done', 'done', NULL, '2024-05-02', NULL, NULL, 0, 7, 'task', NULL, 's', 's', '2024-05-02 10:00:00', NULL),
  (10, 'j', NULL, 'removed item', 'removed', NULL, NULL, NULL, NULL, 0, 8, 'reminder', NULL, 's', 's', NULL, '2024-05-03 10:00:00'),
  (11, 'k', NULL, 'pills', 'todo', NULL, '2024-05-06', '08:00', NULL, 0, 9, 'reminder', NULL, 's', 's', NULL, NULL),
  (12, 'l', NULL, 'upcoming timed', 'todo', NULL, '2024-05-09', '07:00', NULL, 0, 10, 'task', NULL, 's', 's', NULL, NULL),
  (13, 'm', NULL, 'upcoming untimed', 'todo', NULL, '2024-05-09', NULL, NULL, 0, 1, 'task', NULL, 's', 's', NULL, NULL);
)sql";

class TaskLists : public tasks_fixture::TasksDb {
 protected:
  void SetUp() override {
    TasksDb::SetUp();
    // The seed holds only inserts, so the base set-up has to come first for the tables to exist.
    exec(kTasks);
  }
  // Keeps the order of the list, so comparing ids checks the sorting as well as which rows were
  // selected.
  static std::vector<std::int64_t> ids(const std::vector<tasks::Task>& list) {
    std::vector<std::int64_t> out;
    for (const auto& task : list) out.push_back(task.id);
    return out;
  }
  // Fixes today at the seed's date; a test that needs another day calls tasks::list_tasks
  // directly.
  tasks::TaskList list(tasks::ListFilter filter) { return tasks::list_tasks(db.get(), filter, "2024-05-06"); }
  tasks::ListFilter view(std::string name) {
    tasks::ListFilter filter;
    filter.view = std::move(name);
    return filter;
  }
  using Ids = std::vector<std::int64_t>;
};

TEST_F(TaskLists, EachViewSelectsAndOrdersItsRows) {
  struct Row { tasks::ListFilter filter; Ids want; };
  // Starts from a plain view and lets the caller set the one field under test, so a differing
  // result comes from that field alone.
  const auto with = [&](const char* name, const std::function<void(tasks::ListFilter&)>& narrow) {
    tasks::ListFilter filter = view(name);
    narrow(filter);
    return filter;
  };
  // In the first row, tasks 13 and 12 share 2024-05-09 and follow their sort values, 1 and 10,
  // whereas "upcoming" puts 12 first because it has a time. Task 3 belongs to "today" since its
  // deadline is tomorrow, and task 1 comes last there despite sort 1 because it is marked evening.
  // Subtask 6 has no category of its own, yet the category filter on "today" keeps it: its parent,
  // task 1, is in category 1. Asking "all" for done tasks gives nothing, because the status
  // narrows the view and does not widen it.
  for (const Row& r : {
           Row{view(""), Ids{5, 1, 2, 3, 4, 13, 12, 8}},
           Row{view(" today "), Ids{6, 2, 3, 1}},
           Row{view("upcoming"), Ids{4, 12, 13}},
           Row{view("someday"), Ids{8}},
           Row{view("done"), Ids{9}},
           Row{view("removed"), Ids{10}},
           Row{with("all", [](auto& f) { f.parent_id = 1; }), Ids{6, 7}},
           Row{with("today", [](auto& f) { f.category_id = 1; }), Ids{6, 1}},
           Row{with("today", [](auto& f) { f.no_goal = true; }), Ids{6, 3, 1}},
           Row{with("all", [](auto& f) { f.limit = 3; }), Ids{5, 1, 2}},
           Row{with("all", [](auto& f) { f.status = " done "; }), Ids{}},
           Row{with("all", [](auto& f) { f.category_id = 1; }), Ids{1}},
           Row{with("today", [](auto& f) { f.goal_id = 1; }), Ids{2}},
           Row{with("today", [](auto& f) { f.status = "waiting"; }), Ids{3}},
           Row{with("upcoming", [](auto& f) { f.text = "untimed"; }), Ids{13}},
           Row{with("done", [](auto& f) { f.text = "done"; }), Ids{9}},
           Row{with("removed", [](auto& f) { f.limit = 1; }), Ids{10}},
           Row{with("someday", [](auto& f) { f.parent_id = 1; }), Ids{}},
       }) {
    EXPECT_EQ(ids(list(r.filter).rows), r.want) << r.filter.view;
  }
  const auto today = list(view("today"));
  // Overdue tasks and reminders come back in lists of their own, so 5 and 11 are absent from the
  // rows of "today".
  EXPECT_EQ(ids(today.earlier), Ids{5});
  EXPECT_EQ(ids(today.reminders), Ids{11});
  EXPECT_EQ(ids(list(view("all")).earlier), Ids{});
  EXPECT_EQ(today.counts, (tasks::Counts{4, 1, 3, 1, 7, 1, 1, 1, 1}));
}

// On the calendar's last day, tomorrow's date sorts before today's as text; the views still give what their
// conditions say.
TEST_F(TaskLists, OnTheLastDayOfTheCalendarTheViewsKeepTheirRows) {
  exec("UPDATE task SET due_date = '9999-12-31' WHERE id = 13; UPDATE task SET deadline_date = '2000-01-01' WHERE "
       "id = 4;");
  // Bypasses the list helper, which would pass the seed's date as today.
  const auto list_on = [&](const char* name) { return tasks::list_tasks(db.get(), view(name), "9999-12-31"); };
  EXPECT_EQ(ids(list_on("today").rows), Ids{13});
  EXPECT_EQ(ids(list_on("upcoming").rows), (Ids{4, 3}));  // their deadlines sort after "10000-01-01"
  // Tasks 3 and 4 appear here as well as in "upcoming". The order is by date first, from
  // 2000-01-01 for task 4 to 2024-05-09 for task 12, then by sort: 1 and 6 have sort 1 and precede
  // 2.
  EXPECT_EQ(ids(list_on("today").earlier), (Ids{4, 5, 1, 6, 2, 3, 12}));
  EXPECT_EQ(list_on("today").counts, tasks_fixture::scanned_counts(db.get(), "9999-12-31"));
}

// A task added by another connection while a list is being read shows in all of the answer or in none of it: the
// counts come from the same snapshot as the rows.
TEST_F(TaskLists, RowsAndCountsComeFromOneSnapshot) {
  // Taken before the trace is installed, so that this read cannot use up the single write attempt.
  const tasks::Counts before = tasks::counts(db.get(), "2024-05-06");
  struct Writer {
    data_lock::Connection other = tasks::open_tasks_db();
    bool tried = false;
  } writer;
  // The write runs inside the reader's own call, on the same thread, so waiting for a lock would
  // only stall the read that holds it. With no timeout a blocked insert gives up at once.
  sqlite3_busy_timeout(writer.other.get(), 0);
  // SQLite calls this hook as each statement on the reading connection starts, which lets the
  // insert land between the rows query and the counts query.
  sqlite3_trace_v2(
      db.get(), SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) {
        auto& w = *static_cast<Writer*>(context);
        // Statements that do not mention task_tally pass by, and so does everything after the
        // first match, so the insert is attempted once.
        if (w.tried || std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))).find("task_tally") ==
                                std::string_view::npos)
          return 0;
        w.tried = true;  // just before the counts are read
        sql::try_exec(w.other.get(),
                      "INSERT INTO task (uid, title, status, due_date, created_at, updated_at) VALUES ('late', "
                      "'late', 'todo', '2024-05-06', 's', 's')");
        return 0;
      },
      &writer);
  const auto answer = list(view("today"));
  // The hook holds a pointer to a local variable, so it is removed before the connection is used
  // further.
  sqlite3_trace_v2(db.get(), 0, nullptr, nullptr);
  // Without this, the test would pass even if the hook had never matched a statement. It shows
  // that the insert was attempted, not that it succeeded; the expectations below hold in either
  // case.
  ASSERT_TRUE(writer.tried);
  EXPECT_EQ(ids(answer.rows), (Ids{6, 2, 3, 1}));
  EXPECT_EQ(answer.counts, before);
}

// The counts are kept as the table changes; after each kind of write they equal a scan of every task, for days
// before, among and after the tasks' dates.
TEST_F(TaskLists, TheCountsFollowEveryKindOfWrite) {
  // Adds a repeating task and a removed one whose event names the first by its uid, 'series', so
  // that removing and restoring task 20 below also runs with a repeat in place.
  exec("INSERT INTO repeat_rule (id, kind) VALUES (1, 'daily');"
       "INSERT INTO task (id, uid, title, status, repeat_id, created_at, updated_at) VALUES (20, 'series', 'water', "
       "'todo', 1, 's', 's');"
       "INSERT INTO task (id, uid, title, status, created_at, updated_at, removed_at) VALUES (21, 'round', 'water', "
       "'removed', 's', 's', 'r');"
       "INSERT INTO task_event (task_id, at, kind, field, to_value) VALUES (21, 's', 'created', 'repeat_of', "
       "'series');");
  // The writes build on one another, so their order matters. The three that use uid 'n' insert a
  // row, replace it, then turn a conflicting insert into an update, so one statement may both take
  // a task out of the counts and add one. The rolled-back update must leave the counts as they
  // were, and the final delete empties the table for the check after the loop.
  const char* writes[] = {
      "UPDATE task SET status = 'done', done_at = 'd' WHERE id IN (1, 3)",
      "UPDATE task SET status = 'todo', done_at = NULL WHERE id = 9",
      "UPDATE task SET kind = 'reminder' WHERE id = 2",
      "UPDATE task SET kind = 'task', parent_id = 5 WHERE id IN (2, 4)",
      "UPDATE task SET due_date = NULL, deadline_date = '2024-05-06' WHERE id = 5",
      "UPDATE task SET deadline_date = '2024-05-01' WHERE id = 12",
      "UPDATE task SET title = 'renamed', sort = 40 WHERE id = 12",
      "UPDATE task SET status = 'someday' WHERE status = 'todo'",
      "INSERT INTO task (uid, title, status, due_date, deadline_date, created_at, updated_at) VALUES ('n', 'number', "
      "'waiting', 20240506, x'32303234', 's', 's')",
      "INSERT OR REPLACE INTO task (uid, title, status, due_date, created_at, updated_at) VALUES ('n', 'again', "
      "'todo', '2024-05-07', 's', 's')",
      "INSERT INTO task (uid, title, status, created_at, updated_at) VALUES ('n', 'upsert', 'todo', 's', 's') ON "
      "CONFLICT(uid) DO UPDATE SET status = 'in_progress'",
      "UPDATE task SET status = 'removed', removed_at = 'r' WHERE id = 20",
      "UPDATE task SET status = 'todo', removed_at = NULL WHERE id = 20",
      "DELETE FROM task WHERE id IN (6, 7, 8)",
      "BEGIN; UPDATE task SET status = 'waiting' WHERE done_at IS NULL AND removed_at IS NULL; ROLLBACK",
      "DELETE FROM task",
  };
  for (const char* write : writes) {
    exec(write);
    for (const char* day : {"2024-04-01", "2024-05-06", "2024-05-07", "2030-01-01"}) {
      // Stops at the first mismatch, since later writes would only repeat the error; the message
      // names the write and the day.
      ASSERT_EQ(tasks::counts(db.get(), day), tasks_fixture::scanned_counts(db.get(), day)) << write << " on " << day;
    }
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_tally"), "0");  // no empty groups are left behind
}

TEST_F(TaskLists, WordsSearchTheIndexAndPunctuationAddsNothing) {
  tasks::ListFilter filter = view("all");
  // A word's beginning is enough: "overd" finds "overdue".
  filter.text = "overd";
  EXPECT_EQ(ids(list(filter).rows), Ids{5});
  filter.text = "home";  // the category's name is indexed too
  EXPECT_EQ(ids(list(filter).rows), Ids{1});
  // These characters have a meaning in SQLite's full-text query syntax, so they must not reach it
  // as operators. With no word left, the text does not narrow the view and its eight tasks remain.
  filter.text = "\"*(:";
  EXPECT_EQ(list(filter).rows.size(), 8u);
}

TEST_F(TaskLists, Refusals) {
  EXPECT_EQ(failure_of([&] { tasks::list_tasks(db.get(), view("all"), "2024-02-30"); }), "That date is not a real date.");
  EXPECT_EQ(failure_of([&] { list(view("Today")); }), "That view is not one the app knows.");
  tasks::ListFilter status = view("all");
  status.status = "Todo";
  EXPECT_EQ(failure_of([&] { list(status); }), "That status is not one the app knows.");
  // A range takes in done tasks, reminders and subtasks alike. On 2024-05-06 the timed reminder 11
  // comes first despite its sort of 9, then the untimed tasks by sort.
  EXPECT_EQ(ids(tasks::range_tasks(db.get(), "2024-05-01", "2024-05-06")), (Ids{5, 9, 11, 1, 6, 2}));
  // Counting both ends, 2024-01-01 to 2024-04-30 is 31 + 29 + 31 + 30 = 121 days, which is too
  // long; the range below is one day shorter, at 120.
  EXPECT_EQ(failure_of([&] { tasks::range_tasks(db.get(), "2024-01-01", "2024-04-30"); }),
            "That range of days is not one the app can show.");
  EXPECT_EQ(failure_of([&] { tasks::range_tasks(db.get(), "2024-01-01", "2024-04-29"); }), "");
  EXPECT_EQ(failure_of([&] { tasks::range_tasks(db.get(), "2024-01-02", "2024-01-01"); }),
            "That range of days is not one the app can show.");
}

// When several fields are bad, the key that sorts first decides the message: "limit" is reported
// before "view" although it is written second. 4294967296 is 2^32, one more than a u32 can hold.
TEST(ListFilterRecord, ReaderRefusesInSortedKeyOrder) {
  struct Row { const char* json; const char* want; };
  for (const Row& r : {
           Row{R"({"view":null,"limit":-1})", "invalid value: integer `-1`, expected u32"},
           Row{R"({"view":null,"text":"x"})", "invalid type: null, expected a string"},
           Row{R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
           Row{R"({"noGoal":null})", "invalid type: null, expected a boolean"},
           Row{R"({"parentId":1.5})", "invalid type: floating point `1.5`, expected i64"},
           Row{R"(7)", "invalid type: integer `7`, expected struct ListFilter"},
           Row{R"(["all",null,null,null,"",0,null,false,1])", "invalid length 9, expected fewer elements in array"},
       }) {
    EXPECT_EQ(failure_of([&] { tasks::list_filter_from_json(vx::json::parse(r.json)); }), r.want) << r.json;
  }
  // A filter may also be an array, its values matched to fields by position. It may stop early, as
  // here after four values, but nine are too many.
  const auto filter = tasks::list_filter_from_json(vx::json::parse(R"(["today",3,null,4])"));
  EXPECT_EQ(filter.view, "today");
  EXPECT_EQ(filter.category_id, 3);
  EXPECT_EQ(filter.parent_id, 4);
}

}  // namespace
