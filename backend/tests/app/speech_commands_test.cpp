// The speech engine and model commands through the command table: what they answer, what they refuse and what
// they store.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dictation/apple_speech.hpp"
#include "platform/keychain.hpp"
#include "platform/speech_recognizer.hpp"
#include "protection/keychain_store.hpp"
#include "settings/settings.hpp"
#include "support/command_harness.hpp"
#include "support/log_watch.hpp"

namespace {

// The keychain client is shared by the whole process, so each test installs a fresh in-memory one.
// A Groq key saved in one test is therefore not found by the next.
class SpeechCommands : public test_support::CommandHarnessWithData {
 protected:
  void SetUp() override {
    CommandHarnessWithData::SetUp();
    keychain = std::make_shared<keychain::MemoryClient>();
    keychain::set_client(keychain);
  }
  void TearDown() override {
    // Cleared before the base fixture is taken down, because the client set for this test would
    // otherwise stay in force after it.
    keychain::set_client(nullptr);
    CommandHarnessWithData::TearDown();
  }
  void save_groq_key() {
    // No value means the write succeeded. An ASSERT in a helper leaves only the helper, so after a
    // failure here the test itself goes on.
    ASSERT_EQ(keychain_store::keychain_write(keychain_store::kService, "byok-groq", "gsk-test"), std::nullopt);
  }
  void offline(bool on) {
    ASSERT_EQ(settings::update([&](settings::AppSettings& s) { s.offline_lock = on; }), std::nullopt);
  }
  // The refusal's sentence, or "" when the command succeeded.
  std::string refusal(const std::string& name, vx::json payload) {
    auto answer = call(name, std::move(payload));
    // Success of whatever kind becomes "", which lets a table of cases hold the expected sentence
    // and the expected success in one string.
    return answer.kind == window_shell::Answer::Kind::Failure ? answer.failure : "";
  }
  std::shared_ptr<keychain::MemoryClient> keychain;
};

TEST_F(SpeechCommands, GetSpeechEngineAnswersItsMembersInOrder) {
  auto answer = call("get_speech_engine");
  ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
  std::vector<std::string> keys;
  for (auto it = answer.value.begin(); it != answer.value.end(); ++it) keys.push_back(it.key());
  // The dispatcher may reorder an unordered object; the text the page receives is what counts.
  const std::string text = answer.value.dump();
  // Each name is looked for with its quotes and must not stand before the previous one, so the
  // loop fails on a missing member as well as on one out of order. The expected order is
  // alphabetical.
  std::size_t last = 0;
  for (const char* member : {"appleAuthorized", "appleAvailable", "appleOnDeviceSupported", "autoResolvesTo",
                             "engine", "groqKeyConfigured"}) {
    auto at = text.find(std::string("\"") + member + "\"");
    ASSERT_NE(at, std::string::npos) << member;
    EXPECT_GE(at, last) << member;
    last = at;
  }
  EXPECT_EQ(answer.value["engine"], "whisper");
  EXPECT_EQ(answer.value["groqKeyConfigured"], false);
  EXPECT_EQ(answer.value["appleAvailable"], answer.value["appleOnDeviceSupported"]);
  save_groq_key();
  // The same command now answers true, so the key's presence is looked up on each call and not
  // remembered from the first.
  EXPECT_EQ(call("get_speech_engine").value["groqKeyConfigured"], true);
}

TEST_F(SpeechCommands, SetSpeechEngineRefusals) {
  const std::string lock = "Offline Lock is on, so this app is not connecting to the internet. Turn it off in "
                           "Settings to continue.";
  struct Case {
    const char* engine;
    bool offline, key;
    std::string expected;
  };
  // The rows share one keychain and nothing removes a key, so the row that expects the missing-key
  // sentence must come before those that save one. "Whisper" with the lock on gets the lock's
  // sentence, not the unknown-engine one: the lock is checked before the name. Exactly "whisper"
  // and "auto" pass while offline.
  const std::vector<Case> cases = {
      {"groq", false, false, "Add a Groq API key on the Cloud page before switching to it."},
      {"groq", true, true, lock},
      {"Whisper", false, false, "Unknown speech engine 'Whisper'."},
      {"Whisper", true, false, lock},
      {"whisper", true, false, ""},
      {"auto", true, false, ""},
      {"groq", false, true, ""},
  };
  for (const auto& c : cases) {
    offline(c.offline);
    if (c.key) save_groq_key();
    const std::string before = settings::load_settings().speech_engine;
    EXPECT_EQ(refusal("set_speech_engine", {{"engine", c.engine}}), c.expected) << c.engine << " " << c.offline;
    // A refusal must leave the stored engine as it was. The last row, for example, finds "auto"
    // from the row above and has to end with "groq".
    EXPECT_EQ(settings::load_settings().speech_engine, c.expected.empty() ? std::string(c.engine) : before);
  }
}

TEST_F(SpeechCommands, AppleNeedsTheOnDeviceRecogniserAndAsksForPermissionOnlyWhileUnauthorised) {
  auto recognizer = std::make_shared<speech_recognizer::MemoryRecognizer>();
  speech_recognizer::set_recognizer(recognizer);
  // An unsupported recogniser is refused without a permission request, even when authorised. With
  // permission undecided the choice is stored and one request goes out, but auto still resolves to
  // whisper; only support and authorisation together make it resolve to apple.
  struct Case {
    bool supported;
    int status;
    std::string refusal;
    int asked;
    std::string resolves_to;
  } cases[] = {
      {false, speech_recognizer::kAuthorized,
       "The on-device recogniser knows US English only, so it cannot take your language on this computer. Keep using "
       "the Whisper model.",
       0, "whisper"},
      {true, speech_recognizer::kNotDetermined, "", 1, "whisper"},
      {true, speech_recognizer::kAuthorized, "", 0, "apple"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Back to whisper before each row, or the "apple" stored by the second row would let the third
    // pass without storing anything.
    ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.speech_engine = "whisper"; }), std::nullopt);
    recognizer->set_supported(c.supported);
    recognizer->set_status(c.status);
    // The recogniser counts requests over all rows, so each row compares the difference.
    const int asked_before = recognizer->authorization_requests();
    EXPECT_EQ(refusal("set_speech_engine", {{"engine", "apple"}}), c.refusal);
    // An empty task on the main thread lets whatever the command posted there run before the
    // requests are counted.
    shell.on_main([] {});
    EXPECT_EQ(recognizer->authorization_requests() - asked_before, c.asked);
    EXPECT_EQ(settings::load_settings().speech_engine, c.refusal.empty() ? "apple" : "whisper");
    EXPECT_EQ(call("get_speech_engine").value["autoResolvesTo"], c.resolves_to);
  }
  speech_recognizer::set_recognizer(nullptr);
}

