// The find_tasks tool and its task rows over a real tasks database with a given clock.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "assistant/runtime/assistant_tools2.hpp"
#include "support/computer_zone.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using namespace assistant_tools2;
using vx::json;

// Seeds tasks with plain SQL, calls find_tasks through a context with a fixed day, page size and
// budget, and compares the text rows it answers with. SetUp points the context at the fixture's
// database, task() adds rows, and find() and refused() take the two sides of the tool's answer: a
// result or a refusal sentence. The seen record is kept between the calls of one test, so what one
// search leaves there can be checked after the next. The last test calls page() directly, with no
// database rows.
class RuntimeFindTasks : public tasks_fixture::TasksDb {
 protected:
  void SetUp() override {
    TasksDb::SetUp();
    context.db = db.get();
    context.ctx.day = *tasks::day_number("2026-10-12");  // a Monday
    // Roomy enough that ten short rows fit, so in these tests the page size, not the budget,
    // limits the rows.
    context.budget = 4000;
    context.page = 10;
  }
  // The pieces are pasted into the SQL as they are: extra columns and values must each begin with
  // a comma and match in number, and a title must not hold a single quote. An empty due date is
  // stored as NULL.
  std::int64_t task(const std::string& title, const std::string& due, const std::string& more_columns = "",
                    const std::string& more_values = "") {
    exec("INSERT INTO task (uid, title, due_date, created_at, updated_at" + more_columns + ") VALUES ('u" +
         std::to_string(++uids) + "', '" + title + "', " + (due.empty() ? "NULL" : "'" + due + "'") +
         ", '2026-10-01 08:00:00', '2026-10-01 08:00:00'" + more_values + ")");
    return sqlite3_last_insert_rowid(db.get());
  }
  // A refusal fails the test with its arguments and sentence, then gives an empty Out.
  Out find(const json& args) {
    auto out = find_tasks(context, args, seen);
    if (auto* refusal = std::get_if<std::string>(&out)) ADD_FAILURE() << args.dump() << ": " << *refusal;
    return std::holds_alternative<Out>(out) ? std::get<Out>(out) : Out{};
  }
  // An answer comes back as a fixed word, so a missing refusal shows up as a plain text mismatch.
  std::string refused(const json& args) {
    auto out = find_tasks(context, args, seen);
    return std::holds_alternative<std::string>(out) ? std::get<std::string>(out) : "(answered)";
  }
  ToolCtx context;
  std::optional<Seen> seen;
  int uids = 0;
};

TEST_F(RuntimeFindTasks, DefaultsOrdersAndRanges) {
  const std::int64_t undated = task("Someday | soon", "");
  const std::int64_t late = task("Pay rent", "2026-10-05");
  const std::int64_t sunday = task("Walk", "2026-10-18", ", priority, starred", ", 'high', 1");
  const std::int64_t next_week = task("Plan trip", "2026-10-19");
  // This reminder and the subtask below are due today, yet neither may show up in the lists that
  // follow.
  task("call", "2026-10-12", ", kind", ", 'reminder'");
  task("sub", "2026-10-12", ", parent_id", ", " + std::to_string(late));
  const std::int64_t done = task("Filed taxes", "2026-10-01", ", status, done_at", ", 'done', '2026-10-10 23:30:00'");

  Out all = find(json::object());
  EXPECT_EQ(all.value["n"], 4);
  // Dated tasks come first by date and undated ones last. Empty cells at the end of a row are
  // dropped, but those before a filled one stay: Walk keeps its empty category and goal ahead of
  // p:high. A bar in a title turns into a slash, since the bar parts the cells.
  EXPECT_EQ(all.value["rows"], json::array({std::to_string(late) + "|Pay rent|2026-10-05|todo",
                                            "*" + std::to_string(sunday) + "|Walk|2026-10-18|todo|||p:high",
                                            std::to_string(next_week) + "|Plan trip|2026-10-19|todo",
                                            std::to_string(undated) + "|Someday / soon||todo"}));
  EXPECT_EQ(seen->view, "all");
  EXPECT_EQ(all.receipt, fmt::format("found 4 tasks (ids {},{},{},{})", late, sunday, next_week, undated));
  EXPECT_EQ(all.touched.size(), 4u);

  // The week runs from the 12th to the 18th, so Walk is in and the trip on the 19th is one day
  // out.
  EXPECT_EQ(find({{"range", "this week"}}).value["rows"].size(), 1u);  // Monday to Sunday
  EXPECT_EQ(find({{"range", "overdue"}}).value["rows"][0], std::to_string(late) + "|Pay rent|2026-10-05|todo");
  EXPECT_EQ(find({{"status", "done"}, {"range", "overdue"}}).value["n"], 0);
  {
    const test_support::ComputerZone computer(60);
    context.ctx.offset_min = 60;  // done at 00:30 on the 11th, local
    Out finished = find({{"status", "done"}});
    EXPECT_EQ(finished.value["rows"], json::array({std::to_string(done) + "|Filed taxes|done 2026-10-11|done"}));
    EXPECT_EQ(seen->view, "done");
    // The task was due on the 1st, so it is the local day it was done that puts it in this range.
    EXPECT_EQ(find({{"status", "any"}, {"from", "2026-10-11"}, {"to", "2026-10-11"}}).value["n"], 1);
  }
  EXPECT_EQ(find({{"sort", "importance"}}).value["rows"][0].get<std::string>().substr(0, 1), "*");

  context.ctx.day = *tasks::day_number("2026-10-18");  // a Sunday: the week is that day alone
  EXPECT_EQ(find({{"range", "week"}}).value["n"], 1);
}

