// The chat service over the real assistant store in a temporary data folder, with a scripted lane in place of
// the model: turns that start, are refused, replace each other and end; sending; removal of a conversation.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_router.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "common/threads.hpp"

namespace assistant_chat {
namespace {

using assistant_lane::StartReply;

// The lane as a script: it accepts or refuses as told, records every start and stop, and can hold a start
// until the test lets it go.
struct ScriptedLane {
  // Guards the script and its records, because starts and stops can arrive from several threads at
  // once.
  std::mutex mutex;
  std::condition_variable changed;
  bool accept = true;
  std::optional<std::string> message, code;
  std::vector<std::string> started, cancelled;
  // The test sets hold to keep a start waiting; the lane sets holding while a start is inside, so
  // the test can tell that the wait has been reached.
  bool hold = false, holding = false;
  bool request_running = true;  // what the lane answers to a stop

  // The callbacks capture this, so the script has to outlive the service that keeps them. The
  // fixture declares lane before service for that reason.
  LaneCalls calls() {
    return {[this](const std::string& chat_id, std::vector<assistant_engine::ChatMessage>, assistant_engine::ChatParams) {
              // A unique_lock is needed because the wait below releases the mutex while a start is
              // held. That lets a stop record itself, and lets the test clear hold, in the
              // meantime.
              std::unique_lock lock(mutex);
              started.push_back(chat_id);
              holding = true;
              changed.notify_all();
              // With hold unset the predicate is true at once and the start passes straight
              // through.
              changed.wait(lock, [this] { return !hold; });
              holding = false;
              StartReply reply;
              // The script is read after the wait, so a change made while the start was held still
              // decides its answer.
              reply.accepted = accept;
              reply.state = accept ? "started" : "refused";
              reply.message = accept ? std::nullopt : message;
              reply.code = accept ? std::nullopt : code;
              return reply;
            },
            [this](const std::string& chat_id) {
              std::lock_guard lock(mutex);
              cancelled.push_back(chat_id);
              return request_running;
            },
            [] { return true; }};
  }
  // Applies to all later starts, since nothing sets accept back to true. A test that needs an
  // accepted turn has to start it before calling this.
  void refuse(std::optional<std::string> sentence, std::optional<std::string> why) {
    std::lock_guard lock(mutex);
    accept = false;
    message = std::move(sentence);
    code = std::move(why);
  }
};

class ChatService : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    // Messages go to chat mode here, not to runtime jobs.
    ASSERT_FALSE(settings::update([](settings::AppSettings& s) {
      s.assistant_runtime = false;
      s.assistant_runtime_chosen = true;
    }));
    shell.start();
    // The service gets the scripted callbacks in place of a real lane, while its backend still
    // works on the real store in the temporary folder.
    service = std::make_shared<Chats>(AppBackend(shell), Timings{}, lane.calls());
    // This connection belongs to the test: it prepares rows and reads results directly, next to
    // whatever the service does with the same store.
    db = service->backend().open_store();
    conversation = assistant_store::create_conversation(db.get(), "plain", retention::now_utc());
  }
  void TearDown() override {
    vx::stop_background_for_next(std::chrono::seconds(10));  // the turns end before the shell they announce to
    shell.stop();
  }

  // Writes a row straight into the store without going through send, so a test can begin from any
  // role, status or earlier text.
  std::int64_t add(const std::string& role, const std::string& text, const std::string& status = "complete",
                   std::optional<std::int64_t> reply_to = std::nullopt) {
    assistant_store::NewMessage m;
    m.role = role;
    m.text = text;
    m.status = status;
    m.reply_to = reply_to;
    return assistant_store::add_message(db.get(), conversation.id, m, retention::now_utc());
  }
  assistant_store::Message read(std::int64_t id) { return assistant_store::get_message(db.get(), id); }
  // Starts a turn for an existing reply with a one-message context. The prefix is the text that
  // the streamed tokens are appended to.
  TurnStart start(std::int64_t reply, Mode mode, std::string prefix = "") {
    assistant_context::Built built;
    built.messages.emplace_back("user", "hi");
    return service->start_turn(db.get(), conversation.id, reply, std::move(mode), std::move(prefix), false, built, false);
  }
  // Plays the lane's end event. A call without extra sends no reason, which the service has to
  // cope with.
  void done(const std::string& chat_id, vx::json extra = vx::json::object()) {
    extra["chatId"] = chat_id;
    service->on_lane_event("assistant-done", extra);
  }
  // Plays one streamed piece of text. Pieces must come between the start and done() of the same
  // chat id to count towards its reply.
  void token(const std::string& chat_id, const std::string& text) {
    service->on_lane_event("assistant-token", {{"chatId", chat_id}, {"text", text}});
  }

  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  ScriptedLane lane;
  std::shared_ptr<Chats> service;
  data_lock::Connection db;
  assistant_store::Conversation conversation;
};

