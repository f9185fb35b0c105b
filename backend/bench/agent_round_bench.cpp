// One agent round's own work, without the model: the task snapshot over 200 of today's tasks, the system prompt
// built around it, and fitting a 40-message conversation to the local budget (goal: under 5 ms together); and the
// list_tasks tool with a text filter over 2,000 open tasks (goal: under 20 ms).
// Run: build/backend/bench/agent_round_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "assistant/agent/assistant_agent.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks.hpp"

namespace {

// Times the agent's prompt work and its task listing against SQLite files in the temporary folder.
// Each database is filled once, behind a function-local static, so the filling stays outside the
// timed loops and is not repeated when the library calls a benchmark again to settle its iteration
// count. The fixed time below is also the agent's clock, which keeps the due dates in the fill SQL
// today or overdue on whatever day the benchmark runs.
constexpr const char* kNow = "2026-10-15 09:00:00";

// 200 open tasks due today (a third with a time, every fifth in a category) and 50 overdue ones.
constexpr const char* kFill = R"sql(
INSERT INTO category (name) VALUES ('Work'), ('Home');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
INSERT INTO task (uid, title, notes, status, category_id, due_date, due_time, sort, created_at, updated_at, kind)
SELECT printf('%032x', i), 'Task number ' || i || ' with a longer title to cut at fifty characters', '', 'todo',
       CASE WHEN i % 5 = 0 THEN 1 + i % 2 END, CASE WHEN i <= 200 THEN '2026-10-15' ELSE '2026-10-10' END,
       CASE WHEN i % 3 = 0 THEN printf('%02d:%02d', 8 + i % 10, i % 60) END, i, '2026-10-01 08:00:00',
       '2026-10-01 08:00:00', 'task'
FROM n;
)sql";

struct Fixture {
  sqlite3* db = nullptr;
  reminders::Ctx ctx = reminders::Ctx::create(kNow, 0);
  assistant_context::Facts facts;
  assistant_agent::Messages conversation;

  Fixture() {
    const auto path = std::filesystem::temp_directory_path() / "voxmere-agent-round-bench.sqlite";
    // A file left by an earlier run would already hold the same uids, so the fill needs a new one.
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &db);
    tasks::init_schema(db);
    sqlite3_exec(db, kFill, nullptr, nullptr, nullptr);
    facts.assistant_name = "Kolva";
    facts.how_i_work = "Short lists, mornings first.";
    facts.share = true;
    // Only holds the place of the system message; the benchmark puts the real prompt here in each
    // iteration.
    conversation.emplace_back("system", std::string(6000, 'p'));
    // With the system message this makes 40. Every fourth one, from i = 3 on, is a tool result of
    // 1,522 characters and the other thirty have 300, so there are 24,220 characters to fit
    // besides the prompt.
    for (int i = 0; i < 39; ++i)
      conversation.emplace_back(i % 2 ? "assistant" : "user",
                                i % 4 == 3 ? "Result of list_tasks: " + std::string(1500, 'r') : std::string(300, 'm'));
  }
  ~Fixture() { sqlite3_close(db); }
};

void BM_AgentRound(benchmark::State& state) {
  static Fixture fixture;
  for (auto _ : state) {
    const std::string snapshot = assistant_agent::snapshot(fixture.db, fixture.ctx);
    const std::string prompt = assistant_agent::system_prompt(fixture.facts, fixture.ctx.day, 540, 0, true, snapshot);
    // `fit` gets a fresh copy, so each iteration starts from the full conversation. The copying is
    // part of the measured time.
    assistant_agent::Messages messages = fixture.conversation;
    messages[0].content = prompt;
    // Declared inside the loop so that each call of `fit` starts from the same value.
    std::size_t prefix = 20;
    benchmark::DoNotOptimize(assistant_agent::fit(messages, prefix, 3000));
  }
}
BENCHMARK(BM_AgentRound)->Unit(benchmark::kMillisecond);

void BM_ListTasksWithWords(benchmark::State& state) {
  // The lambda runs on the first call only. Even-numbered tasks get a due date from 0 to 58 days
  // after 2026-10-15, and odd ones have none.
  static sqlite3* db = [] {
    const auto path = std::filesystem::temp_directory_path() / "voxmere-agent-list-bench.sqlite";
    std::filesystem::remove(path);
    sqlite3* opened = nullptr;
    sqlite3_open(path.c_str(), &opened);
    tasks::init_schema(opened);
    sqlite3_exec(opened, R"sql(
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
      INSERT INTO task (uid, title, notes, status, due_date, sort, created_at, updated_at, kind)
      SELECT printf('%032x', i), 'Weekly report number ' || i, '', 'todo',
             CASE WHEN i % 2 = 0 THEN date('2026-10-15', printf('%+d days', i % 60)) END, i,
             '2026-10-01 08:00:00', '2026-10-01 08:00:00', 'task' FROM n;)sql",
                 nullptr, nullptr, nullptr);
    return opened;
  }();
  const reminders::Ctx ctx = reminders::Ctx::create(kNow, 0);
  const assistant_agent_tools::ToolEnv env{db, ctx, 1800};
  // A title such as "Weekly report number 1900" contains both "rep" and "19", but not next to each
  // other as they are written here.
  const auto args = assistant_agent_tools::Args::of({{"text", "rep 19"}});
  for (auto _ : state) benchmark::DoNotOptimize(assistant_agent_tools::list_tasks(env, args));
}
BENCHMARK(BM_ListTasksWithWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
