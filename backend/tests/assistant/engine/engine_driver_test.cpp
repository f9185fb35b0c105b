// The request driver against stand-in servers on loopback: the local engine's raw socket reader, the cloud
// reader through the HTTP client, time limits, cancels and the checks before a request.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "assistant/engine/assistant_engine.hpp"
#include "common/offline_gate.hpp"
#include "assistant/engine/stand_in_server.hpp"

namespace {

using assistant_engine::CancelKind;
using assistant_engine::CancelToken;
using assistant_engine::ChatMessage;
using assistant_engine::DriveLimits;
using assistant_engine::Segment;
using assistant_engine::SegmentEnd;
using vx::json;
using namespace std::chrono_literals;

using namespace engine_tests;

// The 300 ms limits lie between the 150 ms pauses that have to pass and the 900 ms pauses that
// have to stall.
DriveLimits quick_limits() { return {300ms, 300ms, 50ms}; }

// Runs one whole request on the calling thread and returns when the segment has ended. The token
// stays inside, so a test that cancels has to build its own receiver. What the server does is
// chosen by the messages: scripted() packs the steps into them.
Segment run_local(StandIn& server, const std::vector<ChatMessage>& messages, DriveLimits limits = {},
                  std::function<bool()> alive = nullptr, std::string* pieces = nullptr) {
  CancelToken token;
  auto receiver = assistant_engine::start_local({server.port(), "key"}, "/v1/chat/completions",
                                                assistant_engine::local_body(messages, {}, 50), token);
  return assistant_engine::drive(std::move(receiver), token, limits, alive, [&](const std::string& piece) {
    if (pieces) *pieces += piece;
  });
}

TEST(LocalDriver, StreamsTextWithUsage) {
  StandIn server;
  std::string pieces;
  Segment segment = run_local(server, {ChatMessage("user", "good morning to you")}, {}, nullptr, &pieces);
  EXPECT_EQ(segment.end.kind, SegmentEnd::Kind::Stop);
  // A message without a script comes back in quotes, which is why the expected text contains them.
  EXPECT_EQ(segment.text, "\"good morning to you\"");
  EXPECT_EQ(pieces, segment.text);
  // Four pieces arrived, one for each word, while the usage reports three completion tokens. The
  // two counts are kept apart, and the reported one is not replaced by the number of pieces.
  EXPECT_EQ(segment.pieces, 4u);
  EXPECT_EQ(segment.prompt_tokens, 11u);
  EXPECT_EQ(segment.completion_tokens, 3u);
  EXPECT_EQ(segment.cached_tokens, 4u);
  EXPECT_EQ(server.header("Authorization"), "Bearer key");
}

TEST(LocalDriver, HowAnswersEnd) {
  struct Case {
    const char* name;
    std::vector<json> steps;
    SegmentEnd::Kind end;
    // Status and message are compared only for refused answers; the other cases leave them at
    // their defaults.
    std::uint16_t status = 0;
    std::string message;
  };
  const json finish_length = data(R"({"choices":[{"delta":{},"finish_reason":"length"}]})");
  // A finish reason, once seen, decides the end even if the connection then closes. "[DONE]" alone
  // counts as a normal stop, and with neither of them the answer is cut off. An error inside a
  // running stream keeps the HTTP status 200, and a body that is not JSON becomes the message
  // itself, shortened from 400 to 300 characters.
  std::vector<Case> cases = {
      {"length then done", {say("a"), finish_length, data("[DONE]")}, SegmentEnd::Kind::Length},
      {"done without a finish reason", {say("a"), data("[DONE]")}, SegmentEnd::Kind::Stop},
      {"ends without a finish reason", {say("a")}, SegmentEnd::Kind::CutOff},
      {"closed mid-stream", {say("a"), {{"close", true}}}, SegmentEnd::Kind::CutOff},
      {"closed after the finish reason", {say("a"), finish_length, {{"close", true}}}, SegmentEnd::Kind::Length},
      {"error in the stream", {say("a"), data(R"({"error":{"message":"slot busy"}})")}, SegmentEnd::Kind::Refused, 200,
       "slot busy"},
      {"503 with a JSON body", {{{"status", 503}, {"body", R"({"error":{"message":"Loading model"}})"}}},
       SegmentEnd::Kind::Refused, 503, "Loading model"},
      {"503 with another body", {{{"status", 503}, {"body", std::string(400, 'x')}}}, SegmentEnd::Kind::Refused, 503,
       std::string(300, 'x')},
  };
  // One server can serve all the cases, because each request brings its own script.
  StandIn server;
  for (const auto& c : cases) {
    Segment segment = run_local(server, scripted(c.steps));
    EXPECT_EQ(segment.end.kind, c.end) << c.name;
    if (c.end == SegmentEnd::Kind::Refused) {
      EXPECT_EQ(segment.end.status, c.status) << c.name;
      EXPECT_EQ(segment.end.message, c.message) << c.name;
    }
  }
}

TEST(LocalDriver, RefusedConnectAndCancelBeforeWrite) {
  std::uint16_t free_port;
  {
    StandIn gone;
    free_port = gone.port();
  }
  CancelToken token;
  Segment refused = assistant_engine::drive(
      assistant_engine::start_local({free_port, std::nullopt}, "/v1/chat/completions", json::object(), token), token,
      {}, nullptr, nullptr);
  EXPECT_EQ(refused.end.kind, SegmentEnd::Kind::Failed);
  EXPECT_EQ(refused.end.message, "connect connection refused");

  StandIn server;
  CancelToken cancelled;
  // The token is cancelled before start_local sees it, so the request must end without a byte
  // reaching the server.
  cancelled.cancel(CancelKind::User);
  Segment segment = assistant_engine::drive(
      assistant_engine::start_local({server.port(), std::nullopt}, "/v1/chat/completions",
                                    assistant_engine::local_body({ChatMessage("user", "hi")}, {}, 5), cancelled),
      cancelled, {}, nullptr, nullptr);
  EXPECT_EQ(segment.end.kind, SegmentEnd::Kind::Cancelled);
  EXPECT_EQ(segment.end.cancel, CancelKind::User);
  // Gives a request sent by mistake the time to arrive. Without the wait, the count below could be
  // zero only because it was read too early.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server.requests, 0);
}

TEST(LocalDriver, TimeLimitsAndLiveness) {
  StandIn server;
  // The server stays silent for 900 ms against a limit of 300, and nothing has been said yet, so
  // the stall is marked as before the first word.
  Segment silent = run_local(server, scripted({pause(900), say("late")}), quick_limits());
  EXPECT_EQ(silent.end.kind, SegmentEnd::Kind::Stalled);
  EXPECT_TRUE(silent.end.before_first_word);

  // Prompt progress is a sign of life: the wait for the first word starts again with each one.
  json progress = data(R"({"prompt_progress":{"processed":1}})");
  // The four pauses add up to 600 ms, twice the limit, though each one is only half of it. The
  // answer can finish only if every progress line restarts the wait.
  Segment working = run_local(
      server, scripted({progress, pause(150), progress, pause(150), progress, pause(150), progress, pause(150), say("ok"),
                        data("[DONE]")}),
      quick_limits());
  EXPECT_EQ(working.end.kind, SegmentEnd::Kind::Stop);
  EXPECT_EQ(working.text, "ok");

  // Here a word has arrived before the silence, so the stall is no longer before the first word,
  // and the text received so far is kept in the segment.
  Segment stalled = run_local(server, scripted({say("a"), pause(900), say("b")}), quick_limits());
  EXPECT_EQ(stalled.end.kind, SegmentEnd::Kind::Stalled);
  EXPECT_FALSE(stalled.end.before_first_word);
  EXPECT_EQ(stalled.text, "a");

  // Both waits of 5 s are longer than the scripted pause of 2 s, so they cannot end this run. The
  // callback that reports the engine as gone does.
  Segment gone = run_local(server, scripted({say("a"), pause(2000)}), {5s, 5s, 50ms}, [] { return false; });
  EXPECT_EQ(gone.end.kind, SegmentEnd::Kind::EngineGone);
}

// Interrupts running work.
TEST(LocalDriver, CancelFromAnotherThreadEndsAtOnce) {
  StandIn server;
  CancelToken token;
  // The server would say "b" only after 1.5 s, so the cancel at 200 ms falls into the pause, with
  // "a" already received.
  auto receiver = assistant_engine::start_local(
      {server.port(), std::nullopt}, "/v1/chat/completions",
      assistant_engine::local_body(scripted({say("a"), pause(1500), say("b")}), {}, 5), token);
  // The thread captures a copy of the token. Cancelling the copy has to reach the driver, so
  // copies of a token must share one state.
  std::thread stopper([token] {
    std::this_thread::sleep_for(200ms);
    token.cancel(CancelKind::Paused);
    token.cancel(CancelKind::User);  // the first cancel wins
  });
  Segment segment = assistant_engine::drive(std::move(receiver), token, {}, nullptr, nullptr);
  // Join before the checks: drive can return after the first cancel while the thread is still at
  // the second, and destroying a joinable thread would end the process.
  stopper.join();
  EXPECT_EQ(segment.end.kind, SegmentEnd::Kind::Cancelled);
  EXPECT_EQ(segment.end.cancel, CancelKind::Paused);
  EXPECT_EQ(segment.text, "a");
}

// The cloud tests speak through the application's HTTP client, which asks the Offline Lock switch first.
class CloudDriver : public ::testing::Test {
 protected:
  // The reader answers false, lock off, so requests go through. It is global state, which is why
  // TearDown puts an empty reader back for the tests that follow.
  void SetUp() override { offline_gate::set_reader([] { return false; }); }
  void TearDown() override { offline_gate::set_reader({}); }
};

// Only "anthropic" selects the messages path and its body. Any other provider name, such as
// "openai" or "groq", goes through the chat completions interface. The key "secret" is what the
// header checks below look for.
Segment run_cloud(StandIn& server, const std::string& provider, const std::vector<ChatMessage>& messages) {
  CancelToken token;
  std::string path = provider == "anthropic" ? "/v1/messages" : "/v1/chat/completions";
  assistant_engine::CloudTarget target{provider, server.url(path), "model", "secret"};
  json body = provider == "anthropic" ? assistant_engine::anthropic_body("model", messages, {}, 50)
                                      : assistant_engine::cloud_body("model", messages, {}, 50);
  return assistant_engine::drive(assistant_engine::start_cloud(target, body, token), token, {}, nullptr, nullptr);
}

TEST_F(CloudDriver, BothInterfacesStreamAndRefuse) {
  StandIn server;
  Segment openai = run_cloud(server, "openai", {ChatMessage("user", "hello there")});
  EXPECT_EQ(openai.end.kind, SegmentEnd::Kind::Stop) << openai.end.message;
  EXPECT_EQ(openai.text, "\"hello there\"");
  EXPECT_EQ(server.header("Authorization"), "Bearer secret");

  Segment claude = run_cloud(
      server, "anthropic",
      scripted({data(R"({"type":"message_start","message":{"usage":{"input_tokens":20}}})"),
                data(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})"),
                data(R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":2}})"),
                data(R"({"type":"message_stop"})")}));
  // "max_tokens" is this interface's word for a length stop, and it has to end as the same kind as
  // "length" does in the other one.
  EXPECT_EQ(claude.end.kind, SegmentEnd::Kind::Length);
  EXPECT_EQ(claude.text, "Hi");
  // The two counts come from different events, the prompt from message_start and the completion
  // from message_delta. The later one must not reset the earlier one to zero.
  EXPECT_EQ(claude.prompt_tokens, 20u);
  EXPECT_EQ(claude.completion_tokens, 2u);
  EXPECT_EQ(server.header("x-api-key"), "secret");
  EXPECT_EQ(server.header("anthropic-version"), "2023-06-01");

