// Answering again (retry, redo, continue), draft versions, quick chat under contention, the mode setters and
// the menu-bar entry, over the real store and settings in a temporary data folder with a lane that accepts.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/chat/assistant_quick.hpp"
#include "assistant/chat/tray_assistant.hpp"
#include "common/log.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "common/threads.hpp"

namespace assistant_chat {
namespace {

// A lane that accepts a chat and then sends nothing by itself. The reply stays in progress until
// the test feeds it events through finish(), so a test decides when an answer ends. Given a list,
// it notes the id of each chat started.
LaneCalls accepting_lane(std::vector<std::string>* started = nullptr) {
  return {[started](const std::string& chat_id, std::vector<assistant_engine::ChatMessage>, assistant_engine::ChatParams) {
            if (started) started->push_back(chat_id);
            assistant_lane::StartReply reply;
            reply.accepted = true;
            reply.state = "started";
            return reply;
          },
          [](const std::string&) { return true; }, [] { return true; }};
}

// Gives the sentence of a refused call, or "" when the call went through, so accepted and refused
// presses can be counted in one map.
std::string sentence_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const vx::Failure& failure) {
    return failure.what();
  }
  return "";
}

// Sets up the real service, store and settings in a temporary folder. Messages are put straight
// into the store through db, while retry, redo and continue go through the service, which works
// with connections of its own.
class AnswerAgain : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    // Messages go to chat mode here, not to runtime jobs.
    ASSERT_FALSE(settings::update([](settings::AppSettings& s) {
      s.assistant_runtime = false;
      // Both flags are needed: while no choice is on record, the settings load with the runtime
      // on, as ModesAsSavedAndReadBack shows.
      s.assistant_runtime_chosen = true;
    }));
    shell.start();
    service = std::make_shared<Chats>(AppBackend(shell), Timings{}, accepting_lane(&started));
    db = service->backend().open_store();
    conversation = assistant_store::create_conversation(db.get(), "plain", retention::now_utc()).id;
  }
  void TearDown() override {
    vx::stop_background_for_next(std::chrono::seconds(10));  // the turns end before the shell they announce to
    shell.stop();
  }

  // Writes a message past the service, so no turn belongs to it. That is how a test gets a reply
  // marked "streaming", "partial" or "error" without running an answer first.
  std::int64_t add(const std::string& role, const std::string& text, const std::string& status = "complete",
                   std::optional<std::int64_t> reply_to = std::nullopt, const std::string& kind = "chat") {
    assistant_store::NewMessage m;
    m.role = role;
    m.text = text;
    m.status = status;
    m.kind = kind;
    m.reply_to = reply_to;
    return assistant_store::add_message(db.get(), conversation, m, retention::now_utc());
  }
  // A finished draft with `count` versions, showing the last.
  std::int64_t draft(int count) {
    const std::int64_t asked = add("user", "write an email to Ana");
    const std::int64_t reply = add("assistant", "Dear Ana", "complete", asked);
    // Versions belong to drafts, and set_version refuses any other reply, so the mark is what
    // makes the versions below usable.
    assistant_store::mark_draft(db.get(), reply, "Email to Ana", "email");
    for (int n = 1; n <= count; ++n)
      assistant_store::add_version(db.get(), reply, std::nullopt, "", "Dear Ana " + std::to_string(n), retention::now_utc());
    return reply;
  }
  // Plays a whole answer: one piece of text, then the normal end. The id has to be the one from
  // the TurnReply, since it ties the events to the turn.
  void finish(const std::string& chat_id, const std::string& text) {
    service->on_lane_event("assistant-token", {{"chatId", chat_id}, {"text", text}});
    service->on_lane_event("assistant-done", {{"chatId", chat_id}, {"reason", "stop"}});
  }

  // Members go in reverse order of declaration: the store connection closes first, then the
  // service, then the shell it works with, and the folder last.
  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  std::vector<std::string> started;
  std::shared_ptr<Chats> service;
  data_lock::Connection db;
  std::int64_t conversation = 0;
};

