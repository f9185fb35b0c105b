#include "dictation/final_polish.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "common/json.hpp"
#include "dictation/rule_cleanup.hpp"
#include "dictation/models_fixture.hpp"
#include "platform/memory_shell.hpp"
#include "support/log_watch.hpp"

namespace {

using namespace std::chrono_literals;
using polish_requests::Outcome;

// A stand-in on-device engine on loopback: answers the chat request with `answer` of the user text, or `status`.
class StandInEngine {
 public:
  StandInEngine() {
    server_.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
      std::string text = vx::json::parse(request.body)["messages"][1]["content"];
      std::lock_guard lock(mutex_);
      sent.push_back(text);
      holds_seen.push_back(holds.load());
      response.status = status;
      response.set_content(status == 200 ? vx::json{{"choices", {{{"message", {{"content", answer(text)}}}}}}}.dump()
                                         : error_body,
                           "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    env_ = std::make_unique<test_support::ScopedEnv>("QIB_BRAIN_PORT", std::to_string(port_));
  }
  ~StandInEngine() {
    server_.stop();
    thread_.join();
  }
  // A hold that the engine sees counted while a window is out.
  polish_requests::LaneHold hold() {
    return [this] {
      ++holds;
      return std::shared_ptr<void>(nullptr, [this](void*) { --holds; });
    };
  }

  std::mutex mutex_;
  std::vector<std::string> sent;
  std::vector<int> holds_seen;
  std::atomic<int> holds{0};
  int status = 200;
  std::string error_body;
  std::function<std::string(const std::string&)> answer = [](const std::string& text) { return text; };

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::unique_ptr<test_support::ScopedEnv> env_;
};

// What the windows heard.
std::vector<std::pair<std::string, std::string>> heard(const memory_shell::MemoryShell& shell) {
  std::vector<std::pair<std::string, std::string>> events;
  for (const auto& event : shell.events()) events.emplace_back(event.name, event.payload.get<std::string>());
  return events;
}

using Heard = std::vector<std::pair<std::string, std::string>>;

const std::string kSpoken = "send it Monday scratch that Tuesday";
const std::string kPolished = "Send it Tuesday.";

TEST(FinalPolish, WithoutAiPolishOnlyTheRulesRun) {
  StandInEngine engine;
  for (bool code_mode : {false, true}) {
    test_support::LogWatch log;
    memory_shell::MemoryShell shell;
    auto polished = final_polish::polish_final(shell, "um so hello there", {}, {"Hello"}, "", false, code_mode,
                                               "groq", std::string("key"));
    std::string expected = code_mode ? rule_cleanup::code_mode_cleanup("um so hello there", {})
                                     : rule_cleanup::deterministic_cleanup("um so hello there", {}, {"Hello"});
    EXPECT_EQ(polished.text, expected);
    EXPECT_EQ(polished.label, "off");
    EXPECT_EQ(heard(shell), (Heard{{"corrected", expected}}));
    EXPECT_TRUE(log.has(std::string(code_mode ? "[code-mode]" : "[no-polish]") +
                        " deterministic cleanup only (no AI): "))
        << log.text();
  }
  EXPECT_TRUE(engine.sent.empty());
}

TEST(FinalPolish, WithoutAKeyTheDeviceEnginePolishes) {
  StandInEngine engine;
  engine.answer = [](const std::string&) { return kPolished; };
  for (std::string provider : {"", "anthropic"}) {
    memory_shell::MemoryShell shell;
    auto polished = final_polish::polish_final(shell, kSpoken, {}, {}, "", true, false, provider, std::nullopt);
    EXPECT_EQ(polished.text, kPolished) << provider;
    EXPECT_EQ(polished.label, "local");
    EXPECT_EQ(heard(shell), (Heard{{"corrected", kPolished}}));
  }
  // The engine got the rule-based text, once per dictation.
  std::string base = rule_cleanup::deterministic_cleanup(kSpoken, {}, {});
  EXPECT_EQ(engine.sent, (std::vector<std::string>{base, base}));
}

TEST(FinalPolish, FallsBackFromTheCloudToTheDeviceAndThenToTheRules) {
  StandInEngine engine;
  engine.answer = [](const std::string&) { return kPolished; };
  std::string base = rule_cleanup::deterministic_cleanup(kSpoken, {}, {});
  std::vector<std::string> cloud_got;
  auto calls = final_polish::model_calls();
  calls.cloud = [&](const std::string& provider, const std::string& key, const std::string& text,
                    const std::vector<std::string>&) {
    cloud_got.push_back(provider + "|" + key + "|" + text);
    std::this_thread::sleep_for(150ms);
    return Outcome{false, "Claude rejected the API key."};
  };
  {
    memory_shell::MemoryShell shell;
    auto polished =
        final_polish::polish_final(shell, kSpoken, {}, {}, "", true, false, "anthropic", std::string("k1"), calls);
    EXPECT_EQ(polished.text, kPolished);
    EXPECT_EQ(polished.label, "local (cloud fallback)");
    EXPECT_GE(polished.ms, 150u);  // the failed cloud call counts
    EXPECT_EQ(heard(shell), (Heard{{"polish-fallback", "Claude rejected the API key."}, {"corrected", kPolished}}));
    EXPECT_EQ(cloud_got, std::vector<std::string>{"anthropic|k1|" + base});
  }
  {
    engine.status = 500;
    engine.error_body = "overloaded";
    memory_shell::MemoryShell shell;
    auto polished =
        final_polish::polish_final(shell, kSpoken, {}, {}, "", true, false, "anthropic", std::string("k1"), calls);
    EXPECT_EQ(polished.text, base);
    EXPECT_EQ(polished.label, "off");  // no model produced this text
    EXPECT_GE(polished.ms, 150u);
    EXPECT_EQ(heard(shell), (Heard{{"polish-fallback", "Claude rejected the API key."}, {"corrected", base}}));
  }
  calls.cloud = [](const std::string&, const std::string&, const std::string&, const std::vector<std::string>&) {
    return Outcome{true, "From the cloud."};
  };
  memory_shell::MemoryShell shell;
  auto polished =
      final_polish::polish_final(shell, kSpoken, {}, {}, "", true, false, "groq", std::string("k2"), calls);
  EXPECT_EQ(polished.label, "groq");
  EXPECT_EQ(heard(shell), (Heard{{"corrected", "From the cloud."}}));
}

TEST(FinalPolish, ADeviceFailureKeepsTheRuleBasedText) {
  StandInEngine engine;
  engine.status = 503;
  engine.error_body = "loading";
  memory_shell::MemoryShell shell;
  auto polished = final_polish::polish_final(shell, kSpoken, {}, {}, "", true, false, "", std::nullopt);
  std::string base = rule_cleanup::deterministic_cleanup(kSpoken, {}, {});
  EXPECT_EQ(polished.text, base);
  EXPECT_EQ(polished.label, "off");
  EXPECT_EQ(heard(shell),
            (Heard{{"polish-fallback", "local cleanup error 503 Service Unavailable: loading"}, {"corrected", base}}));
}

TEST(LocalPolish, OnlyTextThatNeedsTheModelGoesOutAndAnswersPassTheGuards) {
  StandInEngine engine;
  test_support::LogWatch log;
  // Nothing for a model: the text comes back as given, untrimmed.
  auto untouched = polish_requests::correct_with_local("  all fine here ", {}, engine.hold());
  EXPECT_TRUE(untouched.ok);
  EXPECT_EQ(untouched.text, "  all fine here ");
  EXPECT_TRUE(engine.sent.empty());
  EXPECT_TRUE(log.has("[polish] model not called: no correction cue and no glossary near-miss")) << log.text();

  // A near miss goes out, its words kept out of the log; a change nobody asked for is put back.
  engine.answer = [](const std::string&) { return "\"Deploy to Kubernetes now, friend.\""; };
  auto guarded = polish_requests::correct_with_local("deploy to kubernetis now", {"Kubernetes"}, engine.hold());
  EXPECT_TRUE(guarded.ok);
  EXPECT_EQ(guarded.text, "Deploy to Kubernetes now,");
  EXPECT_TRUE(log.has("[polish] calling the model: a word close to a vocabulary term")) << log.text();
  EXPECT_FALSE(log.has("kubernetis")) << log.text();

  // An answer outside the safe band is a failure with the guard's sentence.
  engine.answer = [](const std::string& text) { return text + " " + text + " " + text; };
  auto rejected = polish_requests::correct_with_local("one two three sorry four", {}, engine.hold());
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.text, "local polish rejected: 5 words in, 15 out (ratio 3.00, floor 0.10, correction cue present)"
                           " \u2014 outside the safe band");
  EXPECT_EQ(engine.holds_seen, (std::vector<int>{1, 1}));
  EXPECT_EQ(engine.holds.load(), 0);
}

TEST(LocalPolish, FailuresCapTheBodyAndLetGoOfTheLane) {
  StandInEngine engine;
  engine.status = 500;
  engine.error_body = "echo: " + std::string(300, 'w');
  test_support::LogWatch log;
  auto failed = polish_requests::correct_with_local("ten, no wait, eleven", {}, engine.hold());
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "local cleanup error 500 Internal Server Error: echo: " + std::string(194, 'w') + "\u2026");
  EXPECT_TRUE(log.has("[local-polish] failed (500 Internal Server Error)")) << log.text();
  EXPECT_EQ(engine.holds.load(), 0);

  // No engine listening at all.
  test_support::ScopedEnv nowhere("QIB_BRAIN_PORT", "1");
  auto unavailable = polish_requests::correct_with_local("ten, no wait, eleven", {}, engine.hold());
  EXPECT_FALSE(unavailable.ok);
  EXPECT_EQ(unavailable.text.rfind("local cleanup unavailable: ", 0), 0u) << unavailable.text;
  EXPECT_EQ(engine.holds.load(), 0);
  EXPECT_EQ(polish_requests::capped_body(std::string(200, 'x')), std::string(200, 'x'));
}

}  // namespace
