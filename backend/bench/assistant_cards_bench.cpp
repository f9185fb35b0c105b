// Fresh rows for a card on screen: `assistant_task_rows` with 40 ids (settings, opening the tasks database, the
// clock and 40 reads by id) over 50,000 tasks, on a plain and on an encrypted database (goal: under 20 ms).
// Run: build/backend/bench/assistant_cards_bench
#include <benchmark/benchmark.h>

#include "assistant/answers/assistant_cards.hpp"
#include "bench_tasks_db.hpp"
#include "platform/memory_shell.hpp"

namespace {

// 50,000 tasks in five categories, a sub-task in ten, every fifth one done.
constexpr const char* kFill = R"sql(
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 5)
INSERT INTO category (name) SELECT 'Category ' || i FROM c;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
INSERT INTO task (uid, parent_id, title, status, category_id, due_date, sort, created_at, updated_at, done_at)
SELECT printf('%032x', i), CASE WHEN i % 10 = 0 THEN i - 1 END, 'Task number ' || i,
       CASE WHEN i % 5 = 0 THEN 'done' ELSE 'todo' END, 1 + i % 5, date('2026-03-16', printf('%+d days', i % 400 - 200)),
       i, '2025-01-01 08:00:00', '2025-01-01 08:00:00', CASE WHEN i % 5 = 0 THEN '2026-03-01 08:00:00' END
FROM n;
)sql";

const bench_tasks_db::Folders folders("assistant-cards");

void BM_TaskRows40Ids(benchmark::State& state, bool encrypted) {
  folders.use(encrypted);
  memory_shell::MemoryShell shell;
  const assistant_chat::AppBackend backend(shell);
  std::vector<std::int64_t> ids;
  for (std::int64_t i = 0; i < 40; ++i) ids.push_back(1 + i * 1249);  // spread over the whole table
  std::size_t rows = 0;
  for (auto _ : state) {
    const vx::ordered_json reply = assistant_cards::assistant_task_rows(backend, ids, 60);
    rows = reply["rows"].size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK_CAPTURE(BM_TaskRows40Ids, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TaskRows40Ids, encrypted, true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  folders.fill_once(false, kFill);
  folders.fill_once(true, kFill);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  folders.remove_both();
  return 0;
}
