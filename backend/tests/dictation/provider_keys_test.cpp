// Provider keys in the in-memory keychain, checked against a loopback stand-in of each provider's model list:
// what is stored, what is refused, the sentences, and that a key reported not saved is never stored later.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/threads.hpp"
#include "dictation/provider_keys.hpp"
#include "models_fixture.hpp"
#include "platform/keychain.hpp"
#include "protection/keychain_store.hpp"

namespace {

using namespace std::chrono_literals;
using provider_keys::set_provider_api_key;

// Answers the model lists of the three providers with a chosen status and body, after a chosen pause.
class ProviderServer {
 public:
  ProviderServer() {
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      last_authorization = req.get_header_value("Authorization");
      last_api_key = req.get_header_value("x-api-key");
      last_version = req.get_header_value("anthropic-version");
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
      res.status = status;
      res.set_content(body, "application/json");
    };
    server_.Get("/openai/v1/models", answer);
    server_.Get("/v1/models", answer);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~ProviderServer() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::atomic<int> requests{0};
  std::atomic<int> delay_ms{0};
  int status = 200;
  std::string body = R"({"data":[]})";
  std::string last_authorization, last_api_key, last_version;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

class ProviderKeys : public test_support::ModelsTest {
 protected:
  void SetUp() override {
    ModelsTest::SetUp();
    keychain = std::make_shared<keychain::MemoryClient>();
    keychain::set_client(keychain);
    for (const char* knob : {"VOXMERE_GROQ_URL", "VOXMERE_OPENAI_URL", "VOXMERE_ANTHROPIC_URL"})
      knobs.push_back(std::make_unique<test_support::ScopedEnv>(knob, server.base()));
  }
  void TearDown() override {
    provider_keys::set_give_up_after(40s);
    keychain::set_client(nullptr);
    ModelsTest::TearDown();
  }
  std::optional<std::string> stored(const std::string& provider) {
    return keychain_store::keychain_probe(keychain_store::kService, "byok-" + provider).outcome ==
                   keychain_store::Probe::Outcome::Value
               ? provider_keys::provider_api_key(provider)
               : std::nullopt;
  }