  Segment overloaded = run_cloud(
      server, "anthropic", scripted({data(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")}));
  EXPECT_EQ(overloaded.end.kind, SegmentEnd::Kind::Refused);
  // The script sets no HTTP status here. The 529 is derived from the error type in the event,
  // unlike the local driver, which reports the 200 of the stream.
  EXPECT_EQ(overloaded.end.status, 529);

  std::string body = R"({"error":{"message":"Rate limit reached"}})";
  Segment limited = run_cloud(server, "groq", scripted({{{"status", 429}, {"body", body}}}));
  EXPECT_EQ(limited.end.kind, SegmentEnd::Kind::Refused);
  EXPECT_EQ(limited.end.status, 429);
  EXPECT_EQ(limited.end.message, "Rate limit reached");
  // The raw body is kept next to the message taken out of it.
  EXPECT_EQ(limited.end.body, body);

  // The same script that the local driver reports as cut off ends here as a failed read.
  Segment cut = run_cloud(server, "openai", scripted({say("a"), {{"close", true}}}));
  EXPECT_EQ(cut.end.kind, SegmentEnd::Kind::Failed);
  EXPECT_EQ(cut.end.message, "read");
}

TEST_F(CloudDriver, UnreachableProvider) {
  std::string url;
  {
    // As with the local engine, the address outlives its server, so nobody answers there.
    StandIn gone;
    url = gone.url("/v1/chat/completions");
  }
  CancelToken token;
  Segment segment = assistant_engine::drive(
      assistant_engine::start_cloud({"openai", url, "m", "k"}, json::object(), token), token, {}, nullptr, nullptr);
  EXPECT_EQ(segment.end.kind, SegmentEnd::Kind::Failed);
  EXPECT_EQ(segment.end.message, "network");
}

TEST(RequestChecks, ValidateAndCloudRefusal) {
  auto user = [](std::string text) { return ChatMessage("user", std::move(text)); };
  struct Case {
    const char* name;
    std::string chat_id;
    std::vector<ChatMessage> messages;
    std::optional<std::string> refusal;
  };
  // A tool message is accepted only when its wire is set: the same role without it is refused as
  // unreadable in the "unknown role" case.
  ChatMessage tool_with_wire("tool", "");
  tool_with_wire.wire = json::object();
  // The size limit is on the sum over all messages, whatever their role: 199,990 bytes from the
  // user and 10 from the system make exactly 200,000 and pass, one byte more is refused. A name
  // made only of spaces counts as no name.
  std::vector<Case> cases = {
      {"fits", "c", {user("hi")}, std::nullopt},
      {"blank id", "  ", {user("hi")}, "The conversation has no name the app can use."},
      {"long id", std::string(201, 'c'), {user("hi")}, "The conversation has no name the app can use."},
      {"unknown role", "c", {user("hi"), ChatMessage("tool", "r")}, "A message in this conversation is not one the assistant can read."},
      {"tool with its wire", "c", {user("hi"), tool_with_wire}, std::nullopt},
      {"no user", "c", {ChatMessage("system", "s")}, "There is nothing to answer yet."},
      {"200,000 bytes", "c", {user(std::string(199'990, 'a')), ChatMessage("system", std::string(10, 'b'))}, std::nullopt},
      {"200,001 bytes", "c", {user(std::string(200'001, 'a'))},
       "This conversation is too long for the assistant. Start a new one, or make it shorter."},
  };
  for (const auto& c : cases) EXPECT_EQ(assistant_engine::validate(c.chat_id, c.messages), c.refusal) << c.name;

  auto with_source = [](const char* source) {
    ChatMessage m("user", "x");
    m.source = source;
    return std::vector<ChatMessage>{m};
  };
  const std::string stays = "Your History and notes stay on this computer, so they cannot go to a cloud engine. "
                            "Switch the Assistant to this computer to use them.";
  const std::string file = "This message includes a file, and files stay on this computer unless you allow it for "
                           "this message.";
  // The two flags work separately. A note is refused even with both set, history passes with only
  // the second, and a file passes with only the first.
  EXPECT_EQ(assistant_engine::cloud_refusal_for(with_source("note"), true, true), stays);
  EXPECT_EQ(assistant_engine::cloud_refusal_for(with_source("history"), true, false), stays);
  EXPECT_EQ(assistant_engine::cloud_refusal_for(with_source("history"), false, true), std::nullopt);
  EXPECT_EQ(assistant_engine::cloud_refusal_for(with_source("file"), false, false), file);
  EXPECT_EQ(assistant_engine::cloud_refusal_for(with_source("file"), true, false), std::nullopt);
  EXPECT_EQ(assistant_engine::cloud_refusal_for({}, false, false), std::nullopt);
}

TEST(RequestChecks, ErrorMessages) {
  EXPECT_EQ(assistant_engine::error_message(R"({"error":{"message":"m"}})"), "m");
  EXPECT_EQ(assistant_engine::error_message(R"({"error":"plain"})"), "plain");
  // The cut is at 300 characters, not bytes. "é" takes two bytes, so the result has 301 bytes; a
  // cut at 300 bytes would split the character.
  EXPECT_EQ(assistant_engine::error_message(std::string(299, 'x') + "éé"), std::string(299, 'x') + "é");
}

TEST(RestartBudget, ThreeRestartsInTenMinutes) {
  assistant_engine::RestartBudget budget;
  // The budget is given its time by the caller, so ten minutes can pass here without any waiting.
  auto t0 = std::chrono::steady_clock::time_point{} + 10'000s;
  EXPECT_EQ(budget.take(t0), 2s);
  EXPECT_EQ(budget.take(t0 + 1s), 8s);
  EXPECT_EQ(budget.take(t0 + 2s), 30s);
  EXPECT_EQ(budget.take(t0 + 3s), std::nullopt);
  // The refused take at t0 + 3s was not counted: otherwise three would still lie in the window and
  // this one would be refused too. With two remaining, the third delay applies.
  EXPECT_EQ(budget.take(t0 + 600s), 30s);  // the oldest is ten minutes old: two remain
}

TEST(HealthProbe, OnlyA200Counts) {
  StandIn server;
  EXPECT_TRUE(assistant_engine::health_ok({server.port(), "k"}, 500ms));
  server.health_status = 503;
  EXPECT_FALSE(assistant_engine::health_ok({server.port(), "k"}, 500ms));

  // A reply shorter than 12 bytes, from a bare socket.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed port lets the system choose a free one. getsockname then writes it into address,
  // where health_ok takes it from below.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The accept needs its own thread because health_ok blocks while it waits for the reply. The 11
  // bytes sent stop one digit before a full 200, so they prove nothing.
  std::thread answer([listener] {
    int client = ::accept(listener, nullptr, nullptr);
    ::send(client, "HTTP/1.1 20", 11, MSG_NOSIGNAL);
    ::close(client);
  });
  EXPECT_FALSE(assistant_engine::health_ok({ntohs(address.sin_port), std::nullopt}, 500ms));
  answer.join();
  ::close(listener);
}

}  // namespace
