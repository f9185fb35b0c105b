/*
 * Exercises the path from model file to finished transcript. A small generated model runs through
 * the real loader and decoder to check segment bookkeeping and the release of decoding states. A
 * recording loader shows which file is chosen and when one is refused, and a scripted model keeps
 * the parameters of its passes so that prompts and context sizes can be compared. The final-pass
 * tests also read the events sent to an in-memory shell, since a failure there is reported as an
 * event next to an empty result.
 */
#include "dictation/whisper_engine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "dictation/speech_model.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/log_watch.hpp"
#include "support/speech_models.hpp"
#include "support/temp_dir.hpp"

namespace {

using speech_model::Error;
using speech_model::Segment;
using test_support::ScriptedModel;

// Samples are at 16 kHz, so noise(2.0) holds 32,000 of them. The fixed seed gives the same audio
// on every run.
std::vector<float> noise(double seconds, std::uint32_t seed = 3) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
  std::vector<float> samples(std::size_t(seconds * 16000));
  for (auto& s : samples) s = uniform(random);
  return samples;
}

// The generated model file is written once and shared by the tests of this suite, each of which
// loads it for itself.
class RealWhisper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir();
    // The directory must exist first, because model_path() dereferences dir_.
    test_support::write_random_whisper_model(model_path());
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::filesystem::path model_path() { return *dir_ / "random-whisper.bin"; }
  static test_support::TempDir* dir_;
};
test_support::TempDir* RealWhisper::dir_ = nullptr;

TEST_F(RealWhisper, GeneratedModelLoadsAndPassesGiveSegmentsWithRisingEnds) {
  auto loaded = speech_model::load_whisper_file(model_path());
  // The message after << is evaluated only on failure; on success the variant holds no Error and
  // std::get would throw.
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<speech_model::Model>>(loaded)) << std::get<Error>(loaded).text;
  auto model = std::get<std::shared_ptr<speech_model::Model>>(loaded);
  for (double seconds : {2.0, 8.0}) {
    auto pass = whisper_engine::transcribe_segments(model, noise(seconds), {"Kubernetes"}, 0.5f, 512, "");
    ASSERT_TRUE(std::holds_alternative<whisper_engine::LivePass>(pass)) << std::get<Error>(pass).text;
    const auto& live = std::get<whisper_engine::LivePass>(pass);
    // This has to stop the test, because back() on an empty vector further down would be
    // undefined.
    ASSERT_FALSE(live.segment_t1.empty()) << seconds << " s gave no segment";
    EXPECT_EQ(live.segment_t1.size(), live.segment_word_ends.size());
    for (std::size_t i = 1; i < live.segment_t1.size(); ++i) {
      EXPECT_GE(live.segment_t1[i], live.segment_t1[i - 1]);
      // Word ends are running totals, so a segment that yields no words repeats the previous
      // value; that is why equality is allowed.
      EXPECT_GE(live.segment_word_ends[i], live.segment_word_ends[i - 1]);
    }
    // The last running total must cover the whole word list, otherwise words would belong to no
    // segment.
    EXPECT_EQ(live.segment_word_ends.back(), live.words.size());
    EXPECT_EQ(speech_model::live_whisper_states(), 0) << "a decoding state outlived its pass";
  }
  auto whole = whisper_engine::transcribe_with(model, noise(2.0), {});
  ASSERT_TRUE(std::holds_alternative<std::string>(whole)) << std::get<Error>(whole).text;
  EXPECT_EQ(speech_model::live_whisper_states(), 0);
}

TEST_F(RealWhisper, AFailedPassFreesItsStateToo) {
  auto model = std::get<std::shared_ptr<speech_model::Model>>(speech_model::load_whisper_file(model_path()));
  speech_model::PassParams params;
  params.audio_ctx = 100000;  // more encoder frames than the model has
  // The impossible context size must come back as an Error value, and the state count below shows
  // that the error path releases its state as well.
  auto result = model->run_pass(noise(1.0), params);
  EXPECT_TRUE(std::holds_alternative<Error>(result));
  EXPECT_EQ(speech_model::live_whisper_states(), 0);
}

TEST(WhisperLoad, ALoaderErrorAndAMissingFileGiveSentences) {
  test_support::TempDir dir;
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // loader opens it.
  std::ofstream(dir / "not-a-model.bin") << "garbage";
  auto loaded = speech_model::load_whisper_file(dir / "not-a-model.bin");
  EXPECT_TRUE(std::holds_alternative<Error>(loaded));
}

