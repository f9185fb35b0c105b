// The lifecycle commands through the real command table, opening the database included: `task_complete` on a file
// of 5,000 tasks with sub-tasks, reminders and notes (goal: median under 10 ms, plain and encrypted),
// `task_removed_list` of 1,000 removed tasks (under 50 ms) and `task_erase_removed` of 2,000 ids (under 1 s).
// The opener alone is measured too: a second open of an up-to-date file skips the schema set-up. Times are wall
// clock; the CPU column is the whole process's, which a loaded machine disturbs less than the wall clock.
// Run: build/backend/bench/task_lifecycle_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>
#include <string>

#include "bench_commands.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks.hpp"

namespace {

// 5,000 top-level tasks, each with a sub-task, a waiting reminder, two journal rows and a completion note on a
// done neighbour; 1,000 removed tasks with a sub-task removed with them.
constexpr const char* kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO task (id, uid, title, notes, status, due_date, due_time, sort, created_at, updated_at, done_at)
SELECT i, printf('%032x', i), 'Task number ' || i, 'notes of task ' || i, CASE WHEN i % 10 = 0 THEN 'done' ELSE 'todo' END,
       date('2026-03-16', printf('%+d days', i % 60)), '09:00', i, '2025-01-01 08:00:00', '2025-01-01 08:00:00',
       CASE WHEN i % 10 = 0 THEN '2026-01-01 08:00:00' END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO task (uid, parent_id, title, status, sort, created_at, updated_at)
SELECT printf('s%031x', i), i, 'Step of ' || i, 'todo', 1, '2025-01-01 08:00:00', '2025-01-01 08:00:00' FROM n;
INSERT INTO reminder (task_id, offset_min, fire_at, created_at, base)
SELECT id, 10, due_date || ' 08:50:00', '2025-01-01 08:00:00', 'start' FROM task WHERE parent_id IS NULL;
INSERT INTO task_event (task_id, at, kind, field, from_value, to_value)
SELECT id, '2025-06-01 08:00:00', 'created', NULL, NULL, 'typed' FROM task;
INSERT INTO completion (task_id, note, created_at) SELECT id, 'went fine ' || id, '2026-01-01 08:00:00' FROM task
WHERE status = 'done';
)sql";

// `count` removed tasks, each with a sub-task removed at its stamp.
std::string removed_fill(int count) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO task (uid, title, status, sort, created_at, updated_at, removed_at) SELECT lower(hex("
         "randomblob(16))), 'Removed ' || i, 'removed', i, 'c', 'c', '2026-03-10 08:00:00' FROM n;"
         "INSERT INTO task (uid, parent_id, title, status, sort, created_at, updated_at, removed_at) SELECT "
         "lower(hex(randomblob(16))), t.id, 'Step', 'removed', 1, 'c', 'c', t.removed_at FROM task t WHERE t.status = "
         "'removed' AND t.parent_id IS NULL AND NOT EXISTS (SELECT 1 FROM task c WHERE c.parent_id = t.id);"
         "INSERT INTO task_event (task_id, at, kind, field, from_value, to_value) SELECT id, removed_at, 'removed', "
         "'status', 'todo', 'removed' FROM task WHERE status = 'removed';";
}

std::filesystem::path folder_for(bool encrypted) {
  return std::filesystem::temp_directory_path() / (std::string("voxmere-lifecycle-bench-") + (encrypted ? "e" : "p"));
}

void use(bool encrypted) {
  data_lock::set_state({});
  if (encrypted) {
    std::uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i * 7 + 3);
    data_lock::set_state({data_lock::Phase::Ready, history_key::Key(bytes)});
  }
  data_folder::set_data_dir_override(folder_for(encrypted));
}

void fill(bool encrypted, const std::string& statements) {
  use(encrypted);
  auto db = tasks::open_tasks_db();
  sql::exec(db.get(), "BEGIN");
  sql::exec(db.get(), statements);
  sql::exec(db.get(), "COMMIT");
}

