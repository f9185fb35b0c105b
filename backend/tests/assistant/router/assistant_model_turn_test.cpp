// Chat-mode model turns with a scripted lane: answers and failures in turn, a blocking answer released by a
// cancel, every request recorded. The turn runs on its own thread; the tests wait for the reply to be finished.
// After them, a conversation that waits on a draft's question: the next message, the question card's chips and
// typed answers, the push-back on postponing, and the refinements of the phrase rules.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "assistant/answers/assistant_library.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_router.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks_create.hpp"
#include "common/threads.hpp"

namespace {

// One JSON request as the lane received it. The values are copies, so a test can read them after
// the turn's own data is gone.
struct Request {
  std::string chat_id;
  vx::json schema;
  std::vector<assistant_engine::ChatMessage> messages;
  std::optional<std::uint32_t> max_tokens;
};

// The lane's JSON answers as a script: a value, a failure sentence, or a hold that only a cancel ends.
struct ScriptedJson {
  // A hold is looked at first, then a failure. A step with neither must carry an answer, because
  // it is dereferenced without another check.
  struct Step {
    std::optional<vx::json> answer;
    std::optional<std::string> failure;
    bool hold = false;
  };
  // Guards the script between the turn's thread and the test's thread. The fixture's start call
  // also takes it for chats_started.
  std::mutex mutex;
  // Serves two waits: the lane waits for its chat id to be cancelled, the test waits for the lane
  // to be holding. Hence notify_all, since waking just one waiter could wake the wrong one.
  std::condition_variable changed;
  std::deque<Step> steps;
  std::vector<Request> requests;
  // Ids stay in the set once added, so a cancel that arrives before the hold begins is not lost:
  // the wait checks the set first and returns at once.
  std::set<std::string> cancelled;
  bool holding = false;