TEST_F(AnswerAgain, VersionsAreChosenWithinRangeAndNeverUnderARunningRewrite) {
  const std::int64_t reply = draft(3);
  // Versions count from 1, so with three of them 0 and 4 are the nearest numbers out of range.
  for (std::int64_t n : {0, 4})
    EXPECT_EQ(sentence_of([&] { service->set_version(reply, n); }), "That version is not here.");
  EXPECT_EQ(service->set_version(reply, 2).text, "Dear Ana 2");
  EXPECT_EQ(service->set_version(reply, 2).draft->version, 2);  // the shown one again
  EXPECT_EQ(sentence_of([&] { service->set_version(add("assistant", "Hi"), 1); }), "Only a draft can have versions.");

  // Starts a rewrite that stays open, because the lane sends nothing yet. Choosing a version is
  // refused until finish() ends it; otherwise the text shown could change under the answer being
  // written.
  const TurnReply rewriting = service->redo(reply, "shorter", std::nullopt, 0);
  ASSERT_TRUE(rewriting.chat_id);
  EXPECT_EQ(sentence_of([&] { service->set_version(reply, 1); }), "This reply is still being written.");
  finish(*rewriting.chat_id, "Ana, hi.");
  const auto versions = assistant_store::versions(db.get(), reply);
  // The rewrite is added behind the three versions and replaces none of them. It keeps the tone it
  // was asked for, and the older ones can be chosen again afterwards.
  ASSERT_EQ(versions.versions.size(), 4u);
  EXPECT_EQ(versions.versions.back().tone, "shorter");
  EXPECT_EQ(service->set_version(reply, 1).text, "Dear Ana 1");
}

TEST_F(AnswerAgain, RetryTakesOnlyWhatCanBeAnsweredAgain) {
  const std::int64_t asked = add("user", "What is on today?");
  // A notice answers the same question but is no chat reply, so its kind rules it out before its
  // status matters.
  const std::int64_t notice = add("assistant", "Noted.", "complete", asked, "notice");
  const std::int64_t complete = add("assistant", "Nothing much.", "complete", asked);
  EXPECT_EQ(sentence_of([&] { service->retry(notice, false, 0); }), "This message cannot be answered again.");
  EXPECT_EQ(sentence_of([&] { service->retry(complete, false, 0); }), "This reply is complete.");

  // A reply left "streaming" with no turn behind it is written again from empty.
  const std::int64_t stale = add("assistant", "Half", "streaming", asked);
  const TurnReply again = service->retry(stale, false, 0);
  // "replace" reuses the same message: "Half" is cleared and the new text is written in its place.
  EXPECT_EQ(again.mode, "replace");
  EXPECT_EQ(again.message.text, "");
  EXPECT_EQ(again.message.status, "streaming");
  // The stored status is "streaming" both before and after the retry. What differs is that a turn
  // now stands behind it, so the status alone cannot decide whether a retry is allowed.
  EXPECT_EQ(sentence_of([&] { service->retry(stale, false, 0); }), "This reply is still being written.");

  // The person's message without a reply gets a new one.
  const std::int64_t alone = add("user", "And tomorrow?");
  // Retry also takes the id of the person's own message; the result is a new assistant message
  // that points back to it.
  const TurnReply fresh = service->retry(alone, false, 0);
  EXPECT_EQ(fresh.message.reply_to, alone);
  EXPECT_EQ(fresh.message.role, "assistant");
}

