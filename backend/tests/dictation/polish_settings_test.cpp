// The polish settings as the front end changes them: which provider is taken and why one is refused, what the
// answer tells about stored keys, and the clean-up switch starting and stopping a stand-in engine.
#include "dictation/polish_settings.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engines_fixture.hpp"
#include "platform/keychain.hpp"
#include "protection/keychain_store.hpp"

namespace {

class PolishSettings : public test_support::EnginesTest {
 protected:
  void SetUp() override {
    EnginesTest::SetUp();
    keychain = std::make_shared<keychain::MemoryClient>();
    keychain::set_client(keychain);
  }
  void TearDown() override {
    keychain::set_client(nullptr);
    EnginesTest::TearDown();
  }
  void store_key(const std::string& provider) {
    ASSERT_EQ(keychain_store::keychain_write(keychain_store::kService, "byok-" + provider, "key-" + provider),
              std::nullopt);
  }
  std::shared_ptr<keychain::MemoryClient> keychain;
};

TEST_F(PolishSettings, AProviderIsTakenOnlyWithItsKeyAndWhileOnline) {
  store_key("groq");
  const std::string offline =
      "Offline Lock is on, so this app is not connecting to the internet. Turn it off in Settings to continue.";
  struct Case {
    bool lock;
    std::string provider;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {false, "anthropic", "Add a Claude API key for AI polish on the Cloud page before selecting it."},
      {false, " groq", "Unknown polish provider ' groq'."},
      {false, "Groq", "Unknown polish provider 'Groq'."},
      {false, "  ", "Unknown polish provider '  '."},
      {true, "groq", offline},
      {true, "xai", offline},  // the lock is asked first
      {false, "groq", std::nullopt},
      {true, "", std::nullopt},  // back to the device, lock or not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider + (c.lock ? " (locked)" : ""));
    std::string before = settings::load_settings().polish_provider;
    change([&](settings::AppSettings& s) { s.offline_lock = c.lock; });
    EXPECT_EQ(polish_settings::set_polish_provider(c.provider), c.refusal);
    EXPECT_EQ(settings::load_settings().polish_provider, c.refusal ? before : c.provider);
  }
}

TEST_F(PolishSettings, TheAnswerTellsWhichKeysAreStoredAndNeverTheKeys) {
  EXPECT_EQ(polish_settings::get_polish_settings(),
            (vx::json{{"provider", ""}, {"keys", {{"groq", false}, {"openai", false}, {"anthropic", false}}}}));
  store_key("openai");
  ASSERT_EQ(polish_settings::set_polish_provider("openai"), std::nullopt);
  vx::json answer = polish_settings::get_polish_settings();
  EXPECT_EQ(answer, (vx::json{{"provider", "openai"}, {"keys", {{"groq", false}, {"openai", true}, {"anthropic", false}}}}));
  EXPECT_EQ(answer.dump().find("key-openai"), std::string::npos);
}

TEST_F(PolishSettings, TheSwitchStartsAndStopsTheEngine) {
  ASSERT_EQ(polish_settings::set_ai_polish_enabled(dir.path(), true), std::nullopt);
  EXPECT_TRUE(settings::load_settings().ai_polish_enabled);
  EXPECT_TRUE(brain_server::brain_server_running(dir.path()));
  ASSERT_EQ(polish_settings::set_ai_polish_enabled(dir.path(), true), std::nullopt);
  EXPECT_EQ(log.count("[brain] llama-server starting"), 1);  // already running: nothing more

  ASSERT_EQ(polish_settings::set_ai_polish_enabled(dir.path(), false), std::nullopt);
  EXPECT_FALSE(settings::load_settings().ai_polish_enabled);
  EXPECT_FALSE(brain_server::brain_server_running(dir.path()));
}

TEST_F(PolishSettings, ASaveThatFailsChangesNothing) {
  // A folder where the settings file should be: the save cannot replace it.
  std::filesystem::create_directories(dir.path() / "settings.json" / "blocked");
  EXPECT_NE(polish_settings::set_ai_polish_enabled(dir.path(), true), std::nullopt);
  EXPECT_FALSE(brain_server::brain_server_running(dir.path()));
  EXPECT_NE(polish_settings::set_polish_provider(""), std::nullopt);
}

TEST_F(PolishSettings, TwoChangesAtTheSameMomentAreBothKept) {
  store_key("anthropic");
  for (int round = 0; round < 10; ++round) {
    bool on = round % 2 == 0;
    std::string provider = on ? "anthropic" : "";
    std::thread a([&] { EXPECT_EQ(polish_settings::set_polish_provider(provider), std::nullopt); });
    std::thread b([&] {
      EXPECT_EQ(settings::update([&](settings::AppSettings& s) { s.ai_polish_enabled = on; }), std::nullopt);
    });
    a.join();
    b.join();
    auto stored = settings::load_settings();
    EXPECT_EQ(stored.polish_provider, provider);
    EXPECT_EQ(stored.ai_polish_enabled, on);
  }
}

}  // namespace
