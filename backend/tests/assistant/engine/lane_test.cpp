// The lane over a host of the test's own (short waits, a stand-in engine on loopback): replacement, holds and
// resumption, restarts after stalls, JSON retries, the checks before a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "assistant/engine/assistant_lane_core.hpp"
#include "assistant/engine/fake_lane_host.hpp"
#include "assistant/engine/stand_in_server.hpp"
#include "common/offline_gate.hpp"

namespace {

using namespace engine_tests;
using namespace std::chrono_literals;
using assistant_engine::ChatMessage;
using assistant_engine::ChatParams;
using assistant_lane::HostSnapshot;
using assistant_lane::Missing;
using vx::json;

class LaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state->port = server.port();
    assistant_lane::LaneConfig config;
    config.resume_quiet = 150ms;
    config.hold_wait_max = 5s;
    config.load_window = 0ms;
    // The pauses in the scripts are tuned to these limits: 2,500 ms of silence after a token has
    // to count as a stall, while the 400 ms gap in the replacement test has to pass as a slow but
    // living answer. Change both sides together.
    config.limits = {3000ms, 1000ms, 50ms};
    config.restart_factor = 0;
    // The lane gets its own `FakeHost`, but that copy points to the same `HostState`, so whatever
    // a test changes later in `state` reaches the running lane.
    lane = std::make_shared<TestLane>(FakeHost{state}, holds, config);
  }
  void TearDown() override {
    // Cancelling first matters because a script may still have seconds of pause left. The wait
    // that follows is bounded at 200 times 10 ms, about 2 s, so a stuck request cannot hang the
    // test run.
    lane->stop_active(assistant_lane::CancelKind::User);
    // Request threads hold the lane; give them a moment to end before the stand-in goes.
    for (int i = 0; i < 200 && !lane->idle(); ++i) std::this_thread::sleep_for(10ms);
  }

  assistant_lane::StartReply start(const std::string& chat, std::vector<ChatMessage> messages, ChatParams params = {}) {
    return lane->start(chat, std::move(messages), std::move(params));
  }

  // Members are destroyed in reverse order, so the fixture lets go of the lane before the holds,
  // the host state and the server that it uses.
  StandIn server;
  std::shared_ptr<HostState> state = std::make_shared<HostState>();
  std::shared_ptr<assistant_lane::Holds> holds = std::make_shared<assistant_lane::Holds>();
  std::shared_ptr<TestLane> lane;
};

// Builds an answer of `count` separate "w" tokens, a silent gap, then "!" and a normal end. The
// gap is where tests step in: the tokens are out, yet the request is still running. For example,
// `words(50, 400)` adds up to fifty w's and one "!" if nobody interrupts it.
std::vector<json> words(int count, int then_pause_ms) {
  std::vector<json> steps;
  for (int i = 0; i < count; ++i) steps.push_back(say("w"));
  steps.push_back(pause(then_pause_ms));
  steps.push_back(say("!"));
  steps.push_back(finish_stop());
  steps.push_back(done());
  return steps;
}

