// One chat-mode read answer through `assistant_send`: the phrase rules place "What's left for today?" and the
// listing reads a tasks database of 2,000 tasks, 300 of them done, into the stored result (goal: median under
// 50 ms). And a model turn's own work with a lane that answers at once: prompts, schemas, checks and store
// writes from the send to the finished result (goal: median under 20 ms).
// Run: build/backend/bench/assistant_read_bench
#include <benchmark/benchmark.h>

#include <thread>

#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "common/threads.hpp"

namespace {

// Messages go to chat mode, not to runtime jobs.
void chat_mode_only() {
  settings::update([](settings::AppSettings& s) {
    s.assistant_runtime = false;
    s.assistant_runtime_chosen = true;
  });
}

void fill_tasks(const std::string& today) {
  data_lock::Connection db = tasks::open_tasks_db();
  const std::int64_t day = *tasks::day_number(today);
  for (int i = 0; i < 2000; ++i) {
    tasks::NewTask t;
    t.title = "Errand number " + std::to_string(i) + " for the house and the garden";
    t.source = "typed";
    t.reminder = "none";
    t.due_date = tasks::date_text(day + (i % 21) - 10);
    const auto created = tasks::create_task_with(db.get(), t, retention::now_utc(), 0, false);
    if (i % 20 < 3) {
      tasks::CompleteInput input;
      input.note = "Went well";
      tasks::complete_task(db.get(), created.id, input, retention::now_utc(), today, 0, false);
    }
  }
}

void BM_ReadAnswer2000Tasks(benchmark::State& state) {
  test_support::TempDir dir;
  data_folder::set_data_dir_override(dir.path());
  memory_shell::MemoryShell shell;
  vx::Runtime runtime{2};
  app_handle::AppHandle app{shell, runtime};
  command_table::CommandTable table;
  command_bodies::install_all(table);
  command_dispatch::Dispatcher dispatcher{table, app};
  shell.set_command_handler([&](window_shell::Call& call) { return dispatcher.handle(call); });
  shell.start();
  chat_mode_only();
  assistant_chat::LaneCalls lane{[](const std::string&, std::vector<assistant_engine::ChatMessage>,
                                    assistant_engine::ChatParams) { return assistant_lane::StartReply{}; },
                                 [](const std::string&) { return true; }, [] { return true; }};
  auto service = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{}, lane);
  assistant_chat::use_service(service);
  fill_tasks(retention::now_utc().substr(0, 10));
  std::int64_t conversation = 0;
  {
    auto db = service->backend().open_store();
    conversation = assistant_store::create_conversation(db.get(), "plain", retention::now_utc()).id;
  }
  for (auto _ : state) {
    auto answer = shell.invoke("assistant_send", {{"conversationId", conversation}, {"text", "What's left for today?"},
                                                   {"source", "typed"}, {"tzOffsetMinutes", 0}})
                      .get();
    if (answer.kind != window_shell::Answer::Kind::Json) state.SkipWithError(answer.failure.c_str());
  }
  assistant_chat::use_service(nullptr);
  vx::stop_background_for_next(std::chrono::seconds(10));  // its threads end before the shell they announce to
  shell.stop();
  runtime.shutdown();
}
BENCHMARK(BM_ReadAnswer2000Tasks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ModelTurnOwnWork(benchmark::State& state) {
  test_support::TempDir dir;
  data_folder::set_data_dir_override(dir.path());
  memory_shell::MemoryShell shell;
  shell.start();
  chat_mode_only();
  assistant_chat::LaneCalls lane{[](const std::string&, std::vector<assistant_engine::ChatMessage>,
                                    assistant_engine::ChatParams) { return assistant_lane::StartReply{}; },
                                 [](const std::string&) { return true; }, [] { return true; }};
  // The intent answer, then the form: the lane's part takes no time.
  lane.json = [](const std::string&, const vx::json& schema, const std::vector<assistant_engine::ChatMessage>&,
                 const assistant_engine::ChatParams&) -> vx::json {
    if (schema["properties"].contains("intent")) return {{"intent", "list_tasks"}, {"confidence", "high"}};
    return {{"range", "all"}, {"day", ""}, {"words", "deadline"}, {"category", ""}, {"goal", ""}, {"status", ""}};
  };
  auto service = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{}, lane);
  std::int64_t conversation = 0;
  {
    auto db = service->backend().open_store();
    conversation = assistant_store::create_conversation(db.get(), "plain", retention::now_utc()).id;
  }
  for (auto _ : state) {
    assistant_chat::SendArgs args;
    args.conversation_id = conversation;
    args.text = "the deadline is close";
    args.source = "typed";
    args.tz_offset_minutes = 0;
    service->send(args);
    // The turn has ended once its thread gave up the tool turn; asking the service reads no store.
    while (!service->is_quiet()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  vx::stop_background_for_next(std::chrono::seconds(10));  // its threads end before the shell they announce to
  shell.stop();
}
BENCHMARK(BM_ModelTurnOwnWork)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
