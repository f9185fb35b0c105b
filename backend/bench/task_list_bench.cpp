// Listing tasks: each of the six views with its counts over 50,000 tasks, 200,000 journal rows and 50,000
// reminders, on a plain and on an encrypted database (goal: under 20 ms per view).
// Run: build/backend/bench/task_list_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_list.hpp"

namespace {

// The same date stands as a literal in kFill, so the two must change together. Due dates there run
// from 365 days before it to 364 after: task 365 gets 365 % 730 - 365 = 0 days and falls on this
// very day. A fixed date keeps the views the same whenever the bench runs.
constexpr const char* kToday = "2026-03-16";

// 50,000 tasks spread over statuses, dates a year either side of today, ten categories and a sub-task in ten;
// four journal rows and one reminder each.
constexpr const char* kFill = R"sql(
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10)
INSERT INTO category (name) SELECT 'Category ' || i FROM c;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
INSERT INTO task (uid, parent_id, title, notes, status, category_id, due_date, due_time, sort, created_at, updated_at,
                  done_at, removed_at, kind)
SELECT printf('%032x', i), CASE WHEN i % 10 = 0 THEN i - 1 END, 'Task number ' || i, 'notes of task ' || i,
       CASE i % 20 WHEN 0 THEN 'done' WHEN 1 THEN 'removed' WHEN 2 THEN 'someday' WHEN 3 THEN 'waiting'
                   WHEN 4 THEN 'in_progress' ELSE 'todo' END,
       1 + i % 10, CASE WHEN i % 7 = 0 THEN NULL ELSE date('2026-03-16', printf('%+d days', i % 730 - 365)) END,
       CASE WHEN i % 3 = 0 THEN printf('%02d:%02d', i % 24, i % 60) END, i, '2025-01-01 08:00:00',
       '2025-01-01 08:00:00', CASE WHEN i % 20 = 0 THEN '2026-01-01 08:00:00' END,
       CASE WHEN i % 20 = 1 THEN '2026-01-01 08:00:00' END, CASE WHEN i % 50 = 5 THEN 'reminder' ELSE 'task' END
FROM n;
INSERT INTO task_event (task_id, at, kind, field, from_value, to_value)
SELECT t.id, '2025-06-01 08:00:00', k.kind, k.field, 'todo', t.status FROM task t,
  (SELECT 'created' AS kind, NULL AS field UNION ALL SELECT 'status', 'status' UNION ALL SELECT 'edited', 'title'
   UNION ALL SELECT 'moved', 'due') k;
INSERT INTO reminder (task_id, offset_min, fire_at, created_at, base)
SELECT id, 10, COALESCE(due_date, '2026-03-16') || ' 08:50:00', '2025-01-01 08:00:00', 'start' FROM task;
)sql";

// The two names are fixed, so the fill, the timed runs and the final removal all reach the same
// folder for a given flag.
std::filesystem::path folder_for(bool encrypted) {
  return std::filesystem::temp_directory_path() / (std::string("voxmere-task-bench-") + (encrypted ? "e" : "p"));
}

// Sets process-wide state that tasks::open_tasks_db, which takes no arguments, depends on; it has
// to run before each switch between the plain and the encrypted database.
void use(bool encrypted) {
  // Clears the key a previous encrypted run left behind, so that a plain run starts without one.
  data_lock::set_state({});
  if (encrypted) {
    std::uint8_t bytes[32];
    // The key is the same on every call (1, 6, 11, up to 156), so a database filled by fill_once
    // opens again in the later runs.
    for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i * 5 + 1);
    data_lock::set_state({data_lock::Phase::Ready, history_key::Key(bytes)});
  }
  data_folder::set_data_dir_override(folder_for(encrypted));
}

void fill_once(bool encrypted) {
  use(encrypted);
  // The fill needs an empty database: it writes parent_id as i - 1 and category_id as 1 to 10,
  // which fit only when ids start at 1.
  std::filesystem::remove_all(folder_for(encrypted));
  auto db = tasks::open_tasks_db();
  // One transaction around the four inserts means one commit instead of four.
  sql::exec(db.get(), "BEGIN");
  sql::exec(db.get(), kFill);
  sql::exec(db.get(), "COMMIT");
}

void list_view(benchmark::State& state, const char* view, bool encrypted) {
  // Set here and not at registration, because plain and encrypted runs alternate. Everything
  // before the loop is outside the measured time.
  use(encrypted);
  auto db = tasks::open_tasks_db();
  tasks::ListFilter filter;
  filter.view = view;
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto list = tasks::list_tasks(db.get(), filter, kToday);
    rows = list.rows.size();
    benchmark::DoNotOptimize(list);
  }
  // Shows how many rows the view returned beside its time, so a fast figure from an almost empty
  // list can be told apart.
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

int main(int argc, char** argv) {
  // Both databases are filled before anything is measured, even when a filter on the command line
  // picks a single benchmark.
  fill_once(false);
  fill_once(true);
  for (const char* view : {"all", "today", "upcoming", "someday", "done", "removed"}) {
    for (bool encrypted : {false, true}) {
      const std::string name = std::string("ListTasks/") + view + (encrypted ? "/encrypted" : "/plain");
      // The lambda runs only in RunSpecifiedBenchmarks, after the loops have ended, so it captures
      // by value; view points to a string literal, which outlives them.
      benchmark::RegisterBenchmark(name.c_str(), [view, encrypted](benchmark::State& state) {
        list_view(state, view, encrypted);
      })->Unit(benchmark::kMillisecond);
    }
  }
  // The today view as a command runs it: a connection opened for the one call.
  for (bool encrypted : {false, true}) {
    const std::string name = std::string("ListTasks/today/") + (encrypted ? "encrypted" : "plain") + "/own-connection";
    benchmark::RegisterBenchmark(name.c_str(), [encrypted](benchmark::State& state) {
      use(encrypted);
      tasks::ListFilter filter;
      filter.view = "today";
      for (auto _ : state) {
        // Opened inside the loop, so each iteration also pays for opening and releasing the
        // connection, unlike list_view.
        auto db = tasks::open_tasks_db();
        benchmark::DoNotOptimize(tasks::list_tasks(db.get(), filter, kToday));
      }
    })->Unit(benchmark::kMillisecond);
  }
  // The counts every view carries, alone.
  benchmark::RegisterBenchmark("Counts/plain", [](benchmark::State& state) {
    use(false);
    auto db = tasks::open_tasks_db();
    for (auto _ : state) benchmark::DoNotOptimize(tasks::counts(db.get(), kToday));
  })->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (bool encrypted : {false, true}) std::filesystem::remove_all(folder_for(encrypted));
  return 0;
}
