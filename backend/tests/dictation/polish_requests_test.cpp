// The polish requests on the wire, against stand-ins of the on-device engine and the three providers: the bodies
// and time limits as sent, the answers as read, the failure sentences, and what stays out of the log.
#include "dictation/polish_requests.hpp"

#include <gtest/gtest.h>

#include "common/http_client.hpp"
#include "dictation/cleanup_prompt.hpp"
#include "polish_fixture.hpp"

namespace {

using polish_requests::correct_with_cloud;
using polish_requests::correct_with_local;
using test_support::StandInEngine;
using test_support::StandInProviders;

// `count` words with a correction cue near the start and near the end, so the whole text is one window.
std::string words_with_cues(std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    std::string word = "w" + std::to_string(k);
    if (k == 3 || k + 4 == count) word = "sorry";
    text += (k ? " " : "") + word;
  }
  return text;
}

// Records the time limit of every window request while it lives; may shorten it.
class RequestWatch {
 public:
  explicit RequestWatch(long shorten_to_ms = 0) {
    polish_requests::watch_requests([this, shorten_to_ms](http_client::Request& request) {
      std::lock_guard lock(mutex_);
      limits_ms.push_back(request.timeout_ms);
      if (shorten_to_ms) request.timeout_ms = shorten_to_ms;
    });
  }
  ~RequestWatch() { polish_requests::watch_requests(nullptr); }
  std::vector<long> limits_ms;

 private:
  std::mutex mutex_;
};

// Offline Lock off (the gate reads the test's own settings) and the log watched.
class PolishRequests : public test_support::ModelsTest {};

TEST_F(PolishRequests, TimeLimitsAndAnswerBudgetsGrowWithTheWindow) {
  StandInEngine engine;
  StandInProviders providers;
  RequestWatch watch;
  struct Case {
    std::size_t words;
    long local_ms;
    int anthropic_tokens;
  };
  for (const Case& c : {Case{10, 24'000, 286}, Case{1400, 300'000, 4096}}) {
    std::string text = words_with_cues(c.words);
    ASSERT_TRUE(correct_with_local(text, {}, engine.hold()).ok) << c.words;
    ASSERT_TRUE(correct_with_cloud("anthropic", "sk-ant-1", text, {}).ok) << c.words;
    EXPECT_EQ(watch.limits_ms.end()[-2], c.local_ms) << c.words;
    EXPECT_EQ(watch.limits_ms.back(), 30'000) << c.words;
    EXPECT_EQ(providers.seen.back().body["max_tokens"], c.anthropic_tokens) << c.words;
  }
  // The device's body: no model, no stream, the prompt cached.
  const vx::json& local = engine.bodies.back();
  EXPECT_EQ(local["max_tokens"], 800);
  EXPECT_EQ(local["temperature"], 0);
  EXPECT_EQ(local["cache_prompt"], true);
  EXPECT_FALSE(local.contains("model"));
  EXPECT_FALSE(local.contains("stream"));
}

TEST_F(PolishRequests, EachProviderGetsItsOwnStyleOfRequest) {
  StandInProviders providers;
  const std::string text = "meet at ten, no wait, eleven";
  const std::vector<std::string> glossary = {"Kubernetes"};
  const std::string prompt = cleanup_prompt::cloud_polish_system_prompt(glossary);
  struct Case {
    std::string provider, path, model, authorization, api_key, version;
  };
  for (const Case& c : {Case{"groq", "/openai/v1/chat/completions", "openai/gpt-oss-120b", "Bearer gsk-1", "", ""},
                        Case{"openai", "/v1/chat/completions", "gpt-4o-mini", "Bearer gsk-1", "", ""},
                        Case{"anthropic", "/v1/messages", "claude-haiku-4-5-20251001", "", "gsk-1", "2023-06-01"}}) {
    ASSERT_TRUE(correct_with_cloud(c.provider, "gsk-1", text, glossary).ok) << c.provider;
    const auto& seen = providers.seen.back();
    EXPECT_EQ(seen.path, c.path);
    EXPECT_EQ(seen.authorization, c.authorization) << c.provider;
    EXPECT_EQ(seen.api_key, c.api_key) << c.provider;
    EXPECT_EQ(seen.version, c.version) << c.provider;
    EXPECT_EQ(seen.body["model"], c.model);
    EXPECT_EQ(seen.body["temperature"], 0);
    EXPECT_FALSE(seen.body.contains("stream"));
    if (c.provider == "anthropic") {
      EXPECT_EQ(seen.body["system"], prompt);
      EXPECT_EQ(seen.body["messages"], (vx::json{{{"role", "user"}, {"content", text}}}));
    } else {
      EXPECT_FALSE(seen.body.contains("max_tokens"));
      EXPECT_EQ(seen.body["messages"], (vx::json{{{"role", "system"}, {"content", prompt}},
                                                 {{"role", "user"}, {"content", text}}}));
    }
  }
  // Only a listed id, exactly as written, is a provider; nothing goes out for the others.
  for (std::string id : {"Groq", "", " groq"}) {
    auto outcome = correct_with_cloud(id, "gsk-1", text, glossary);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "Unknown polish provider '" + id + "'.");
  }
  EXPECT_EQ(providers.seen.size(), 3u);
}