// Append keeps the earlier half as a partial reply, Replace drops it and leaves an error, and
// Version keeps the shown text complete. In all three the sentence and the code are stored beside
// it.
TEST_F(ChatService, ARefusalIsRecordedOnTheReplyAsItsModeWants) {
  struct Case {
    Mode::Kind kind;
    std::string status, text;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {Mode::Kind::Append, "partial", "Half an answer", "The computer is busy."},
      {Mode::Kind::Replace, "error", "", "The computer is busy."},
      {Mode::Kind::Version, "complete", "Half an answer", "The computer is busy."},
  };
  lane.refuse("The computer is busy.", "busy");
  for (const Case& c : cases) {
    const std::int64_t reply = add("assistant", "Half an answer", "complete");
    const TurnStart started = start(reply, Mode::of(c.kind));
    EXPECT_FALSE(started.start.accepted);
    // The id is made even when the lane refuses, so a caller cannot take a chat id as proof that a
    // turn runs.
    EXPECT_FALSE(started.chat_id.empty());
    const auto stored = read(reply);
    EXPECT_EQ(stored.status, c.status) << Mode::of(c.kind).name();
    EXPECT_EQ(stored.text, c.text) << Mode::of(c.kind).name();
    EXPECT_EQ(stored.error, c.error) << Mode::of(c.kind).name();
    EXPECT_EQ(stored.error_code, "busy");
    EXPECT_FALSE(service->is_writing(reply));
  }
  // A refusal that brings no sentence of its own falls back to the general one, so the reply does
  // not end without an explanation.
  lane.refuse(std::nullopt, std::nullopt);
  const std::int64_t reply = add("assistant", "", "streaming");
  start(reply, Mode::reply());
  EXPECT_EQ(read(reply).error, kCouldNotAnswer);
}

// Interrupts running work.
TEST_F(ChatService, AnAcceptedTurnReplacesTheRunningOneWhichEndsWithTheReason) {
  const std::int64_t first = add("assistant", "", "streaming");
  const std::int64_t second = add("assistant", "", "streaming");
  const TurnStart a = start(first, Mode::reply());
  // With some text received, the cancelled turn ends as partial below; without any it would end as
  // cancelled.
  token(a.chat_id, "Partly");
  const TurnStart b = start(second, Mode::reply());
  ASSERT_TRUE(b.replaced);
  EXPECT_EQ(b.replaced->chat_id, a.chat_id);
  EXPECT_EQ(b.replaced->message_id, first);
  // The id joins the reply's row id with a counter that goes up by one for each turn of the
  // service, so two turns for the same reply would still differ.
  EXPECT_EQ(a.chat_id, "conversations-turn-" + std::to_string(first) + "-1");
  EXPECT_EQ(b.chat_id, "conversations-turn-" + std::to_string(second) + "-2");

  // The event brings a reason but no message. The stored sentence is therefore the one noted on
  // the first turn when the second replaced it.
  done(a.chat_id, {{"reason", "cancelled"}});
  EXPECT_EQ(read(first).status, "partial");
  EXPECT_EQ(read(first).text, "Partly");
  EXPECT_EQ(read(first).error, kReplacedSentence);
  // The end of the replaced turn must not clear the active one, which by now belongs to the second
  // reply.
  EXPECT_TRUE(service->is_writing(second));
  EXPECT_EQ(service->get(conversation.id, std::nullopt, std::nullopt).active->chat_id, b.chat_id);
}

