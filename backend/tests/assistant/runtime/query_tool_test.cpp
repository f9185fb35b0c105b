// The query tool over a real tasks database: the statement check and the authorizer as one table, the copy of
// the four views with its placement rules, the cells, the row caps and the deadline.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "assistant/runtime/assistant_query.hpp"
#include "assistant/runtime/assistant_tools2.hpp"
#include "support/computer_zone.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using namespace assistant_query;
using tasks_fixture::failure_of;
using vx::json;

// Tests go through query_tool as a caller would, and the helpers sort its two outcomes, an answer
// or a refusal text.
class QueryTool : public tasks_fixture::TasksDb {
 protected:
  // Every task is created at 20:00 on the last day of January, so an offset of 330 minutes carries
  // the stamp into the next day and month. The extra columns and values each start with a comma.
  std::int64_t task(const std::string& title, const std::string& extra_columns = "", const std::string& extra_values = "") {
    exec("INSERT INTO task (uid, title, created_at, updated_at" + extra_columns + ") VALUES ('u" +
         std::to_string(++uids) + "', '" + title + "', '2026-01-31 20:00:00', '2026-01-31 20:00:00'" + extra_values + ")");
    return sqlite3_last_insert_rowid(db.get());
  }
  std::variant<assistant_tools2::Out, std::string> query(const std::string& statement, std::int64_t offset = 0) {
    assistant_tools2::ToolCtx context;
    context.db = db.get();
    context.ctx.offset_min = offset;
    return assistant_tools2::query_tool(context, {{"sql", statement}});
  }
  // For statements that should be answered: a refusal fails the test with its text and yields null
  // JSON, so the cause is in the log beside the failed comparison.
  json value(const std::string& statement, std::int64_t offset = 0) {
    auto out = query(statement, offset);
    if (auto* refusal = std::get_if<std::string>(&out)) {
      ADD_FAILURE() << statement << ": " << *refusal;
      return nullptr;
    }
    return std::get<assistant_tools2::Out>(out).value;
  }
  // For statements that may be refused: "(answered)" stands for success, so a wrongly accepted
  // statement shows up as a plain mismatch.
  std::string refusal(const std::string& statement) {
    auto out = query(statement);
    return std::holds_alternative<std::string>(out) ? std::get<std::string>(out) : "(answered)";
  }
  int uids = 0;
};