  ProviderServer server;
  std::shared_ptr<keychain::MemoryClient> keychain;
  std::vector<std::unique_ptr<test_support::ScopedEnv>> knobs;
};

TEST_F(ProviderKeys, AGoodKeyIsStoredTrimmedWithEachProvidersHeaders) {
  EXPECT_EQ(set_provider_api_key("groq", "  gsk-good-key\n"), std::nullopt);
  EXPECT_EQ(stored("groq"), "gsk-good-key");
  EXPECT_EQ(server.last_authorization, "Bearer gsk-good-key");
  EXPECT_TRUE(log.has("[byok] groq: checking and saving a key (12 characters)"));
  EXPECT_TRUE(log.has("[byok] groq: saved"));
  EXPECT_EQ(log.text().find("gsk-good-key"), std::string::npos);

  EXPECT_EQ(set_provider_api_key("anthropic", "sk-ant-1"), std::nullopt);
  EXPECT_EQ(server.last_api_key, "sk-ant-1");
  EXPECT_EQ(server.last_version, "2023-06-01");
  EXPECT_TRUE(provider_keys::get_api_key_status("anthropic"));
  EXPECT_FALSE(provider_keys::get_api_key_status("openai"));
}

TEST_F(ProviderKeys, RefusalsBecomeSentencesAndStoreNothing) {
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  const Case cases[] = {
      {401, "{}",
       "OpenAI rejected this key (401). It was not saved. Copy the whole key again from your OpenAI account and paste "
       "it in one piece."},
      {403, R"({"error":{"message":"no"}})",
       "OpenAI rejected this key (403). It was not saved. Copy the whole key again from your OpenAI account and paste "
       "it in one piece."},
      {403, "<html>blocked</html>",
       "OpenAI refused the request before it reached their API (403). That is a security filter between this device "
       "and OpenAI, not your key, so pasting a new key will not change it. The key was not saved; try again in a "
       "moment."},
      {500, "overloaded", "OpenAI error 500: overloaded. The key was not saved; try again in a moment."},
  };
  for (const auto& c : cases) {
    server.status = c.status;
    server.body = c.body;
    EXPECT_EQ(set_provider_api_key("openai", "sk-wrong"), c.sentence) << c.status;
    EXPECT_EQ(stored("openai"), std::nullopt);
  }
  EXPECT_TRUE(log.has("[byok] openai: not saved"));

  server.status = 200;
  for (auto& knob : knobs) knob.reset();
  test_support::ScopedEnv unreachable("VOXMERE_GROQ_URL", "http://127.0.0.1:1");
  auto sentence = set_provider_api_key("groq", "gsk-x");
  ASSERT_TRUE(sentence);
  EXPECT_TRUE(sentence->starts_with("Could not reach Groq to check the key (Could not connect to 127.0.0.1"));
  EXPECT_TRUE(sentence->ends_with("). The key was not saved; try again when you are online."));
}

// A check the application's stop cuts says so: the provider was never the matter, and nothing is stored.
// Interrupts running work.
TEST_F(ProviderKeys, ACheckCutByTheStopSaysTheAppIsClosing) {
  server.delay_ms = 3000;
  auto answer = std::async(std::launch::async, [] { return set_provider_api_key("openai", "sk-late"); });
  for (int i = 0; i < 500 && server.requests == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.requests, 1);
  vx::background().begin_stop();
  const auto sentence = answer.get();
  vx::background().reopen();
  EXPECT_EQ(sentence, "The key was not checked because Voxmere is closing; it was not saved.");
  EXPECT_EQ(stored("openai"), std::nullopt);
}

TEST_F(ProviderKeys, OfflineLockStoresWithoutARequest) {
  change([](settings::AppSettings& s) { s.offline_lock = true; });
  EXPECT_EQ(set_provider_api_key("groq", "gsk-offline"), std::nullopt);
  EXPECT_EQ(stored("groq"), "gsk-offline");
  EXPECT_EQ(server.requests, 0);
}

TEST_F(ProviderKeys, ACheckThatOutlastsTheWaitStoresNothingLater) {
  provider_keys::set_give_up_after(300ms);
  server.delay_ms = 1200;
  EXPECT_EQ(set_provider_api_key("groq", "gsk-slow"),
            "Saving took too long, so the key was not saved. Check your connection and try again.");
  EXPECT_TRUE(log.has("[byok] groq: still working after 40 seconds, gave up waiting"));
  std::this_thread::sleep_for(1500ms);  // the check has passed by now
  EXPECT_EQ(server.requests, 1);
  EXPECT_EQ(stored("groq"), std::nullopt);
}

// A keychain whose writes wait for the test to let them go.
class SlowKeychain : public keychain::MemoryClient {
 public:
  std::optional<keychain::Failure> set(const std::string& service, const std::string& account,
                                       const std::string& value) override {
    while (!release) std::this_thread::sleep_for(5ms);
    return MemoryClient::set(service, account, value);
  }
  std::atomic<bool> release{false};
};

TEST_F(ProviderKeys, AStoreUnderWayWhenTheWaitEndsIsWaitedForAndAnswered) {
  auto slow = std::make_shared<SlowKeychain>();
  keychain::set_client(slow);
  provider_keys::set_give_up_after(200ms);
  std::thread releaser([&] {
    std::this_thread::sleep_for(600ms);
    slow->release = true;
  });
  EXPECT_EQ(set_provider_api_key("groq", "gsk-stored"), std::nullopt);  // the answer tells what the keychain holds
  releaser.join();
  EXPECT_EQ(provider_keys::provider_api_key("groq"), "gsk-stored");
}

TEST_F(ProviderKeys, RemovingAKeyMovesItsUsersBackToTheDevice) {
  keychain->put(keychain_store::kService, "byok-groq", "gsk-old");
  change([](settings::AppSettings& s) {
    s.speech_engine = "groq";
    s.polish_provider = "groq";
  });
  EXPECT_EQ(set_provider_api_key("groq", "   "), std::nullopt);
  EXPECT_EQ(stored("groq"), std::nullopt);
  auto s = settings::load_settings();
  EXPECT_EQ(s.speech_engine, "whisper");
  EXPECT_EQ(s.polish_provider, "");
  EXPECT_TRUE(log.has("[byok] groq key removed while selected — reverting speech engine to whisper"));
  EXPECT_TRUE(log.has("[byok] groq key removed while selected — reverting AI polish to local"));
  EXPECT_EQ(server.requests, 0);
}

TEST_F(ProviderKeys, OnlyTheThreeProvidersAreKnown) {
  keychain->put(keychain_store::kService, "byok-elsewhere", "kept");
  EXPECT_EQ(set_provider_api_key("elsewhere", "new"), "Unknown provider 'elsewhere'.");
  EXPECT_EQ(set_provider_api_key("elsewhere", ""), "Unknown provider 'elsewhere'.");
  EXPECT_EQ(keychain->peek(keychain_store::kService, "byok-elsewhere"), "kept");
  EXPECT_FALSE(provider_keys::get_api_key_status("elsewhere"));
  EXPECT_EQ(provider_keys::provider_api_key("elsewhere"), std::nullopt);
  EXPECT_EQ(server.requests, 0);
}

TEST(CloudFailureSentence, TellsTheKeyFromAFilterAndOtherErrors) {
  using provider_keys::cloud_failure_sentence;
  const std::string tail = "This dictation was cleaned on the device instead.";
  EXPECT_EQ(cloud_failure_sentence("Groq", 401, "{}", tail),
            "Groq rejected the saved API key (401). This dictation was cleaned on the device instead. Check the key "
            "on the Cloud page.");
  EXPECT_EQ(cloud_failure_sentence("Groq", 403, R"({"error":"x"})", tail),
            "Groq rejected the saved API key (403). This dictation was cleaned on the device instead. Check the key "
            "on the Cloud page.");
  EXPECT_EQ(cloud_failure_sentence("Groq", 403, "<html>", tail),
            "Groq refused the request before it reached their API (403). That is a security filter between this "
            "device and Groq, not your key, so pasting a new key will not change it. This dictation was cleaned on "
            "the device instead.");
  EXPECT_EQ(cloud_failure_sentence("Groq", 429, "slow down", tail), "Groq error 429: slow down");
}

TEST(ProviderHosts, TheLoopbackKnobReplacesTheHostWithItsPathPrefix) {
  EXPECT_EQ(provider_keys::provider_host("openai"), "https://api.openai.com");
  {
    test_support::ScopedEnv knob("VOXMERE_OPENAI_URL", "http://127.0.0.1:7/prefix/");
    EXPECT_EQ(provider_keys::provider_host("openai"), "http://127.0.0.1:7/prefix");
  }
  test_support::ScopedEnv knob("VOXMERE_OPENAI_URL", "https://proxy.example.com");
  EXPECT_EQ(provider_keys::provider_host("openai"), "https://api.openai.com");
  EXPECT_EQ(provider_keys::provider_host("xai"), std::nullopt);
}

}  // namespace