TEST_F(LaneTest, AnswersStreamAndEndWithUsage) {
  auto reply = start("c1", {ChatMessage("user", "hello lane")});
  EXPECT_TRUE(reply.accepted);
  EXPECT_EQ(reply.state, "started");
  // Comparing the dumped text pins the order of the keys and the explicit nulls as well as the
  // values.
  EXPECT_EQ(reply.to_json().dump(),
            R"({"accepted":true,"state":"started","engine":"local","code":null,"message":null,"nextStep":null,)"
            R"("retryInSecs":null,"warning":null,"disclosure":null})");
  // `wait_for` gives null when its 20 s run out, so an event that never came shows up as a failed
  // check of the reason.
  json finished = state->wait_for("assistant-done", "c1");
  EXPECT_EQ(finished["reason"], "stop");
  EXPECT_TRUE(finished["message"].is_null());
  EXPECT_EQ(finished["usage"]["segments"], 1);
  EXPECT_EQ(finished["usage"]["promptTokens"], 11);
  std::string text;
  for (const auto& e : state->all())
    if (e.name == "assistant-token") text += e.payload["text"].get<std::string>();
  EXPECT_EQ(text, "\"hello lane\"");
  // The request retires just after its done event.
  for (int i = 0; i < 200 && !lane->idle(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(lane->idle());
}

// Interrupts running work.
TEST_F(LaneTest, ANewRequestReplacesTheRunningOne) {
  constexpr int kRequests = 1000;
  // Events before request i was asked for, and once it was current.
  std::vector<std::size_t> asked_at(kRequests, 0), installed_at(kRequests, 0);
  // The size of the event list serves as a clock: an event at index `at` was sent before a reading
  // n exactly when `at` is below n.
  auto events_so_far = [&] { return state->all().size(); };
  for (int i = 0; i < kRequests; ++i) {
    // The two readings bracket the moment of replacement, which happens somewhere inside `start`.
    // If they are 40 and 43 for request 5, a token of c4 may sit at index 42 at the latest, and
    // its cancelled end at index 40 at the earliest. That end may also come after 43, since the
    // old request finishes on its own time.
    asked_at[i] = events_so_far();
    ASSERT_TRUE(start("c" + std::to_string(i), scripted(words(50, 400))).accepted);
    installed_at[i] = events_so_far();
    if (i % 100 == 0) std::this_thread::sleep_for(30ms);  // now and then let tokens flow
  }
  // With an empty chat name the end events of all chats count together, so this returns at the
  // thousandth.
  state->wait_for("assistant-done", "", kRequests, 60s);
  auto events = state->all();
  std::map<std::string, int> done_count;
  std::map<std::string, std::string> text;
  for (std::size_t at = 0; at < events.size(); ++at) {
    const auto& e = events[at];
    std::string chat = e.payload.value("chatId", "");
    // Turns "c17" back into 17. An event without a chat id would throw here and fail the test.
    int i = std::stoi(chat.substr(1));
    const bool replaced_later = i + 1 < kRequests;
    if (e.name == "assistant-token") {
      text[chat] += e.payload["text"].get<std::string>();
      if (replaced_later) EXPECT_LT(at, installed_at[i + 1]) << "a token of " << chat << " after its replacement";
    }
    if (e.name != "assistant-done") continue;
    ++done_count[chat];
    if (replaced_later && e.payload["reason"] == "cancelled") {
      EXPECT_EQ(e.payload["message"], "A new request replaced this one.") << chat;
      EXPECT_GE(at, asked_at[i + 1]) << chat << " was replaced before the next request was asked for";
    } else {
      // A request the next one found finished (the test was slow to ask) ends as the whole answer it gave.
      EXPECT_EQ(e.payload["reason"], "stop") << chat;
      EXPECT_EQ(text[chat], std::string(50, 'w') + "!") << chat;
    }
  }
  // A thousand different chats prove that no request was dropped without an end; the loop below
  // proves that none ended twice.
  EXPECT_EQ(int(done_count.size()), kRequests);
  for (const auto& [chat, n] : done_count) EXPECT_EQ(n, 1) << chat;
}

TEST_F(LaneTest, AHoldPausesAndTheAnswerResumesWithItsTextAndRemainingBudget) {
  ChatParams params;
  params.max_tokens = 700;
  ASSERT_TRUE(start("c", scripted(words(300, 700)), params).accepted);
  // Waiting for the 300th token puts the hold inside the 700 ms gap, so the text so far is known
  // exactly when the pause comes.
  state->wait_for("assistant-token", "c", 300);
  auto hold = holds->hold();
  state->wait_for("assistant-paused", "c");
  std::this_thread::sleep_for(100ms);
  hold.reset();
  json finished = state->wait_for("assistant-done", "c");
  EXPECT_EQ(state->count("assistant-resumed", "c"), 1);
  EXPECT_EQ(finished["reason"], "stop");
  EXPECT_EQ(finished["usage"]["pauses"], 1);
  EXPECT_EQ(finished["usage"]["segments"], 2);
  auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["max_tokens"], 700);
  // The resumed request asks only for what is left: 700 allowed minus 300 tokens already received
  // is 400. The text so far goes along as a closing assistant message, so the model carries on
  // from it instead of starting over.
  EXPECT_EQ(bodies[1]["max_tokens"], 400);
  EXPECT_EQ(bodies[1]["messages"].back()["role"], "assistant");
  EXPECT_EQ(bodies[1]["messages"].back()["content"], std::string(300, 'w'));
}

TEST_F(LaneTest, AHoldInsideTheQuietTimeStartsItAgain) {
  ASSERT_TRUE(start("c", scripted(words(3, 3000))).accepted);
  state->wait_for("assistant-token", "c", 3);
  auto first = holds->hold();
  state->wait_for("assistant-paused", "c");
  first.reset();
  // Half of the 150 ms quiet time has passed here. If the second hold did not start it again, the
  // answer would resume about 75 ms after that hold's release, and the check for 150 ms would
  // fail.
  std::this_thread::sleep_for(75ms);
  holds->hold().reset();  // taken and released within the quiet time
  auto second_released = std::chrono::steady_clock::now();
  state->wait_for("assistant-resumed", "c");
  EXPECT_GE(std::chrono::steady_clock::now() - second_released, 150ms);
  // The short second hold found the request already paused, so it must not announce another pause.
  EXPECT_EQ(state->count("assistant-paused", "c"), 1);
}

// Interrupts running work.
TEST_F(LaneTest, AHoldRacingASegmentStartIsNeverMissed) {
  for (int round = 0; round < 100; ++round) {
    std::string chat = "race" + std::to_string(round);
    ASSERT_TRUE(start(chat, scripted({pause(1000), say("late"), done()})).accepted);
    // Spreads the hold over the start of a segment. Every third round takes it at once; the others
    // wait from 40 µs in round 1 to 3,920 µs in round 98.
    if (round % 3) std::this_thread::sleep_for(std::chrono::microseconds(round * 40));
    auto hold = holds->hold();
    ASSERT_FALSE(state->wait_for("assistant-paused", chat, 1, 3s).is_null()) << "round " << round;
    // The script is silent for 1,000 ms before "late", so a token here would mean that the hold
    // was noticed too late.
    EXPECT_EQ(state->count("assistant-token", chat), 0) << "round " << round;
    lane->chat_cancel(chat);
    // The hold lives until the end of the round, so the request ends while still held and cannot
    // resume into the next round.
    state->wait_for("assistant-done", chat);
  }
}

TEST_F(LaneTest, ResumingFailsTwiceThenTheRequestEndsPaused) {
  ASSERT_TRUE(start("c", scripted(words(2, 3000))).accepted);
  state->wait_for("assistant-token", "c", 2);
  auto hold = holds->hold();
  state->wait_for("assistant-paused", "c");
  {
    std::lock_guard lock(state->mutex);
    state->prepare_error = "The AI model is not on this computer yet.";
  }
  // The failure has to be in place before the hold is released, because resuming then finds the
  // engine not ready and calls `prepare_engine`. The first start found it ready and prepared
  // nothing, so both counted calls come from the two attempts to resume.
  state->ready = false;
  hold.reset();
  json finished = state->wait_for("assistant-done", "c");
  EXPECT_EQ(finished["reason"], "paused");
  EXPECT_EQ(finished["message"], "I paused while you dictated. Ask me again.");
  EXPECT_EQ(state->prepares, 2);
}

TEST_F(LaneTest, TwoStallsInARowForceARestart) {
  ASSERT_TRUE(start("s1", scripted({say("a"), pause(2500), say("b")})).accepted);
  json first = state->wait_for("assistant-done", "s1");
  EXPECT_EQ(first["message"], "The assistant stopped responding. Please try again.");
  // A single stall only ends its own request; the engine is left alone until the next one stalls
  // too.
  EXPECT_EQ(state->forced_restarts, 0);
  ASSERT_TRUE(start("s2", scripted({say("a"), pause(2500), say("b")})).accepted);
  json second = state->wait_for("assistant-done", "s2");
  EXPECT_EQ(second["message"], "The assistant stopped, so I am restarting it. Please ask again in a moment.");
  std::unique_lock lock(state->mutex);
  // The restart may come after the end event. The predicate is tested before waiting and once more
  // at the limit, so a restart that already happened is seen as well.
  EXPECT_TRUE(state->changed.wait_for(lock, 5s, [&] { return state->forced_restarts == 1; }));
}

TEST_F(LaneTest, AnEngineThatDiedIsRestartedThreeTimesInTenMinutesAtMost) {
  // Nothing sets this back to true, not even `restart_engine`, so each of the four requests finds
  // the engine gone again, well inside one ten-minute span.
  state->running = false;
  std::vector<std::string> messages;
  for (int i = 0; i < 4; ++i) {
    std::string chat = "gone" + std::to_string(i);
    ASSERT_TRUE(start(chat, scripted({pause(300), done()})).accepted);
    messages.push_back(state->wait_for("assistant-done", chat)["message"].get<std::string>());
  }
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(messages[i], "The assistant stopped, so I am restarting it. Please ask again in a moment.");
  EXPECT_EQ(messages[3], "The assistant keeps stopping. Wait a few minutes, then try again.");
}

TEST_F(LaneTest, JsonAnswersAreRetriedOnceWithACorrection) {
  json schema = {{"type", "object"}};
  // One script serves both attempts, because `whenMessages` picks the step by the length of the
  // conversation. The first attempt sends 1 message and gets prose; the retry sends 3 (the
  // question, the bad answer, the correction) and gets JSON.
  auto [value, usage] = lane->complete_json_usage(
      "k", schema,
      scripted({{{"data", json{{"choices", {{{"delta", {{"content", "no json here"}}}}}}}.dump()}, {"whenMessages", 1}},
                {{"data", json{{"choices", {{{"delta", {{"content", "{\"ok\":true}"}}}}}}}.dump()}, {"whenMessages", 3}},
                finish_stop(), done()}),
      {});
  EXPECT_EQ(value, json::parse(R"({"ok":true})"));
  EXPECT_EQ(usage.segments, 2u);
  auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["max_tokens"], 700);
  EXPECT_EQ(bodies[1]["max_tokens"], 1024);
  EXPECT_EQ(bodies[1]["messages"][1], json::parse(R"({"role":"assistant","content":"no json here"})"));
  std::string correction = bodies[1]["messages"][2]["content"];
  // `rfind` with position 0 tests for a prefix. The parser's own words stand between the brackets,
  // so only the fixed text on both sides is pinned.
  EXPECT_EQ(correction.rfind("That answer was not valid JSON (", 0), 0u) << correction;
  EXPECT_NE(correction.find("). Reply again with only the JSON, nothing else."), std::string::npos);
  EXPECT_EQ(state->count("assistant-done"), 0);  // one-shot answers send no done event

  auto [prose, _] = lane->complete_json_usage(
      "k", schema, scripted({say("Here you go: {\"a\":1} thanks"), finish_stop(), done()}), {});
  EXPECT_EQ(prose, json::parse(R"({"a":1})"));
  // The same script answers the retry too, so both attempts lack JSON and the call throws.
  EXPECT_THROW(lane->complete_json_usage("k", schema, scripted({say("never"), finish_stop(), done()}), {}), vx::Failure);
}