TEST_F(QueryTool, TheViewsAndTheirText) {
  EXPECT_EQ(views_text(),
            "tasks(id, title, note, status, starred, priority, category, goal, start, start_time, deadline, repeat, "
            "done_at, created, moved_count); goals(id, name, status, finish_by, created, finished_at, open_tasks, "
            "done_tasks); reminders(id, title, start, start_time, repeat, paused, status); task_moves(task_id, at, "
            "what, from_when, to_when, by)");
  // The insert has one numbered placeholder for each of the view's six columns.
  EXPECT_EQ(insert_sql(views()[3]), "INSERT INTO task_moves VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  EXPECT_EQ(ddl().substr(0, 61), "CREATE TABLE tasks (id INTEGER, title TEXT, note TEXT, status");
  {
    // 20:00 plus 5 hours 30 minutes is 01:30 on the next day.
    test_support::ComputerZone zone(330);
    EXPECT_EQ(local_stamp(std::string("2026-01-31 20:00:00"), 330), "2026-02-01 01:30");
  }
  {
    // A stamp from before the clocks went forward reads in the offset it had, not today's.
    test_support::ComputerZone zone("America/New_York");
    // New York's clocks change at 07:00 UTC that day, so 04:30 UTC still falls under -300 and
    // reads 23:30. Applying the given -240 would read 00:30 on the 14th.
    EXPECT_EQ(local_stamp(std::string("2027-03-14 04:30:00"), -240), "2027-03-13 23:30");
  }
  // A stamp with a T between date and time, a day that does not exist and a missing stamp all give
  // nothing instead of a guess.
  EXPECT_EQ(local_stamp(std::string("2026-01-31T20:00:00"), 0), std::nullopt);
  EXPECT_EQ(local_stamp(std::string("2026-02-30 20:00:00"), 0), std::nullopt);
  EXPECT_EQ(local_stamp(std::nullopt, 0), std::nullopt);
}

TEST_F(QueryTool, StatementsCheckedAndRefused) {
  const std::string views = views_text();
  // The refusals are compared whole, since the text tells the caller what to send next.
  const std::string only_one = not_select();
  const std::string not_allowed = "That reads something that is not allowed. Read only these views, with plain "
                                  "functions like count, date, lower and substr: " + views + ".";
  const std::string unclosed = "A quote is not closed. Close it and send one SELECT.";
  struct Case {
    std::string statement;
    std::string refusal;  // empty: answered
  };
  // Semicolons and dashes inside quotes are plain text, while a second statement or a comment
  // outside quotes is refused. The WITH ... DELETE case opens with an accepted word, so it gets
  // the refusal for what it touches, not the one for its form. A placeholder is refused too, as
  // nothing is bound to it.
  const Case cases[] = {
      {"select count(*) from Tasks;", ""},
      {"  SELECT 'a;b -- c' AS x FROM tasks", ""},
      {"select 'it''s' from tasks", ""},
      {"select [title] from tasks", ""},
      {"with t as (select id from tasks) select * from t", ""},
      {"select*from tasks", ""},
      {"SELECT 1; SELECT 2", only_one},
      {"select 1 -- note", only_one},
      {"select 1 /* x */", only_one},
      {"select 'open", unclosed},
      {"select 1 from [", unclosed},
      {"select\f1", only_one},
      {"PRAGMA table_info(tasks)", only_one},
      {"selectx 1", only_one},
      {"DELETE FROM tasks", only_one},
      {"", "sql is missing. Send one SELECT. Views: " + views + "."},
      {" ; ", "The sql is empty. Send one SELECT. Views: " + views + "."},
      {"WITH x AS (SELECT 1) DELETE FROM tasks", not_allowed},
      {"select name from sqlite_master", not_allowed},
      {"select sqlite_version()", not_allowed},
      {"with recursive n(i) as (select 1 union all select i + 1 from n limit 5) select i from n", not_allowed},
      {"select load_extension('x')", not_allowed},
      {"select * from tasks where id = ?", "That SELECT did not work. Check the names and try again. Views: " + views + "."},
      // string_agg is allowed but came with SQLite 3.44: an older library's refusal names the missing function.
      {"select string_agg(title, ',') from tasks",
       sqlite3_libversion_number() >= 3044000
           ? ""
           : "That SELECT did not work: no such function: string_agg. Fix it and try again. Views: " + views + "."},
  };
  for (const Case& c : cases) {
    const std::string got = refusal(c.statement);
    if (c.refusal.empty())
      EXPECT_EQ(got, "(answered)") << c.statement;
    else
      EXPECT_EQ(got, c.refusal) << c.statement;
  }
  const std::string misspelt = refusal("select titel from tasks");
  // Finding the text at position 0 is a "starts with" check; the list of views follows it.
  EXPECT_EQ(misspelt.rfind("That SELECT did not work: no such column: titel. Fix it and try again. Views: ", 0), 0u)
      << misspelt;
  // 8 characters before the x's and 12 after make exactly 1000, which is still answered; one more
  // is refused.
  EXPECT_EQ(refusal("select '" + std::string(980, 'x') + "' from tasks"), "(answered)");
  EXPECT_EQ(refusal("select '" + std::string(981, 'x') + "' from tasks"),
            "That SQL is too long. Keep it under 1000 characters.");
  assistant_tools2::ToolCtx context;
  context.db = db.get();
  // A lone dash counts as no statement, and so does an empty list under "query".
  EXPECT_EQ(std::get<std::string>(assistant_tools2::query_tool(context, {{"sql", "-"}})),
            "sql is missing. Send one SELECT. Views: " + views + ".");
  EXPECT_EQ(std::get<std::string>(assistant_tools2::query_tool(context, {{"query", json::array()}})),
            "sql is missing. Send one SELECT. Views: " + views + ".");
}

TEST_F(QueryTool, TheCopyPlacesEachRecord) {
  exec("INSERT INTO category (name) VALUES ('Home')");
  exec("INSERT INTO goal_tag (uid, name, status, created_at, updated_at, finished_at) VALUES "
       "('g1', 'Fit', 'done', '2026-01-01 10:00:00', 'x', '2026-01-20 09:15:00')");
  exec("INSERT INTO repeat_rule (kind, every, anchor) VALUES ('daily', 1, 'fixed')");
  // The ids 1 for category, goal and repeat rule rely on the rows above being the first in their
  // tables.
  const std::int64_t shop = task("Shop | milk", ", notes, category_id, goal_id, due_date, repeat_id, starred",
                                 ", '" + std::string(300, 'n') + "', 1, 1, '2026-02-02', 1, 1");
  // The removed task, the subtask and the reminder must all stay out of the tasks view, which is
  // why it counts one row below.
  const std::int64_t removed = task("gone", ", status, removed_at", ", 'removed', '2026-02-01 00:00:00'");
  task("sub", ", parent_id", ", " + std::to_string(shop));
  task("call", ", kind, paused", ", 'reminder', 1");
  // Two start moves and one deadline move: moved_count takes only the first two, while task_moves
  // lists all three.
  for (const char* kind : {"moved", "moved", "deadline_moved"})
    exec(fmt::format("INSERT INTO task_event (task_id, at, kind, from_value, to_value) VALUES ({}, '2026-02-01 "
                     "08:00:00', '{}', 'a', 'b')",
                     shop, kind));
  // This event belongs to the removed task, so task_moves must leave it out and still show three
  // rows.
  exec(fmt::format("INSERT INTO task_event (task_id, at, kind) VALUES ({}, '2026-02-01 08:00:00', 'moved')", removed));

  // The optional lets the zone end right after this one query; the queries below use offset 0.
  std::optional<test_support::ComputerZone> computer(std::in_place, 330);
  json tasks = value("select id, title, note, starred, category, goal, repeat, created, moved_count from tasks", 330);
  computer.reset();
  ASSERT_EQ(tasks["n"], 1);
  const std::string row = tasks["rows"][0];
  const std::string start = std::to_string(shop) + "|Shop / milk|nnnn";
  EXPECT_EQ(row.substr(0, start.size()), start);
  // The 300-character note is cut to 100, dots included, and category and goal appear by name, not
  // by id.
  EXPECT_NE(row.find(std::string(97, 'n') + "...|1|Home|Fit|"), std::string::npos) << row;
  // The stamp moves from 20:00 to 01:30 the next day, and 2 is the number of start moves.
  EXPECT_TRUE(row.ends_with("|2026-02-01 01:30|2")) << row;
  EXPECT_EQ(value("select what from task_moves order by what")["rows"], json::array({"deadline", "start", "start"}));
  EXPECT_EQ(value("select title, paused from reminders")["rows"], json::array({"call|1"}));
  // The finishing stamp loses its seconds, and the one open task is the shop task, the only one
  // tied to this goal.
  EXPECT_EQ(value("select name, status, finished_at, open_tasks from goals")["rows"],
            json::array({"Fit|done|2026-01-20 09:15|1"}));
}

// A view's stamps read on the clock the request names (its offset, which its prompt states), whatever the
// computer's zone: by that zone's rules where the zone keeps that offset (a stamp across a daylight change reads
// by the offset it had), else by the request's offset itself.
TEST_F(QueryTool, StampsReadOnTheRequestsClock) {
  struct Row {
    const char* computer;
    std::int64_t offset;
    const char* stamp;
    const char* reads;
  };
  // Tokyo does not keep -300, so 04:30 less five hours gives 23:30 the day before. New York does
  // keep -300, in winter, so its own rules apply and a July stamp reads at -240: 12:00 becomes
  // 08:00. In the last row the same rules put a March stamp back at -300 although the request says
  // -240.
  const Row rows[] = {
      {"Europe/Dublin", 330, "2026-01-31 20:00:00", "2026-02-01 01:30"},
      {"UTC", 330, "2026-01-31 20:00:00", "2026-02-01 01:30"},
      {"Asia/Kolkata", 330, "2026-01-31 20:00:00", "2026-02-01 01:30"},
      {"Asia/Tokyo", -300, "2027-03-14 04:30:00", "2027-03-13 23:30"},
      {"America/New_York", -300, "2027-07-01 12:00:00", "2027-07-01 08:00"},
      {"America/New_York", -240, "2027-03-14 04:30:00", "2027-03-13 23:30"},
  };
  const std::int64_t id = task("Call");
  for (const Row& row : rows) {
    // One task is restamped for each row instead of adding more, so the query returns a single row
    // every time.
    exec(fmt::format("UPDATE task SET created_at = '{}' WHERE id = {}", row.stamp, id));
    const test_support::ComputerZone computer(row.computer);
    const std::string where = std::string(row.computer) + " " + std::to_string(row.offset) + " " + row.stamp;
    EXPECT_EQ(value("select created from tasks", row.offset)["rows"], json::array({row.reads})) << where;
    // The function is also checked directly, so a failure shows whether the conversion or the
    // view's copy is wrong.
    EXPECT_EQ(local_stamp(std::string(row.stamp), row.offset), row.reads) << where;
  }
}

TEST_F(QueryTool, CellsRowsAndCounts) {
  for (int i = 0; i < 120; ++i) task("t" + std::to_string(i));
  json cells = value("select NULL, 0.1, 1e20, 1.5e-7, 2.0, x'00', 7 from tasks limit 1");
  // NULL becomes an empty cell, large and tiny numbers are written out without an exponent, 2.0
  // loses its fraction and a blob is only named.
  EXPECT_EQ(cells["rows"], json::array({"|0.1|100000000000000000000|0.00000015|2|(binary)|7"}));
  // A column without an alias is headed by its expression as it was typed.
  EXPECT_EQ(cells["cols"], "NULL|0.1|1e20|1.5e-7|2.0|x'00'|7");

  json some = value("select id from tasks");
  // At most 50 rows are shown, and the remaining 120 - 50 = 70 are counted exactly.
  EXPECT_EQ(some["n"], 50);
  EXPECT_EQ(some["more"], 70);
  EXPECT_EQ(some["next"], "add LIMIT and OFFSET, or a tighter WHERE");
  // The join gives 120 × 120 = 14,400 rows, but counting stops at 1000 beyond those shown, so the
  // hint says "at least".
  json many = value("select a.id from tasks a, tasks b");
  EXPECT_EQ(many["more"], 1000);
  EXPECT_EQ(many["next"], "at least that many more. narrow the WHERE, or use count and group by");
  json none = value("select id, title from tasks where id < 0");
  // With no rows, "more" and "next" are left out, while the columns are still named.
  EXPECT_EQ(none.dump(), R"({"cols":"id|title","n":0,"rows":[]})");
  auto one = std::get<assistant_tools2::Out>(query("select id from tasks limit 1"));
  EXPECT_EQ(one.receipt, "queried the views: 1 row");
  EXPECT_EQ(one.rows, 1u);
  EXPECT_EQ(std::get<assistant_tools2::Out>(query("select id from tasks limit 3")).receipt, "queried the views: 3 rows");
}

TEST_F(QueryTool, TheDeadlineStopsARunawayStatement) {
  // With 300 tasks the four-way join below has 8.1 billion combinations, far more than 200
  // milliseconds allow.
  for (int i = 0; i < 300; ++i) task("t" + std::to_string(i));
  QueryLimits limits;
  limits.time_limit = std::chrono::milliseconds(200);
  const std::string slow = "select count(*) from tasks a, tasks b, tasks c, tasks d";
  // The count has no row to give until it ends, so stopping it is a failure with advice.
  EXPECT_EQ(failure_of([&] { run(db.get(), 0, slow, limits); }),
            "That took too long and was stopped. Narrow it with a WHERE or a LIMIT, and do not join a view to itself.");
  // AND binds before OR and no id is negative, so the matches are the highest id paired with every
  // b and c: 300 × 300 = 90,000. Far more than the 50 shown, they come back as an answer marked
  // incomplete instead of a failure.
  Answer answer = run(db.get(), 0, "select a.id from tasks a, tasks b, tasks c where c.id > 0 and a.id = "
                                   "(select max(id) from tasks) or b.id < 0", limits);
  EXPECT_EQ(answer.rows.size(), 50u);
  EXPECT_FALSE(answer.complete);
}

TEST_F(QueryTool, ValuesStaySmall) {
  // Each title is 119 characters long, so joining 200 × 200 of them builds a text of nearly five
  // million characters.
  for (int i = 0; i < 200; ++i) task(std::string(115, 'x') + std::to_string(1000 + i));
  // The result would be one small number; it is the text built on the way that is refused, at a
  // limit far below SQLite's usual one billion bytes.
  const std::string refusal_text = refusal("select length(group_concat(a.title)) from tasks a, tasks b");
  EXPECT_EQ(refusal_text.rfind("That SELECT did not work: string or blob too big.", 0), 0u) << refusal_text;
}

}  // namespace