  vx::json answer(const std::string& chat_id, const vx::json& schema,
                  const std::vector<assistant_engine::ChatMessage>& messages, const assistant_engine::ChatParams& p) {
    std::unique_lock lock(mutex);
    // Recorded before the script is consulted, so a request that finds the script empty is counted
    // too and shows up in the tests' request counts.
    requests.push_back({chat_id, schema, messages, p.max_tokens});
    // An unplanned request ends as a lane failure, which finishes the turn with an error instead
    // of blocking it.
    if (steps.empty()) throw vx::Failure("The script has no more answers.");
    // The step is taken out before any waiting. While this call holds, another turn can therefore
    // take the step after it.
    Step step = steps.front();
    steps.pop_front();
    if (step.hold) {
      holding = true;
      changed.notify_all();
      // Waiting releases the mutex, so cancel, answers and further requests can go on in the
      // meantime.
      changed.wait(lock, [&] { return cancelled.count(chat_id) > 0; });
      // A cancelled call ends with an ordinary failure sentence. The turn has to know from
      // elsewhere that it was stopped; the wording does not tell it.
      throw vx::Failure("The assistant's answer could not be read. Please try again.");
    }
    if (step.failure) throw vx::Failure(*step.failure);
    return *step.answer;
  }
  // Reached through the lane's cancel call when the service stops a turn, or directly from a test
  // that plays the person's stop.
  void cancel(const std::string& chat_id) {
    std::lock_guard lock(mutex);
    cancelled.insert(chat_id);
    changed.notify_all();
  }
};

// Runs the real chat service over a memory shell and a temporary data folder, with only the model
// lane replaced by the script. Each test queues answers first, then sends a message, then waits
// for the reply row to leave "streaming" before it looks at the recorded requests.
class ModelTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the settings written next and the stores opened later land in the
    // temporary folder.
    data_folder::set_data_dir_override(dir.path());
    // Messages go to chat mode here, not to runtime jobs.
    ASSERT_FALSE(settings::update([](settings::AppSettings& s) {
      s.assistant_runtime = false;
      s.assistant_runtime_chosen = true;
    }));
    shell.start();
    // The first three calls are given by position: start a chat, cancel one, and a plain yes. The
    // JSON call is set by name below. Starting only reports "started" and never produces text, so
    // a plain chat stays open in these tests.
    assistant_chat::LaneCalls lane{[this](const std::string& chat_id, std::vector<assistant_engine::ChatMessage>,
                                          assistant_engine::ChatParams) {
                                     // Chats can be started from a turn's thread, so the list
                                     // needs the script's mutex.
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
    // Makes this instance the one the rest of the program finds; TearDown takes it away again
    // before the shell stops.
    assistant_chat::use_service(service);
  }
  void TearDown() override {
    vx::stop_background_for_next(std::chrono::seconds(10));  // the turns end before the shell they announce to
    assistant_chat::use_service(nullptr);
    shell.stop();
    data_folder::set_data_dir_override({});
  }
  // Appends to the queue. Steps left over from an earlier turn are used up before the new ones.
  void answers(std::initializer_list<ScriptedJson::Step> steps) {
    std::lock_guard lock(script.mutex);
    for (const auto& s : steps) script.steps.push_back(s);
  }
  // With an offset of 0 the person's local time equals UTC. Without a conversation id the message
  // opens a conversation of its own, apart from questions that wait elsewhere.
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
    // Polls 400 times with 10 ms between, so it gives up after about 4 seconds.
    for (int i = 0; i < 400; ++i) {
      const assistant_store::Message m = assistant_store::get_message(db.get(), reply_id);
      if (m.status != "streaming") return m;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is noted
    // and an empty message returned; the caller's own comparisons then fail as well.
    ADD_FAILURE() << "the turn did not end";
    return {};
  }
  // Until the lane is holding an answer that only a cancel ends.
  void wait_for_hold() {
    // Has no time limit, so a hold must be in the script and must be reached.
    std::unique_lock lock(script.mutex);
    script.changed.wait(lock, [&] { return script.holding; });
    // Reset here, so a second hold in the same test is waited for anew and not taken for the
    // first.
    script.holding = false;
  }
  // The text of the conversation's last message as last announced to the windows, waiting a while for `expected`.
  std::string announced_last_text(std::int64_t conversation_id, const std::string& expected) {
    std::string seen;
    // Each pass walks every event, and the last match wins, so an early announcement of the empty
    // row is overwritten by later ones. On a timeout the last text seen is returned, which makes
    // the failed comparison readable.
    for (int i = 0; i < 400 && seen != expected; ++i) {
      for (const auto& e : shell.events())
        if (e.name == "assistant-conversation-updated" && e.payload["conversation"]["id"] == conversation_id &&
            e.payload["conversation"]["lastMessage"].is_object())
          seen = e.payload["conversation"]["lastMessage"]["text"];
      if (seen != expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen;
  }
  // The steps in the order they were announced, for one reply only; other turns' steps share the
  // same event list.
  std::vector<std::string> steps_of(std::int64_t reply_id) {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.name == "assistant-tool-step" && e.payload["messageId"] == reply_id) out.push_back(e.payload["step"]);
    return out;
  }

  // Members are destroyed in reverse order: the service goes before the script and shell its
  // callbacks refer to, and the folder goes last.
  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  ScriptedJson script;
  std::vector<std::string> chats_started;
  std::shared_ptr<assistant_chat::Chats> service;
};

using Step = ScriptedJson::Step;

TEST_F(ModelTurns, TheModelPicksAReadJobAndFillsItsForm) {
  // Queued in the order of the requests: first the choice of job, then the form for it.
  answers({Step{vx::json{{"intent", "list_tasks"}, {"confidence", "high"}}},
           Step{vx::json{{"range", "all"}, {"day", ""}, {"words", "deadline"}, {"category", ""}, {"goal", ""},
                         {"status", ""}}}});
  const auto reply = send("the deadline is close");
  EXPECT_EQ(reply.reply.status, "streaming");
  ASSERT_TRUE(reply.chat_id);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix of
  // the chat id.
  EXPECT_EQ(reply.chat_id->rfind("conversations-tool-", 0), 0u);
  EXPECT_EQ((*reply.reply.payload)["step"], "understanding");
  const auto done = settled(reply.reply.id);
  EXPECT_EQ(done.kind, "result");
  EXPECT_EQ(done.text, "No tasks match.");
  ASSERT_EQ(script.requests.size(), 2u);
  EXPECT_EQ(script.requests[0].schema, assistant_tools::router_schema());
  // The two requests have limits of their own: 40 tokens for naming a job, 320 for filling a form.
  EXPECT_EQ(script.requests[0].max_tokens, 40u);
  EXPECT_EQ(script.requests[0].messages.back().content.rfind("Which one job", 0), 0u);
  EXPECT_EQ(script.requests[1].max_tokens, 320u);
  EXPECT_EQ(script.requests[1].messages.back().content,
            "Fill in the list_tasks form for the message above, copying the person's own words. Reply with only the JSON.");
  // "understanding" belongs to the intent request, "reading" to the form and "looking" to running
  // the job.
  EXPECT_EQ(steps_of(reply.reply.id), (std::vector<std::string>{"understanding", "reading", "looking"}));
  // The list of conversations learns the reply the turn ended with, not the empty row it started from.
  EXPECT_EQ(announced_last_text(reply.conversation.id, "No tasks match."), "No tasks match.");
  data_lock::Connection db = service->backend().open_store();
  // The job is also noted on the person's own message, not just shown in the reply.
  EXPECT_EQ(assistant_store::get_message(db.get(), reply.user_message.id).payload,
            (vx::json{{"route", "tool"}, {"tool", "list_tasks"}}));
}

TEST_F(ModelTurns, AJobOfThePhraseRulesAsksNoIntentAndAJobWithoutFormNoForm) {
  ASSERT_FALSE(settings::update([](settings::AppSettings&) {}));
  // "show my goals" is answered at once by the rules; a goal job named by the model asks no form.
  answers({Step{vx::json{{"intent", "list_goals"}, {"confidence", "high"}}}});
  const auto reply = send("which project is the deadline on");
  EXPECT_EQ(settled(reply.reply.id).kind, "result");
  // The goals job has no form schema, so the turn runs it straight after the intent request.
  EXPECT_EQ(script.requests.size(), 1u);
}

TEST_F(ModelTurns, UnsureOrUnknownAnswersAskThePerson) {
  answers({Step{vx::json{{"intent", "chat"}, {"confidence", "low"}}}});
  const auto held = send("the deadline is close");
  const auto question = settled(held.reply.id);
  EXPECT_EQ(question.kind, "question");
  EXPECT_EQ(question.text, "Should I add this as a task, or just answer?");
  // The model said "chat", yet the question offers a task first. The job comes from the message's
  // reading, and a low confidence only decides that the person is asked.
  EXPECT_EQ((*question.payload)["chips"][0], (vx::json{{"id", "tool:create_task"}, {"label", "Add it as a task"}}));
  EXPECT_EQ((*question.payload)["chips"][1], (vx::json{{"id", "chat"}, {"label", "Just answer"}}));
  data_lock::Connection db = service->backend().open_store();
  // The question is stored with the conversation as a waiting draft whose field is "intent"; the
  // person's next message or chip is weighed against it.
  const auto pending = assistant_store::get_pending(db.get(), held.conversation.id);
  ASSERT_TRUE(pending);
  EXPECT_EQ((*pending)["field"], "intent");
  EXPECT_EQ((*pending)["tool"], "create_task");

  // Neither a misspelt job nor an unknown one is accepted. The first wrong answer is asked for
  // again, the second ends the turn with a notice.
  answers({Step{vx::json{{"intent", "lists_tasks"}}}, Step{vx::json{{"intent", "dance"}}}});
  // Sent without a conversation id, so the question still waiting above does not take this message
  // as its answer.
  const auto lost = send("is the deadline close");
  const auto notice = settled(lost.reply.id);
  EXPECT_EQ(notice.kind, "notice");
  EXPECT_EQ(notice.text, "I did not understand that. Could you say it another way?");
  // One request from the first message and two from this one.
  ASSERT_EQ(script.requests.size(), 3u);
  EXPECT_EQ(script.requests[2].messages.back().content,
            "That answer did not name one of the jobs. Reply again with only the JSON.");
  // The rejected answer is put back into the messages right before the correction, so the model
  // sees what it is asked to replace.
  EXPECT_EQ(script.requests[2].messages[script.requests[2].messages.size() - 2].content, "{\"intent\":\"lists_tasks\"}");
}

TEST_F(ModelTurns, ChatAndWritingGoToThePlainAnswer) {
  answers({Step{vx::json{{"intent", "draft"}, {"confidence", "high"}}}});
  const auto reply = send("the deadline is close");
  // The scripted lane never finishes a plain chat, so settled would run out of time here. The test
  // waits for the second step instead.
  for (int i = 0; i < 400 && steps_of(reply.reply.id).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(steps_of(reply.reply.id), (std::vector<std::string>{"understanding", "writing"}));
  // Only the "writing" step is checked for a chat id: from there on the text comes from a chat of
  // the lane.
  for (const auto& e : shell.events())
    if (e.name == "assistant-tool-step" && e.payload["step"] == "writing") EXPECT_TRUE(e.payload["chatId"].is_string());
  EXPECT_EQ(chats_started.size(), 1u);
}

TEST_F(ModelTurns, AFormThatIsNoObjectIsAskedForAgainOnce) {
  // "add milk" is recognised by the phrase rules, so no intent is asked for and both answers are
  // used up by the form.
  answers({Step{vx::json::array({"milk"})}, Step{vx::json::array()}});
  const auto reply = send("add milk");
  const auto notice = settled(reply.reply.id);
  EXPECT_EQ(notice.text, "I did not understand that. Could you say it another way?");
  // The form is asked for twice and no more; a third request would have found the script empty and
  // ended with that failure's sentence.
  ASSERT_EQ(script.requests.size(), 2u);
  EXPECT_EQ(script.requests[1].messages.back().content, "That was not the form. Reply again with only the JSON object.");

  // A change job whose form is understood goes into the draft dialogue, which asks or proposes.
  answers({Step{vx::json{{"title", "milk"}}}});
  const auto change = settled(send("add milk").reply.id);
  EXPECT_EQ(change.status, "complete");
  // Which of the two comes depends on whether the dialogue still needs a value, so both are
  // accepted.
  EXPECT_TRUE(change.kind == "question" || change.kind == "proposal") << change.kind << " " << change.text;
}

// Interrupts running work.
TEST_F(ModelTurns, StoppingAndFailures) {
  // The lane fails the first request: one router call, no re-ask, the reply keeps the sentence.
  answers({Step{std::nullopt, "The assistant engine is not ready."}});
  const auto failed = settled(send("the deadline is close").reply.id);
  EXPECT_EQ(failed.status, "error");
  EXPECT_EQ(failed.error, "The assistant engine is not ready.");
  // A failure of the lane is not asked again, unlike an answer that could be read but named no
  // job.
  EXPECT_EQ(script.requests.size(), 1u);
  EXPECT_EQ(failed.error_code, std::nullopt);

  // A failure that only the person can mend keeps the code of its way on; one that may pass keeps none.
  const std::pair<std::string, std::optional<std::string>> codes[] = {
      {"OpenAI rejected the saved API key (401). The Assistant could not answer. Check the key on the Cloud page.",
       "keyRejected"},
      {"Offline Lock is on, so the Assistant cannot use Groq.", "offlineLock"},
      {"Groq is limiting requests right now. Try again in a minute.", std::nullopt},
  };
  // Every sentence runs through a turn of its own in a new conversation. The sentence reaches the
  // reply unchanged, and the code is stored beside it.
  for (const auto& [sentence, code] : codes) {
    answers({Step{std::nullopt, sentence}});
    const auto coded = settled(send("the deadline is close").reply.id);
    EXPECT_EQ(coded.status, "error") << sentence;
    EXPECT_EQ(coded.error, sentence);
    EXPECT_EQ(coded.error_code, code) << sentence;
  }

  // Stopped by the person during the intent request: cancelled without an error.
  answers({Step{std::nullopt, std::nullopt, true}});
  const auto held = send("the deadline is close");
  // Without this wait the stop could come before the request, and the test would not cover a stop
  // in the middle of one.
  wait_for_hold();
  // Nothing is held while the lane answers: the chat service still tells the running turn.
  EXPECT_EQ(service->get(held.conversation.id, std::nullopt, std::nullopt).active->message_id, held.reply.id);
  // The stop is noted before the lane is released. The other way round, the turn could see the
  // lane's failure first and store it as an error.
  assistant_router::note_cancel(*held.chat_id);
  script.cancel(*held.chat_id);
  const auto stopped = settled(held.reply.id);
  EXPECT_EQ(stopped.status, "cancelled");
  // A stop by the person leaves no sentence behind, although the lane threw one.
  EXPECT_FALSE(stopped.error);

  // Stopped again on its retry: a stop reads as a stop there too, whatever the lane said when it was cut.
  answers({Step{std::nullopt, std::nullopt, true}});
  // The retry is started from the person's message, but its outcome is written to the same reply
  // row, which is why held.reply.id is waited for again below.
  const auto again = service->retry(held.user_message.id, false, 0);
  ASSERT_TRUE(again.chat_id);
  wait_for_hold();
  // The retry hands back a chat id for its run, and the stop has to name that one.
  assistant_router::note_cancel(*again.chat_id);
  script.cancel(*again.chat_id);
  const auto retried = settled(held.reply.id);
  EXPECT_EQ(retried.status, "cancelled");
  EXPECT_EQ(retried.error, std::nullopt);
}

// Interrupts running work.
TEST_F(ModelTurns, ANewMessageReplacesTheRunningTurn) {
  answers({Step{std::nullopt, std::nullopt, true}});
  const auto held = send("the deadline is close");
  wait_for_hold();
  // Read at once by the phrase rules, in the same conversation: the running model turn gives way.
  const auto read = send("What's left for today?", held.conversation.id);
  EXPECT_EQ(read.reply.kind, "result");
  // The reply names the turn that gave way, by chat and by message, so a caller can tell which row
  // to stop showing as running.
  ASSERT_TRUE(read.replaced);
  EXPECT_EQ(read.replaced->chat_id, *held.chat_id);
  EXPECT_EQ(read.replaced->message_id, held.reply.id);
  // The test calls no cancel itself: the hold is released by the service through the lane's cancel
  // call.
  const auto replaced = settled(held.reply.id);
  EXPECT_EQ(replaced.status, "cancelled");
  // The status is the same as for a stop by the person, but here a sentence says why the turn
  // ended.
  EXPECT_EQ(replaced.error, "A new request replaced this one.");
  // Nothing else runs any more, so nothing is replaced by the next message.
  for (int i = 0; i < 400 && service->get(held.conversation.id, std::nullopt, std::nullopt).active; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(send("What's left for today?", held.conversation.id).replaced);
}

}  // namespace

namespace {

// Interrupts running work.
TEST_F(ModelTurns, ACancelWordLeavesTheWaitingQuestion) {
  // Low confidence turns a job that could run at once into a question first.
  answers({Step{vx::json{{"intent", "week_report"}, {"confidence", "low"}}}});
  const auto held = send("the deadline is close");
  const auto question = settled(held.reply.id);
  EXPECT_EQ(question.text, "Should I show the week report, or just answer?");
  const auto left = send("cancel", held.conversation.id);
  EXPECT_EQ(left.reply.kind, "notice");
  EXPECT_EQ(left.reply.text, "Okay, I have left it.");
  // Leaving a question still counts as answering it: the message is filed under the job that was
  // asked about.
  EXPECT_EQ(left.user_message.payload, (vx::json{{"route", "answer"}, {"tool", "week_report"}}));
  data_lock::Connection db = service->backend().open_store();
  EXPECT_FALSE(assistant_store::get_pending(db.get(), held.conversation.id));
  const auto card = assistant_store::get_message(db.get(), held.reply.id);
  // A card that was left gets a closing time but no answer, which sets it apart from one that was
  // answered.
  EXPECT_EQ((*card.payload)["status"], "cancelled");
  EXPECT_TRUE((*card.payload)["answer"].is_null());
  EXPECT_TRUE((*card.payload)["answeredAt"].is_string());
}

TEST_F(ModelTurns, AWaitingDraftLastsADayAndACardClosesOnce) {
  data_lock::Connection db = service->backend().open_store();
  // Fixed times keep the test independent of the clock: the store and the check are both told what
  // the time is.
  const auto conversation = assistant_store::create_conversation(db.get(), "plain", "2026-12-15 10:00:00");
  assistant_resolver::Draft draft;
  draft.tool = "create_task";
  draft.field = "title";
  // Replaces the waiting draft of the same conversation with one of the given age and reports
  // whether it would still be picked up a day later.
  const auto pending_at = [&](const std::string& created) {
    draft.created_at = created;
    assistant_store::set_pending(db.get(), conversation.id, vx::json(assistant_resolver::to_json(draft)));
    return assistant_router::load_pending(db.get(), conversation, "2026-12-16 10:00:00").has_value();
  };
  // The limit includes the full day: exactly 24 hours still counts, one second more does not.
  EXPECT_TRUE(pending_at("2026-12-15 10:00:00"));   // 86,400 seconds
  EXPECT_FALSE(pending_at("2026-12-15 09:59:59"));  // 86,401 seconds
  // A time that cannot be read makes the draft count as none, and the call does not throw.
  EXPECT_FALSE(pending_at("yesterday"));
  // A stored value of the wrong shape, here a number as the tool, is passed over in the same way.
  assistant_store::set_pending(db.get(), conversation.id, vx::json{{"tool", 5}});
  EXPECT_FALSE(assistant_router::load_pending(db.get(), conversation, "2026-12-16 10:00:00"));

  // The draft has no question_id yet, so there is no card to close and nothing is returned.
  EXPECT_FALSE(assistant_router::close_question(db.get(), draft, "cancelled", std::nullopt, "2026-12-16 10:00:00"));
  assistant_store::NewMessage m;
  m.role = "assistant";
  m.kind = "question";
  m.text = "What should I call it?";
  draft.question_id = assistant_store::add_message(db.get(), conversation.id, m, "2026-12-16 10:00:00");
  // Closing depends on the status in the card's payload, so the row has to be "open" first.
  assistant_store::set_payload(db.get(), *draft.question_id, vx::json{{"status", "open"}, {"answer", nullptr}}, false,
                               "2026-12-16 10:00:00");
  const auto closed = assistant_router::close_question(db.get(), draft, "answered", "Milk", "2026-12-16 10:01:00");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed->payload)["answer"], "Milk");
  // The card is no longer open, so the later call gets nothing back. Callers can use the result to
  // learn whether they were the one who closed it.
  EXPECT_FALSE(assistant_router::close_question(db.get(), draft, "cancelled", std::nullopt, "2026-12-16 10:02:00"));
}

}  // namespace

namespace {

using assistant_resolver::Draft;

// Ids of the rows that a waiting conversation is made of: the conversation, the message that began
// it, and the question's card.
struct Card {
  std::int64_t conversation = 0, first = 0, card = 0;
};

// Adds conversations that already wait on a question. The rows are written straight to the store,
// so no turn runs and no scripted answer is used before the part under test begins.
class Waiting : public ModelTurns {
 protected:
  // A conversation whose first message started the draft and whose last row is the draft's open question.
  Card waiting(Draft draft, const std::string& question, const vx::json& chips = vx::json::array(),
               const std::string& voice = "plain") {
    data_lock::Connection db = service->backend().open_store();
    const std::string now = retention::now_utc();
    Card made;
    made.conversation = assistant_store::create_conversation(db.get(), voice, now).id;
    assistant_store::NewMessage first;
    first.role = "user";
    first.text = "the first message";
    made.first = assistant_store::add_message(db.get(), made.conversation, first, now);
    assistant_store::NewMessage card;
    card.role = "assistant";
    card.kind = "question";
    card.text = question;
    made.card = assistant_store::add_message(db.get(), made.conversation, card, now);
    // Mirrors the shape of an open question card. Status, answer and answeredAt are the values
    // that closing the card changes.
    assistant_store::set_payload(db.get(), made.card,
                                 vx::json{{"tool", draft.tool},
                                          {"field", draft.field.value_or("")},
                                          {"chips", chips},
                                          {"freeText", true},
                                          {"placeholder", nullptr},
                                          {"status", "open"},
                                          {"answer", nullptr},
                                          {"answeredAt", nullptr}},
                                 false, now);
    // The draft and the card have to point at each other's conversation: question_id is what a
    // chip's press is compared with, and user_message_id leads back to the message the job is
    // about.
    draft.user_message_id = made.first;
    draft.question_id = made.card;
    draft.created_at = now;
    // Stored last, when the draft carries both row ids and its time. A draft stored earlier would
    // wait without a card.
    assistant_store::set_pending(db.get(), made.conversation, vx::json(assistant_resolver::to_json(draft)));
    return made;
  }
  // The draft read back from the store, or nothing when none waits or the stored value cannot be
  // read.
  std::optional<Draft> pending(std::int64_t conversation) {
    data_lock::Connection db = service->backend().open_store();
    const auto value = assistant_store::get_pending(db.get(), conversation);
    return value ? assistant_resolver::read_draft(*value) : std::nullopt;
  }
  // Dereferences the payload without a check, so it is only for rows that carry one, such as
  // cards.
  vx::json card_payload(std::int64_t id) {
    data_lock::Connection db = service->backend().open_store();
    return *assistant_store::get_message(db.get(), id).payload;
  }
  std::int64_t task_today(const std::string& title) {
    data_lock::Connection tasks_db = service->backend().open_tasks();
    tasks::NewTask t;
    t.title = title;
    t.source = "typed";
    t.reminder = "none";
    // The first ten characters of the local time are the date: "2026-12-15 10:00:00" gives
    // "2026-12-15". Taking it from the service makes the task fall on the same day the assistant
    // calls today.
    t.due_date = service->local(0).now.substr(0, 10);
    return tasks::create_task_with(tasks_db.get(), t, retention::now_utc(), 0, false).id;
  }
  // Presses a chip: an id and no text. The conversation is not passed, because the card's row id
  // is enough to find it.
  assistant_chat::SendReply chip(const Card& card, const std::string& id) {
    return assistant_router::answer_question(*service, card.card, id, std::nullopt, "typed", 0, std::nullopt);
  }
  // The sentence of a refused press, or an empty string when it went through. A press that goes
  // through has its full effect, so the card is used up afterwards.
  std::string refusal(const Card& card, std::optional<std::string> id, std::optional<std::string> text = {}) {
    try {
      assistant_router::answer_question(*service, card.card, id, text, "typed", 0, std::nullopt);
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "";
  }
  static Draft draft_of(const std::string& tool, const std::string& field) {
    Draft draft;
    draft.tool = tool;
    draft.field = field;
    // A task that is asked for something other than its title already has one; otherwise the
    // dialogue could come back to the title and the outcome would not be about the asked field.
    if (tool == "create_task" && field != "title") draft.title = "Call the bank";
    return draft;
  }
};

TEST_F(Waiting, TheMessageWeighedAgainstTheAskedField) {
  struct Row {
    std::string field, message;
    std::string outcome;  // "declined", "new", "answered", "asked again"
  };
  // The field decides how free text is read. A title takes nearly any words, so "Buy oat milk"
  // answers it, while a length has to be readable as a duration, which "zebra piano" is not. A
  // message that the phrase rules know as a request is taken as new for both fields.
  const std::vector<Row> rows = {
      {"title", "thanks", "declined"},
      {"title", "What's left for today?", "new"},
      {"title", "Buy oat milk", "answered"},
      {"length", "zebra piano", "asked again"},
      {"length", "What's left for today?", "new"},
      {"length", "45 minutes", "answered"},
      {"length", "thanks", "declined"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field + " / " + row.message);
    // A new conversation per row, so one outcome does not change the next. The question's wording
    // matters only where it is repeated.
    const Card card = waiting(draft_of("create_task", row.field), "How long will it take?");
    // The list grows over all rows, so the check is on the difference.
    const std::size_t chats_before = chats_started.size();
    const auto reply = send(row.message, card.conversation);
    const vx::json closed = card_payload(card.card);
    if (row.outcome == "declined") {
      // The declining message itself goes on to a plain answer, which starts one chat in the lane.
      EXPECT_EQ(chats_started.size(), chats_before + 1);
      EXPECT_EQ(closed["status"], "cancelled");
      EXPECT_FALSE(pending(card.conversation));
    } else if (row.outcome == "new") {
      EXPECT_EQ(reply.reply.kind, "result");
      // The message is filed as a request of its own, not as an answer, and the old draft is
      // dropped with its card.
      EXPECT_EQ(reply.user_message.payload, (vx::json{{"route", "tool"}, {"tool", "list_tasks"}}));
      EXPECT_EQ(closed["status"], "cancelled");
      EXPECT_FALSE(pending(card.conversation));
    } else if (row.outcome == "answered") {
      EXPECT_EQ(closed["status"], "answered");
      // The card keeps the person's own words, not the value that was read from them.
      EXPECT_EQ(closed["answer"], row.message);
      EXPECT_EQ(reply.user_message.payload, (vx::json{{"route", "answer"}, {"tool", "create_task"}}));
      // With the asked field filled, the dialogue either asks for the next one or proposes the
      // task, both without the model.
      EXPECT_TRUE(reply.reply.kind == "question" || reply.reply.kind == "proposal") << reply.reply.text;
      EXPECT_EQ(reply.reply.status, "complete");
    } else {
      // The old card is closed and a new one takes its place, so the conversation does not show
      // two open cards for one question.
      EXPECT_EQ(closed["status"], "cancelled");
      EXPECT_EQ(reply.reply.kind, "question");
      EXPECT_EQ(reply.reply.text, "I did not catch that. How long will it take?");
      EXPECT_EQ((*reply.reply.payload)["status"], "open");
      EXPECT_EQ((*reply.reply.payload)["field"], "length");
      EXPECT_TRUE((*reply.reply.payload)["answeredAt"].is_null());
      const auto again = pending(card.conversation);
      ASSERT_TRUE(again);
      // The draft moves on to the new card. If it kept the old id, a chip pressed on the new card
      // would not match the waiting draft.
      EXPECT_EQ(again->question_id, reply.reply.id);
      EXPECT_EQ(again->field, "length");
      // Counts the answers that could not be read. The test after this one starts from 1 to reach
      // the limit.
      EXPECT_EQ(again->tries, 1u);
    }
  }
}

TEST_F(Waiting, GivingUpLeavingAndCancelling) {
  Draft tried = draft_of("create_task", "length");
  // One failed reading already lies behind, so the next unreadable answer ends the draft instead
  // of asking again.
  tried.tries = 1;
  const Card twice = waiting(tried, "How long will it take?");
  const auto gave_up = send("zebra piano", twice.conversation);
  EXPECT_EQ(gave_up.reply.kind, "notice");
  EXPECT_EQ(gave_up.reply.text, assistant_resolver::kCouldNotRead);
  EXPECT_EQ(card_payload(twice.card)["status"], "cancelled");
  EXPECT_FALSE(pending(twice.conversation));

  const Card left = waiting(draft_of("create_task", "title"), "What should I call it?");
  const auto cancelled = send("never mind", left.conversation);
  EXPECT_EQ(cancelled.reply.text, "Okay, I have left it.");
  // As with a question about the job, a cancel word is filed as an answer to the waiting draft.
  EXPECT_EQ(cancelled.user_message.payload, (vx::json{{"route", "answer"}, {"tool", "create_task"}}));
  EXPECT_EQ(card_payload(left.card)["status"], "cancelled");
  EXPECT_FALSE(pending(left.conversation));
}

TEST_F(Waiting, ThePushBackAnswer) {
  const std::int64_t id = task_today("Call the bank");
  Draft move = draft_of("move_task", "pushback");
  // The task exists and is due today, which the push-back question and its answer "stays on today"
  // rely on.
  move.target_id = id;
  // The second answer has a typographic apostrophe, as phone keyboards write it, and must be read
  // like the plain one in the first.
  for (const std::string kept : {"ok I'll do it now", "I\u2019m on it"}) {
    const Card card = waiting(move, "Can it still happen today?");
    const auto reply = send(kept, card.conversation);
    EXPECT_EQ(reply.reply.text, "Okay. It stays on today.") << kept;
    EXPECT_EQ(card_payload(card.card)["answer"], kept);
    // Keeping the task on its day ends the move; no draft is left to ask for a new one.
    EXPECT_FALSE(pending(card.conversation));
  }
  // "not now" is a cancel word, but on a push-back question it says later: the move goes on.
  const Card later = waiting(move, "Can it still happen today?");
  const auto moved = send("not now", later.conversation);
  EXPECT_NE(moved.reply.text, "Okay, I have left it.");
  EXPECT_NE(moved.reply.text, "Okay. It stays on today.");
  EXPECT_EQ(moved.user_message.payload, (vx::json{{"route", "answer"}, {"tool", "move_task"}}));
  // The move may ask for its new day or propose one straight away. Only in the first case does a
  // draft remain to look into.
  if (const auto next = pending(later.conversation)) {
    EXPECT_EQ(next->ladder.said, "not now");
    // The push-back is over after this answer, so the move does not ask again whether the task can
    // happen today.
    EXPECT_TRUE(next->ladder.ended);
  }
  // The chip "today" keeps the task; "why" asks for typing.
  const Card chips = waiting(move, "Can it still happen today?",
                             vx::json::array({{{"id", "today"}, {"label", "Today"}}, {{"id", "why"}, {"label", "Why"}}}));
  // The refusal leaves the card open, which is why "today" can be pressed on the same card next.
  EXPECT_EQ(refusal(chips, "why"), "Type your answer in the box.");
  EXPECT_EQ(chip(chips, "today").reply.text, "Okay. It stays on today.");
}

TEST_F(Waiting, AMoveAfterAPushBackOpensWithTheCoachsLine) {
  const std::int64_t id = task_today("Call the bank");
  Draft move = draft_of("move_task", "pushback");
  move.target_id = id;
  // Records that one push-back was already shown, as it would be when the question is on the
  // screen.
  move.ladder.shown = 1;
  // The conversation's voice is another one here, so the opening line can differ from that of the
  // plain voice.
  const Card card = waiting(move, "Can it still happen today?", vx::json::array(), "mother");
  // Read as "later" on the push-back question, but not taken as the new day: the dialogue keeps
  // the words and still asks when.
  const auto asked = send("maybe tomorrow morning", card.conversation);
  ASSERT_EQ(asked.reply.kind, "question") << asked.reply.text;
  const auto next = pending(card.conversation);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->ladder.said, "maybe tomorrow morning");
  EXPECT_TRUE(next->ladder.ended);  // the move asks its new day: the push-back is over
  // Gives both day and time, so nothing is left to ask and the proposal follows.
  const auto moved = send("tomorrow at 10am", card.conversation);
  ASSERT_EQ(moved.reply.kind, "proposal") << moved.reply.text;
  const std::string closing = " Nothing changes until you press Move.";
  // Strictly longer than the closing sentence: something has to stand before it. Stopping here
  // also keeps the subtraction below from wrapping around when the text is short.
  ASSERT_GT(moved.reply.text.size(), closing.size());
  EXPECT_EQ(moved.reply.text.substr(moved.reply.text.size() - closing.size()), closing);
  EXPECT_EQ((*moved.reply.payload)["button"], "Move");
}

TEST_F(Waiting, ASnippetWhosePhraseIsTakenEndsWithTheSentence) {
  // The phrase is in the library before the draft is finished, so the clash only shows once the
  // text has been given.
  assistant_library::add_snippet(service->backend().snippets_path(), "my address", "12 MG Road");
  Draft snippet = draft_of("create_snippet", "snippetText");
  snippet.title = "my address";
  const Card card = waiting(snippet, "What should it type?");
  const auto reply = send("14 Park Street", card.conversation);
  EXPECT_EQ(reply.reply.kind, "notice");
  // No other phrase is asked for: the sentence is the reply, and the draft ends.
  EXPECT_EQ(reply.reply.text, assistant_library::kSnippetTaken);
  EXPECT_FALSE(pending(card.conversation));
}

TEST_F(Waiting, RefusalsOfTheQuestionCard) {
  Draft intent = draft_of("list_reminders", "intent");
  // The last two chips are on the card but cannot be used: one has a label that is no text, the
  // other names a job that does not exist.
  const vx::json chips = vx::json::array({{{"id", "tool:list_reminders"}, {"label", "Show your reminders"}},
                                          {{"id", "chat"}, {"label", "Just answer"}},
                                          {{"id", "broken"}, {"label", 5}},
                                          {{"id", "tool:dance"}, {"label", "Dance"}}});
  const Card card = waiting(intent, "Should I show your reminders, or just answer?", chips);
  // An absent or blank id counts as no choice. "pick" asks for typing although no chip has that
  // id, while "why" is refused here, unlike on a push-back question.
  const std::vector<std::pair<std::optional<std::string>, std::string>> rows = {
      {std::nullopt, "Choose one of the answers, or type it."},
      {"  ", "Choose one of the answers, or type it."},
      {"pick", "Type your answer in the box."},
      {"why", "That answer is not one of the choices."},
      {"nope", "That answer is not one of the choices."},
      {"broken", "That answer is not one of the choices."},
      {"tool:dance", "That answer is not one of the choices."},
  };
  // The text is blank in every row, so it never stands in as a typed answer and the id alone
  // decides.
  for (const auto& [id, sentence] : rows) EXPECT_EQ(refusal(card, id, "   "), sentence) << id.value_or("none");
  EXPECT_EQ(card_payload(card.card)["status"], "open");  // nothing was stored for a refusal

  const auto shown = chip(card, "tool:list_reminders");
  EXPECT_EQ(shown.reply.kind, "result");
  // The chip's label, not its id, is stored as what the person said.
  EXPECT_EQ(shown.user_message.text, "Show your reminders");
  EXPECT_EQ(shown.user_message.payload, (vx::json{{"route", "answer"}, {"tool", "list_reminders"}}));
  EXPECT_FALSE(pending(card.conversation));
  // A second press is told apart from a wrong one: the card's status is looked at, although the
  // draft is gone by then.
  EXPECT_EQ(refusal(card, "tool:list_reminders"), "This question was already answered.");

  // An open card the conversation no longer waits for.
  const Card old = waiting(intent, "Should I show your reminders, or just answer?", chips);
  waiting(intent, "Should I show your reminders, or just answer?", chips);
  data_lock::Connection db = service->backend().open_store();
  // Clears the draft but leaves the card's status at "open", so a press finds a card that looks
  // usable and a conversation that expects nothing.
  assistant_store::set_pending(db.get(), old.conversation, std::nullopt);
  EXPECT_EQ(refusal(old, "chat"), "This question was left. Ask me again.");
}

TEST_F(Waiting, AnIntentChipRunsTheChosenJobOrPlainChat) {
  Draft intent = draft_of("list_tasks", "intent");
  const vx::json chips = vx::json::array(
      {{{"id", "tool:list_tasks"}, {"label", "Show your tasks"}}, {{"id", "chat"}, {"label", "Just answer"}}});
  const Card form = waiting(intent, "Should I show your tasks, or just answer?", chips);
  // One answer is enough: the chip names the job, so the model is only asked for the form.
  answers({Step{vx::json{{"range", "all"}, {"day", ""}, {"words", ""}, {"category", ""}, {"goal", ""}, {"status", ""}}}});
  const auto streaming = chip(form, "tool:list_tasks");
  EXPECT_EQ(streaming.reply.status, "streaming");
  // Starts at "reading", since there is nothing left to understand. The press returns at once and
  // the turn goes on in the background.
  EXPECT_EQ(streaming.reply.payload, (vx::json{{"step", "reading"}}));
  ASSERT_TRUE(streaming.chat_id);
  EXPECT_EQ(settled(streaming.reply.id).kind, "result");
  ASSERT_EQ(script.requests.size(), 1u);
  // The form is filled from the message that raised the question. The chip's label "Show your
  // tasks" would hold none of the person's details.
  EXPECT_EQ(script.requests[0].messages[script.requests[0].messages.size() - 2].content, "the first message");

  const Card plain = waiting(intent, "Should I show your tasks, or just answer?", chips);
  const std::size_t before = chats_started.size();
  const auto chat = chip(plain, "chat");
  EXPECT_EQ(chats_started.size(), before + 1);
  // The plain answer replies to the first message, not to the stored "Just answer", which only
  // records the press.
  EXPECT_EQ(chat.reply.reply_to, plain.first);
  EXPECT_EQ(chat.user_message.text, "Just answer");
}

TEST_F(Waiting, ChipMends) {
  // A read job that fails finishes its reply as a notice rather than leaving it "streaming".
  Draft intent = draft_of("list_reminders", "intent");
  const vx::json chips = vx::json::array({{{"id", "tool:list_reminders"}, {"label", "Show your reminders"}}});
  const Card failing = waiting(intent, "Should I show your reminders, or just answer?", chips);
  // An empty result means the settings were saved, so the assertion fails when they were not.
  const auto tasks_switched = [](bool on) {
    ASSERT_FALSE(settings::update([on](settings::AppSettings& s) { s.tasks_enabled = on; }));
  };
  // The card was made while tasks were on, so the job fails only when the chip is pressed.
  tasks_switched(false);
  const auto notice = chip(failing, "tool:list_reminders");
  EXPECT_EQ(notice.reply.kind, "notice");
  EXPECT_EQ(notice.reply.text, "Tasks are switched off.");
  EXPECT_EQ(notice.reply.status, "complete");
  // Back on before the second part, whose last press has to succeed.
  tasks_switched(true);

  // The answer is stored before the card is closed: when storing fails the card stays open for another press.
  const Card card = waiting(intent, "Should I show your reminders, or just answer?", chips);
  {
    data_lock::Connection db = service->backend().open_store();
    // Refuses only rows of the person, so the storing of the answer fails while other rows could
    // still be written. The connection is closed at the end of the block, before the press opens
    // its own.
    sql::exec(db.get(), "CREATE TRIGGER refuse_answers BEFORE INSERT ON message WHEN NEW.role = 'user' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // Any sentence will do: what matters is that the press is refused and the next line finds the
  // card still open.
  EXPECT_NE(refusal(card, "tool:list_reminders"), "");
  EXPECT_EQ(card_payload(card.card)["status"], "open");
  {
    data_lock::Connection db = service->backend().open_store();
    sql::exec(db.get(), "DROP TRIGGER refuse_answers");
  }
  // The same chip works once storing does, which shows the draft survived the failed press along
  // with the card.
  EXPECT_EQ(chip(card, "tool:list_reminders").reply.kind, "result");
  EXPECT_EQ(card_payload(card.card)["status"], "answered");
}

TEST_F(Waiting, ADraftChipIsReadByTheDialogue) {
  // The card offers this id, so it passes the check of the choices, but the dialogue can make no
  // length of it.
  const vx::json chips = vx::json::array({{{"id", "zz"}, {"label", "Something"}}});
  const Card unread = waiting(draft_of("create_task", "length"), "How long will it take?", chips);
  const auto notice = chip(unread, "zz");
  EXPECT_EQ(notice.reply.text, assistant_resolver::kCouldNotRead);
  // Given up at once, without the second try a typed answer gets: the same chip would not become
  // readable by pressing it again.
  EXPECT_FALSE(pending(unread.conversation));

  // A typed answer on the card goes into the conversation, which reads it against the waiting question.
  const Card typed = waiting(draft_of("create_task", "length"), "How long will it take?", chips);
  // No chip id and no source are given. The text alone decides the path, and the source falls back
  // to "typed".
  const auto answered =
      assistant_router::answer_question(*service, typed.card, std::nullopt, "45 minutes", std::nullopt, 0, "en");
  EXPECT_EQ(answered.user_message.text, "45 minutes");
  EXPECT_EQ(answered.user_message.source, "typed");
  EXPECT_EQ(card_payload(typed.card)["status"], "answered");
}

// Calls of one kind from many callers at once, each on a thread of its own; the refusals' sentences.
std::vector<std::string> at_once(std::size_t callers, const std::function<void()>& call) {
  // One slot per caller, sized before any thread starts. The references stay valid and no two
  // threads write the same string, so no lock is needed.
  std::vector<std::string> refusals(callers);
  std::vector<std::thread> threads;
  for (auto& refusal : refusals)
    threads.emplace_back([&] {
      // Only vx::Failure is caught. Any other exception would leave the thread's function and end
      // the whole test program.
      try {
        call();
      } catch (const vx::Failure& failure) {
        refusal = failure.what();
      }
    });
  // All threads are joined before the list is returned, so it is complete and nobody writes to it
  // any more.
  for (auto& thread : threads) thread.join();
  return refusals;
}

TEST_F(Waiting, ManyPressesOfOneChipAnswerOnce) {
  const vx::json chips = vx::json::array({{{"id", "min:30"}, {"label", "30 min"}}, {{"id", "none"}, {"label", "Not sure"}}});
  // How the threads meet differs from run to run, so several rounds give a clash more chances to
  // show. Each round has a card of its own.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const Card card = waiting(draft_of("create_task", "length"), "How long will it take?", chips);
    const auto refusals = at_once(20, [&] { chip(card, "min:30"); });
    // An empty string stands for a press that went through: one of twenty, with the other 19
    // refused by the same sentence.
    EXPECT_EQ(std::count(refusals.begin(), refusals.end(), ""), 1);
    EXPECT_EQ(std::count(refusals.begin(), refusals.end(), "This question was already answered."), 19);
    data_lock::Connection db = service->backend().open_store();
    // The refusals alone do not prove that nothing extra was stored, so the rows are counted too.
    // The label "30 min" is the text of a stored press.
    sql::Statement answers(db.get(), "SELECT id FROM message WHERE conversation_id = ?1 AND role = 'user' AND text = '30 min'");
    answers.bind_all(card.conversation);
    std::vector<std::int64_t> stored;
    while (answers.step()) stored.push_back(answers.integer(0));
    ASSERT_EQ(stored.size(), 1u);
    // One answer must also lead to exactly one reply; a second one would mean the draft was
    // carried on twice.
    EXPECT_EQ(sql::integer_of(db.get(), "SELECT COUNT(*) FROM message WHERE reply_to = " + std::to_string(stored[0])), 1);
  }
}

TEST_F(Waiting, MessagesSentAtOnceMeetTheDraftOneAfterAnother) {
  // A task with its time, waiting for its title: the answer to the title then asks how long it takes.
  Draft untitled = draft_of("create_task", "title");
  // With day and time filled in, the title and the length are what is left to ask, so the first
  // message leads to a known question.
  untitled.due_date = service->local(0).now.substr(0, 10);
  untitled.due_time = "23:30";
  const Card card = waiting(untitled, "What should I call it?");
  // All ten send the same words. One of them gives the title; those after it meet whatever the
  // conversation waits on by then, and the words are no length. Refusals are not looked at here.
  at_once(10, [&] { send("Buy oat milk", card.conversation); });
  data_lock::Connection db = service->backend().open_store();
  EXPECT_EQ(sql::integer_of(db.get(), "SELECT COUNT(*) FROM message WHERE kind = 'question' AND text = 'How long will "
                                      "it take?'"),
            1);
  // No card is left open but the one the conversation waits on, and that one takes its chips.
  const auto waits = pending(card.conversation);
  std::vector<std::int64_t> open;
  sql::Statement cards(db.get(), "SELECT id FROM message WHERE kind = 'question' AND conversation_id = ?1 ORDER BY id");
  cards.bind_all(card.conversation);
  while (cards.step())
    if (card_payload(cards.integer(0))["status"] == "open") open.push_back(cards.integer(0));
  // The draft may have been given up by the later messages. Then no card may be open either, since
  // its chips would lead nowhere.
  if (!waits || !waits->question_id) {
    EXPECT_TRUE(open.empty()) << "a card is open that no draft waits on";
    return;
  }
  // Exactly one open card, and it is the one the draft points at.
  EXPECT_EQ(open, std::vector<std::int64_t>{*waits->question_id});
  const vx::json last = card_payload(*waits->question_id);
  ASSERT_FALSE(last["chips"].empty());
  // Same conversation, newer card: the chip has to be pressed on the card that waits now, not on
  // the title's card from the start.
  Card live = card;
  live.card = *waits->question_id;
  // The card's first chip is pressed for real, which fails with an exception if card and draft had
  // drifted apart.
  EXPECT_NO_THROW(chip(live, last["chips"][0]["id"].get<std::string>()));
}

}  // namespace

namespace {

using assistant_router::Pre;
using assistant_tools::Tool;

// Calls the refinements directly with a given reading of the phrase rules, so the rows can cover
// readings that a sent message might not produce.
class Refinements : public Waiting {
 protected:
  // A proposal card about the task, the latest of its conversation.
  std::int64_t card_about(std::int64_t task_id) {
    data_lock::Connection db = service->backend().open_store();
    const std::string now = retention::now_utc();
    const std::int64_t conversation = assistant_store::create_conversation(db.get(), "plain", now).id;
    assistant_store::NewMessage card;
    card.role = "assistant";
    card.kind = "proposal";
    card.text = "Here it is.";
    const std::int64_t id = assistant_store::add_message(db.get(), conversation, card, now);
    // The task's id inside the card's values is the only link between the conversation and the
    // task.
    assistant_store::set_payload(db.get(), id, vx::json{{"values", {{"taskId", task_id}}}}, false, now);
    return conversation;
  }
  // The reading goes in as pre and comes back either changed or as it was. Both stores are opened,
  // since the card is in one and the task's day and status are in the other.
  Pre postponed(std::int64_t conversation, const std::string& message, Pre pre) {
    data_lock::Connection db = service->backend().open_store();
    data_lock::Connection tasks_db = service->backend().open_tasks();
    const auto ctx = assistant_router::tool_ctx(service->backend(), retention::now_utc(), 0);
    return assistant_router::refine_postpone(db.get(), assistant_store::get_conversation(db.get(), conversation),
                                             tasks_db.get(), message, ctx, retention::now_utc(), std::move(pre));
  }
  Pre history(const std::string& message, Pre pre) {
    data_lock::Connection tasks_db = service->backend().open_tasks();
    return assistant_router::refine_task_info(tasks_db.get(), message, std::move(pre));
  }
};

TEST_F(Refinements, ATaskHistoryQuestionNamesItsTask) {
  task_today("Dentist");
  const Pre named = history("When did I create the dentist task", Pre::job(Tool::task_info));
  ASSERT_EQ(named.kind, Pre::Kind::Job);
  ASSERT_TRUE(named.form);
  // The form carries the stored title, with its capital, not the word "dentist" from the message.
  EXPECT_EQ(named.form->task, "Dentist");
  // Naming a task that does not exist still gives the job when the word "task" is there, just
  // without a form. "the plumber" alone is no longer about a task, so the job is dropped. A
  // reading of AskModel becomes the job only when the message speaks of a task's history.
  const struct {
    std::string message;
    Pre pre;
    Pre::Kind kind;
    bool job_without_form;
  } rows[] = {
      {"When did I create the plumber task", Pre::job(Tool::task_info), Pre::Kind::Job, true},
      {"When did I create it", Pre::job(Tool::task_info), Pre::Kind::Job, true},
      {"When did I create the plumber", Pre::job(Tool::task_info), Pre::Kind::NoJob, false},
      {"When was this task moved", Pre{Pre::Kind::AskModel}, Pre::Kind::Job, true},
      {"When was the plumber moved", Pre{Pre::Kind::AskModel}, Pre::Kind::AskModel, false},
      {"Call the plumber at 5", Pre{Pre::Kind::AskModel}, Pre::Kind::AskModel, false},
  };
  for (const auto& row : rows) {
    const Pre out = history(row.message, row.pre);
    EXPECT_EQ(out.kind, row.kind) << row.message;
    if (row.job_without_form) {
      EXPECT_EQ(out.tool, Tool::task_info) << row.message;
      EXPECT_FALSE(out.form) << row.message;
    }
  }
  // End to end: the history is told at once, without any model.
  const auto told = send("When was the dentist task created?");
  EXPECT_EQ(told.reply.kind, "result") << told.reply.text;
  // Only the beginning is compared, since more of the history may follow it.
  EXPECT_EQ(told.reply.text.rfind("Created today.", 0), 0u) << told.reply.text;
  // No request was recorded, so the phrase rules and the refinement settled it alone.
  EXPECT_TRUE(script.requests.empty());
}

TEST_F(Refinements, NotNowAfterACardAboutTodaysTaskMovesIt) {
  const std::int64_t today = task_today("Call the bank");
  const std::int64_t conversation = card_about(today);
  const struct {
    std::string message;
    bool moves;
  } rows[] = {{"Not now", true}, {"I'll do it tomorrow", true}, {"I'll do it", false}, {"What a day", false}};
  for (const auto& row : rows) {
    const Pre out = postponed(conversation, row.message, Pre::none());
    EXPECT_EQ(out.kind == Pre::Kind::Job && out.tool == Tool::move_task, row.moves) << row.message;
    // The form is there but empty: the move knows its job, and no new day has been read from the
    // words.
    if (row.moves) EXPECT_EQ(out.form, assistant_tools::Form{});
  }
  // A reading that already names a job is kept, even with words that would postpone.
  EXPECT_EQ(postponed(conversation, "Not now", Pre::job(Tool::list_tasks)).tool, Tool::list_tasks);

  const std::int64_t done = task_today("Pay the rent");
  {
    data_lock::Connection tasks_db = service->backend().open_tasks();
    // Only the status and its time change; the due day stays today, so being done is what makes
    // the difference.
    sql::exec(tasks_db.get(), "UPDATE task SET status = 'done', done_at = '2026-01-01 10:00:00' WHERE id = " +
                                  std::to_string(done));
  }
  // A finished task has nothing to postpone, so the reading stays without a job.
  EXPECT_EQ(postponed(card_about(done), "Not now", Pre::none()).kind, Pre::Kind::NoJob);
}

}  // namespace