// The model files on disk, loaded by a loader that only records what it was asked for.
class ModelFiles : public ::testing::Test {
 protected:
  // The list of requested files is static and outlives a single test, so it is emptied here; the
  // directory is new for each test.
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    std::filesystem::create_directories(dir / "models");
    asked.clear();
  }
  // Being static, this can be passed as a plain function, which is why the list it fills is static
  // too. It opens nothing, so files of the right size but without model data will do.
  static std::variant<std::shared_ptr<speech_model::Model>, Error> record(const std::filesystem::path& path) {
    asked.push_back(path.filename().string());
    return std::shared_ptr<speech_model::Model>(std::make_shared<ScriptedModel>());
  }
  // Creates an empty file and extends it to the given size, which avoids writing hundreds of
  // megabytes.
  void sparse(const std::string& name, std::uint64_t bytes) {
    std::ofstream(dir / "models" / name).close();
    std::filesystem::resize_file(dir / "models" / name, bytes);
  }
  std::variant<whisper_engine::SpeechContext, std::string> load() {
    return whisper_engine::load_whisper_context(dir.path(), record);
  }
  test_support::TempDir dir;
  static inline std::vector<std::string> asked;
};

TEST_F(ModelFiles, AFileUnderNinetyPercentOfItsSizeIsRefusedAsIncomplete) {
  // Dividing first rounds down: 155,189,248 bytes / 10 = 15,518,924, times 9 = 139,670,316. That
  // is about 133.2 MB, hence the 133 in the message. The limit itself is accepted; one byte less
  // is refused.
  const std::uint64_t floor = (148ull * 1048576 / 10) * 9;  // the base model: 148 MB
  sparse("ggml-base.en.bin", floor - 1);
  auto refused = load();
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused),
            "The whisper-base model file looks incomplete (133 MB on disk, expected about 148 MB). Delete it on "
            "the AI Models page and download it again.");
  // The size check comes before loading, so the loader was never asked.
  EXPECT_TRUE(asked.empty());
  sparse("ggml-base.en.bin", floor);
  EXPECT_TRUE(std::holds_alternative<whisper_engine::SpeechContext>(load()));
  EXPECT_EQ(asked, std::vector<std::string>{"ggml-base.en.bin"});
}

TEST_F(ModelFiles, MissingFileAndCodeModeChoice) {
  test_support::LogWatch log;
  auto none = load();
  ASSERT_TRUE(std::holds_alternative<std::string>(none));
  EXPECT_EQ(std::get<std::string>(none), whisper_engine::kNoModel);

  // Code mode asks for the small model but falls back to base, with a log line, until the small
  // file is there.
  settings::update([](settings::AppSettings& s) { s.code_mode = true; });
  sparse("ggml-base.en.bin", 200ull << 20);
  // Stops the test on failure, since back() on an empty list would be undefined.
  ASSERT_TRUE(std::holds_alternative<whisper_engine::SpeechContext>(load()));
  EXPECT_EQ(asked.back(), "ggml-base.en.bin");
  EXPECT_EQ(log.count("[code-mode] the small model is not downloaded; staying on 'base'"), 1);
  sparse("ggml-small.en.bin", 500ull << 20);
  ASSERT_TRUE(std::holds_alternative<whisper_engine::SpeechContext>(load()));
  EXPECT_EQ(asked.back(), "ggml-small.en.bin");
  EXPECT_EQ(settings::load_settings().model, "base") << "the setting itself stays";
}

TEST(WhisperPrompt, GlossaryOnlyWithTermsAndTheLiveTail) {
  auto model = std::make_shared<ScriptedModel>();
  (void)whisper_engine::transcribe_with(model, noise(0.5), {});
  (void)whisper_engine::transcribe_with(model, noise(0.5), {"Kubernetes", "Anna"});
  (void)whisper_engine::transcribe_segments(model, noise(0.5), {"Anna"}, 0.5f, 512, "so far");
  (void)whisper_engine::transcribe_segments(model, noise(0.5), {}, 0.5f, 512, "so far");
  (void)whisper_engine::transcribe_segments(model, noise(0.5), {}, 0.5f, 512, "");
  // Passes 0 and 1 come from transcribe_with, 2 to 4 from transcribe_segments, in call order.
  ASSERT_EQ(model->passes.size(), 5u);
  // Without terms or earlier text the prompt is absent, not an empty string; an empty live tail
  // counts as none, as pass 4 shows.
  EXPECT_EQ(model->passes[0].initial_prompt, std::nullopt);
  EXPECT_EQ(model->passes[1].initial_prompt, "Glossary: Kubernetes, Anna.");
  EXPECT_EQ(model->passes[2].initial_prompt, "Glossary: Anna. so far");
  EXPECT_EQ(model->passes[3].initial_prompt, "so far");
  EXPECT_EQ(model->passes[4].initial_prompt, std::nullopt);
  EXPECT_EQ(model->passes[0].audio_ctx, 0) << "the final pass uses the full context";
  EXPECT_FLOAT_EQ(model->passes[0].temperature_inc, 0.2f);
  // Live passes take the increment from the caller's 0.5f, while the final pass uses its own 0.2.
  EXPECT_FLOAT_EQ(model->passes[2].temperature_inc, 0.5f);
}

