// The runtime's task tools over a filled tasks database: `find_tasks` with a text over 1,000 open and 300 done
// tasks (goal: under 20 ms) and `create_tasks` of 20 items over 1,000 open tasks (goal: under 100 ms).
// Run: build/backend/bench/runtime_task_tools_bench
#include <benchmark/benchmark.h>

#include <string>

#include "assistant/runtime/assistant_tools2.hpp"
#include "bench_tasks_db.hpp"

namespace {

// Tasks 1 to 1000 are open and 1001 to 1300 done, with `done_at` set just for the latter. Due
// dates run from 20 days before to 39 days after 2026-10-12, the day `context_over` gives as now:
// task 1 gets 1 - 20 = -19 days, 2026-09-23. Every seventh title ends in 'about invoices', so 185
// of the 1,300 hold both words that BM_FindTasksByText looks for.
constexpr const char* kFill = R"sql(
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 8)
INSERT INTO category (name) SELECT 'Category ' || i FROM c;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1300)
INSERT INTO task (uid, title, notes, status, category_id, due_date, created_at, updated_at, done_at)
SELECT printf('%032x', i), 'Call supplier number ' || i || CASE WHEN i % 7 = 0 THEN ' about invoices' ELSE '' END,
       'notes of task ' || i, CASE WHEN i > 1000 THEN 'done' ELSE 'todo' END, 1 + i % 8,
       date('2026-10-12', printf('%+d days', i % 60 - 20)), '2026-09-01 08:00:00', '2026-09-01 08:00:00',
       CASE WHEN i > 1000 THEN '2026-10-05 08:00:00' END
FROM n;
)sql";

const bench_tasks_db::Folders kFolders("runtime-task-tools");

// The context borrows the raw handle, so the caller's `db` must outlive it. The clock is fixed to
// the day the filled due dates are built around, so the set-up doesn't shift with the day of the
// run.
assistant_tools2::ToolCtx context_over(sqlite3* db) {
  assistant_tools2::ToolCtx context;
  context.db = db;
  context.ctx = reminders::Ctx::create("2026-10-12 10:00:00", 0);
  context.budget = 6000;
  context.page = 40;
  return context;
}

void BM_FindTasksByText(benchmark::State& state) {
  kFolders.fill_once(false, kFill);
  {
    // The inner block closes the database before `remove_both` runs.
    auto db = tasks::open_tasks_db();
    const auto context = context_over(db.get());
    const vx::json args = {{"text", "supplier invoices"}, {"status", "any"}};
    for (auto _ : state) {
      std::optional<assistant_tools2::Seen> seen;
      benchmark::DoNotOptimize(assistant_tools2::find_tasks(context, args, seen));
    }
  }
  kFolders.remove_both();
}
BENCHMARK(BM_FindTasksByText)->Unit(benchmark::kMillisecond);

void BM_CreateTwentyTasks(benchmark::State& state) {
  kFolders.fill_once(false, kFill);
  {
    auto db = tasks::open_tasks_db();
    const auto context = context_over(db.get());
    vx::json items = vx::json::array();
    for (int i = 0; i < 20; ++i)
      items.push_back({{"title", "Order part " + std::to_string(i) + " for the workshop"}, {"when", "friday 4pm"}});
    const vx::json args = {{"tasks", items}};
    for (auto _ : state) {
      // A new state for each call keeps one round's twenty items from adding to the next's.
      assistant_tools2::State staged;
      benchmark::DoNotOptimize(assistant_tools2::create_tasks(context, staged, args));
    }
  }
  kFolders.remove_both();
}
BENCHMARK(BM_CreateTwentyTasks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
