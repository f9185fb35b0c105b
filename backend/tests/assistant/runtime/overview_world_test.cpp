// The overview world of a runtime step and the `overview` tool over a real tasks database.
#include <gtest/gtest.h>

#include "assistant/runtime/assistant_tools2.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using namespace assistant_tools2;
using vx::json;

// The day is set by hand, so overdue, today and the next seven days mean the same whenever the
// tests run.
class OverviewWorld : public tasks_fixture::TasksDb {
 protected:
  void SetUp() override {
    TasksDb::SetUp();
    context.db = db.get();
    context.ctx.day = *tasks::day_number("2026-10-12");
    // The page size is also the overview's row cap, which the cap test overfills.
    context.page = 25;
  }
  // An empty due date is stored as NULL. The extra columns and values each start with a comma, and
  // the title goes between quotes unescaped, so it must not contain one.
  std::int64_t task(const std::string& title, const std::string& due, const std::string& more_columns = "",
                    const std::string& more_values = "") {
    exec("INSERT INTO task (uid, title, due_date, created_at, updated_at" + more_columns + ") VALUES ('u" +
         std::to_string(++uids) + "', '" + title + "', " + (due.empty() ? "NULL" : "'" + due + "'") +
         ", '2026-10-01 08:00:00', '2026-10-01 08:00:00'" + more_values + ")");
    return sqlite3_last_insert_rowid(db.get());
  }
  ToolCtx context;
  int uids = 0;
};

TEST_F(OverviewWorld, RowsOfTheWorld) {
  tasks::Task t;
  t.id = 7;
  t.title = "Pay | rent " + std::string(60, 'x');
  t.status = "todo";
  t.starred = true;
  t.due_date = "2026-10-12";
  t.due_time = "09:00";
  t.priority = "high";
  // The bar separates cells, so one inside a title turns into a slash. The title is cut to 50
  // characters: 11 + 36 + 3 dots.
  EXPECT_EQ(world_row(t), "*7|Pay / rent " + std::string(36, 'x') + "...|2026-10-12 09:00|todo|p:high");
  t.starred = false;
  t.priority.reset();
  t.due_date.reset();
  t.deadline_date = "2026-10-20";
  t.title = "Rent";
  // Without a due date the deadline fills the "when" cell, and without a priority the last cell is
  // left off.
  EXPECT_EQ(world_row(t), "7|Rent|deadline 2026-10-20|todo");
}

TEST_F(OverviewWorld, AnEmptyListKeepsTheSeenRecord) {
  exec("INSERT INTO goal_tag (uid, name, created_at, updated_at) VALUES ('g', 'Fit', 'x', 'x')");
  // The record starts out filled, so the test can tell an untouched record from one overwritten
  // with an empty list.
  std::optional<Seen> seen = Seen{Seen::Kind::Goals, {}, {}, "all"};
  Out out = overview(context, seen);
  EXPECT_EQ(out.value.dump(), R"x({"cols":"[*]id|title|when|status|p:priority (*=starred)",)x"
                              R"x("counts":"0 open, 0 overdue, 0 due today, 1 goals in progress"})x");
  EXPECT_EQ(out.rows, 0u);
  EXPECT_EQ(out.receipt, "looked at the overview (0 open, 0 overdue, 0 due today, 1 goals in progress)");
  EXPECT_EQ(seen->kind, Seen::Kind::Goals);
}

TEST_F(OverviewWorld, TheCapFillsOverdueFirst) {
  std::vector<std::int64_t> overdue;
  // The days run from the 1st to the 9th, all before the 12th.
  for (int i = 0; i < 30; ++i) overdue.push_back(task("late " + std::to_string(i), "2026-10-0" + std::to_string(1 + i % 9)));
  const std::int64_t today = task("now", "2026-10-12");
  const std::int64_t soon = task("soon", "2026-10-13");
  // None of these three belongs in a group: one is a subtask, one is done and one lies past the
  // seven days. Only "far" still counts as open, giving 30 + 1 + 1 + 1 = 33 in the headline.
  task("sub", "2026-10-13", ", parent_id", ", " + std::to_string(soon));
  task("finished", "2026-10-14", ", status, done_at", ", 'done', '2026-10-11 08:00:00'");
  task("far", "2026-10-30");

  std::optional<Seen> seen;
  Out out = overview(context, seen);
  ASSERT_TRUE(out.value.contains("overdue"));
  EXPECT_EQ(out.value["overdue"].size(), 25u);
  // Overdue tasks use up all 25 rows, so the later groups are absent, not empty.
  EXPECT_FALSE(out.value.contains("today"));
  EXPECT_FALSE(out.value.contains("next_7_days"));
  EXPECT_EQ(out.value["more"], 7);  // 5 overdue, 1 today, 1 in the next seven days
  EXPECT_EQ(out.value["next"], "use find_tasks with from and to for the rest");
  EXPECT_EQ(out.rows, 25u);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->view, "overview");
  // The record covers all 32 tasks, not just the 25 shown: overdue ones in earlier, the rest in
  // ids.
  EXPECT_EQ(seen->earlier.size(), 30u);
  EXPECT_EQ(seen->ids, (std::vector<std::int64_t>{today, soon}));

  // A cap of 40 has room for all 32 rows, so every group appears and nothing is omitted.
  World wide = world(context, 40);
  ASSERT_EQ(wide.groups.size(), 3u);
  EXPECT_EQ(wide.groups[2].first, "Next 7 days");
  ASSERT_EQ(wide.groups[2].second.size(), 1u);
  EXPECT_EQ(wide.groups[2].second[0], std::to_string(soon) + "|soon|2026-10-13|todo");
  EXPECT_EQ(wide.omitted, 0u);
  EXPECT_EQ(wide.headline.substr(0, 28), "33 open, 30 overdue, 1 due t");
}

}  // namespace
