// The week report over 20,000 tasks and 200,000 journal rows (goal: under 500 ms, compared under 1 s), each call
// with its connection opened for it, plain and encrypted.
// Run: build/backend/bench/week_report_bench
#include <benchmark/benchmark.h>

#include <string>

#include "bench_tasks_db.hpp"
#include "tasks/goals_week.hpp"
#include "tasks/tasks.hpp"

namespace {

// A day inside the reported week, not its first: the day plans in kFill start on 2026-03-02 and
// cover seven days, to 8 March.
constexpr const char* kWeek = "2026-03-04";
// A fixed clock after the week has ended, so results do not depend on the day of the run. The
// journal in kFill goes on past it: 200,000 rows 47 seconds apart from 1 January reach 20 April.
// About 12,868 of them (604,800 / 47) fall within any seven days of that stretch.
constexpr const char* kNow = "2026-03-20 12:00:00";

// Ten categories, twenty goals, 20,000 tasks made over the year before the week (one in ten a sub-task), and
// 200,000 journal rows from two months before the week to a month after it: moves, status changes, deadlines,
// repeat rolls, goal edits and repeat creations; a day plan for each day of the week.
constexpr const char* kFill = R"sql(
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10)
INSERT INTO category (name, colour) SELECT 'Category ' || i, 'blue' FROM c;
WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 20)
INSERT INTO goal_tag (uid, name, colour, status, created_at, updated_at)
SELECT printf('g%031x', i), 'Goal ' || i, 'teal', 'active', '2025-06-01 08:00:00', '2025-06-01 08:00:00' FROM g;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO task (uid, parent_id, title, status, category_id, due_date, deadline_date, timebox_min, sort, created_at,
                  updated_at, done_at, removed_at, goal_id, began)
SELECT printf('t%031x', i), CASE WHEN i % 10 = 0 THEN i - 1 END, 'Task number ' || i,
       CASE i % 5 WHEN 0 THEN 'done' WHEN 1 THEN 'removed' WHEN 2 THEN 'in_progress' ELSE 'todo' END,
       CASE WHEN i % 3 = 0 THEN 1 + i % 10 END, date('2026-03-02', printf('%+d days', i % 40 - 20)),
       CASE WHEN i % 7 = 0 THEN date('2026-03-02', printf('%+d days', i % 14)) END, CASE WHEN i % 2 = 0 THEN 30 END, i,
       datetime('2025-03-01 08:00:00', printf('+%d minutes', i * 26)), '2026-03-01 08:00:00',
       CASE WHEN i % 5 = 0 THEN '2026-03-04 10:00:00' END, CASE WHEN i % 5 = 1 THEN '2026-03-05 10:00:00' END,
       CASE WHEN i % 4 = 0 THEN 1 + i % 20 END, CASE i % 11 WHEN 0 THEN 'logged' WHEN 1 THEN 'planned' END FROM n;
WITH RECURSIVE e(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM e WHERE i < 200000)
INSERT INTO task_event (task_id, at, actor, kind, field, from_value, to_value)
SELECT 1 + i % 20000, datetime('2026-01-01 08:00:00', printf('+%d seconds', i * 47)), 'person',
       CASE i % 8 WHEN 0 THEN 'moved' WHEN 1 THEN 'status' WHEN 2 THEN 'done' WHEN 3 THEN 'edited' WHEN 4 THEN 'done'
                  WHEN 5 THEN 'edited' WHEN 6 THEN 'moved' ELSE 'created' END,
       CASE i % 8 WHEN 0 THEN 'due' WHEN 1 THEN 'status' WHEN 2 THEN 'status' WHEN 3 THEN 'deadline' WHEN 4 THEN 'due'
                  WHEN 5 THEN 'goal' WHEN 6 THEN 'due' ELSE 'repeat_of' END,
       CASE i % 8 WHEN 1 THEN 'todo' WHEN 2 THEN 'todo' WHEN 5 THEN printf('g%031x', 1 + i % 20)
                  WHEN 7 THEN NULL ELSE date('2026-03-02', printf('%+d days', i % 20 - 10)) END,
       CASE i % 8 WHEN 1 THEN 'in_progress' WHEN 2 THEN 'done' WHEN 5 THEN printf('g%031x', 1 + (i + 3) % 20)
                  WHEN 7 THEN printf('t%031x', 1 + (i * 7) % 20000) ELSE date('2026-03-02', printf('%+d days', i % 20 - 5)) END
FROM e;
WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM d WHERE i < 6)
INSERT INTO plan (kind, starts_on, top1, top2, top3, created_at, updated_at)
SELECT 'day', date('2026-03-02', printf('+%d days', i)), 1 + i * 5, 2 + i * 5, 3 + i * 5, '2026-03-01 08:00:00',
       '2026-03-01 08:00:00' FROM d;
)sql";

// Shared by the fills, the timed runs and the final removal, so all of them work on the same pair
// of folders. At namespace scope the lambdas in main can use it without capturing it.
const bench_tasks_db::Folders kFolders("week-report");

}  // namespace

int main(int argc, char** argv) {
  // Both fills come before the first measurement; their time is in no figure.
  kFolders.fill_once(false, kFill);
  kFolders.fill_once(true, kFill);
  for (bool encrypted : {false, true}) {
    const std::string kind = encrypted ? "encrypted" : "plain";
    // Two databases times two modes give four benchmarks, with names such as
    // WeekReport/20000-tasks/compared/encrypted.
    for (bool compare : {false, true}) {
      const std::string name = std::string("WeekReport/20000-tasks/") + (compare ? "compared/" : "") + kind;
      // Captured by value, since the lambda runs after both loops have ended. Each benchmark is
      // repeated five times and only the aggregates are printed, which evens out single slow runs.
      benchmark::RegisterBenchmark(name.c_str(), [encrypted, compare](benchmark::State& state) {
        // Chooses the database again for each run, because the one used before may have been of
        // the other kind.
        kFolders.use(encrypted);
        for (auto _ : state) {
          auto db = tasks::open_tasks_db();
          // The conversion to JSON is part of the measured time, as is opening the connection
          // above.
          benchmark::DoNotOptimize(goals::week_reports_to_json(goals::week_reports(db.get(), kWeek, 60, kNow, compare)));
        }
      })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Has to wait until the benchmarks are done, as each iteration opens its database anew.
  kFolders.remove_both();
  return 0;
}
