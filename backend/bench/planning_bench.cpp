// The planning state as "planning_get" builds it, its connection opened for the call, over 5,000 tasks and two
// years of plan rows, on a plain and on an encrypted database (goal: median under 20 ms); and a day save of 100
// carried tasks with three picks and an evening save of 100 ticked tasks (goal: each under 1 s).
// Run: build/backend/bench/planning_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_tasks_db.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks.hpp"

namespace {

// Monday 2 March 2026 at 09:00 UTC: a week card would be due, and the month review of February is looked at.
constexpr const char* kNow = "2026-03-02 09:00:00";

// 5,000 tasks over statuses and ten categories, a sub-task in ten, finished over the last two years; a day row
// for each of the 730 days before today and a week row for each of their Mondays.
constexpr const char* kFill = R"sql(
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10)
INSERT INTO category (name) SELECT 'Category ' || i FROM c;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO task (uid, parent_id, title, status, category_id, due_date, sort, created_at, updated_at, done_at, kind)
SELECT printf('%032x', i), CASE WHEN i % 10 = 0 THEN i - 1 END, 'Task number ' || i,
       CASE i % 4 WHEN 0 THEN 'done' WHEN 1 THEN 'waiting' ELSE 'todo' END, 1 + i % 10,
       date('2026-03-02', printf('%+d days', i % 60 - 30)), i, '2024-01-01 08:00:00', '2024-01-01 08:00:00',
       CASE WHEN i % 4 = 0 THEN datetime('2026-03-02 08:00:00', printf('-%d hours', i * 3)) END,
       CASE WHEN i % 50 = 5 THEN 'reminder' ELSE 'task' END
FROM n;
WITH RECURSIVE d(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM d WHERE i < 730)
INSERT INTO plan (kind, starts_on, top1, top2, top3, created_at, updated_at)
SELECT 'day', date('2026-03-02', printf('-%d days', i)), 2 + i % 100, 3 + i % 100, 6 + i % 100,
       '2024-01-01 08:00:00', '2024-01-01 08:00:00' FROM d;
INSERT INTO plan (kind, starts_on, created_at, updated_at)
SELECT 'week', starts_on, created_at, updated_at FROM plan WHERE strftime('%w', starts_on) = '1';
INSERT INTO profile (key, value) VALUES ('planning_evening', 'on');
)sql";

const bench_tasks_db::Folders kFolders("planning");

// 103 open tasks due before today, ids 1 to 103, in a fresh plain database.
void fill_saves() {
  kFolders.use(false);
  std::filesystem::remove_all(kFolders.folder(false) / "saves");
  data_folder::set_data_dir_override(kFolders.folder(false) / "saves");
  auto db = tasks::open_tasks_db();
  sql::exec(db.get(),
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 103) INSERT INTO task (id, uid, "
            "title, due_date, starred, created_at, updated_at) SELECT i, printf('s%031x', i), 'Left ' || i, "
            "'2026-02-27', i % 3 = 0, '2026-02-27 08:00:00', '2026-02-27 08:00:00' FROM n");
}

void register_saves() {
  benchmark::RegisterBenchmark("DaySave/100-carried-3-picks", [](benchmark::State& state) {
    planning::DaySave input;
    for (int i = 1; i <= 100; ++i) input.carried.push_back({i, i % 2 ? "move" : "let_go", "2026-03-09"});
    for (int i = 101; i <= 103; ++i) input.three.push_back({i, "09:30", 45});
    for (auto _ : state) {
      state.PauseTiming();
      fill_saves();
      auto db = tasks::open_tasks_db();
      state.ResumeTiming();
      benchmark::DoNotOptimize(planning::save_day(db.get(), reminders::Ctx::create(kNow, 0), input));
    }
  })->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::RegisterBenchmark("EveningSave/100-ticked", [](benchmark::State& state) {
    planning::EveningSave input;
    for (int i = 1; i <= 100; ++i) input.done.push_back(i);
    input.note = "A long day.";
    for (auto _ : state) {
      state.PauseTiming();
      fill_saves();
      auto db = tasks::open_tasks_db();
      state.ResumeTiming();
      benchmark::DoNotOptimize(planning::save_evening(db.get(), reminders::Ctx::create(kNow, 0), input));
    }
  })->Unit(benchmark::kMillisecond)->Iterations(5);
}

}  // namespace

int main(int argc, char** argv) {
  kFolders.fill_once(false, kFill);
  kFolders.fill_once(true, kFill);
  for (bool encrypted : {false, true}) {
    const std::string name = std::string("PlanningGet/") + (encrypted ? "encrypted" : "plain") + "/own-connection";
    benchmark::RegisterBenchmark(name.c_str(), [encrypted](benchmark::State& state) {
      kFolders.use(encrypted);
      const auto ctx = reminders::Ctx::create(kNow, 60);
      for (auto _ : state) {
        auto db = tasks::open_tasks_db();
        benchmark::DoNotOptimize(planning::state_to_json(planning::state(db.get(), ctx)));
      }
    })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  register_saves();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  kFolders.remove_both();
  return 0;
}
