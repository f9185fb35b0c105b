// An agent card of 60 entries of mixed kinds (10 each of new tasks, edits, moves, completions, reopenings and
// removals) applied and then undone through the card commands of the command table, each round on a fresh card
// (goal: each command under 300 ms). One benchmark times the apply, the other the undo.
// Run: build/backend/bench/agent_card_bench
#include <benchmark/benchmark.h>

#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "assistant/agent/assistant_agent.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/data_lock.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "common/threads.hpp"

namespace {

// Stages sixty entries once against a tasks database in a temporary folder, then puts them on a
// new proposal message in each round and sends that message's id through the shell to be applied
// and undone. Both commands run in both benchmarks; the flag only chooses which of them the timer
// covers. Undoing in each round matters for the next one, because the same staged entries and task
// ids are used again.
constexpr int kEach = 10;

// Writes its tasks to the database at once and returns their ids in creation order. With `done`
// set, each one is also completed, a minute after its creation time, which gives `reopen_tasks`
// finished tasks to work on.
std::vector<std::int64_t> tasks_of(sqlite3* db, const std::string& name, bool done) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kEach; ++i) {
    tasks::NewTask record;
    record.title = name + " " + std::to_string(i);
    record.due_date = "2030-05-10";
    const std::int64_t id = tasks::create_task_with(db, record, "2030-05-01 08:00:00", 0, false).id;
    if (done) tasks::complete_task(db, id, {}, "2030-05-01 08:01:00", "2030-05-01", 0, false);
    ids.push_back(id);
  }
  return ids;
}

// The 60 staged entries as one turn would stage them, through the agent's own tools.
std::vector<assistant_agent_tools::Entry> sixty_entries(sqlite3* db) {
  const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
  // Collects the entries of all six stage calls, so the card keeps the order in which the tools
  // ran.
  assistant_agent_tools::Staged staged;
  const assistant_agent_tools::ToolEnv env{db, ctx, 1800};
  auto stage = [&](const std::string& tool, const vx::json& args) {
    const auto result = assistant_agent_tools::run(env, staged, tool, args);
    // A string in the result is the tool's refusal. Throwing here keeps a card with fewer than 60
    // entries from being measured.
    if (std::holds_alternative<std::string>(result)) throw std::runtime_error(std::get<std::string>(result));
  };
  vx::json fresh = vx::json::array(), edits = vx::json::array();
  // New tasks are only described here, while the other five kinds need ids of rows that `tasks_of`
  // has already created.
  for (int i = 0; i < kEach; ++i) fresh.push_back({{"title", "New task " + std::to_string(i)}, {"due_date", "2030-05-12"}});
  stage("create_tasks", {{"tasks", fresh}});
  for (const std::int64_t id : tasks_of(db, "Edit", false))
    edits.push_back({{"id", id}, {"title", "Edited " + std::to_string(id)}, {"priority", "high"}});
  stage("update_tasks", {{"changes", edits}});
  stage("move_tasks", {{"ids", tasks_of(db, "Move", false)}, {"due_date", "2030-05-14"}, {"due_time", "10:00"}});
  stage("complete_tasks", {{"ids", tasks_of(db, "Finish", false)}, {"note", "Done in the bench"}});
  stage("reopen_tasks", {{"ids", tasks_of(db, "Reopen", true)}});
  stage("remove_tasks", {{"ids", tasks_of(db, "Remove", false)}});
  return staged.entries;
}

void sixty_entry_card(benchmark::State& state, bool time_the_undo) {
  test_support::TempDir dir;
  // Has to come before the store and the tasks database are opened, so that both land in the
  // temporary folder.
  data_folder::set_data_dir_override(dir.path());
  data_lock::set_state({});
  memory_shell::MemoryShell shell;
  vx::Runtime runtime{2};
  app_handle::AppHandle app{shell, runtime};
  command_table::CommandTable table;
  command_bodies::install_all(table);
  command_dispatch::Dispatcher dispatcher{table, app};
  // The handler holds the dispatcher by reference, so the dispatcher must live until the shell has
  // stopped.
  shell.set_command_handler([&](window_shell::Call& call) { return dispatcher.handle(call); });
  shell.start();
  auto store = assistant_chat::chats(shell)->backend().open_store();
  auto tasks_db = tasks::open_tasks_db();
  const auto conversation = assistant_store::create_conversation(store.get(), "plain", retention::now_utc()).id;
  const auto entries = sixty_entries(tasks_db.get());
  for (auto _ : state) {
    // Building and storing the card is setup and stays off the clock.
    state.PauseTiming();
    const auto [text, payload] = assistant_agent::build_card(entries, retention::now_utc());
    assistant_store::NewMessage m;
    m.role = "assistant";
    m.kind = "proposal";
    m.text = text;
    const auto id = assistant_store::add_message(store.get(), conversation, m, retention::now_utc());
    assistant_store::set_payload(store.get(), id, payload, false, retention::now_utc());
    // For the apply, the timer runs from here to the pause after the command. For the undo, it
    // stays paused until the apply has returned, then runs to the end of the round. Both paths
    // leave the timer running, as the next round's pause expects.
    if (!time_the_undo) state.ResumeTiming();
    const auto applied = shell.invoke("proposal_apply", {{"messageId", id}}).get();
    if (time_the_undo) state.ResumeTiming();
    else state.PauseTiming();
    const auto undone = shell.invoke("proposal_undo", {{"messageId", id}}).get();
    if (!time_the_undo) state.ResumeTiming();
    // Checked after both commands, since a refused one could return early and pass for a fast one.
    if (!applied.failure.empty() || !undone.failure.empty()) state.SkipWithError("a card command was refused");
  }
  vx::stop_background_for_next(std::chrono::seconds(10));  // its threads end before the shell they announce to
  shell.stop();
  runtime.shutdown();
}

}  // namespace

BENCHMARK_CAPTURE(sixty_entry_card, apply, false)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(sixty_entry_card, undo, true)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