// The real PocketSphinx recogniser: what the pages and start-up ask of it loads nothing, whichever engine is
// chosen; the first dictation that uses it loads the model once, later ones reuse it, and choosing another engine
// lets it go.
TEST_F(SpeechCommands, TheOnDeviceModelIsLoadedByTheFirstDictationThatNeedsItAndReleasedWithTheEngine) {
  speech_recognizer::set_recognizer(speech_recognizer::make_pocketsphinx_recognizer());
  if (!apple_speech::on_device_supported()) GTEST_SKIP() << "PocketSphinx's US English model is not installed";
  test_support::LogWatch log;
  const std::string loaded = "[speech] the on-device recogniser's model is loaded";
  const std::string released = "[speech] the on-device recogniser's model is released";
  for (const char* engine : {"whisper", "apple"}) {
    ASSERT_EQ(settings::update([&](settings::AppSettings& s) { s.speech_engine = engine; }), std::nullopt);
    EXPECT_EQ(call("get_speech_engine").value["appleOnDeviceSupported"], true);
    EXPECT_EQ(apple_speech::authorization_status(), apple_speech::kAuthorized);
  }
  // A load begun in the background would need a moment to reach the log, so the count of zero is
  // taken after a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(log.count(loaded), 0) << log.text();

  // A dictation's recogniser run: a moment of audio, then its end; the run waits for the final text.
  auto dictate = [] {
    const auto feed = apple_speech::AppleFeedHandle::inactive();
    auto run = apple_speech::AppleSpeech::start(16000, {}, feed);
    ASSERT_TRUE(run);
    // 1600 silent samples at 16000 per second are a tenth of a second of audio.
    feed.feed(std::vector<float>(1600, 0.0f));
    run->end_audio();
    run->wait_for_message(std::chrono::seconds(30));
  };
  auto loads = [&](int expected) {
    // Polls for up to 30 seconds (300 times 100 ms) and stops as soon as the count is reached. The
    // comparison afterwards is exact, so one load too many fails too.
    for (int tries = 0; tries < 300 && log.count(loaded) < expected; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return log.count(loaded) == expected;
  };
  dictate();
  EXPECT_TRUE(loads(1)) << log.text();
  dictate();
  EXPECT_TRUE(loads(1)) << "the second dictation reuses the model\n" << log.text();

  EXPECT_EQ(refusal("set_speech_engine", {{"engine", "auto"}}), "");
  EXPECT_EQ(log.count(released), 0) << "auto may still use it";
  EXPECT_EQ(refusal("set_speech_engine", {{"engine", "whisper"}}), "");
  // Counted without polling, unlike the loads: the release has to be in the log by the time the
  // command answers.
  EXPECT_EQ(log.count(released), 1) << log.text();
  // This starts the recogniser directly and does not go through the stored engine, so it loads the
  // model although whisper is now chosen.
  dictate();
  EXPECT_TRUE(loads(2)) << "loaded again for the next dictation that needs it\n" << log.text();
  speech_recognizer::set_recognizer(nullptr);
}

TEST_F(SpeechCommands, SetModelAcceptsBaseAndADownloadedSmallOnly) {
  EXPECT_EQ(refusal("set_model", {{"model", "small"}}), "The Small model hasn't been downloaded yet.");
  EXPECT_EQ(refusal("set_model", {{"model", "tiny"}}), "Unknown model 'tiny'.");
  EXPECT_EQ(call("get_model_settings").value, (vx::json{{"model", "base"}, {"smallModelDownloaded", false}}));
  std::filesystem::create_directories(dir / "models");
  // A few bytes are enough for the model to count as downloaded: the file's presence under this
  // name decides, and it is looked for again on each command.
  std::ofstream(dir / "models" / "ggml-small.en.bin") << "weights";
  EXPECT_EQ(refusal("set_model", {{"model", "small"}}), "");
  EXPECT_EQ(call("get_model_settings").value, (vx::json{{"model", "small"}, {"smallModelDownloaded", true}}));
  EXPECT_EQ(refusal("set_model", {{"model", "base"}}), "");
  EXPECT_EQ(settings::load_settings().model, "base");
  EXPECT_EQ(call("get_use_whisper_final").value, true);
}

}  // namespace
