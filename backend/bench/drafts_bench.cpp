// The change drafts' two reads of the task store: finding the task a request names among 2,000 candidates (goal:
// under 20 ms) and the day plan over 500 tasks today and 500 overdue (goal: under 50 ms), on a plain and on an
// encrypted database.
// Run: build/backend/bench/drafts_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "bench_tasks_db.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks.hpp"

namespace {

constexpr const char* kNow = "2026-03-16 10:07:00";

// 2,000 open tasks with varied titles: the first 500 due today (a third with a time of their own), the next 500
// overdue, the rest later.
constexpr const char* kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO task (uid, title, notes, status, due_date, due_time, timebox_min, sort, created_at, updated_at, kind)
SELECT printf('%032x', i),
       CASE i % 5 WHEN 0 THEN 'Call the bank about loan ' || i WHEN 1 THEN 'Write the quarterly report ' || i
                  WHEN 2 THEN 'Pay the electricity bill ' || i WHEN 3 THEN 'Review pull request ' || i
                  ELSE 'Book a table for ' || i END,
       '', CASE WHEN i % 9 = 0 THEN 'in_progress' ELSE 'todo' END,
       CASE WHEN i <= 500 THEN '2026-03-16' WHEN i <= 1000 THEN date('2026-03-16', printf('-%d days', 1 + i % 30))
            ELSE date('2026-03-16', printf('+%d days', 1 + i % 60)) END,
       CASE WHEN i <= 500 AND i % 3 = 0 THEN printf('%02d:%02d', 9 + i % 9, (i % 4) * 15) END,
       CASE WHEN i % 4 = 0 THEN 30 + i % 60 END, i, '2026-01-01 08:00:00', '2026-01-01 08:00:00', 'task'
FROM n;
)sql";

const bench_tasks_db::Folders kFolders("drafts");

}  // namespace

int main(int argc, char** argv) {
  for (bool encrypted : {false, true}) {
    kFolders.fill_once(encrypted, kFill);
    const std::string kind = encrypted ? "encrypted" : "plain";
    benchmark::RegisterBenchmark(("FindTasksIn/" + kind).c_str(), [encrypted](benchmark::State& state) {
      kFolders.use(encrypted);
      auto db = tasks::open_tasks_db();
      for (auto _ : state)
        benchmark::DoNotOptimize(assistant_resolver::find_tasks_in(db.get(), "the bank loan call", false, false));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PlanDay/" + kind).c_str(), [encrypted](benchmark::State& state) {
      kFolders.use(encrypted);
      auto db = tasks::open_tasks_db();
      const auto ctx = reminders::Ctx::create(kNow, 0);
      for (auto _ : state) benchmark::DoNotOptimize(assistant_proposals::plan_day(db.get(), ctx));
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  kFolders.remove_both();
  return 0;
}
