// Today's progress of the floating icon (also the menu-bar task lines): `icon_progress_at` over 5,000 tasks, 40 of
// them today, on a plain tasks database (goal: under 2 ms a call).
// Run: build/backend/bench/icon_progress_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/floating_icon_tasks.hpp"
#include "library/floating_icon.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "tasks/tasks.hpp"

namespace {

constexpr const char* kToday = "2026-03-16";

// 5,000 tasks over a year either side of today; the 40 with i % 125 == 0 are due today, some timed, a few done.
constexpr const char* kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO task (uid, title, status, due_date, due_time, sort, created_at, updated_at, done_at, kind)
SELECT printf('%032x', i), 'Task number ' || i,
       CASE WHEN i % 250 = 0 THEN 'done' WHEN i % 7 = 1 THEN 'waiting' ELSE 'todo' END,
       CASE WHEN i % 125 = 0 THEN '2026-03-16' ELSE date('2026-03-16', printf('%+d days', i % 730 - 365 + (i % 730 = 365))) END,
       CASE WHEN i % 3 = 0 THEN printf('%02d:%02d', i % 24, i % 60) END, i, '2025-01-01 08:00:00',
       '2025-01-01 08:00:00', CASE WHEN i % 250 = 0 THEN '2026-01-01 08:00:00' END, 'task'
FROM n;
)sql";

std::filesystem::path folder() { return std::filesystem::temp_directory_path() / "voxmere-icon-progress-bench"; }

void BM_IconProgressAt(benchmark::State& state) {
  std::filesystem::remove_all(folder());
  data_lock::set_state({});
  data_folder::set_data_dir_override(folder());
  floating_icon_tasks::bind();
  auto db = tasks::open_tasks_db();
  char* error = nullptr;
  if (sqlite3_exec(db.get(), kFill, nullptr, nullptr, &error) != SQLITE_OK) {
    state.SkipWithError(error ? error : "fill failed");
    sqlite3_free(error);
    return;
  }
  for (auto _ : state) {
    auto progress = floating_icon::icon_progress_at(db.get(), kToday, 840);
    benchmark::DoNotOptimize(progress);
  }
  auto progress = floating_icon::icon_progress_at(db.get(), kToday, 840);
  if (auto* p = std::get_if<vx::ordered_json>(&progress)) state.counters["today"] = (*p)["total"].get<double>();
  db.reset();
  std::filesystem::remove_all(folder());
}
BENCHMARK(BM_IconProgressAt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
