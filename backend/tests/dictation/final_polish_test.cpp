#include "dictation/final_polish.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "common/json.hpp"
#include "dictation/rule_cleanup.hpp"
#include "dictation/models_fixture.hpp"
#include "polish_fixture.hpp"
#include "platform/memory_shell.hpp"
#include "support/log_watch.hpp"

namespace {

using namespace std::chrono_literals;

using test_support::StandInEngine;
using test_support::StandInProviders;

// What the windows heard.
std::vector<std::pair<std::string, std::string>> heard(const memory_shell::MemoryShell& shell) {
  // Events keep the order in which they were sent, so comparing the whole list also proves that a
  // fallback notice comes before the corrected text and that nothing else was sent.
  std::vector<std::pair<std::string, std::string>> events;
  for (const auto& event : shell.events()) events.emplace_back(event.name, event.payload.get<std::string>());
  return events;
}

using Heard = std::vector<std::pair<std::string, std::string>>;

// The cue makes the short answer acceptable: going from 6 words to 3 is a ratio of 0.50, under the
// usual 0.60 floor but well above the 0.10 that applies when a cue is present.
const std::string kSpoken = "send it Monday scratch that Tuesday";
const std::string kPolished = "Send it Tuesday.";

TEST(FinalPolish, WithoutAiPolishOnlyTheRulesRun) {
  StandInEngine engine;
  for (bool code_mode : {false, true}) {
    test_support::LogWatch log;
    memory_shell::MemoryShell shell;
    // A provider and a key are given on purpose: with AI polish switched off they must make no
    // difference, in either mode.
    auto polished = final_polish::polish_final(shell, "um so hello there", {}, {"Hello"}, "", false, code_mode,
                                               "groq", std::string("key"));
    // The code-mode cleanup takes no vocabulary, so the term "Hello" can only matter in the other
    // branch.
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
  engine.script.answer = [](const std::string&) { return kPolished; };
  // No provider and a provider without a key end the same way. A missing key is not a failed cloud
  // call, so the label is plain "local" and no fallback notice is sent.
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

// Offline Lock off (the gate reads the test's own settings) and the log watched.
class FinalPolishCloud : public test_support::ModelsTest {};

TEST_F(FinalPolishCloud, FallsBackFromTheCloudToTheDeviceAndThenToTheRules) {
  StandInEngine engine;
  StandInProviders providers;
  engine.script.answer = [](const std::string&) { return kPolished; };
  providers.script.status = 401;
  providers.script.error_body = R"({"error":{"message":"invalid x-api-key"}})";
  // The delay makes the failed call measurable: the reported time can reach 150 ms only if the
  // cloud attempt is included.
  providers.script.delay_ms = 150;
  std::string base = rule_cleanup::deterministic_cleanup(kSpoken, {}, {});
  const std::string rejected =
      "Claude rejected the saved API key (401). This dictation was cleaned on the device instead. Check the key on "
      "the Cloud page.";
  {
    memory_shell::MemoryShell shell;
    auto polished = final_polish::polish_final(shell, kSpoken, {}, {}, "", true, false, "anthropic", std::string("k1"));
    EXPECT_EQ(polished.text, kPolished);
    EXPECT_EQ(polished.label, "local (cloud fallback)");
    EXPECT_GE(polished.ms, 150u);  // the failed cloud call counts
    EXPECT_EQ(heard(shell), (Heard{{"polish-fallback", rejected}, {"corrected", kPolished}}));
    // Asserted rather than expected because the next lines index the first entry. A single request
    // also shows that the 401 was not retried.
    ASSERT_EQ(providers.seen.size(), 1u);
    EXPECT_EQ(providers.seen[0].path, "/v1/messages");
    EXPECT_EQ(providers.seen[0].api_key, "k1");
    EXPECT_EQ(providers.seen[0].body["messages"][0]["content"], base);
    EXPECT_TRUE(log.has("[cloud-polish] failed (401 Unauthorized); trying the on-device model")) << log.text();
  }
  {
    // Only the engine's script changes here; the providers still answer 401, so both models now
    // fail.
    engine.script.status = 500;
    engine.script.error_body = "overloaded";
    memory_shell::MemoryShell shell;
    auto polished = final_polish::polish_final(shell, kSpoken, {}, {}, "", true, false, "anthropic", std::string("k1"));
    EXPECT_EQ(polished.text, base);
    EXPECT_EQ(polished.label, "off");  // no model produced this text
    EXPECT_GE(polished.ms, 150u);
    // Two failures give one notice, and it is the cloud's: the engine's "overloaded" does not
    // reach the windows.
    EXPECT_EQ(heard(shell), (Heard{{"polish-fallback", rejected}, {"corrected", base}}));
  }
  // Replacing the whole script clears the 401, the error body and the delay together, so the
  // answer has to be set again afterwards. As the engine still returns 500, the polished text
  // below can only come from the cloud.
  providers.script = {};
  providers.script.answer = [](const std::string&) { return kPolished; };
  memory_shell::MemoryShell shell;
  auto polished = final_polish::polish_final(shell, kSpoken, {}, {}, "", true, false, "groq", std::string("k2"));
  EXPECT_EQ(polished.label, "groq");
  EXPECT_EQ(polished.text, kPolished);
  EXPECT_EQ(heard(shell), (Heard{{"corrected", kPolished}}));
  // The list of requests still holds those from the earlier stages, so the newest one is at the
  // back.
  EXPECT_EQ(providers.seen.back().path, "/openai/v1/chat/completions");
  EXPECT_EQ(providers.seen.back().authorization, "Bearer k2");
}

// With no cloud attempt before it, the engine's own error becomes the notice, made of status,
// reason and body. The windows still receive a corrected text.
TEST(FinalPolish, ADeviceFailureKeepsTheRuleBasedText) {
  StandInEngine engine;
  engine.script.status = 503;
  engine.script.error_body = "loading";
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
  engine.script.answer = [](const std::string&) { return "\"Deploy to Kubernetes now, friend.\""; };
  // The four words become five, a ratio of 1.25 that stays under the 1.30 ceiling, so the answer
  // reaches the word-level guard. The quotes around the whole answer are stripped and "friend." is
  // left out as an uninvited addition, while the comma stays because it belongs to the kept word
  // "now".
  auto guarded = polish_requests::correct_with_local("deploy to kubernetis now", {"Kubernetes"}, engine.hold());
  EXPECT_TRUE(guarded.ok);
  EXPECT_EQ(guarded.text, "Deploy to Kubernetes now,");
  EXPECT_TRUE(log.has("[polish] calling the model: a word close to a vocabulary term")) << log.text();
  EXPECT_FALSE(log.has("kubernetis")) << log.text();

  // An answer outside the safe band is a failure with the guard's sentence.
  engine.script.answer = [](const std::string& text) { return text + " " + text + " " + text; };
  // "sorry" is a cue, which sends the text to the model. Its five words come back three times
  // over, and on failure the text field carries the reason instead of a polished text.
  auto rejected = polish_requests::correct_with_local("one two three sorry four", {}, engine.hold());
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.text, "local polish rejected: 5 words in, 15 out (ratio 3.00, floor 0.10, correction cue present)"
                           " \u2014 outside the safe band");
  // Three calls but two entries, as the first call sent no request. The lane was held once during
  // each request and is free again afterwards, even after the rejected answer.
  EXPECT_EQ(engine.holds_seen, (std::vector<int>{1, 1}));
  EXPECT_EQ(engine.holds.load(), 0);
}

TEST(LocalPolish, FailuresCapTheBodyAndLetGoOfTheLane) {
  StandInEngine engine;
  engine.script.status = 500;
  engine.script.error_body = "echo: " + std::string(300, 'w');
  test_support::LogWatch log;
  auto failed = polish_requests::correct_with_local("ten, no wait, eleven", {}, engine.hold());
  EXPECT_FALSE(failed.ok);
  // The body is cut to 200 characters before the ellipsis: 6 for "echo: " and 194 of the 300
  // letters.
  EXPECT_EQ(failed.text, "local cleanup error 500 Internal Server Error: echo: " + std::string(194, 'w') + "\u2026");
  EXPECT_TRUE(log.has("[local-polish] failed (500 Internal Server Error)")) << log.text();
  EXPECT_EQ(engine.holds.load(), 0);

  // No engine listening at all.
  test_support::ScopedEnv nowhere("QIB_BRAIN_PORT", "1");
  auto unavailable = polish_requests::correct_with_local("ten, no wait, eleven", {}, engine.hold());
  EXPECT_FALSE(unavailable.ok);
  // Only the beginning is compared, because the rest describes the connection error. The wording
  // also separates an engine that cannot be reached from one that answered with an error status.
  EXPECT_EQ(unavailable.text.rfind("local cleanup unavailable: ", 0), 0u) << unavailable.text;
  EXPECT_EQ(engine.holds.load(), 0);
}

}  // namespace