TEST_F(PolishRequests, AnswersAreReadStrippedOfQuotesAndCheckedForEmptiness) {
  StandInEngine engine;
  StandInProviders providers;
  const std::string text = "ten, no wait, eleven";
  struct Case {
    std::string provider;  // "local" for the device
    std::string body;      // the whole 200 answer
    bool ok;
    std::string text;
  };
  auto chat = [](const std::string& content) {
    return vx::json{{"choices", {{{"message", {{"content", content}}}}}}}.dump();
  };
  const std::vector<Case> cases = {
      {"local", chat("  \"\"Eleven.\"\"  "), true, "Eleven."},
      {"local", chat(" \" \"\" "), false, "local cleanup returned empty text"},
      {"local", R"({"choices":[{"message":{"content":7}}]})", false, "local cleanup returned empty text"},
      {"groq", chat("\"Eleven.\""), true, "Eleven."},
      {"openai", R"({"choices":[]})", false, "openai polish returned empty text"},
      {"anthropic",
       R"({"content":[{"type":"text","text":"Elev"},{"type":"tool_use","text":"x"},{"type":"text","text":"en."}]})",
       true, "Eleven."},
      {"anthropic", R"({"content":[{"type":"thinking","text":"Eleven."}]})", false,
       "anthropic polish returned empty text"},
      {"anthropic", R"({"content":[]})", false, "anthropic polish returned empty text"},
  };
  for (const auto& c : cases) {
    providers.raw = [body = c.body](const std::string&) { return body; };
    polish_requests::Outcome outcome;
    if (c.provider == "local") {
      // The engine stand-in wraps its answer; a raw body goes through a provider-less server of its own.
      test_support::LoopbackServer raw;
      raw.server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(c.body, "application/json");
      });
      raw.start();
      test_support::ScopedEnv port("QIB_BRAIN_PORT", std::to_string(raw.port()));
      outcome = correct_with_local(text, {}, engine.hold());
    } else {
      outcome = correct_with_cloud(c.provider, "k", text, {});
    }
    EXPECT_EQ(outcome.ok, c.ok) << c.provider << " " << c.body;
    EXPECT_EQ(outcome.text, c.text) << c.provider << " " << c.body;
  }
}

TEST_F(PolishRequests, FailuresAreOneSentenceWithoutTheWordsOrTheKeyInTheLog) {
  StandInEngine engine;
  StandInProviders providers;
  const std::string text = "please send the zebrafish report, no wait, the otter report";

  providers.script.status = 401;
  providers.script.error_body = R"({"error":"bad key"})";
  EXPECT_EQ(correct_with_cloud("groq", "gsk-very-secret", text, {}).text,
            "Groq rejected the saved API key (401). This dictation was cleaned on the device instead. Check the key "
            "on the Cloud page.");

  // A body echoing the window goes into the sentence cut to 200 characters, and nowhere into the log.
  std::string echo = "you said: " + text + " " + std::string(300, '.');
  providers.script.status = 500;
  providers.script.error_body = echo;
  auto failed = correct_with_cloud("openai", "gsk-very-secret", text, {});
  EXPECT_EQ(failed.text, "OpenAI error 500: " + echo.substr(0, 200) + "\u2026");
  EXPECT_EQ(failed.cause, "500 Internal Server Error");
  engine.script.status = 500;
  engine.script.error_body = echo;
  EXPECT_EQ(correct_with_local(text, {}, engine.hold()).text,
            "local cleanup error 500 Internal Server Error: " + echo.substr(0, 200) + "\u2026");

  // An answer of more than 1 MiB stops the transfer.
  providers.script = {};
  providers.raw = [](const std::string&) { return std::string(http_client::kAnswerLimit + 1, ' '); };
  EXPECT_EQ(correct_with_cloud("anthropic", "gsk-very-secret", text, {}).text, "Claude polish answer too large");
  engine.script = {};
  engine.script.answer = [](const std::string&) { return std::string(http_client::kAnswerLimit, 'x'); };
  EXPECT_EQ(correct_with_local(text, {}, engine.hold()).text, "local cleanup answer too large");

  // Unreadable answers and unreachable hosts.
  providers.raw = [](const std::string&) { return "<html>busy</html>"; };
  EXPECT_EQ(correct_with_cloud("groq", "gsk-very-secret", text, {}).text.rfind("Groq polish response parse failed: ", 0),
            0u);
  {
    test_support::ScopedEnv nowhere("VOXMERE_ANTHROPIC_URL", "http://127.0.0.1:1");
    auto unsent = correct_with_cloud("anthropic", "gsk-very-secret", text, {});
    EXPECT_EQ(unsent.text.rfind("Claude polish request failed: ", 0), 0u) << unsent.text;
  }

  for (const char* secret : {"zebrafish", "otter", "gsk-very-secret", "busy"})
    EXPECT_FALSE(log.has(secret)) << secret << "\n" << log.text();
  EXPECT_EQ(engine.holds.load(), 0);
}

TEST_F(PolishRequests, TheLaneIsLetGoAfterATimeOut) {
  StandInEngine engine;
  engine.script.delay_ms = 800;
  RequestWatch watch(150);  // a four-word window: 21 s, shortened here
  auto outcome = correct_with_local("ten, no wait, eleven", {}, engine.hold());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text.rfind("local cleanup unavailable: ", 0), 0u) << outcome.text;
  EXPECT_EQ(outcome.cause, "timed out");
  EXPECT_EQ(engine.holds_seen, std::vector<int>{1});
  EXPECT_EQ(engine.holds.load(), 0);
  EXPECT_EQ(watch.limits_ms, std::vector<long>{21'000});
}

}  // namespace