using bench_commands::Commands;

// The goal is a median: one slow call (a stalled disk) moves the mean, not the median, so both are given.
void report_spread(benchmark::State& state, std::vector<double> calls) {
  if (calls.empty()) return;
  std::sort(calls.begin(), calls.end());
  state.counters["median_ms"] = calls[calls.size() / 2];
  state.counters["p90_ms"] = calls[calls.size() * 9 / 10];
}

void complete(benchmark::State& state, bool encrypted) {
  std::filesystem::remove_all(folder_for(encrypted));
  fill(encrypted, kFill);
  Commands commands;
  std::int64_t id = 1;
  std::vector<double> calls;
  for (auto _ : state) {
    if (id % 10 == 0) ++id;  // the done ones
    const vx::json args = {{"id", id++},
                           {"input", {{"note", "done and dusted"}, {"completeChildren", true}}},
                           {"today", "2026-03-16"},
                           {"tzOffsetMinutes", 60}};
    const auto started = std::chrono::steady_clock::now();
    const auto answer = commands.call("task_complete", args);
    calls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    if (answer.kind == window_shell::Answer::Kind::Failure) state.SkipWithError(answer.failure.c_str());
  }
  report_spread(state, calls);
}

void open_only(benchmark::State& state, bool encrypted) {
  std::filesystem::remove_all(folder_for(encrypted));
  fill(encrypted, kFill);
  for (auto _ : state) benchmark::DoNotOptimize(tasks::open_tasks_db());
}

void removed_list(benchmark::State& state) {
  std::filesystem::remove_all(folder_for(false));
  fill(false, removed_fill(1000));
  Commands commands;
  for (auto _ : state) {
    const auto answer = commands.call("task_removed_list", vx::json::object());
    if (answer.kind == window_shell::Answer::Kind::Failure) state.SkipWithError(answer.failure.c_str());
  }
}

void erase(benchmark::State& state, bool among_others) {
  std::filesystem::remove_all(folder_for(false));
  if (among_others) fill(false, kFill);
  Commands commands;
  for (auto _ : state) {
    state.PauseTiming();
    fill(false, removed_fill(2000));
    vx::json ids = vx::json::array();
    {
      auto db = tasks::open_tasks_db();
      sql::Statement select(db.get(), "SELECT id FROM task WHERE status = 'removed' AND parent_id IS NULL LIMIT 2000");
      while (select.step()) ids.push_back(select.integer(0));
    }
    state.ResumeTiming();
    const auto answer = commands.call("task_erase_removed", {{"ids", ids}});
    if (answer.kind == window_shell::Answer::Kind::Failure) state.SkipWithError(answer.failure.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (bool encrypted : {false, true}) {
    const std::string kind = encrypted ? "encrypted" : "plain";
    benchmark::RegisterBenchmark(("TaskComplete/" + kind).c_str(), [=](benchmark::State& s) { complete(s, encrypted); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1000)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
  }
  for (bool encrypted : {false, true}) {
    const std::string kind = encrypted ? "encrypted" : "plain";
    benchmark::RegisterBenchmark(("TaskStoreOpen/" + kind).c_str(), [=](benchmark::State& s) { open_only(s, encrypted); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
  }
  benchmark::RegisterBenchmark("TaskRemovedList/1000", removed_list)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("TaskEraseRemoved/2000", [](benchmark::State& s) { erase(s, false); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime()
      ->MeasureProcessCPUTime();
  // The same beside the 5,000 tasks of the completion bench, whose words the search index holds too.
  benchmark::RegisterBenchmark("TaskEraseRemoved/2000AmongOthers", [](benchmark::State& s) { erase(s, true); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime()
      ->MeasureProcessCPUTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (bool encrypted : {false, true}) std::filesystem::remove_all(folder_for(encrypted));
  return 0;
}
