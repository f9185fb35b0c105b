// The step loop's own cost per step, without the model: a step engine that answers at once with one `overview`
// call, so each step builds the overview, reads the recent records, assembles the context, runs the call and
// saves the job, over 5,000 open tasks (goal: under 25 ms per step). A run is four steps.
// Run: build/backend/bench/runtime_step_bench
#include <benchmark/benchmark.h>

#include <thread>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "bench_tasks_db.hpp"
#include "library/retention.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"

namespace {

constexpr std::uint32_t kStepsPerRun = 4;

// 5,000 open tasks: a fifth without a day, the rest spread over the 20 days before today and the 100 after it.
constexpr const char* kFill = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO task (uid, title, notes, status, due_date, sort, created_at, updated_at, kind)
SELECT printf('%032x', i), 'Task number ' || i || ' with a title of some length', '', 'todo',
       CASE WHEN i % 5 = 0 THEN NULL ELSE date('now', printf('%+d days', i % 120 - 20)) END, i,
       '2026-10-01 08:00:00', '2026-10-01 08:00:00', 'task'
FROM n;
)sql";
// The same 5,000 crowded into the two weeks around today: the overview reads some 2,500 of them each time.
constexpr const char* kCrowded = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO task (uid, title, notes, status, due_date, sort, created_at, updated_at, kind)
SELECT printf('%032x', i), 'Task number ' || i || ' with a title of some length', '', 'todo',
       date('now', printf('%+d days', i % 14 - 1)), i, '2026-10-01 08:00:00', '2026-10-01 08:00:00', 'task'
FROM n;
)sql";

class Overview final : public assistant_brain::Brain {
 public:
  assistant_brain::StepResult step(const assistant_brain::StepInput& input) override {
    assistant_brain::StepOutput out;
    out.calls = {{"c", "overview", {{"round", input.step}}}};
    return out;
  }
  const char* kind() const override { return "local"; }
};

void BM_RuntimeStep(benchmark::State& state) {
  const bench_tasks_db::Folders folders("runtime-step");
  folders.fill_once(false, state.range(0) ? kCrowded : kFill);
  settings::update([](settings::AppSettings& s) {
    s.assistant_enabled = true;
    s.assistant_engine = "local";
    s.assistant_runtime = true;
    s.assistant_runtime_chosen = true;
  });
  memory_shell::MemoryShell shell;
  shell.start();
  auto service = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{},
                                                         assistant_chat::LaneCalls::of_application(shell));
  assistant_agent::set_busy_check([](const assistant_chat::AppBackend&, bool) { return std::optional<std::string>(); });
  assistant_runtime::set_brain_maker([](const assistant_chat::AppBackend&, const std::optional<std::string>&) {
    return std::make_unique<Overview>();
  });
  data_lock::Connection store = service->backend().open_store();
  const std::string now = retention::now_utc();
  const std::int64_t conversation = assistant_store::create_conversation(store.get(), "plain", now).id;
  assistant_store::NewMessage person;
  person.role = "user";
  person.text = "what is on?";
  const std::int64_t user = assistant_store::add_message(store.get(), conversation, person, now);
  std::uint64_t steps = 0;
  std::chrono::nanoseconds spent{0};
  for (auto _ : state) {
    state.PauseTiming();
    assistant_store::NewMessage reply;
    reply.reply_to = user;
    reply.role = "assistant";
    reply.status = "streaming";
    const std::int64_t reply_id = assistant_store::add_message(store.get(), conversation, reply, now);
    assistant_runtime::Turn turn;
    turn.text = person.text;
    turn.chat_id = assistant_router::tool_chat_id(reply_id);
    turn.conversation_id = conversation;
    turn.message_id = user;
    turn.reply_id = reply_id;
    state.ResumeTiming();
    const auto began = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(assistant_runtime::run_job(
        *service, turn, {std::chrono::seconds(600), std::chrono::seconds(60), kStepsPerRun}));
    spent += std::chrono::steady_clock::now() - began;
    steps += kStepsPerRun;
  }
  state.counters["ms_per_step"] = std::chrono::duration<double, std::milli>(spent).count() / double(steps);
  assistant_runtime::set_brain_maker({});
  assistant_agent::set_busy_check({});
  vx::stop_background_for_next(std::chrono::seconds(10));  // its threads end before the shell they announce to
  shell.stop();
  folders.remove_both();
}
// The overview a step is given, alone.
void BM_World(benchmark::State& state) {
  const bench_tasks_db::Folders folders("runtime-world");
  folders.fill_once(false, kFill);
  auto db = tasks::open_tasks_db();
  assistant_tools2::ToolCtx context;
  context.db = db.get();
  context.ctx = reminders::Ctx::create(retention::now_utc(), 0);
  context.budget = 3000;
  context.page = 24;
  for (auto _ : state) benchmark::DoNotOptimize(assistant_tools2::world(context, 12));
  folders.remove_both();
}
BENCHMARK(BM_World)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RuntimeStep)->ArgName("crowded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
