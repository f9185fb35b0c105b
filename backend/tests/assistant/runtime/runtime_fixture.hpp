/*
 * Lets a test drive a job from queued steps to stored results. A test fills the queue, stores a
 * message pair with row and passes the turn to run; the brain that the installed maker builds then
 * pops one answer per step. The outcome is read back from the job, the reply, its recorded steps
 * and the shell's events. The Script is shared between the fixture and its brains and guarded by
 * its own mutex. SetUp installs hooks that outlive a single test, so TearDown clears them once
 * background work has ended.
 */
#pragma once
// A runtime job on real stores with a scripted step engine: the chat service over a memory shell, runtime mode
// on, the machine-load check passed, and a step engine that answers each step from a queue (and keeps every
// step's input). `row` stores a person's message and its streaming reply the way a send does.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/engine/assistant_governor.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "common/threads.hpp"

namespace runtime_tests {

using assistant_brain::BrainError;
using assistant_brain::StepOutput;
using assistant_brain::StepResult;
using vx::json;

// The id defaults to "c", so calls that share a step and must be told apart need an id of their
// own.
inline assistant_ctx2::Call call(const std::string& tool, json with = json::object(), std::string id = "c") {
  return {std::move(id), tool, std::move(with)};
}
inline StepOutput words(const std::string& say, bool done = false) {
  StepOutput out;
  out.say = say;
  out.done = done;
  return out;
}
inline StepOutput calls(std::vector<assistant_ctx2::Call> list, bool done = false) {
  StepOutput out;
  out.calls = std::move(list);
  out.done = done;
  return out;
}

// Answers each step from the queue; an empty queue answers a stall. `delay` makes every step that slow.
struct Script {
  std::mutex mutex;
  std::deque<StepResult> answers;
  std::vector<assistant_brain::StepInput> inputs;
  std::chrono::milliseconds delay{0};
};

// A brain holds no answers itself. It shares the Script with the fixture, so the queue and the
// recorded inputs outlast each brain the maker builds.
class ScriptedBrain final : public assistant_brain::Brain {
 public:
  explicit ScriptedBrain(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  StepResult step(const assistant_brain::StepInput& input) override {
    std::chrono::milliseconds delay;
    // The stall is the starting value and a queued answer replaces it, so a test gets a stalled
    // engine just by queueing nothing.
    StepResult answer = BrainError{BrainError::Kind::Stalled, "The script ran out."};
    {
      // The lock covers the queue work and ends before the sleep. A test can therefore read the
      // inputs while a slow step is still in progress, and the input is already recorded by then.
      std::lock_guard lock(script_->mutex);
      script_->inputs.push_back(input);
      delay = script_->delay;
      if (!script_->answers.empty()) {
        answer = std::move(script_->answers.front());
        script_->answers.pop_front();
      }
    }
    std::this_thread::sleep_for(delay);
    return answer;
  }
  // Stays "local" even when a test picks a cloud engine, so the cloud behaviour in those tests
  // comes from the engine setting and not from the brain.
  const char* kind() const override { return "local"; }

 private:
  std::shared_ptr<Script> script_;
};

class RuntimeJob : public ::testing::Test {
 protected:
  // The data folder is redirected first, because the settings change and the store opened further
  // down should land in the temp folder. The shell starts before the service that is built on it.
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    engine("local");
    assistant_governor::LANE_WINDOW = 8192;
    assistant_agent::set_busy_check([](const assistant_chat::AppBackend&, bool) { return std::optional<std::string>(); });
    // The lambda captures this and reads script when a brain is made, so it must not stay
    // installed after the fixture is gone.
    assistant_runtime::set_brain_maker([this](const assistant_chat::AppBackend&, const std::optional<std::string>&) {
      return std::make_unique<ScriptedBrain>(script);
    });
    shell.start();
    service = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{},
                                                      assistant_chat::LaneCalls::of_application(shell));
    assistant_chat::use_service(service);
    // The tests' own connection, opened through the service's backend, so rows written here are
    // the ones a job finds.
    store = service->backend().open_store();
    conversation = assistant_store::create_conversation(store.get(), "plain", retention::now_utc()).id;
  }
  void TearDown() override {
    vx::stop_background_for_next(std::chrono::seconds(10));  // the turns end before the shell they announce to
    assistant_runtime::set_brain_maker({});
    // The budget and the thread start are not set in SetUp. They are reset here so that a test
    // that changes them leaves nothing behind for the next one.
    assistant_runtime::set_budget(std::nullopt);
    assistant_runtime::set_thread_start({});
    assistant_agent::set_busy_check({});
    shell.stop();
    data_folder::set_data_dir_override({});
  }
  // ASSERT_EQ leaves only this function, so after a failed update the calling test is marked as
  // failed but runs on. It also needs the void return type.
  static void change(const std::function<void(settings::AppSettings&)>& edit) {
    ASSERT_EQ(settings::update(edit), std::nullopt);
  }
  static void engine(const std::string& name) {
    change([&](settings::AppSettings& s) {
      s.assistant_enabled = true;
      s.assistant_engine = name;
      s.assistant_runtime = true;
      s.assistant_runtime_chosen = true;
    });
  }
  // Appends and never clears. Answers that one run leaves over go to the next run in the same
  // test, which is why tests that loop over cases empty the queue themselves.
  void queue(std::vector<StepResult> answers) {
    std::lock_guard lock(script->mutex);
    for (auto& a : answers) script->answers.push_back(std::move(a));
  }
  // A person's message and its streaming reply; the turn that runs it.
  assistant_runtime::Turn row(const std::string& text) {
    const std::string now = retention::now_utc();
    assistant_store::NewMessage person;
    person.role = "user";
    person.text = text;
    person.source = "typed";
    const std::int64_t user = assistant_store::add_message(store.get(), conversation, person, now);
    assistant_store::set_payload(store.get(), user, json{{"route", "runtime"}}, true, now);
    assistant_store::NewMessage reply;
    reply.reply_to = user;
    reply.role = "assistant";
    reply.status = "streaming";
    // The reply starts with no text and the status "streaming", tied to the message by reply_to.
    // The job fills this row in.
    const std::int64_t reply_id = assistant_store::add_message(store.get(), conversation, reply, now);
    assistant_runtime::Turn turn;
    turn.text = text;
    // Derived from the reply's id, so a test can register the same turn with the service and stop
    // it by that id.
    turn.chat_id = assistant_router::tool_chat_id(reply_id);
    turn.conversation_id = conversation;
    turn.message_id = user;
    turn.reply_id = reply_id;
    // Day and minute are fixed, so a run does not depend on the date of the test run. The row
    // stamps above use the real clock.
    turn.day = *tasks::day_number("2026-10-12");
    turn.minute = 600;
    return turn;
  }
  // Blocks until the run ends and returns its outcome as a word such as "answer", "waiting",
  // "stopped" or "refused".
  std::string run(const assistant_runtime::Turn& turn, assistant_runtime::Budget budget = assistant_runtime::kLocalBudget) {
    return assistant_runtime::run_job(*service, turn, budget);
  }
  // A missing job is reported and replaced by a default one, so the caller's comparisons fail
  // normally instead of reading an empty optional.
  assistant_jobs::Job job_of(const assistant_runtime::Turn& turn) {
    auto job = assistant_jobs::by_reply(store.get(), turn.reply_id);
    EXPECT_TRUE(job);
    return job.value_or(assistant_jobs::Job{});
  }
  assistant_store::Message reply_of(const assistant_runtime::Turn& turn) {
    return assistant_store::get_message(store.get(), turn.reply_id);
  }
  // "call:tool", "call:tool!" (failed), "answer", "retry:reason" of the reply's recorded steps.
  std::vector<std::string> steps_of(const assistant_store::Message& reply) {
    std::vector<std::string> out;
    // A reply without a payload or without recorded steps gives an empty list, not a failure.
    if (!reply.payload || !reply.payload->contains("steps")) return out;
    for (const auto& item : (*reply.payload)["steps"]["items"]) {
      const std::string action = item["action"];
      if (action == "call") out.push_back("call:" + item["tool"].get<std::string>() + (item["error"].is_null() ? "" : "!"));
      else if (action == "retry") out.push_back("retry:" + item["error"].get<std::string>());
      else out.push_back(action);
    }
    return out;
  }
  // Returns the steps in the order they were sent, over the shell's whole event list, so the runs
  // of one test add up.
  std::vector<std::string> announced() {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.name == "assistant-tool-step") out.push_back(e.payload["step"]);
    return out;
  }

  // Members are destroyed in reverse order: the store closes first, then the service goes, then
  // the shell, and the temp folder is removed last. Keep dir at the top.
  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<assistant_chat::Chats> service;
  data_lock::Connection store;
  std::int64_t conversation = 0;
};

}  // namespace runtime_tests