// The end of a reply that the store could not take within the usual wait (another connection held it) was once
// dropped: the reply stayed "streaming" with nothing writing it, and the next Retry started a second answer. The
// end waits for the store; meanwhile the reply is being written, and it ends as the answer did.
TEST_F(AnswerAgain, AReplysEndWaitsForABusyStore) {
  const std::int64_t asked = add("user", "What is the weather like?");
  const std::int64_t reply = add("assistant", "", "error", asked);
  const TurnReply answering = service->retry(reply, false, 0);
  ASSERT_TRUE(answering.chat_id);

  // Set from whichever thread writes the log and read by this one, hence atomic.
  std::atomic<bool> writing_again{false};
  vx::set_log_observer([&](const std::string& line) {
    // The log line is the sign that the first wait is over and the end is still being tried. Its
    // wording must stay the same as in the code that logs it, or the loop below runs until its
    // deadline.
    if (line.starts_with("[sql] the database is still held")) writing_again = true;
  });
  data_lock::Connection holder = service->backend().open_store();
  // SQLite gives this connection the write lock at once, without waiting for a first write, so the
  // end of the reply cannot be stored until the ROLLBACK.
  sql::exec(holder.get(), "BEGIN IMMEDIATE");
  // On a thread of its own, because finish() is held up for as long as the store is.
  std::thread ending([&] { finish(*answering.chat_id, "Sunny all day."); });
  // Past the first wait, the end is written again, or (as it once was) given up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // Ends when the store is being tried again, when the turn has let the reply go, or after 90
  // seconds, so a wrong result shows in the checks below instead of hanging the test.
  while (!writing_again && service->is_writing(reply) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // While its end waits for the store, the reply still counts as being written, so this press must
  // not start a second answer. The check on started.size() further down confirms it.
  EXPECT_EQ(sentence_of([&] { service->retry(reply, false, 0); }), "This reply is still being written.");
  sql::exec(holder.get(), "ROLLBACK");
  ending.join();
  // After the join and before writing_again goes out of scope, since the observer refers to it.
  vx::set_log_observer(nullptr);

  const assistant_store::Message stored = assistant_store::get_message(db.get(), reply);
  EXPECT_EQ(stored.status, "complete");
  EXPECT_EQ(stored.text, "Sunny all day.");
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(sentence_of([&] { service->retry(reply, false, 0); }), "This reply is complete.");
}

TEST_F(AnswerAgain, RedoChecksItsToneAndInstruction) {
  const std::int64_t reply = draft(1);
  // An unknown tone without an instruction is treated as if nothing had been chosen.
  EXPECT_EQ(sentence_of([&] { service->redo(reply, "louder", std::nullopt, 0); }),
            "Choose how to change it, or say it in a few words.");
  // The limit applies after the outer blanks are gone and inner runs are one space: 299 letters, a
  // space and "b" make 301. The next call has 298 letters, so it comes to 300 and is accepted.
  EXPECT_EQ(sentence_of([&] { service->redo(reply, std::nullopt, "  " + std::string(299, 'a') + "  b", 0); }),
            "Keep the change to a short sentence.");  // 301 after normalising
  const TurnReply allowed = service->redo(reply, std::nullopt, "  " + std::string(298, 'a') + "   b ", 0);
  EXPECT_EQ(allowed.mode, "version");
  EXPECT_EQ(sentence_of([&] { service->redo(reply, "warmer", std::nullopt, 0); }), "This reply is still being written.");
  // The message is new and not being written, so the refusal is about its not being a draft, even
  // while the rewrite of the other reply is running.
  EXPECT_EQ(sentence_of([&] { service->redo(add("assistant", "Hi", "complete", reply), "warmer", std::nullopt, 0); }),
            "Only a draft can have versions.");
}

TEST_F(AnswerAgain, ContinueCarriesOnAPartialReply) {
  const std::int64_t asked = add("user", "Tell me a story");
  // Three blanks count as no text, so there is nothing to carry on from although the status is
  // "partial".
  const std::int64_t blank = add("assistant", "   ", "partial", asked);
  EXPECT_EQ(sentence_of([&] { service->continue_reply(blank, 0); }), "There is nothing to continue in this reply.");
  const std::int64_t partial = add("assistant", "Once upon", "partial", asked);
  const TurnReply going = service->continue_reply(partial, 0);
  // "append" keeps the text that is there, and what the lane sends goes behind it: "Once upon" and
  // " a time." become one sentence. Retry's "replace" would start from empty.
  EXPECT_EQ(going.mode, "append");
  EXPECT_EQ(going.message.text, "Once upon");
  // A second Continue gets this sentence, not the "still being written" that Retry gives; the test
  // with twenty presses counts on the difference.
  EXPECT_EQ(sentence_of([&] { service->continue_reply(partial, 0); }), "There is nothing to continue in this reply.");
  finish(*going.chat_id, " a time.");
  EXPECT_EQ(assistant_store::get_message(db.get(), partial).text, "Once upon a time.");
}

// Retry on a failed reply and Continue on a stopped one, pressed twenty times at once (a double click, a second
// window): one answer starts, and the other presses find the reply being written.
TEST_F(AnswerAgain, ManyPressesAtOnceStartOneAnswer) {
  struct Press {
    const char* name;
    // The status the reply starts with, and the sentence the losing presses must get.
    std::string status, refusal;
    std::function<TurnReply(std::int64_t)> press;
  };
  const std::vector<Press> presses = {
      {"retry", "error", "This reply is still being written.", [&](std::int64_t id) { return service->retry(id, false, 0); }},
      {"continue", "partial", "There is nothing to continue in this reply.",
       [&](std::int64_t id) { return service->continue_reply(id, 0); }},
  };
  for (const Press& p : presses) {
    // Cleared for each kind of press, so that the size checked below counts the answers of this
    // one alone.
    started.clear();
    const std::int64_t reply = add("assistant", "Once upon", p.status, add("user", "Tell me a story"));
    // The promise is a starting gate: the calls wait on its shared future and are let go together,
    // which makes them meet inside the service instead of running one after another.
    std::promise<void> go;
    auto ready = go.get_future().share();
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 20; ++i)
      calls.push_back(std::async(std::launch::async, [&] {
        // Reached on a thread of its own: std::launch::async is needed, since a deferred call
        // would not run until get() and the presses would never overlap.
        ready.wait();
        return sentence_of([&] { p.press(reply); });
      }));
    go.set_value();
    std::map<std::string, int> answers;
    // get() waits for a call to end, so once this loop is over no press is still running and
    // started can be read.
    for (auto& call : calls) ++answers[call.get()];
    EXPECT_EQ(started.size(), 1u) << p.name;
    // The whole map is compared, so a press that ended with some third sentence fails the test
    // just as a second start would.
    EXPECT_EQ(answers, (std::map<std::string, int>{{"", 1}, {p.refusal, 19}})) << p.name;
    // Ends the answer so that no turn is left open when the next kind of press begins.
    for (const auto& chat_id : started) finish(chat_id, " the end.");
  }
}

