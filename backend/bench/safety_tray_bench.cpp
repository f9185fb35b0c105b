// The safety check of a 20,000-character text (goal: under 2 ms) and one refresh of the menu-bar task lines over
// a tasks database of 5,000 tasks (goal: under 20 ms).
// Run: build/backend/bench/safety_tray_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/safety_links.hpp"
#include "app/tray_menu.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/sql.hpp"
#include "support/temp_dir.hpp"
#include "tasks/task_safety.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tray_tasks.hpp"

namespace {

// Everyday task text with a few words of worry in it, repeated to 20,000 characters.
std::string long_text() {
  const std::string piece =
      "Call the bank tomorrow at 3 about the loan, then pick up the kids. I'm a bit stressed about the rent but "
      "it's fine. Buy milk, eggs and coffee; send the invoice to Sam before Friday! ";
  std::string text;
  while (text.size() < 20000) text += piece;
  text.resize(20000);
  return text;
}

void BM_SafetyCheck20000(benchmark::State& state) {
  memory_shell::MemoryShell shell;
  safety_links::install(shell);
  const std::string text = long_text();
  task_safety::check(text, 20000, 0, std::nullopt);  // the rules are compiled on first use
  for (auto _ : state) benchmark::DoNotOptimize(task_safety::check(text, 20000, 0, std::nullopt));
}
BENCHMARK(BM_SafetyCheck20000)->Unit(benchmark::kMillisecond);

constexpr const char* kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO task (uid, title, status, done_at, due_date, due_time, sort, created_at, updated_at, kind)
SELECT printf('%032x', i), 'Task number ' || i,
       CASE i % 5 WHEN 0 THEN 'done' ELSE 'todo' END, CASE i % 5 WHEN 0 THEN '2025-01-02 08:00:00' END,
       date('now', printf('%+d days', i % 60 - 30)), CASE WHEN i % 3 = 0 THEN printf('%02d:%02d', i % 24, i % 60) END,
       i, '2025-01-01 08:00:00', '2025-01-01 08:00:00', 'task'
FROM n;
)sql";

void BM_TraySync5000(benchmark::State& state) {
  test_support::TempDir dir;
  data_folder::set_data_dir_override(dir.path());
  {
    auto db = tasks::open_tasks_db();
    sql::exec(db.get(), kFill);
  }
  memory_shell::MemoryShell shell;
  shell.start();
  shell.on_main([&] {
    tray_menu::build_tray(shell, [] { return setup::StartupSettings{}; });
  });
  for (auto _ : state) tray_tasks::sync(shell);
  shell.on_main([] {});
  shell.stop();
  data_folder::set_data_dir_override({});
}
BENCHMARK(BM_TraySync5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
