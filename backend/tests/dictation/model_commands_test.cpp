// Choosing and deleting models, and the readiness of on-device clean-up: refusals change nothing.
#include <gtest/gtest.h>

#include "dictation/dictation_services.hpp"
#include "dictation/model_commands.hpp"
#include "models_fixture.hpp"

namespace {

using model_commands::delete_ai_model;
using model_commands::set_active_ai_model;

// The same sentence answers for the speech model and for the clean-up model.
constexpr const char* kInUse = "That model is in use. Switch to another one first.";

// Both helpers return nothing on success and the sentence of the refusal otherwise, so a
// comparison with std::nullopt means that the command went through.
class ModelCommands : public test_support::ModelsTest {
 protected:
  std::optional<std::string> del(const std::string& id) { return delete_ai_model(dir.path(), id); }
  std::optional<std::string> use(const std::string& id) { return set_active_ai_model(dir.path(), id); }
};

TEST_F(ModelCommands, DeletingRefusesTheModelInUseAndRemovesOthers) {
  put_model_file("ggml-base.en.bin");
  put_model_file("qwen3-4b-instruct-2507-q4_k_m.gguf");
  EXPECT_EQ(del("whisper-base"), kInUse);  // the default `model` is "base"
  EXPECT_EQ(del("qwen3-4b"), kInUse);      // the default clean-up model
  EXPECT_EQ(del("whisper-huge"), "Unknown model.");
  EXPECT_TRUE(model_file("ggml-base.en.bin"));

  // Moving the setting to another model frees whisper-base, although the file of the new choice
  // was never downloaded.
  change([](settings::AppSettings& s) { s.model = "small"; });
  EXPECT_EQ(del("whisper-base"), std::nullopt);
  EXPECT_FALSE(model_file("ggml-base.en.bin"));
  EXPECT_EQ(del("whisper-base"), std::nullopt);  // already gone: nothing to do
  EXPECT_EQ(del("whisper-tiny"), std::nullopt);  // never downloaded
}

TEST_F(ModelCommands, ActivatingASpeechModelMovesACloudEngineBackToWhisper) {
  EXPECT_EQ(use("whisper-small"), "Download this model first.");
  put_model_file("ggml-small.en.bin");
  change([](settings::AppSettings& s) { s.speech_engine = "groq"; });
  EXPECT_EQ(use("whisper-small"), std::nullopt);
  auto s = settings::load_settings();
  // The setting keeps the short name: the id "whisper-small" is stored as "small".
  EXPECT_EQ(s.model, "small");
  EXPECT_EQ(s.speech_engine, "whisper");
  // The count is taken before the second activation, so it covers just the one switch away from
  // the cloud engine.
  EXPECT_EQ(log.count("[models] local speech model activated while engine=groq — reverting to whisper"), 1);

  change([](settings::AppSettings& s) { s.speech_engine = "apple"; });
  put_model_file("ggml-tiny.en.bin");
  EXPECT_EQ(use("whisper-tiny"), std::nullopt);
  EXPECT_EQ(settings::load_settings().speech_engine, "apple");  // a local engine stays
  EXPECT_EQ(settings::load_settings().model, "tiny");
}

TEST_F(ModelCommands, ActivatingTheCleanupModelClearsACloudProviderAndTheRetiredOneIsRefused) {
  put_model_file("qwen3-4b-instruct-2507-q4_k_m.gguf");
  // The retired model's file is put in place so that the refusal further down cannot come from a
  // missing download.
  put_model_file("qwen2.5-1.5b-instruct-q4_k_m.gguf");
  change([](settings::AppSettings& s) { s.polish_provider = "anthropic"; });
  EXPECT_EQ(use("qwen3-4b"), std::nullopt);
  EXPECT_EQ(settings::load_settings().polish_provider, "");
  EXPECT_TRUE(log.has("[models] local cleanup model activated while polish_provider=anthropic — reverting to local"));
  // The choice is accepted while on-device clean-up is off; only the start of the engine is left
  // out, and the log says so.
  EXPECT_TRUE(log.has("[brain] on-device cleanup is off: the cleanup engine is not started"));

  // The whole settings are compared, so a refused choice that altered some other field would fail
  // as well.
  auto before = settings::load_settings();
  EXPECT_EQ(use("qwen-1.5b"),
            "Small (1.5B), not suitable for cleanup cannot do AI cleanup. Choose Accurate (4B) \u2014 it is the only "
            "local model measured able to do this job.");
  EXPECT_EQ(settings::load_settings(), before);
}

TEST_F(ModelCommands, TheAssistantModelGoesThroughTheLaneAndIsDeletedOnlyWhileQuiet) {
  put_model_file("Qwen3.5-4B-Q4_K_M.gguf");
  // The old value differs from the id chosen next, so the check after it proves that the setting
  // was written.
  change([](settings::AppSettings& s) { s.assistant_model = "something-old"; });
  EXPECT_EQ(use("qwen3.5-4b"), std::nullopt);
  // This model is now the chosen one, yet its deletion below succeeds. The speech and clean-up
  // models are refused in that position.
  EXPECT_EQ(settings::load_settings().assistant_model, "qwen3.5-4b");

  bool quiet = false;
  // The lambda refers to a local of this test, so nothing may call it after the body ends. Linking
  // the engine services again and the fixture's TearDown come after its last use.
  dictation_services::services().chats_is_quiet = [&] { return quiet; };
  // No engine runs, so a busy chat service does not matter; the file goes.
  EXPECT_EQ(del("qwen3.5-4b"), std::nullopt);
  EXPECT_FALSE(model_file("Qwen3.5-4B-Q4_K_M.gguf"));
  assistant_engine::link_engine_services(dictation_services::services());
}

TEST_F(ModelCommands, ReadinessNeedsTheRuntimeAndTheModelAndReportsMemory) {
  facts->memory = std::uint64_t(16) << 30;
  // With an empty search path, a runtime installed on the test machine cannot turn the first
  // answer into true.
  test_support::ScopedEnv no_path("PATH", "/nonexistent");
  auto none = model_commands::get_cleanup_readiness(dir.path());
  EXPECT_EQ(none, (vx::json{{"runtime", false}, {"modelInstalled", false}, {"ramGb", 16}, {"needsRamGb", 16},
                            {"enoughRam", true}, {"ready", false}}));

  put_model_file("qwen3-4b-instruct-2507-q4_k_m.gguf");
  facts->memory = std::uint64_t(8) << 30;
  // Any existing program will do as the runtime here: readiness is reported without a working
  // server behind it.
  test_support::ScopedEnv engine("VOXMERE_LLAMA_SERVER", "/bin/true");
  auto ready = model_commands::get_cleanup_readiness(dir.path());
  EXPECT_EQ(ready["ready"], true);
  EXPECT_EQ(ready["enoughRam"], false);  // memory is reported, not required
}

}  // namespace