// Presses of Retry that meet the end of the answer the first one started: a press that read the reply before the
// end was stored, and looked for the turn after it had let go, once took the finished reply for one cut off and
// started a second answer. Each press finds the reply being written or complete.
TEST_F(AnswerAgain, PressesAsTheAnswerEndsStartNoSecondAnswer) {
  // Guards answers_started, which the pressing threads fill through the lane while this thread
  // reads it.
  std::mutex mutex;
  std::condition_variable asked;
  std::vector<std::string> answers_started;
  LaneCalls lane = accepting_lane();
  // Wraps the accepting lane to note each start. The capture copies the old function before the
  // assignment replaces it; calling lane.chat from inside would not reach the original.
  lane.chat = [&, accept = lane.chat](const std::string& chat_id, std::vector<assistant_engine::ChatMessage> messages,
                                      assistant_engine::ChatParams params) {
    {
      std::lock_guard lock(mutex);
      answers_started.push_back(chat_id);
    }
    asked.notify_all();
    return accept(chat_id, std::move(messages), std::move(params));
  };
  // The fixture's service was built with its own lane, so this test needs one with the wrapped
  // lane. Both use the same data folder, so add() still reaches its messages.
  auto chats = std::make_shared<Chats>(AppBackend(shell), Timings{}, lane);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::int64_t reply = add("assistant", "", "error", add("user", "What is the weather like?"));
    std::promise<void> go;
    auto ready = go.get_future().share();
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 40; ++i)
      calls.push_back(std::async(std::launch::async, [&] {
        ready.wait();
        return sentence_of([&] { chats->retry(reply, false, 0); });
      }));
    go.set_value();
    // The first answer ends while the other presses are still coming.
    std::string first;
    {
      std::unique_lock lock(mutex);
      // The condition is checked before waiting, so a start that came before this line is not
      // missed.
      ASSERT_TRUE(asked.wait_for(lock, std::chrono::seconds(60), [&] { return !answers_started.empty(); }));
      first = answers_started.front();
    }
    // Sent without any text, while other presses are between reading the reply and looking for its
    // turn.
    chats->on_lane_event("assistant-done", {{"chatId", first}, {"reason", "stop"}});
    std::map<std::string, int> answers;
    for (auto& call : calls) ++answers[call.get()];
    // Which of the two refusals a press gets depends on timing, so both are taken out. What must
    // remain is a single accepted press; another sentence or a second acceptance makes the map
    // differ.
    answers.erase("This reply is still being written.");
    answers.erase("This reply is complete.");
    EXPECT_EQ(answers, (std::map<std::string, int>{{"", 1}}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers_started.size(), 1u);
    // The first answer has ended already. Extra ones, which exist when the check above failed, are
    // ended so that they do not run on into the next round.
    for (size_t n = 1; n < answers_started.size(); ++n)
      chats->on_lane_event("assistant-done", {{"chatId", answers_started[n]}, {"reason", "stop"}});
    answers_started.clear();
  }
}

