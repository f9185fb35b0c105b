// The reminder watcher's costs over 10,000 tasks and 20,000 reminders: an idle tick (nothing due, no time slot
// waiting; goal: median under 5 ms), a pass that fires 10 reminders (under 30 ms, plain and encrypted) and the
// waiting list with 200 reminders waiting (under 20 ms).
// Run: build/backend/bench/reminders_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_tasks_db.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_pass.hpp"
#include "tasks/tasks.hpp"

namespace {

constexpr const char* kNow = "2026-03-16 12:00:00";

// 10,000 tasks over the year around today, a third with a time and a 30-minute box that ended long ago; two
// reminders each, the first fired and answered, the second far ahead. Tasks 1 to 10 carry one due reminder more
// each (ids 20001 to 20010), tasks 11 to 210 one fired and unanswered (the waiting list).
constexpr const char* kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO task (id, uid, title, status, due_date, due_time, timebox_min, sort, created_at, updated_at, done_at)
SELECT i, printf('%032x', i), 'Task number ' || i, CASE WHEN i % 10 = 0 THEN 'done' ELSE 'todo' END,
       date('2026-03-16', printf('%+d days', i % 365 - 182)),
       CASE WHEN i % 3 = 0 THEN '06:00' END, CASE WHEN i % 3 = 0 THEN 30 END, i, '2025-01-01 08:00:00',
       '2025-01-01 08:00:00', CASE WHEN i % 10 = 0 THEN '2026-01-01 08:00:00' END
FROM n;
INSERT INTO reminder (id, task_id, offset_min, fire_at, fired_at, acknowledged_at, created_at, base)
SELECT id, id, 0, '2025-06-01 08:00:00', '2025-06-01 08:00:00', '2025-06-01 08:01:00', '2025-01-01 08:00:00', 'start'
FROM task;
INSERT INTO reminder (id, task_id, offset_min, fire_at, created_at, base)
SELECT 10000 + id, id, 0, '2027-06-01 08:00:00', '2025-01-01 08:00:00', 'start' FROM task WHERE id > 10;
INSERT INTO reminder (id, task_id, offset_min, fire_at, created_at, base)
SELECT 20000 + id, id, NULL, '2026-03-16 11:58:00', '2025-01-01 08:00:00', NULL FROM task WHERE id <= 10;
UPDATE task SET status = 'todo', done_at = NULL WHERE id <= 210;
INSERT INTO reminder (id, task_id, offset_min, fire_at, fired_at, created_at)
SELECT 30000 + id, id, NULL, '2026-03-16 09:00:00', '2026-03-16 09:00:00', '2025-01-01 08:00:00' FROM task
WHERE id BETWEEN 11 AND 210;
)sql";

const bench_tasks_db::Folders kFolders("reminders");

// Nothing due now and every slot long over: the tick's cheap looks only. The due reminders of the fill are set
// fired for it and back afterwards.
void idle_tick(benchmark::State& state) {
  kFolders.use(false);
  auto db = tasks::open_tasks_db();
  sql::exec(db.get(), "UPDATE reminder SET fired_at = '2026-03-16 11:59:00' WHERE id BETWEEN 20001 AND 20010");
  memory_shell::MemoryShell shell;
  for (auto _ : state) reminders::reminder_watch_tick(shell);
  if (!shell.events().empty()) state.SkipWithError("an idle tick sent events");
  sql::exec(db.get(), "UPDATE reminder SET fired_at = NULL WHERE id BETWEEN 20001 AND 20010");
}

void pass_of_ten(benchmark::State& state, bool encrypted) {
  kFolders.use(encrypted);
  auto db = tasks::open_tasks_db();
  auto ctx = reminders::Ctx::create(kNow, 0);
  ctx.main_person = "friend_everyday";
  std::size_t fired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sql::exec(db.get(), "UPDATE reminder SET fired_at = NULL WHERE id BETWEEN 20001 AND 20010;"
                        "DELETE FROM meta WHERE key = 'coach_history';");
    state.ResumeTiming();
    fired = reminders::run_pass(db.get(), ctx, 7).size();
  }
  if (fired != 10) state.SkipWithError("the pass did not fire its ten reminders");
  sql::exec(db.get(), "UPDATE reminder SET fired_at = NULL WHERE id BETWEEN 20001 AND 20010");
}

void waiting_list(benchmark::State& state) {
  kFolders.use(false);
  auto db = tasks::open_tasks_db();
  const auto ctx = reminders::Ctx::create(kNow, 0);
  std::size_t rows = 0;
  for (auto _ : state) rows = reminders::waiting(db.get(), ctx).size();
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  kFolders.fill_once(false, kFill);
  kFolders.fill_once(true, kFill);
  benchmark::RegisterBenchmark("IdleTick/plain", idle_tick)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  for (bool encrypted : {false, true})
    benchmark::RegisterBenchmark(encrypted ? "PassOfTen/encrypted" : "PassOfTen/plain",
                                 [encrypted](benchmark::State& state) { pass_of_ten(state, encrypted); })
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Waiting/200", waiting_list)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  kFolders.remove_both();
  return 0;
}