TEST_F(RuntimeFindTasks, WordsPagesAndRefusals) {
  task("buy milk", "2026-10-13");
  task("buy bread", "");
  task("paint the tasks board", "2026-10-14");
  // No title holds both words, so the search falls back to tasks with some of them, and the note
  // says so.
  Out both = find({{"text", "milk bread"}});
  EXPECT_EQ(both.value["n"], 2);
  EXPECT_EQ(both.value["note"], "No task has all those words, so these hold some of them.");
  // Position 2 is right after a one-digit id and its bar.
  EXPECT_EQ(both.value["rows"][0].get<std::string>().find("buy bread"), 2u);  // undated first among equal counts
  EXPECT_EQ(find({{"text", "tasks"}}).value["n"], 1);

  // A search that finds nothing must leave the last seen list as it was.
  const auto before = seen;
  Out none = find({{"text", "zebra"}});
  EXPECT_EQ(none.receipt, "found no task");
  EXPECT_EQ(none.value.dump(), R"x({"cols":"[*]id|title|when|status|category|goal|p:priority (*=starred)","n":0,"rows":[]})x");
  EXPECT_EQ(seen, before);

  // Makes 33 open tasks in all. A limit of 100 is cut to the page of 10 and a limit of 0 is raised
  // to 1.
  for (int i = 0; i < 30; ++i) task("item " + std::to_string(i), "2026-10-20");
  EXPECT_EQ(find({{"limit", 100}}).value["rows"].size(), 10u);
  EXPECT_EQ(find({{"limit", 0}}).value["rows"].size(), 1u);
  Out past = find({{"offset", 500}});
  EXPECT_TRUE(past.value["rows"].empty());
  EXPECT_FALSE(past.value.contains("more"));
  Out second = find({{"offset", 10}, {"limit", 5}});
  // 33 tasks less the 10 skipped and the 5 shown leave 18.
  EXPECT_EQ(second.value["more"], 18);
  EXPECT_EQ(second.value["next"], "offset 15");
  EXPECT_TRUE(find(json::object()).touched.empty());  // more than six rows shown

  EXPECT_EQ(refused({{"status", "not done"}}), "status must be open, done or any.");
  EXPECT_EQ(refused({{"range", "month"}}), "range must be today, overdue, week or all.");
  EXPECT_EQ(refused({{"priority", "meh"}}), "priority must be high, medium or low.");
  // Only the start of the sentence is compared.
  EXPECT_EQ(refused({{"from", "purple"}}).rfind("I could not read \"purple\" as a date.", 0), 0u);
}

TEST_F(RuntimeFindTasks, PagesKeepToTheBudget) {
  const std::vector<std::string> rows = {std::string(50, 'a'), std::string(50, 'b'), std::string(50, 'c')};
  // Two rows of 50 characters fit in 110 and a third does not, so one of the 3 is left and the
  // next page starts at offset 2.
  json cut = page(110, 10, rows, 3, 0, json::object());
  EXPECT_EQ(cut["rows"].size(), 2u);
  EXPECT_EQ(cut["more"], 1);
  EXPECT_EQ(cut["next"], "offset 2");
  EXPECT_EQ(page(10, 10, rows, 3, 0, json::object())["rows"].size(), 1u);  // one row always stays
}

}  // namespace