TEST_F(AnswerAgain, TwoQuickTargetsAtOnceMakeOneQuickChat) {
  for (int round = 0; round < 100; ++round) {
    // A fresh folder in each round, so that no quick chat exists yet and both calls want to make
    // one.
    test_support::TempDir fresh;
    data_folder::set_data_dir_override(fresh.path());
    memory_shell::MemoryShell round_shell;
    auto chats = std::make_shared<Chats>(AppBackend(round_shell), Timings{}, accepting_lane());
    std::promise<void> go;
    auto ready = go.get_future().share();
    auto ask = [&] {
      ready.wait();
      return chats->quick_target(true)["conversation"]["id"].get<std::int64_t>();
    };
    auto first = std::async(std::launch::async, ask);
    auto second = std::async(std::launch::async, ask);
    go.set_value();
    ASSERT_EQ(first.get(), second.get()) << "round " << round;
    int updated = 0;
    // Counts the announcements: the call that finds the chat already made must return the same id
    // and announce nothing.
    for (const auto& e : round_shell.events()) updated += e.name == "assistant-conversation-updated";
    ASSERT_EQ(updated, 1) << "round " << round;
  }
  // The last round's folder is gone, so the override goes back to the fixture's.
  data_folder::set_data_dir_override(dir.path());
}

TEST_F(AnswerAgain, AStateReadRacingAPinKeepsThePin) {
  for (int round = 0; round < 50; ++round) {
    const std::int64_t old_pin = assistant_store::create_conversation(db.get(), "plain", retention::now_utc()).id;
    const std::int64_t new_pin = assistant_store::create_conversation(db.get(), "plain", retention::now_utc()).id;
    assistant_quick::pin(db.get(), old_pin);
    // Erasing the conversation leaves the pin pointing at nothing, the state in which a reader may
    // want to clean it up.
    assistant_store::erase_conversation(db.get(), old_pin);  // the pin is stale now
    auto reader = std::async(std::launch::async, [&] {
      // Opens its own connection so that the read truly runs beside the pin made below through the
      // service.
      auto own = service->backend().open_store();
      return assistant_quick::state(own.get());
    });
    service->quick_pin(new_pin);
    reader.get();
    // Holds in either order. A reader that saw the old pin as stale must not clear whatever is
    // pinned by then, or new_pin would be lost.
    ASSERT_EQ(assistant_quick::pinned(db.get()), new_pin) << "round " << round;
  }
}

