// A create card applied and then undone through the command table, each round on a fresh card, the stores opened
// by the commands themselves (goal: median under 15 ms), on a plain and on an encrypted data folder.
// Run: build/backend/bench/proposal_bench
#include <benchmark/benchmark.h>

#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/data_lock.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "common/threads.hpp"

namespace {

// Builds one card and replays it: each round stores that card as a new message while the clock is
// paused, then times an apply and an undo sent for the message's id through the in-memory shell.
// The shell hands both calls to the dispatcher, which works from the table filled by install_all.
// The folder override and the lock state are set before any store is opened, so that the setup and
// the commands meet the same data.
void apply_then_undo(benchmark::State& state, bool encrypted) {
  test_support::TempDir dir;
  data_folder::set_data_dir_override(dir.path());
  data_lock::set_state({});
  if (encrypted) {
    std::uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i * 11 + 5);
    // The key is fixed, and its bytes wrap at 256: i = 22 gives 247, i = 23 gives 258, which is
    // stored as 2.
    data_lock::set_state({data_lock::Phase::Ready, history_key::Key(bytes)});
  }
  memory_shell::MemoryShell shell;
  vx::Runtime runtime{2};
  app_handle::AppHandle app{shell, runtime};
  command_table::CommandTable table;
  command_bodies::install_all(table);
  command_dispatch::Dispatcher dispatcher{table, app};
  shell.set_command_handler([&](window_shell::Call& call) { return dispatcher.handle(call); });
  shell.start();
  auto store = assistant_chat::chats(shell)->backend().open_store();
  auto tasks_db = tasks::open_tasks_db();
  const auto conversation = assistant_store::create_conversation(store.get(), "plain", retention::now_utc()).id;
  assistant_resolver::Draft draft;
  draft.tool = "create_task";
  draft.title = "Call the bank";
  draft.due_date = "2030-05-10";
  draft.due_time = "09:00";
  const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
  const auto built = assistant_proposals::build_kept(tasks_db.get(), draft, ctx, retention::now_utc(), "add it", std::nullopt);
  for (auto _ : state) {
    state.PauseTiming();
    assistant_store::NewMessage m;
    m.role = "assistant";
    m.kind = "proposal";
    m.text = built.text;
    const auto id = assistant_store::add_message(store.get(), conversation, m, retention::now_utc());
    assistant_store::set_payload(store.get(), id, vx::json(built.payload), true, retention::now_utc());
    state.ResumeTiming();
    // get() waits for the answer, so the undo is sent only after the apply has finished, and both
    // waits count in the measured time.
    const auto applied = shell.invoke("proposal_apply", {{"messageId", id}}).get();
    const auto undone = shell.invoke("proposal_undo", {{"messageId", id}}).get();
    if (!applied.failure.empty() || !undone.failure.empty()) state.SkipWithError("a card command was refused");
  }
  vx::stop_background_for_next(std::chrono::seconds(10));  // its threads end before the shell they announce to
  shell.stop();
  runtime.shutdown();
  // The lock state outlives this function, so the key is taken out again before the next benchmark
  // runs.
  data_lock::set_state({});
}

}  // namespace

// Each repetition runs the whole function again with a new folder; the median comes from the three
// results.
BENCHMARK_CAPTURE(apply_then_undo, plain, false)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(apply_then_undo, encrypted, true)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