// A JSON answer keeps the allowance its caller asked for up to the lane's cap; its retry doubles that up to
// 1,024 but never takes any of it away.
TEST_F(LaneTest, TokenBudgetsOfJsonAnswers) {
  struct Case {
    std::optional<std::uint32_t> max_tokens;
    int first, retry;
  };
  const auto unreadable_then_read =
      scripted({{{"data", json{{"choices", {{{"delta", {{"content", "no json here"}}}}}}}.dump()}, {"whenMessages", 1}},
                {{"data", json{{"choices", {{{"delta", {{"content", "{}"}}}}}}}.dump()}, {"whenMessages", 3}},
                finish_stop(), done()});
  // The retry is the larger of the first allowance and its double capped at 1,024. So 40 becomes
  // 80, 900 stops at 1,024 rather than 1,800, and 1,500 stays as it is. A request for 5,000 is
  // first cut to 2,048.
  for (auto c : {Case{40, 40, 80}, Case{std::nullopt, 700, 1024}, Case{900, 900, 1024}, Case{1500, 1500, 1500},
                 Case{5000, 2048, 2048}}) {
    ChatParams params;
    params.max_tokens = c.max_tokens;
    lane->complete_json_usage("k", {{"type", "object"}}, unreadable_then_read, params);
    // The server keeps the bodies of earlier cases too, so this case owns only the last two.
    auto bodies = server.bodies();
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_EQ(bodies[bodies.size() - 2]["max_tokens"], c.first) << c.first;
    EXPECT_EQ(bodies.back()["max_tokens"], c.retry) << c.first;
  }
}