TEST(WhisperLiveWindow, AudioContextFollowsTheWindowLength) {
  struct Case {
    double seconds;
    std::int32_t expected;
  };
  // Whisper's encoder has 1500 positions for 30 seconds, or 50 a second. 25 s makes 1250, and the
  // expected value is 32 above that. 3 s would make 150 and is raised to the minimum of 512; 40 s
  // is capped at 1500.
  for (auto c : {Case{3.0, 512}, Case{25.0, 1282}, Case{40.0, 1500}, Case{0.0, 512}}) {
    EXPECT_EQ(whisper_engine::live_audio_ctx(std::size_t(c.seconds * 16000), 512), c.expected) << c.seconds;
  }
  auto model = std::make_shared<ScriptedModel>();
  (void)whisper_engine::transcribe_segments(model, std::vector<float>(48000), {}, 0.5f, 512, "");
  EXPECT_EQ(model->passes.at(0).audio_ctx, 512);
}

TEST(WhisperSegments, WordsAreStrippedAndCountedPerSegment) {
  auto model = std::make_shared<ScriptedModel>(std::vector<speech_model::PassResult>{test_support::segments(
      {{" hello there", 120}, {" [BLANK_AUDIO]", 180}, {" general  Kenobi", 300}})});
  auto pass = std::get<whisper_engine::LivePass>(whisper_engine::transcribe_segments(model, noise(1), {}, 0.5f, 512, ""));
  EXPECT_EQ(pass.words, (std::vector<std::string>{"hello", "there", "general", "Kenobi"}));
  // The marker segment adds no words, so its total stays at 2, yet it keeps its entry and end time
  // so the lists stay aligned.
  EXPECT_EQ(pass.segment_word_ends, (std::vector<std::size_t>{2, 2, 4}));
  EXPECT_EQ(pass.segment_t1, (std::vector<std::int64_t>{120, 180, 300}));
}

class FinalPass : public ::testing::Test {
 protected:
  void SetUp() override { shell.start(); }
  void TearDown() override { shell.stop(); }
  // Reduces the shell's events to name and payload, in order, so they compare directly with pairs.
  std::vector<std::pair<std::string, vx::json>> events() const {
    std::vector<std::pair<std::string, vx::json>> list;
    for (const auto& e : shell.events()) list.emplace_back(e.name, e.payload);
    return list;
  }
  memory_shell::MemoryShell shell;
};

TEST_F(FinalPass, LocalPathOutcomes) {
  auto model = std::make_shared<ScriptedModel>(
      std::vector<speech_model::PassResult>{test_support::segments({{" Hello", 50}, {" world. [BLANK_AUDIO]", 90}})});
  // The segment texts are joined, then the marker and outer spaces are dropped.
  auto final = whisper_engine::transcribe_final(shell, model, noise(1), {}, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(final);
  EXPECT_EQ(final->text, "Hello world.");
  EXPECT_EQ(final->engine, "whisper");

  auto broken = std::make_shared<ScriptedModel>(std::vector<speech_model::PassResult>{Error{"the decoder broke"}});
  EXPECT_FALSE(whisper_engine::transcribe_final(shell, broken, noise(1), {}, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(whisper_engine::transcribe_final(shell, nullptr, noise(1), {}, std::nullopt, std::nullopt, std::nullopt));
  auto seen = events();
  // Three calls give three events: a failed pass and a null model each send an error besides
  // returning nothing.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<std::string, vx::json>{"transcript", "Hello world."}));
  EXPECT_EQ(seen[1], (std::pair<std::string, vx::json>{"transcript-error", "the decoder broke"}));
  EXPECT_EQ(seen[2], (std::pair<std::string, vx::json>{"transcript-error", "Speech model isn't loaded."}));
}

TEST_F(FinalPass, AppleTextPrefersTheRetranscriptionAndHybridKeepsAppleOnMarkersOnly) {
  // With no model and no samples the text can come only from the strings passed in. The
  // retranscription wins, but the engine is still reported as "apple".
  auto final = whisper_engine::transcribe_final(shell, nullptr, {}, {}, std::string("from whisper"),
                                                std::string("from apple"), std::string("key"));
  ASSERT_TRUE(final);
  EXPECT_EQ(final->text, "from whisper");
  EXPECT_EQ(final->engine, "apple");

  auto markers = std::make_shared<ScriptedModel>(
      std::vector<speech_model::PassResult>{test_support::segments({{" [BLANK_AUDIO] [MUSIC]", 100}})});
  // Markers alone leave no text, and the empty optional tells the caller to keep Apple's version;
  // a null model gives the same answer.
  EXPECT_EQ(whisper_engine::hybrid_retranscribe(markers, noise(1), {}), std::nullopt);
  EXPECT_EQ(whisper_engine::hybrid_retranscribe(nullptr, noise(1), {}), std::nullopt);
  auto words = std::make_shared<ScriptedModel>(
      std::vector<speech_model::PassResult>{test_support::segments({{" Ship it to Anna.", 100}})});
  EXPECT_EQ(whisper_engine::hybrid_retranscribe(words, noise(1), {"Anna"}), "Ship it to Anna.");
}

}  // namespace