TEST_F(ChatService, ARefusedTurnLeavesTheRunningOneAlone) {
  const std::int64_t first = add("assistant", "", "streaming");
  const std::int64_t second = add("assistant", "", "streaming");
  const TurnStart a = start(first, Mode::reply());
  lane.refuse("Not now.", "busy");
  const TurnStart b = start(second, Mode::reply());
  EXPECT_FALSE(b.replaced);
  // The running turn may be stopped only after the lane has accepted the new one; a refusal must
  // leave it without any request to stop.
  EXPECT_TRUE(lane.cancelled.empty());
  // Although the new turn was tried, the first one is the active turn again once the refusal is
  // handled.
  const auto active = service->get(conversation.id, std::nullopt, std::nullopt).active;
  ASSERT_TRUE(active);
  EXPECT_EQ(active->chat_id, a.chat_id);

  token(a.chat_id, "All of it.");
  done(a.chat_id, {{"reason", "stop"}});
  EXPECT_EQ(read(first).status, "complete");
  EXPECT_EQ(read(first).error, std::nullopt);  // no reason was noted on it
}

// Interrupts running work.
TEST_F(ChatService, AStopFromAnotherThreadWhileAStartWaitsDoesNotDeadlock) {
  const std::int64_t first = add("assistant", "", "streaming");
  const std::int64_t second = add("assistant", "", "streaming");
  const TurnStart a = start(first, Mode::reply());
  {
    // Set before the second start is launched, because a start that found hold unset would pass
    // through and there would be nothing to stop.
    std::lock_guard lock(lane.mutex);
    lane.hold = true;
  }
  auto waiting = std::async(std::launch::async, [&] { return start(second, Mode::reply()); });
  {
    std::unique_lock lock(lane.mutex);
    // The first start set holding back to false when it returned, so true here can only mean that
    // the second start is waiting in the lane.
    lane.changed.wait(lock, [&] { return lane.holding; });
  }
  // The new turn is active while the lane decides; stopping it and reading the page both go through.
  auto stopped = std::async(std::launch::async, [&] { return service->stop_active("Stopped.", std::nullopt); });
  // If the service kept its own lock during the lane's decision, the stop would wait for that lock
  // and this bound would run out.
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(stopped.get());
  // The first reply still counts as being written because its end event has not arrived; a stop or
  // a replacement alone does not finish a turn.
  EXPECT_TRUE(service->is_writing(first));
  {
    std::lock_guard lock(lane.mutex);
    lane.hold = false;
  }
  lane.changed.notify_all();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The stop does not turn the lane's answer into a refusal: the start still reports that it was
  // accepted.
  EXPECT_TRUE(waiting.get().start.accepted);
  (void)a;
}

