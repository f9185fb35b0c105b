// Chat-mode model turns with a scripted lane: answers and failures in turn, a blocking answer released by a
// cancel, every request recorded. The turn runs on its own thread; the tests wait for the reply to be finished.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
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

namespace {

struct Request {
  std::string chat_id;
  vx::json schema;
  std::vector<assistant_engine::ChatMessage> messages;
  std::optional<std::uint32_t> max_tokens;
};

// The lane's JSON answers as a script: a value, a failure sentence, or a hold that only a cancel ends.
struct ScriptedJson {
  struct Step {
    std::optional<vx::json> answer;
    std::optional<std::string> failure;
    bool hold = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Step> steps;
  std::vector<Request> requests;
  std::set<std::string> cancelled;
  bool holding = false;

  vx::json answer(const std::string& chat_id, const vx::json& schema,
                  const std::vector<assistant_engine::ChatMessage>& messages, const assistant_engine::ChatParams& p) {
    std::unique_lock lock(mutex);
    requests.push_back({chat_id, schema, messages, p.max_tokens});
    if (steps.empty()) throw vx::Failure("The script has no more answers.");
    Step step = steps.front();
    steps.pop_front();
    if (step.hold) {
      holding = true;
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
    // Messages go to chat mode here, not to runtime jobs.
    ASSERT_FALSE(settings::update([](settings::AppSettings& s) {
      s.assistant_runtime = false;
      s.assistant_runtime_chosen = true;
    }));
    shell.start();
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
    assistant_chat::use_service(nullptr);
    shell.stop();
    data_folder::set_data_dir_override({});
  }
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
    for (int i = 0; i < 400; ++i) {
      const assistant_store::Message m = assistant_store::get_message(db.get(), reply_id);
      if (m.status != "streaming") return m;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the turn did not end";
    return {};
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
  std::shared_ptr<assistant_chat::Chats> service;
};

using Step = ScriptedJson::Step;

TEST_F(ModelTurns, TheModelPicksAReadJobAndFillsItsForm) {
  answers({Step{vx::json{{"intent", "list_tasks"}, {"confidence", "high"}}},
           Step{vx::json{{"range", "all"}, {"day", ""}, {"words", "deadline"}, {"category", ""}, {"goal", ""},
                         {"status", ""}}}});
  const auto reply = send("the deadline is close");
  EXPECT_EQ(reply.reply.status, "streaming");
  ASSERT_TRUE(reply.chat_id);
  EXPECT_EQ(reply.chat_id->rfind("conversations-tool-", 0), 0u);
  EXPECT_EQ((*reply.reply.payload)["step"], "understanding");
  const auto done = settled(reply.reply.id);
  EXPECT_EQ(done.kind, "result");
  EXPECT_EQ(done.text, "No tasks match.");
  ASSERT_EQ(script.requests.size(), 2u);
  EXPECT_EQ(script.requests[0].schema, assistant_tools::router_schema());
  EXPECT_EQ(script.requests[0].max_tokens, 40u);
  EXPECT_EQ(script.requests[0].messages.back().content.rfind("Which one job", 0), 0u);
  EXPECT_EQ(script.requests[1].max_tokens, 320u);
  EXPECT_EQ(script.requests[1].messages.back().content,
            "Fill in the list_tasks form for the message above, copying the person's own words. Reply with only the JSON.");
  EXPECT_EQ(steps_of(reply.reply.id), (std::vector<std::string>{"understanding", "reading", "looking"}));
  data_lock::Connection db = service->backend().open_store();
  EXPECT_EQ(assistant_store::get_message(db.get(), reply.user_message.id).payload,
            (vx::json{{"route", "tool"}, {"tool", "list_tasks"}}));
}

TEST_F(ModelTurns, AJobOfThePhraseRulesAsksNoIntentAndAJobWithoutFormNoForm) {
  ASSERT_FALSE(settings::update([](settings::AppSettings&) {}));
  // "show my goals" is answered at once by the rules; a goal job named by the model asks no form.
  answers({Step{vx::json{{"intent", "list_goals"}, {"confidence", "high"}}}});
  const auto reply = send("which project is the deadline on");
  EXPECT_EQ(settled(reply.reply.id).kind, "result");
  EXPECT_EQ(script.requests.size(), 1u);
}

TEST_F(ModelTurns, UnsureOrUnknownAnswersAskThePerson) {
  answers({Step{vx::json{{"intent", "chat"}, {"confidence", "low"}}}});
  const auto held = send("the deadline is close");
  const auto question = settled(held.reply.id);
  EXPECT_EQ(question.kind, "question");
  EXPECT_EQ(question.text, "Should I add this as a task, or just answer?");
  EXPECT_EQ((*question.payload)["chips"][0], (vx::json{{"id", "tool:create_task"}, {"label", "Add it as a task"}}));
  EXPECT_EQ((*question.payload)["chips"][1], (vx::json{{"id", "chat"}, {"label", "Just answer"}}));
  data_lock::Connection db = service->backend().open_store();
  const auto pending = assistant_store::get_pending(db.get(), held.conversation.id);
  ASSERT_TRUE(pending);
  EXPECT_EQ((*pending)["field"], "intent");
  EXPECT_EQ((*pending)["tool"], "create_task");

  answers({Step{vx::json{{"intent", "lists_tasks"}}}, Step{vx::json{{"intent", "dance"}}}});
  const auto lost = send("is the deadline close");
  const auto notice = settled(lost.reply.id);
  EXPECT_EQ(notice.kind, "notice");
  EXPECT_EQ(notice.text, "I did not understand that. Could you say it another way?");
  ASSERT_EQ(script.requests.size(), 3u);
  EXPECT_EQ(script.requests[2].messages.back().content,
            "That answer did not name one of the jobs. Reply again with only the JSON.");
  EXPECT_EQ(script.requests[2].messages[script.requests[2].messages.size() - 2].content, "{\"intent\":\"lists_tasks\"}");
}

TEST_F(ModelTurns, ChatAndWritingGoToThePlainAnswer) {
  answers({Step{vx::json{{"intent", "draft"}, {"confidence", "high"}}}});
  const auto reply = send("the deadline is close");
  for (int i = 0; i < 400 && steps_of(reply.reply.id).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(steps_of(reply.reply.id), (std::vector<std::string>{"understanding", "writing"}));
  for (const auto& e : shell.events())
    if (e.name == "assistant-tool-step" && e.payload["step"] == "writing") EXPECT_TRUE(e.payload["chatId"].is_string());
  EXPECT_EQ(chats_started.size(), 1u);
}

TEST_F(ModelTurns, AFormThatIsNoObjectIsAskedForAgainOnce) {
  answers({Step{vx::json::array({"milk"})}, Step{vx::json::array()}});
  const auto reply = send("add milk");
  const auto notice = settled(reply.reply.id);
  EXPECT_EQ(notice.text, "I did not understand that. Could you say it another way?");
  ASSERT_EQ(script.requests.size(), 2u);
  EXPECT_EQ(script.requests[1].messages.back().content, "That was not the form. Reply again with only the JSON object.");

  // A change job whose form is understood needs the draft dialogue, which this build does not have.
  answers({Step{vx::json{{"title", "milk"}}}});
  const auto change = settled(send("add milk").reply.id);
  EXPECT_EQ(change.status, "error");
  EXPECT_EQ(change.error, "Changes from chat are not available in this build yet.");
}

TEST_F(ModelTurns, StoppingAndFailures) {
  // The lane fails the first request: one router call, no re-ask, the reply keeps the sentence.
  answers({Step{std::nullopt, "The assistant engine is not ready."}});
  const auto failed = settled(send("the deadline is close").reply.id);
  EXPECT_EQ(failed.status, "error");
  EXPECT_EQ(failed.error, "The assistant engine is not ready.");
  EXPECT_EQ(script.requests.size(), 1u);

  // Stopped by the person during the intent request: cancelled without an error.
  answers({Step{std::nullopt, std::nullopt, true}});
  const auto held = send("the deadline is close");
  {
    std::unique_lock lock(script.mutex);
    script.changed.wait(lock, [&] { return script.holding; });
    script.holding = false;
  }
  // Nothing is held while the lane answers: the chat service still tells the running turn.
  EXPECT_EQ(service->get(held.conversation.id, std::nullopt, std::nullopt).active->message_id, held.reply.id);
  assistant_router::note_cancel(*held.chat_id);
  script.cancel(*held.chat_id);
  const auto stopped = settled(held.reply.id);
  EXPECT_EQ(stopped.status, "cancelled");
  EXPECT_FALSE(stopped.error);
}

}  // namespace

namespace {

TEST_F(ModelTurns, ACancelWordLeavesTheWaitingQuestion) {
  answers({Step{vx::json{{"intent", "week_report"}, {"confidence", "low"}}}});
  const auto held = send("the deadline is close");
  const auto question = settled(held.reply.id);
  EXPECT_EQ(question.text, "Should I show the week report, or just answer?");
  const auto left = send("cancel", held.conversation.id);
  EXPECT_EQ(left.reply.kind, "notice");
  EXPECT_EQ(left.reply.text, "Okay, I have left it.");
  EXPECT_EQ(left.user_message.payload, (vx::json{{"route", "answer"}, {"tool", "week_report"}}));
  data_lock::Connection db = service->backend().open_store();
  EXPECT_FALSE(assistant_store::get_pending(db.get(), held.conversation.id));
  const auto card = assistant_store::get_message(db.get(), held.reply.id);
  EXPECT_EQ((*card.payload)["status"], "cancelled");
  EXPECT_TRUE((*card.payload)["answer"].is_null());
  EXPECT_TRUE((*card.payload)["answeredAt"].is_string());
}

TEST_F(ModelTurns, AWaitingDraftLastsADayAndACardClosesOnce) {
  data_lock::Connection db = service->backend().open_store();
  const auto conversation = assistant_store::create_conversation(db.get(), "plain", "2026-12-15 10:00:00");
  assistant_resolver::Draft draft;
  draft.tool = "create_task";
  draft.field = "title";
  const auto pending_at = [&](const std::string& created) {
    draft.created_at = created;
    assistant_store::set_pending(db.get(), conversation.id, vx::json(assistant_resolver::to_json(draft)));
    return assistant_router::load_pending(db.get(), conversation, "2026-12-16 10:00:00").has_value();
  };
  EXPECT_TRUE(pending_at("2026-12-15 10:00:00"));   // 86,400 seconds
  EXPECT_FALSE(pending_at("2026-12-15 09:59:59"));  // 86,401 seconds
  EXPECT_FALSE(pending_at("yesterday"));
  assistant_store::set_pending(db.get(), conversation.id, vx::json{{"tool", 5}});
  EXPECT_FALSE(assistant_router::load_pending(db.get(), conversation, "2026-12-16 10:00:00"));

  EXPECT_FALSE(assistant_router::close_question(db.get(), draft, "cancelled", std::nullopt, "2026-12-16 10:00:00"));
  assistant_store::NewMessage m;
  m.role = "assistant";
  m.kind = "question";
  m.text = "What should I call it?";
  draft.question_id = assistant_store::add_message(db.get(), conversation.id, m, "2026-12-16 10:00:00");
  assistant_store::set_payload(db.get(), *draft.question_id, vx::json{{"status", "open"}, {"answer", nullptr}}, false,
                               "2026-12-16 10:00:00");
  const auto closed = assistant_router::close_question(db.get(), draft, "answered", "Milk", "2026-12-16 10:01:00");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed->payload)["answer"], "Milk");
  EXPECT_FALSE(assistant_router::close_question(db.get(), draft, "cancelled", std::nullopt, "2026-12-16 10:02:00"));
}

}  // namespace