TEST_F(AnswerAgain, TwoSettersRacingKeepBothChanges) {
  const AppBackend& backend = service->backend();
  for (int round = 0; round < 1000; ++round) {
    // The wanted values flip every round, so a change lost by one setter shows up as the value
    // left by the round before.
    const bool share = round % 2 == 0;
    auto a = std::async(std::launch::async, [&] { set_share_profile(backend, share); });
    // Writes other fields than the call above but in the same settings. If each saved a copy
    // loaded earlier, the later save would undo the other's change.
    auto b = std::async(std::launch::async, [&] { set_mode(backend, share ? "agent" : "classic"); });
    a.get();
    b.get();
    const settings::AppSettings s = settings::load_settings();
    ASSERT_EQ(s.assistant_cloud_share_profile, share) << "round " << round;
    ASSERT_EQ(s.assistant_agent_mode, share) << "round " << round;
  }
}

TEST_F(AnswerAgain, ModesAsSavedAndReadBack) {
  const AppBackend& backend = service->backend();
  // The mode names are matched by case, though blanks around them are ignored, as the next line
  // shows.
  EXPECT_EQ(sentence_of([&] { set_mode(backend, "Agent"); }), "Choose New brain, Agent mode or Classic.");
  EXPECT_EQ(set_mode(backend, "  agent "), "agent");
  settings::AppSettings s = settings::load_settings();
  EXPECT_TRUE(s.assistant_agent_mode);
  // The modes exclude each other: choosing Agent mode switches the runtime off and records the
  // choice, so that a later load does not switch it on again.
  EXPECT_FALSE(s.assistant_runtime);
  EXPECT_TRUE(s.assistant_runtime_chosen);

  // Agent mode switched on while the runtime was never chosen: it is the mode in force.
  ASSERT_FALSE(settings::update([](settings::AppSettings& r) {
    r.assistant_runtime_chosen = false;
    r.assistant_agent_mode = false;
  }));
  // False was never chosen here, so the load reports the runtime as on, and Agent mode has to
  // override it.
  EXPECT_TRUE(settings::load_settings().assistant_runtime);
  set_agent_mode(backend, true);
  s = settings::load_settings();
  EXPECT_TRUE(s.assistant_agent_mode);
  EXPECT_FALSE(s.assistant_runtime);
  EXPECT_TRUE(s.assistant_runtime_chosen);
}

TEST(TrayAssistant, SwitchesWithin200msGiveOneSyncAndNoDoubleEntry) {
  test_support::TempDir dir;
  data_folder::set_data_dir_override(dir.path());
  memory_shell::MemoryShell shell;
  shell.start();
  // Tells the tray code that the entry exists and is not shown, the state the first sync is
  // compared with.
  tray_assistant::remember("ask-assistant", false);
  auto changes = [&] {
    int n = 0;
    // Adds 1 for each journal line that changes this entry, so the count covers the calls that
    // reached the menu.
    for (const auto& line : shell.journal()) n += line == "change_menu_item ask-assistant";
    return n;
  };
  // ASSERT_FALSE needs a function that returns nothing, which this lambda is.
  auto set_on = [](bool on) { ASSERT_FALSE(settings::update([on](settings::AppSettings& s) { s.assistant_enabled = on; })); };
  set_on(true);
  tray_assistant::sync_soon(shell);
  set_on(false);
  tray_assistant::sync_soon(shell);
  // Longer than the 200 ms in the test's name, so a delayed sync has had its turn. The setting is
  // off again by then, as remembered, so the menu is not touched.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // An empty task sent through the main thread, behind any menu work queued before it, so the
  // count is not read too early.
  shell.on_main([] {});
  EXPECT_EQ(changes(), 0);
  EXPECT_FALSE(tray_assistant::SHOWN);

  set_on(true);
  tray_assistant::sync(shell);
  // The second sync finds the entry already shown and leaves it alone, which keeps the count at 1.
  tray_assistant::sync(shell);
  shell.on_main([] {});
  EXPECT_EQ(changes(), 1);
  EXPECT_TRUE(tray_assistant::SHOWN);
  shell.stop();
}

}  // namespace
}  // namespace assistant_chat
