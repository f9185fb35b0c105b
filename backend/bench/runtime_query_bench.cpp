// The runtime `query` tool: one call (the fill of the four views and "select count(*) from tasks") over 20,000
// tasks and 20,000 journal rows (goal: under 250 ms).
// Run: build/backend/bench/runtime_query_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "assistant/runtime/assistant_tools2.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks.hpp"

namespace {

constexpr const char* kFill = R"sql(
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10)
INSERT INTO category (name) SELECT 'Category ' || i FROM c;
INSERT INTO repeat_rule (kind, every, anchor) VALUES ('daily', 1, 'fixed');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO task (uid, title, notes, status, category_id, due_date, due_time, repeat_id, created_at, updated_at,
                  done_at, kind)
SELECT printf('%032x', i), 'Task number ' || i, 'notes of task ' || i,
       CASE i % 10 WHEN 0 THEN 'done' WHEN 1 THEN 'someday' ELSE 'todo' END, 1 + i % 10,
       date('2026-03-16', printf('%+d days', i % 400 - 200)), CASE WHEN i % 3 = 0 THEN '09:30' END,
       CASE WHEN i % 25 = 0 THEN 1 END, '2025-01-01 08:00:00', '2025-01-01 08:00:00',
       CASE WHEN i % 10 = 0 THEN '2026-01-01 08:00:00' END, CASE WHEN i % 50 = 5 THEN 'reminder' ELSE 'task' END
FROM n;
INSERT INTO task_event (task_id, at, kind, from_value, to_value)
SELECT id, '2025-06-01 08:00:00', 'moved', '2026-03-01', '2026-03-02' FROM task;
)sql";

void BM_QueryCountOver20000Tasks(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "voxmere-runtime-query-bench";
  // The folder name is the same in every run, so leftovers are removed first; otherwise the fill
  // would add to old rows.
  std::filesystem::remove_all(folder);
  data_lock::set_state({});
  data_folder::set_data_dir_override(folder);
  {
    auto db = tasks::open_tasks_db();
    sql::exec(db.get(), kFill);
    assistant_tools2::ToolCtx context;
    context.db = db.get();
    context.ctx.offset_min = 60;
    const vx::json args = {{"sql", "select count(*) from tasks"}};
    for (auto _ : state) benchmark::DoNotOptimize(assistant_tools2::query_tool(context, args));
  }
  // The connection was closed at the end of the block above, before its folder is deleted.
  data_folder::set_data_dir_override({});
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_QueryCountOver20000Tasks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
