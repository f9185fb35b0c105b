// The coach: building the seven voice banks (goal: the first build under 30 ms), wording one reminder line (goal:
// median under 50 µs) and gathering the facts for one task over 50,000 tasks and 200,000 journal rows, plain and
// encrypted (goal: under 5 ms).
// Run: build/backend/bench/coach_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "library/retention.hpp"
#include "bench_tasks_db.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/coach.hpp"
#include "tasks/reminders_facts.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_record.hpp"

namespace coach {
// Declared by hand to reach the bank texts from here; the type and the count of seven must match
// the definition.
extern const std::array<std::string_view, 7> kVoiceFiles;
}

namespace {

// 50,000 tasks, four journal rows each (one of them a move, a completion for the done ones), a day plan for today
// naming three of them.
constexpr const char* kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
INSERT INTO task (uid, title, status, due_date, due_time, sort, created_at, updated_at, done_at, kind)
SELECT printf('%032x', i), 'Task number ' || i, CASE i % 20 WHEN 0 THEN 'done' ELSE 'todo' END,
       date('2026-03-16', printf('%+d days', i % 730 - 365)), CASE WHEN i % 3 = 0 THEN printf('%02d:%02d', i % 24, i % 60) END,
       i, '2025-01-01 08:00:00', '2025-01-01 08:00:00', CASE WHEN i % 20 = 0 THEN '2026-01-01 08:00:00' END, 'task'
FROM n;
INSERT INTO task_event (task_id, at, kind, field, from_value, to_value)
SELECT t.id, '2025-06-01 08:00:00', k.kind, k.field, 'todo', t.status FROM task t,
  (SELECT 'created' AS kind, NULL AS field UNION ALL SELECT 'status', 'status' UNION ALL SELECT 'edited', 'title'
   UNION ALL SELECT 'moved', 'due') k;
UPDATE task_event SET kind = 'done' WHERE kind = 'status' AND task_id IN (SELECT id FROM task WHERE status = 'done');
INSERT INTO plan (kind, starts_on, top1, top2, top3, created_at, updated_at)
VALUES ('day', '2026-03-16', 11, 12, 13, '2026-03-16 07:00:00', '2026-03-16 07:00:00');
INSERT INTO profile (key, value) VALUES ('name', 'Sam'), ('quiet_start', '22:00'), ('quiet_end', '07:00');
)sql";

// Names the two folders that main fills and removes and that facts_for_one_task opens.
const bench_tasks_db::Folders kFolders("coach");

// One iteration loads all seven texts, so the figure is for the whole set and not for one voice.
void load_all_banks(benchmark::State& state) {
  for (auto _ : state)
    for (auto text : coach::kVoiceFiles) benchmark::DoNotOptimize(coach::load_bank(text));
}

void remind_message(benchmark::State& state) {
  coach::Slots slots;
  slots.task_id = 7;
  slots.task = "Send the quarterly report";
  slots.time = "3:00 PM";
  slots.name = "Sam";
  slots.others = {"Book the venue", "Draft the plan", "Fix the tap"};
  std::vector<coach::Shown> said;
  // Makes a long record of lines already said: ten ids, "friend-remind-00" to "friend-remind-09",
  // with numbers from 20000 down to 19981. For example i = 3 and i = 13 share the id ending in 03,
  // at 19997 and 19987.
  for (int i = 0; i < 200; ++i) said.push_back({7, "friend-remind-0" + std::to_string(i % 10), 20000 - i % 20,
                                                {coach::Kind::Remind}, coach::Character::FriendEveryday});
  std::uint64_t seed = 1;
  // Called ahead of the loop so that building the bank can't count towards the wording of a line.
  coach::bank();
  // The seed grows with each call, so the figure covers many seeds and not one repeated choice.
  for (auto _ : state)
    benchmark::DoNotOptimize(coach::message(false, coach::Character::FriendEveryday, {coach::Kind::Remind}, slots,
                                            said, 20000, seed++));
}

// Needs the database that main has filled. Opening it, loading the memory and fetching the task
// happen before the loop, so only build_facts is timed.
void facts_for_one_task(benchmark::State& state, bool encrypted) {
  kFolders.use(encrypted);
  auto db = tasks::open_tasks_db();
  // A fixed time on 2026-03-16, the day of the plan in kFill and the middle of its due dates.
  // Change the dates together, or the plan is no longer for today.
  const auto ctx = reminders::Ctx::create("2026-03-16 14:00:00", 60);
  const auto memory = reminders::Memory::load(db.get());
  const std::vector<tasks::Task> one = {tasks::require_task(db.get(), 25000)};
  for (auto _ : state) benchmark::DoNotOptimize(reminders::build_facts(db.get(), ctx, memory, one));
}

}  // namespace

// Written out instead of BENCHMARK_MAIN because the first build must be timed and the databases
// filled before the benchmarks run, and the folders removed after them.
int main(int argc, char** argv) {
  // The one real first build, timed once.
  const auto start = std::chrono::steady_clock::now();
  // Nothing may call coach::bank() before this line, or the printed time would no longer be that
  // of the first build.
  coach::bank();
  const auto first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("first coach::bank build: %.2f ms\n", first);

  // fill_once deletes the folder first, so rows left by a stopped run don't add up. It also leaves
  // the data folder and lock pointing at the database filled last, which is why facts_for_one_task
  // calls use() itself.
  kFolders.fill_once(false, kFill);
  kFolders.fill_once(true, kFill);
  benchmark::RegisterBenchmark("Bank/seven-voices", load_all_banks)->Unit(benchmark::kMillisecond);
  // The goal is a median, so the run is repeated nine times and only the aggregates are printed.
  benchmark::RegisterBenchmark("Message/remind", remind_message)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(9)
      ->ReportAggregatesOnly(true);
  // The lambda runs later, inside RunSpecifiedBenchmarks, when the loop variable is gone, so it
  // must capture encrypted by value.
  for (bool encrypted : {false, true})
    benchmark::RegisterBenchmark(encrypted ? "BuildFacts/one-task/encrypted" : "BuildFacts/one-task/plain",
                                 [encrypted](benchmark::State& state) { facts_for_one_task(state, encrypted); })
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Comes after the last benchmark, as the facts benchmarks open these files while they run.
  kFolders.remove_both();
  return 0;
}