TEST_F(LaneTest, TokenBudgetsOfTextAnswers) {
  struct Case {
    std::optional<std::uint32_t> max_tokens;
    int sent;
  };
  // An unset allowance becomes 700, zero is raised to 1 and 5,000 is cut to 2,048.
  for (auto c : {Case{std::nullopt, 700}, Case{0, 1}, Case{5000, 2048}}) {
    ChatParams params;
    params.max_tokens = c.max_tokens;
    auto [text, usage] = lane->complete_text("k", {ChatMessage("user", "x")}, params);
    EXPECT_EQ(text, "\"x\"");
    EXPECT_EQ(server.bodies().back()["max_tokens"], c.sent);
  }
}

TEST_F(LaneTest, ChecksBeforeARequest) {
  {
    std::lock_guard lock(state->mutex);
    state->snapshot = HostSnapshot{std::nullopt, 16, false, false, false, false};
  }
  auto items = lane->missing_items(lane->host().snapshot(), false);
  std::vector<std::string> codes;
  for (const auto& item : items) codes.push_back(item.code);
  // The order counts, because `start` refuses with the code of the first missing item. A memory
  // figure of 16 is just enough and adds no item; 15 below is refused.
  EXPECT_EQ(codes, (std::vector<std::string>{"switchedOff", "model", "engine"}));
  auto refused = start("c", {ChatMessage("user", "x")});
  EXPECT_FALSE(refused.accepted);
  EXPECT_EQ(refused.state, "refused");
  EXPECT_EQ(*refused.code, "switchedOff");
  EXPECT_EQ(*refused.next_step, "Turn it on in Settings, Assistant and tasks.");

  {
    std::lock_guard lock(state->mutex);
    state->snapshot = HostSnapshot{std::nullopt, 15, true, false, true, true};
  }
  EXPECT_EQ(*start("c", {ChatMessage("user", "x")}).code, "memory");

  {
    std::lock_guard lock(state->mutex);
    // With a cloud engine, the low memory figure and the absent local model and engine no longer
    // matter: none of the refusals below names them.
    state->snapshot = HostSnapshot{std::string("openai"), 8, true, false, false, false};
  }
  ChatMessage note("user", "x");
  note.source = "note";
  ChatParams everything;
  everything.allow_history = everything.allow_files = true;
  // Notes are refused even though the caller allowed both history and files.
  EXPECT_EQ(*start("c", {note}, everything).code, "historyStaysHere");
  ChatMessage file("user", "x");
  file.source = "file";
  EXPECT_EQ(*start("c", {file}).code, "filesNotAllowed");
  EXPECT_EQ(*start("c", {ChatMessage("user", "x")}).code, "cloudKey");  // the fake host has no key
  // The key is still missing here, so the answer shows that a bad request is reported ahead of it.
  EXPECT_EQ(*start("", {ChatMessage("user", "x")}).code, "request");
  // Too long for the model: no retry can mend it, only a new chat.
  EXPECT_EQ(*start("c", {ChatMessage("user", std::string(300'000, 'x'))}).code, "tooLong");
}

// Interrupts running work.
TEST_F(LaneTest, AHoldMakesALocalRequestWaitAndSkipsNothingElse) {
  // The hold is taken before the request exists, so it is accepted as "waiting" and announces a
  // pause without having sent a token.
  auto hold = holds->hold();
  auto reply = start("w", {ChatMessage("user", "x")});
  EXPECT_EQ(reply.state, "waiting");
  state->wait_for("assistant-paused", "w");
  EXPECT_FALSE(lane->chat_cancel("other"));
  EXPECT_TRUE(lane->chat_cancel("w"));
  json finished = state->wait_for("assistant-done", "w");
  EXPECT_EQ(finished["reason"], "cancelled");
  // A cancel by the user carries no message, unlike a replacement, which explains itself.
  EXPECT_TRUE(finished["message"].is_null());
}

TEST_F(LaneTest, ACloudRequestIsNeverPaused) {
  {
    std::lock_guard lock(state->mutex);
    state->snapshot.engine = "openai";
    state->target = assistant_engine::CloudTarget{"openai", server.url("/v1/chat/completions"), "gpt-4o-mini", "k"};
  }
  // The reader outlives this fixture, so the test puts an empty one back at its end.
  offline_gate::set_reader([] { return false; });
  auto hold = holds->hold();
  auto reply = start("cloud", {ChatMessage("user", "far away")});
  EXPECT_EQ(reply.state, "started");
  EXPECT_EQ(*reply.disclosure, "Your message and the names of your categories and goals go to OpenAI.");
  json finished = state->wait_for("assistant-done", "cloud");
  EXPECT_EQ(finished["reason"], "stop");
  EXPECT_EQ(state->count("assistant-paused"), 0);
  offline_gate::set_reader({});
}

TEST_F(LaneTest, InstallAndRetire) {
  // `install` and `retire` are called directly, without a request thread. Only the current number
  // may clear the lane, so a replaced request that finishes late cannot remove its successor, and
  // retiring twice does no harm.
  auto [first, ctl] = lane->install("a");
  EXPECT_EQ(first, 1u);
  auto [second, _] = lane->install("b");
  EXPECT_EQ(ctl->stop_kind(), assistant_lane::CancelKind::Replaced);
  lane->retire(first);  // no longer current: nothing changes
  EXPECT_FALSE(lane->idle());
  lane->retire(second);
  lane->retire(second);
  EXPECT_TRUE(lane->idle());
}

}  // namespace
