/*
 * Lets a test play the model's side of a whole chat turn. Answers are queued first, then a message
 * is sent through the real chat service; each JSON request the turn makes takes the next queued
 * step, and the test waits for the stored reply before it checks anything. The test's thread and
 * the turn's thread share the script, so its mutex guards the queue, the record of requests and
 * the list of started chats.
 */
#pragma once
// Chat-mode turns with a scripted lane: answers and failures in turn, a blocking answer released by a cancel,
// every request recorded. Model turns run on their own thread; the tests wait for the reply to be finished.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <set>
#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_router.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks_create.hpp"

namespace router_fixture {

struct Request {
  std::string chat_id;
  vx::json schema;
  std::vector<assistant_engine::ChatMessage> messages;
  std::optional<std::uint32_t> max_tokens;
};

// The lane's JSON answers as a script: a value, a failure sentence, or a hold that only a cancel ends.
struct ScriptedJson {
  // Tried in the order hold, failure, answer. A step has to set one of them, because the answer is
  // dereferenced without a test when the other two are absent.
  struct Step {
    std::optional<vx::json> answer;
    std::optional<std::string> failure;
    bool hold = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Step> steps;
  std::vector<Request> requests;
  // Ids are kept once added, so a cancel that arrives before the hold begins still releases it at
  // once.
  std::set<std::string> cancelled;
  bool holding = false;

  vx::json answer(const std::string& chat_id, const vx::json& schema,
                  const std::vector<assistant_engine::ChatMessage>& messages, const assistant_engine::ChatParams& p) {
    std::unique_lock lock(mutex);
    // Recorded before the outcome is chosen, so requests that fail or are held are on record too.
    requests.push_back({chat_id, schema, messages, p.max_tokens});
    // An unexpected extra request fails at once instead of waiting for a step nobody will add.
    if (steps.empty()) throw vx::Failure("The script has no more answers.");
    Step step = steps.front();
    steps.pop_front();
    if (step.hold) {
      holding = true;
      // Tells wait_for_hold that the turn has got here. The wait below gives up the mutex, without
      // which cancel could never enter, and it wakes for good only when this chat's own id is
      // cancelled.
      changed.notify_all();
      changed.wait(lock, [&] { return cancelled.count(chat_id) > 0; });
      throw vx::Failure("The answer was stopped.");
    }
    if (step.failure) throw vx::Failure(*step.failure);
    return *step.answer;
  }
  void cancel(const std::string& chat_id) {
    std::lock_guard lock(mutex);
    cancelled.insert(chat_id);
    changed.notify_all();
  }
};

class ModelTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    shell.start();
    // The plain start only notes the chat and reports it as accepted; it produces no text.
    // Scripted answers come through lane.json alone.
    assistant_chat::LaneCalls lane{[this](const std::string& chat_id, std::vector<assistant_engine::ChatMessage>,
                                          assistant_engine::ChatParams) {
                                     std::lock_guard lock(script.mutex);
                                     chats_started.push_back(chat_id);
                                     assistant_lane::StartReply reply;
                                     reply.accepted = true;
                                     reply.state = "started";
                                     return reply;
                                   },
                                   [this](const std::string& chat_id) {
                                     script.cancel(chat_id);
                                     return true;
                                   },
                                   [] { return true; }};
    lane.json = [this](const std::string& chat_id, const vx::json& schema,
                       const std::vector<assistant_engine::ChatMessage>& messages,
                       const assistant_engine::ChatParams& params) { return script.answer(chat_id, schema, messages, params); };
    service = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{}, lane);
    assistant_chat::use_service(service);
  }
  void TearDown() override {
    // The service is withdrawn before the shell it was built on stops and before the data folder
    // changes back.
    assistant_chat::use_service(nullptr);
    shell.stop();
    data_folder::set_data_dir_override({});
  }
  // Adds to the end of the queue, so a test can call it again for a later turn.
  void answers(std::initializer_list<ScriptedJson::Step> steps) {
    std::lock_guard lock(script.mutex);
    for (const auto& s : steps) script.steps.push_back(s);
  }
  assistant_chat::SendReply send(const std::string& text, std::optional<std::int64_t> conversation = std::nullopt) {
    assistant_chat::SendArgs args;
    args.conversation_id = conversation;
    args.text = text;
    args.source = "typed";
    args.tz_offset_minutes = 0;
    return service->send(args);
  }
  // The reply once its turn has ended (it is no longer "streaming").
  assistant_store::Message settled(std::int64_t reply_id) {
    data_lock::Connection db = service->backend().open_store();
    // Gives the turn about 4 seconds (400 waits of 10 ms), then records a failure and returns an
    // empty message instead of hanging.
    for (int i = 0; i < 400; ++i) {
      const assistant_store::Message m = assistant_store::get_message(db.get(), reply_id);
      if (m.status != "streaming") return m;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the turn did not end";
    return {};
  }
  // Until the lane is holding an answer that only a cancel ends.
  void wait_for_hold() {
    std::unique_lock lock(script.mutex);
    script.changed.wait(lock, [&] { return script.holding; });
    // Cleared so that the next call waits for a new hold and does not return on this one.
    script.holding = false;
  }
  std::vector<std::string> steps_of(std::int64_t reply_id) {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.name == "assistant-tool-step" && e.payload["messageId"] == reply_id) out.push_back(e.payload["step"]);
    return out;
  }

  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  ScriptedJson script;
  std::vector<std::string> chats_started;
  // Declared last so that it is destroyed first: its lane calls reach into the script and the
  // other members through this fixture.
  std::shared_ptr<assistant_chat::Chats> service;
};

using Step = ScriptedJson::Step;

}  // namespace router_fixture
