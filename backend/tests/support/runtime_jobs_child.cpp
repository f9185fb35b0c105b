// Runs runtime jobs one after another on a data folder until it is killed: each message becomes a job whose
// scripted step engine looks a few times, stages a change and answers, with short pauses between steps, so that
// a kill lands anywhere in a run. Prints "ready" once it is about to send the first message.
// With "resume" it is instead the next start: it prints "started <nanoseconds since the epoch>" first thing, runs
// the start-up pass over the jobs an earlier run left running, prints "settled" once none runs any more (or
// after 10 s) and waits to be killed.
// Usage: vx_runtime_jobs_child DATA_DIR [resume]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "library/retention.hpp"
#include "platform/memory_shell.hpp"
#include "child_folder.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"

namespace {

using assistant_brain::StepOutput;

class Looking final : public assistant_brain::Brain {
 public:
  explicit Looking(std::int64_t task) : task_(task) {}
  assistant_brain::StepResult step(const assistant_brain::StepInput& input) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    StepOutput out;
    switch (input.step % 4) {
      case 1:
        out.plan = std::vector<std::string>{"look", "change", "tell"};
        out.calls = {{"a", "overview", vx::json::object()}};
        break;
      case 2:
        out.calls = {{"b", "find_tasks", {{"text", "plants " + std::to_string(input.step)}}}};
        out.done = true;
        break;
      case 3:
        out.calls = {{"c", "complete_tasks", {{"ids", {task_}}}}};
        out.done = true;
        break;
      default:
        out.say = "Done for now.";
        out.done = true;
    }
    return out;
  }
  const char* kind() const override { return "local"; }

 private:
  std::int64_t task_;
};

constexpr auto kSettleLimit = std::chrono::seconds(10);

void resume_and_settle(memory_shell::MemoryShell& shell, sqlite3* store) {
  assistant_runtime::RESTART_DELAY_MS = std::chrono::milliseconds(50);
  assistant_runtime::resume_after_restart(shell);
  const auto limit = std::chrono::steady_clock::now() + kSettleLimit;
  while (!assistant_jobs::running(store).empty() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("settled\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  const bool resume = argc == 3 && std::strcmp(argv[2], "resume") == 0;
  if (resume) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf("started %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stdout);
  }
  if (argc != 2 && !resume) {
    std::fprintf(stderr, "usage: vx_runtime_jobs_child DATA_DIR [resume]\n");
    return 2;
  }
  test_support::use_child_folder(argv[1], false);
  std::int64_t task = 0;
  {
    auto tasks_db = tasks::open_tasks_db();
    tasks::NewTask fresh;
    fresh.title = "Water the plants";
    task = tasks::create_task_with(tasks_db.get(), fresh, retention::now_utc(), 0, false).id;
  }
  memory_shell::MemoryShell shell;
  shell.start();
  auto service = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{},
                                                         assistant_chat::LaneCalls::of_application(shell));
  assistant_chat::use_service(service);
  assistant_agent::set_busy_check([](const assistant_chat::AppBackend&, bool) { return std::optional<std::string>(); });
  assistant_runtime::set_brain_maker([task](const assistant_chat::AppBackend&, const std::optional<std::string>&) {
    return std::make_unique<Looking>(task);
  });
  data_lock::Connection store = service->backend().open_store();
  if (resume) resume_and_settle(shell, store.get());
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    assistant_chat::SendArgs args;
    args.text = "water the plants";
    args.source = "typed";
    args.tz_offset_minutes = 0;
    const auto sent = service->send(args);
    while (assistant_store::get_message(store.get(), sent.reply.id).status == "streaming")
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