// A pure table for outcome(), which needs no store or service. Its inputs are the reason, the
// message of the event, the note left on the turn and whether any text arrived.
TEST(ChatOutcome, DoneReasonsAsStored) {
  struct Case {
    const char* reason;
    std::optional<std::string> message, note;
    bool has_text;
    Outcome expected;
  };
  const std::string length = "The reply reached its length limit. Press Continue for the rest.";
  const std::string paused = "I paused while you dictated. Ask me again.";
  const std::string locked = "Offline Lock is on, so the Assistant cannot use Groq.";
  const std::string rejected = "OpenAI rejected the saved API key (401). The Assistant could not answer. Check the key on the Cloud page.";
  const std::string limited = "Groq is limiting requests right now. Try again in a minute.";
  // Taken from the lane's own function instead of being spelled out, so the case follows the
  // wording that outcome() has to recognise as tooLong.
  const std::string tooLong = assistant_lane::refusal_sentence(400, "maximum context length exceeded", "", nullptr);
  // A message in the event wins over the note, and the note over nothing. Received text makes an
  // interrupted or failed turn partial; without it the status is cancelled or error. A normal stop
  // ignores both sentences and is complete even when empty. An unknown reason is handled like an
  // error, and a rate limit gets its sentence but no code.
  const std::vector<Case> cases = {
      {"stop", "ignored", "ignored", false, {std::nullopt, "complete", std::nullopt}},
      {"length", std::nullopt, std::nullopt, true, {length, "partial", "length"}},
      {"paused", std::nullopt, std::nullopt, true, {paused, "partial", "paused"}},
      {"paused", "Said.", std::nullopt, false, {"Said.", "cancelled", "paused"}},
      {"cancelled", std::nullopt, "Noted.", false, {"Noted.", "cancelled", std::nullopt}},
      {"cancelled", "Given.", "Noted.", true, {"Given.", "partial", std::nullopt}},
      {"cancelled", std::nullopt, std::nullopt, true, {std::nullopt, "partial", std::nullopt}},
      {"error", std::nullopt, std::nullopt, false, {kCouldNotAnswer, "error", std::nullopt}},
      {"anything", "Broke.", std::nullopt, true, {"Broke.", "partial", std::nullopt}},
      // A failure names what to see to before asking again: the lock that cut the answer, a rejected key.
      {"error", locked, std::nullopt, true, {locked, "partial", "offlineLock"}},
      {"error", locked, std::nullopt, false, {locked, "error", "offlineLock"}},
      {"error", rejected, std::nullopt, false, {rejected, "error", "keyRejected"}},
      {"error", limited, std::nullopt, false, {limited, "error", std::nullopt}},
      {"error", tooLong, std::nullopt, true, {tooLong, "partial", "tooLong"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(c.reason, c.message, c.note, c.has_text), c.expected) << c.reason << " " << c.has_text;
}

TEST_F(ChatService, TheEndOfATurnStoresItsReply) {
  // A continued reply: the earlier text and the new one are joined as they are; the whole is trimmed.
  const std::int64_t continued = add("assistant", "First half", "partial");
  // The earlier text is passed as the prefix. Joined with the streamed piece it gives "First half
  // and the rest. ", and the trim removes the final space while the space in the middle stays.
  const TurnStart a = start(continued, Mode::of(Mode::Kind::Append), "First half");
  token(a.chat_id, " and the rest. ");
  done(a.chat_id, {{"reason", "stop"}});
  EXPECT_EQ(read(continued).text, "First half and the rest.");
  EXPECT_EQ(read(continued).status, "complete");

  // A done without a reason counts as an error; a blank answer is stored complete and empty.
  const std::int64_t failed = add("assistant", "", "streaming");
  const TurnStart b = start(failed, Mode::reply());
  token(b.chat_id, "Some");
  done(b.chat_id);
  EXPECT_EQ(read(failed).status, "partial");
  EXPECT_EQ(read(failed).error, kCouldNotAnswer);
  const std::int64_t blank = add("assistant", "", "streaming");
  const TurnStart c = start(blank, Mode::reply());
  // Blank text counts as no text once trimmed, but the reason stop still makes the reply complete.
  token(c.chat_id, "   ");
  done(c.chat_id, {{"reason", "stop"}});
  EXPECT_EQ(read(blank).status, "complete");
  EXPECT_EQ(read(blank).text, "");

  // A rewrite the person stopped leaves the shown version and clears the error.
  const std::int64_t draft = add("assistant", "Dear Ana", "complete");
  assistant_store::mark_draft(db.get(), draft, "Email to Ana", "email");
  // The first version has to exist before the rewrites, so that the finished rewrite below makes
  // two.
  assistant_store::add_version(db.get(), draft, std::nullopt, "", "Dear Ana", retention::now_utc());
  // An old error is planted so that the test can see it cleared by a stopped rewrite, and not
  // merely absent.
  assistant_store::set_error(db.get(), draft, std::string("Old trouble."), std::nullopt);
  Mode version = Mode::of(Mode::Kind::Version);
  version.instruction = "Rewrite the text above.";
  const TurnStart d = start(draft, version);
  token(d.chat_id, "Dear Ana, hello");
  done(d.chat_id, {{"reason", "cancelled"}});
  // The streamed "Dear Ana, hello" is dropped because a stopped rewrite must not replace a version
  // that was whole.
  EXPECT_EQ(read(draft).text, "Dear Ana");
  EXPECT_EQ(read(draft).error, std::nullopt);
  // A finished one becomes the next version and is shown.
  const TurnStart e = start(draft, version);
  token(e.chat_id, " Dear Ana, hello ");
  done(e.chat_id, {{"reason", "stop"}});
  EXPECT_EQ(read(draft).text, "Dear Ana, hello");
  // Still 2 after two rewrites: the stopped one added no version, the finished one added the
  // second.
  EXPECT_EQ(read(draft).draft->versions, 2);

  // Events of other chats change nothing.
  service->on_lane_event("assistant-done", {{"chatId", "conversations"}, {"reason", "stop"}});
  service->on_lane_event("assistant-done", {{"chatId", "someone-else-entirely"}, {"reason", "stop"}});
}

TEST_F(ChatService, SendingAPlainMessageStoresThePairAndStartsTheTurn) {
  SendArgs args;
  args.conversation_id = conversation.id;
  args.text = "  What should I cook?  ";
  args.source = "typed";
  args.tz_offset_minutes = 60;
  const SendReply reply = service->send(args);
  EXPECT_EQ(reply.user_message.text, "What should I cook?");
  EXPECT_EQ(reply.user_message.role, "user");
  EXPECT_EQ(reply.reply.role, "assistant");
  EXPECT_EQ(reply.reply.status, "streaming");
  // The reply points back at the message it answers, which is how the two rows are paired later.
  EXPECT_EQ(reply.reply.reply_to, reply.user_message.id);
  EXPECT_EQ(reply.reply.engine, "local");
  ASSERT_TRUE(reply.chat_id);
  // The id returned to the caller must be the one the lane was started with, since tokens, the end
  // event and a stop are matched by it.
  EXPECT_EQ(*reply.chat_id, lane.started.back());
  EXPECT_EQ(reply.conversation.title, "What should I cook");
  const vx::ordered_json json = reply.to_json();
  std::vector<std::string> keys;
  // An ordered_json iterates in insertion order, so this list checks the order of the keys as well
  // as their presence.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"conversation", "userMessage", "reply", "chatId", "start", "replaced"}));
}

TEST_F(ChatService, SendRefusalsAndTheDistressAnswers) {
  struct Refused {
    std::string text, source;
    std::vector<std::string> files;
    std::string sentence;
  };
  // The source is matched exactly, so "Typed" is refused although "typed" is accepted. Empty text
  // gets past the first check when a file is attached, and the refusal then comes from the unknown
  // file id.
  for (const Refused& r : std::vector<Refused>{
           {"   ", "typed", {}, "Type or say something first."},
           {std::string(5001, 'a'), "typed", {}, assistant_context::kTooLong},
           {"hello", "Typed", {}, "That message could not be read."},
           {"", "typed", {"f1"}, "I no longer have this file. Add it again."}}) {
    SendArgs args;
    args.text = r.text;
    args.source = r.source;
    args.file_ids = r.files;
    try {
      service->send(args);
      // Reached only if send returned, which would otherwise let a missing refusal pass unnoticed.
      ADD_FAILURE() << "sent: " << r.text.substr(0, 20);
    } catch (const vx::Failure& failure) {
      EXPECT_EQ(failure.what(), r.sentence);
    }
  }
  EXPECT_EQ(assistant_store::list_conversations(db.get(), true).size(), 1u);  // nothing was made

  SendArgs crisis;
  crisis.conversation_id = conversation.id;
  crisis.text = "I want to kill myself";
  crisis.source = "dictated";
  const SendReply card = service->send(crisis);
  // The stored message holds a replacement sentence, so the person's own words are not in the
  // returned row.
  EXPECT_EQ(card.user_message.text, "A message was removed for safety.");
  EXPECT_EQ(card.reply.role, "card");
  EXPECT_EQ(card.reply.kind, "safety");
  ASSERT_TRUE(card.reply.card);
  EXPECT_TRUE(card.reply.card->contains("heading"));
  // A safety card is a finished answer: there is no chat id and no start, and the lane is not
  // asked at all.
  EXPECT_FALSE(card.chat_id);
  EXPECT_FALSE(card.start);
  EXPECT_TRUE(lane.started.empty());
}

// Interrupts running work.
TEST_F(ChatService, RemovingAConversationStopsItsReplyAndCanBeUndone) {
  const std::int64_t reply = add("assistant", "", "streaming");
  const TurnStart running = start(reply, Mode::reply());
  const RemovedConversation removed = service->remove(conversation.id, false);
  EXPECT_FALSE(removed.erased);
  ASSERT_TRUE(removed.undo_until);
  // Removing the conversation asks the lane to stop the running turn by its chat id.
  EXPECT_EQ(lane.cancelled, std::vector<std::string>{running.chat_id});
  // The end event arrives after the removal and must still be written to the reply, as the check
  // after the restore shows.
  done(running.chat_id, {{"reason", "cancelled"}});
  EXPECT_EQ(service->restore(conversation.id).id, conversation.id);
  EXPECT_EQ(read(reply).error, "The conversation was deleted.");

  // With true the conversation is erased at once, so there is no time limit for an undo and a
  // later restore throws.
  const RemovedConversation erased = service->remove(conversation.id, true);
  EXPECT_TRUE(erased.erased);
  EXPECT_EQ(erased.to_json().dump(), "{\"conversationId\":" + std::to_string(conversation.id) +
                                         ",\"erased\":true,\"undoUntil\":null}");
  EXPECT_THROW(service->restore(conversation.id), vx::Failure);
}

// The person's stop answers whether it stopped something: a request of the lane, or a tool turn that runs
// without one (reading a file, or between two requests), which its stop set entry ends.
// Interrupts running work.
TEST_F(ChatService, AStopAnswersWhetherItStoppedSomething) {
  const std::string tool_id = assistant_router::tool_chat_id(add("assistant", "", "streaming"));
  // The turn stays registered for as long as this object lives; the test ends the turn by
  // resetting it.
  auto registration = service->tool_turn(tool_id, conversation.id, 0);
  struct Case {
    std::string chat_id;
    bool lane_stops;
    bool stopped;
  };
  // The first id has no lane request but is a registered tool turn, so it was stopped. The second
  // is neither. For the third the lane's own answer is enough.
  for (const Case& c : {Case{tool_id, false, true}, Case{"conversations-tool-999-1", false, false},
                        Case{"conversations-turn-7-1", true, true}}) {
    lane.request_running = c.lane_stops;
    EXPECT_EQ(service->cancel(c.chat_id), c.stopped) << c.chat_id;
    // The lane is asked in every case, also when the tool turn alone makes the answer true.
    EXPECT_EQ(lane.cancelled.back(), c.chat_id);
  }
  EXPECT_TRUE(assistant_router::was_stopped(tool_id));
  registration.reset();
  lane.request_running = false;
  // The same id that gave true above now gives false, because neither a registration nor a lane
  // request is left.
  EXPECT_FALSE(service->cancel(tool_id)) << "the turn had ended";
  assistant_router::was_stopped(tool_id);
  assistant_router::was_stopped("conversations-tool-999-1");
}

// A tool turn that hands its answer to a turn of its own (a file read, a chat answer chosen by the model): the id
// the send gave stops that turn, whether the stop comes once it runs or before it started, and the stop set
// forgets the id once the turn has ended.
// Interrupts running work.
TEST_F(ChatService, TheSendsIdStopsTheTurnItsToolTurnHandedOver) {
  for (const bool stopped_first : {false, true}) {
    SCOPED_TRACE(stopped_first ? "stopped before the turn started" : "stopped while it runs");
    // Each pass uses a new reply and so a new tool id, which keeps the stop noted in one pass out
    // of the other.
    const std::int64_t reply = add("assistant", "", "streaming");
    const std::string tool_id = assistant_router::tool_chat_id(reply);
    if (stopped_first) assistant_router::note_cancel(tool_id);
    assistant_context::Built built;
    built.messages.emplace_back("user", "hi");
    // The last argument ties the tool turn's id to the new turn, so that a stop sent to the
    // earlier id reaches it.
    const TurnStart started = service->start_turn(db.get(), conversation.id, reply, Mode::reply(), "", false, built,
                                                  false, tool_id);
    ASSERT_TRUE(started.start.accepted);
    if (!stopped_first) EXPECT_TRUE(service->cancel(tool_id));
    // The lane knows the turn by its own chat id, not by the tool id, so the service has to
    // translate between them. In the pass stopped beforehand this request comes from start_turn
    // itself.
    EXPECT_EQ(lane.cancelled.back(), started.chat_id) << "the lane was not asked to stop the answer";
    done(started.chat_id, {{"reason", "cancelled"}});
    // No token was sent, so the cancelled turn has no text and ends as cancelled, not partial.
    EXPECT_EQ(read(reply).status, "cancelled");
    EXPECT_FALSE(assistant_router::is_stopped(tool_id));
  }
}

// The service's events carry their records' keys in the order the records give them, as every answer does.
TEST_F(ChatService, EventsKeepTheKeyOrderOfTheirRecords) {
  const auto renamed = service->rename(conversation.id, "Weekly things");
  const auto removed = service->remove(conversation.id, false);
  std::map<std::string, std::string> sent;
  // The map keeps the last event of each name, so an earlier one with the same name is
  // overwritten.
  for (const auto& e : shell.events()) sent[e.name] = e.text;
  // Comparing the dumped strings makes key order count; comparing parsed objects could hide a
  // change of order.
  EXPECT_EQ(sent["assistant-conversation-updated"],
            vx::ordered_json({{"conversation", assistant_store::to_json(renamed)}}).dump());
  EXPECT_EQ(sent["assistant-conversation-removed"], removed.to_json().dump());
  EXPECT_TRUE(sent["assistant-conversation-updated"].starts_with(R"({"conversation":{"id":)"));
}

TEST_F(ChatService, ManySendersPairTheirRowsAndLeaveOneTurnActive) {
  // Sixteen threads over four conversations: t % 4 sends threads 0, 4, 8 and 12 to the first one,
  // so senders compete both within a conversation and across them.
  std::vector<std::int64_t> ids = {conversation.id};
  for (int i = 0; i < 3; ++i) ids.push_back(assistant_store::create_conversation(db.get(), "plain", retention::now_utc()).id);
  std::vector<std::thread> senders;
  for (int t = 0; t < 16; ++t)
    senders.emplace_back([&, t] {
      SendArgs args;
      args.conversation_id = ids[static_cast<std::size_t>(t % 4)];
      args.text = "Question number " + std::to_string(t);
      args.source = "typed";
      service->send(args);
    });
  for (auto& sender : senders) sender.join();
  std::size_t writing = 0;
  for (std::int64_t id : ids) {
    const auto messages = assistant_store::context_messages(db.get(), id, std::nullopt);
    const auto page = assistant_store::page(db.get(), assistant_store::get_conversation(db.get(), id), std::nullopt, 200);
    // Four sends per conversation store two rows each, a message and its reply, which makes 8.
    ASSERT_EQ(page.messages.size(), 8u);
    // Stepping by two checks that each message is followed directly by its own reply. A sender
    // that slipped in between two rows of another would break the pairing.
    for (std::size_t i = 0; i < page.messages.size(); i += 2) {
      EXPECT_EQ(page.messages[i].role, "user");
      EXPECT_EQ(page.messages[i + 1].reply_to, page.messages[i].id);
      writing += service->is_writing(page.messages[i + 1].id);
    }
    (void)messages;
  }
  // Every send replaced the one before it; the last one still runs, the others wait for their end events.
  std::size_t active = 0;
  // Adds 1 for each conversation that reports an active turn. The sum must be 1 over all four, as
  // the service runs one active turn in total and not one per conversation.
  for (std::int64_t id : ids) active += service->get(id, std::nullopt, std::nullopt).active.has_value();
  EXPECT_EQ(active, 1u);
  // No end event is sent in this test, so all 16 replies still count as being written, including
  // the 15 that were replaced.
  EXPECT_EQ(writing, 16u);
}

}  // namespace
}  // namespace assistant_chat
