// One `assistant_send` through the command table into a conversation of 2,000 stored messages, the lane
// scripted to accept at once (goal: median under 50 ms); and the rolling summary's choice of messages and its
// request over 5,000 messages with the token estimate (goal: under 10 ms).
// Run: build/backend/bench/assistant_send_bench
#include <benchmark/benchmark.h>

#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/sql.hpp"
#include "support/temp_dir.hpp"
#include "common/threads.hpp"

namespace {

// Measures two costs that grow with a conversation's length: a send into stored history and the
// choice of messages for a summary. The send goes through the shell, the dispatcher and the
// command table to a chat service whose lane is scripted, so no model time is counted. That
// service must be installed before the first send and taken out again before the shell it was
// built on stops. The summary benchmark needs none of this and works on items held in memory.
void BM_AssistantSend2000(benchmark::State& state) {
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

  // The lane accepts each start and does nothing more, so no answer text ever comes back from it.
  // Its other two callables just return true.
  assistant_chat::LaneCalls lane{[](const std::string&, std::vector<assistant_engine::ChatMessage>,
                                    assistant_engine::ChatParams) {
                                   assistant_lane::StartReply reply;
                                   reply.accepted = true;
                                   reply.state = "started";
                                   return reply;
                                 },
                                 [](const std::string&) { return true; }, [] { return true; }};
  auto service = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{}, lane);
  assistant_chat::use_service(service);
  std::int64_t conversation = 0;
  {
    // This connection lives only for the block, so the filling has closed it before the timed
    // sends begin.
    auto db = service->backend().open_store();
    conversation = assistant_store::create_conversation(db.get(), "plain", retention::now_utc()).id;
    for (int i = 0; i < 1000; ++i) {
      assistant_store::NewMessage asked;
      asked.role = "user";
      asked.text = "A question about the garden, the week and the shopping, number " + std::to_string(i);
      // The question's id is kept for `reply_to`, which ties each answer to its question. A
      // thousand such pairs make the 2,000 messages.
      const auto id = assistant_store::add_message(db.get(), conversation, asked, retention::now_utc());
      assistant_store::NewMessage answer;
      answer.role = "assistant";
      answer.reply_to = id;
      answer.text = "An answer of a few sentences that keeps to the point and says what to do next.";
      assistant_store::add_message(db.get(), conversation, answer, retention::now_utc());
    }
  }
  for (auto _ : state) {
    auto answer = shell.invoke("assistant_send", {{"conversationId", conversation}, {"text", "What next?"},
                                                   {"source", "typed"}, {"tzOffsetMinutes", 0}})
                      .get();
    // Any answer that is not JSON counts as a failed send and ends the benchmark with the
    // command's own message, so failures are not timed as fast sends.
    if (answer.kind != window_shell::Answer::Kind::Json) state.SkipWithError(answer.failure.c_str());
  }
  assistant_chat::use_service(nullptr);
  vx::stop_background_for_next(std::chrono::seconds(10));  // its threads end before the shell they announce to
  shell.stop();
  runtime.shutdown();
}
// Five repetitions are reported only as aggregates, among them the median that the goal is set
// for.
BENCHMARK(BM_AssistantSend2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The items are built before the loop, with odd ids for the user and even ones for the assistant.
// The chosen messages go straight into the request, so one iteration times both steps together,
// each with the same token estimate.
void BM_SummaryChoice5000(benchmark::State& state) {
  std::vector<assistant_context::Item> items;
  for (int i = 1; i <= 5000; ++i)
    items.push_back({i % 2 ? "user" : "assistant",
                     "A message of everyday length about plans, people and what to do next, number " + std::to_string(i), i});
  const assistant_context::Counter estimate = [](const std::string& text) { return assistant_context::estimate_tokens(text); };
  for (auto _ : state) {
    auto fold = assistant_context::to_fold(items, std::nullopt, estimate);
    benchmark::DoNotOptimize(assistant_context::summary_request("", fold, estimate));
  }
}
BENCHMARK(BM_SummaryChoice5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
