// The goal page of a goal with 500 tasks and 5,000 journal rows (goal: under 150 ms) and the goal list over 50
// goals with 2,000 tasks (goal: under 50 ms), each with its connection opened for the call, plain and encrypted.
// Run: build/backend/bench/goals_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_tasks_db.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks.hpp"

namespace {

// The fill below writes its dates as offsets from this same day, spelled out there as a literal,
// so the mix of overdue and later tasks does not depend on the clock. Changing one without the
// other shifts every due date against the day asked for.
constexpr const char* kToday = "2026-03-02";

// Goal 1 holds 500 tasks with ten journal rows each (moves, starts, completions); goals 2 to 51 share 2,000 tasks.
constexpr const char* kFill = R"sql(
WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 51)
INSERT INTO goal_tag (id, uid, name, colour, finish_by, status, created_at, updated_at, finished_at)
SELECT i, printf('g%031x', i), 'Goal ' || i, 'blue', CASE WHEN i % 3 = 0 THEN date('2026-03-02', printf('+%d days', i)) END,
       CASE WHEN i % 10 = 0 THEN 'done' ELSE 'active' END, '2025-12-01 08:00:00', '2025-12-01 08:00:00',
       CASE WHEN i % 10 = 0 THEN '2026-02-20 08:00:00' END FROM g;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)
INSERT INTO task (uid, title, status, due_date, timebox_min, sort, created_at, updated_at, done_at, goal_id, goal_scope)
SELECT printf('t%031x', i), 'Task number ' || i, CASE i % 4 WHEN 0 THEN 'done' WHEN 1 THEN 'in_progress' ELSE 'todo' END,
       date('2026-03-02', printf('%+d days', i % 90 - 60)), CASE WHEN i % 2 = 0 THEN 30 END, i,
       '2025-12-01 08:00:00', '2025-12-01 08:00:00', CASE WHEN i % 4 = 0 THEN '2026-02-25 08:00:00' END,
       CASE WHEN i <= 500 THEN 1 ELSE 2 + i % 50 END, 'original' FROM n;
WITH RECURSIVE e(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM e WHERE i < 5000)
INSERT INTO task_event (task_id, at, actor, kind, field, from_value, to_value)
SELECT 1 + i % 500, datetime('2026-01-01 08:00:00', printf('+%d minutes', i * 7)), 'person',
       CASE i % 3 WHEN 0 THEN 'moved' WHEN 1 THEN 'status' ELSE 'done' END,
       CASE i % 3 WHEN 0 THEN 'due_date' ELSE 'status' END,
       date('2026-02-01', printf('+%d days', i % 30)), CASE i % 3 WHEN 1 THEN 'in_progress' ELSE '2026-03-05' END
FROM e;
)sql";

const bench_tasks_db::Folders kFolders("goals");

}  // namespace

int main(int argc, char** argv) {
  // The journal rows name their tasks by row id, 1 + i % 500, so the fill counts on an empty task
  // table whose first 500 rows get ids 1 to 500: event 500 lands on task 1, event 501 on task 2.
  kFolders.fill_once(false, kFill);
  kFolders.fill_once(true, kFill);
  for (bool encrypted : {false, true}) {
    const std::string kind = encrypted ? "encrypted" : "plain";
    // The lambda first runs in RunSpecifiedBenchmarks, when this loop is over, so it must take the
    // flag by value.
    benchmark::RegisterBenchmark(("GoalDetail/500-tasks/" + kind).c_str(), [encrypted](benchmark::State& state) {
      kFolders.use(encrypted);
      for (auto _ : state) {
        // Opened inside the timed loop, so each pass pays for opening and closing the connection
        // as well as for the read and the JSON.
        auto db = tasks::open_tasks_db();
        benchmark::DoNotOptimize(goals::detail_to_json(goals::detail(db.get(), 1, kToday, 60)));
      }
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    // The values of i from 501 to 2500 spread evenly over i % 50, which gives goals 2 to 51 40
    // tasks each. Goal 1 and its 500 tasks are in the same tables.
    benchmark::RegisterBenchmark(("GoalList/50-goals/" + kind).c_str(), [encrypted](benchmark::State& state) {
      kFolders.use(encrypted);
      for (auto _ : state) {
        auto db = tasks::open_tasks_db();
        benchmark::DoNotOptimize(goals::goal_list_to_json(goals::list(db.get(), kToday)));
      }
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Only after the runs, which still read both folders.
  kFolders.remove_both();
  return 0;
}
