// The live whisper engine's word decisions over a scripted model (agreement, hold-back, pauses, window moves and
// their check), and one dictation's worth of steps on the generated whisper model.
#include "dictation/whisper_live.hpp"

#include <gtest/gtest.h>

#include <random>

#include "dictation/whisper_engine.hpp"
#include "support/log_watch.hpp"
#include "support/speech_models.hpp"
#include "support/temp_dir.hpp"

namespace {

using speech_model::Segment;
using test_support::ScriptedModel;
using Words = std::vector<std::string>;

// Speech-like audio (every 10 ms frame voiced) followed by `quiet_seconds` of silence, at 16 kHz.
std::vector<float> voiced(double seconds, double quiet_seconds = 0, std::uint32_t seed = 5) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
  std::vector<float> samples(std::size_t(seconds * 16000));
  for (auto& s : samples) s = uniform(random);
  samples.resize(samples.size() + std::size_t(quiet_seconds * 16000), 0.0f);
  return samples;
}

speech_model::PassResult pass(std::vector<Segment> list) { return list; }

struct Engine {
  explicit Engine(std::vector<speech_model::PassResult> script)
      : model(std::make_shared<ScriptedModel>(std::move(script))), live(model, {"Kubernetes"}, 16000) {}
  std::shared_ptr<ScriptedModel> model;
  whisper_live::WhisperLiveEngine live;
};

TEST(WhisperLive, WordsAreTypedOnceTwoPassesAgreeAndTheLastWaitsForAPause) {
  // The second pass writes the first word with a capital and a comma: it still agrees.
  Engine e({pass({{" so the quick brown fox", 200}}), pass({{" So, the quick brown fox", 200}})});
  auto speech = voiced(2.0);
  EXPECT_TRUE(e.live.step(speech).empty()) << "the first pass has nothing to agree with";
  EXPECT_EQ(e.live.step(speech), (Words{"So,", "the", "quick", "brown"}));
  EXPECT_TRUE(e.live.step(speech).empty()) << "the last word waits while the speaker goes on";
  EXPECT_EQ(e.live.step(voiced(2.0, 0.6)), (Words{"fox"}));
  EXPECT_EQ(e.live.typed_total, 5u);
  EXPECT_EQ(e.live.typed_tail, U"sothequickbrownfox");
  // The window's prompt is the glossary alone.
  EXPECT_EQ(e.model->passes.back().initial_prompt, "Glossary: Kubernetes.");
  EXPECT_FLOAT_EQ(e.model->passes.back().temperature_inc, 0.5f);
}

TEST(WhisperLive, AFailedPassTypesNothingAndChangesNothing) {
  test_support::LogWatch log;
  Engine e({pass({{" one two three", 150}}), speech_model::Error{"the decoder failed"}, pass({{" one two three", 150}})});
  auto speech = voiced(2.0);
  e.live.step(speech);
  EXPECT_TRUE(e.live.step(speech).empty());
  EXPECT_TRUE(log.has("[stt-live] the decoder failed"));
  EXPECT_EQ(e.live.step(speech), (Words{"one", "two"}));
}

TEST(WhisperLive, ASegmentMoveCutsTypedSegmentsButNeverTheLastOne) {
  {
    Engine single({pass({{" alpha beta gamma delta", 300}})});
    auto speech = voiced(3.0);
    for (int i = 0; i < 4; ++i) single.live.step(speech);
    EXPECT_EQ(single.live.typed_total, 3u);
    EXPECT_EQ(single.live.window_start, 0u) << "one segment is never cut away";
  }
  // Two segments; once "alpha beta" of the first are typed the window starts 1.5 s later (at 48 kHz: 72,000).
  auto first = pass({{" alphabet soup", 150}, {" gamma delta", 300}});
  Engine e({first, first});
  e.live.device_rate = 48000;
  auto speech = std::vector<float>(48000 * 3, 0.2f);
  e.live.step(speech);
  EXPECT_EQ(e.live.step(speech), (Words{"alphabet", "soup", "gamma"}));
  EXPECT_EQ(e.live.window_start, 72000u);
  EXPECT_EQ(e.live.typed_in_window, 1u);
  EXPECT_EQ(e.live.words, (Words{"gamma", "delta"}));
  EXPECT_FALSE(e.live.pending_move) << "seven bare characters or fewer left typed: the move stands unchecked";
}

TEST(WhisperLive, AMoveIsCheckedByTheNextPassAndUndoneWhenTheTypedTextIsMissing) {
  auto before = pass({{" hello there", 100}, {" general kenobi", 250}, {" you are very bold", 400}});
  // After the move the window begins 2.5 s later, where "you are very" was spoken.
  auto realigned = pass({{" you are very bold today", 300}});
  auto lost = pass({{" something else entirely now", 300}});
  for (bool found : {true, false}) {
    SCOPED_TRACE(found ? "found again" : "not found");
    test_support::LogWatch log;
    Engine e({before, before, found ? realigned : lost});
    auto speech = voiced(4.0);
    e.live.step(speech);
    EXPECT_EQ(e.live.step(speech), (Words{"hello", "there", "general", "kenobi", "you", "are", "very"}));
    // The first two segments are typed whole: the window moves past them, to be checked by the next pass.
    EXPECT_EQ(e.live.window_start, 40000u);
    EXPECT_EQ(e.live.typed_in_window, 3u);
    ASSERT_TRUE(e.live.pending_move);
    auto typed = e.live.step(speech);
    EXPECT_FALSE(e.live.pending_move);
    if (found) {
      EXPECT_EQ(typed, (Words{"bold"})) << "agreement goes on from the realigned position";
      EXPECT_EQ(e.live.window_start, 40000u);
      EXPECT_EQ(e.live.typed_in_window, 4u);
    } else {
      EXPECT_TRUE(typed.empty());
      EXPECT_TRUE(log.has("[stt-live] window move undone: the last 24 typed char(s) are not in the next 4 word(s)"));
      EXPECT_EQ(e.live.window_start, 0u);
      EXPECT_EQ(e.live.typed_in_window, 7u);
      EXPECT_EQ(e.live.words.size(), 8u);
      EXPECT_EQ(e.live.moves_allowed_at, 15u) << "no move until eight more words are typed";
    }
  }
}

TEST(WhisperLive, ASilenceMoveNeedsMoreThanSixSecondsOfWindow) {
  // Eight words typed over speech with a pause in the middle of the window; one segment, so only silence can
  // move it. 96,000 samples is exactly 6 s and never moves; 96,160 may.
  auto script = pass({{" one two three four five six seven eight nine ten", 600}});
  for (std::size_t length : {std::size_t(96000), std::size_t(96160)}) {
    SCOPED_TRACE(length);
    Engine e({script, script});
    std::vector<float> speech = voiced(6.1);
    std::fill(speech.begin() + 32000, speech.begin() + 40000, 0.0f);  // quiet from 2.0 s to 2.5 s
    speech.resize(length);
    e.live.step(speech);
    EXPECT_EQ(e.live.step(speech).size(), 9u);
    if (length == 96000) {
      EXPECT_EQ(e.live.window_start, 0u);
    } else {
      EXPECT_EQ(e.live.window_start, 36000u) << "cut in the middle of the pause, 2.25 s in";
      EXPECT_TRUE(e.live.pending_move);
    }
  }
}

TEST(WhisperLive, FinishReturnsEveryUntypedWordButNothingForAQuarterSecond) {
  Engine e({pass({{" fly me to the moon", 200}})});
  EXPECT_TRUE(e.live.finish(std::vector<float>(3999, 0.2f)).empty());
  EXPECT_TRUE(e.model->passes.empty()) << "too short to transcribe";
  auto speech = voiced(2.0);
  e.live.step(speech);
  EXPECT_EQ(e.live.step(speech), (Words{"fly", "me", "to", "the"}));
  EXPECT_EQ(e.live.finish(speech), (Words{"moon"}));
  EXPECT_TRUE(e.live.finish(speech).empty());
}

TEST(WhisperLive, TheTypedTailAndWordListKeepTheirLastSixtyFour) {
  std::string text;
  for (int i = 0; i < 71; ++i) text += " w" + std::to_string(i);
  Engine e({pass({{text, 2900}})});
  auto speech = voiced(2.0);
  e.live.step(speech);
  ASSERT_EQ(e.live.step(speech).size(), 70u);
  ASSERT_EQ(e.live.typed_words.size(), 64u);
  EXPECT_EQ(e.live.typed_words.front(), "w6");
  EXPECT_EQ(e.live.typed_tail.size(), 64u);
  EXPECT_EQ(e.live.typed_tail.substr(e.live.typed_tail.size() - 6), U"w68w69");
}

// The generated model decodes the same window the same way each time, so one dictation's steps and its finish
// give exactly the words of one pass, and no decoding state outlives a step.
TEST(WhisperLiveOnTheModel, StepsAndFinishTypeThePassWordsOnce) {
  test_support::TempDir dir;
  test_support::write_random_whisper_model(dir / "random.bin");
  auto model = std::get<std::shared_ptr<speech_model::Model>>(speech_model::load_whisper_file(dir / "random.bin"));
  auto speech = voiced(2.0);
  auto reference = whisper_engine::transcribe_segments(model, speech, {}, 0.5f, 512, "");
  ASSERT_TRUE(std::holds_alternative<whisper_engine::LivePass>(reference));
  const Words expected = std::get<whisper_engine::LivePass>(reference).words;
  ASSERT_FALSE(expected.empty());

  whisper_live::WhisperLiveEngine live(model, {}, 16000);
  live.moves_allowed_at = 1000;  // the window stays put: moves are the scripted tests' business
  Words typed = live.step(speech);
  EXPECT_TRUE(typed.empty());
  for (const auto& w : live.step(speech)) typed.push_back(w);
  EXPECT_EQ(typed.size(), expected.size() - 1) << "all but the held-back last word";
  for (const auto& w : live.finish(speech)) typed.push_back(w);
  EXPECT_EQ(typed, expected);
  EXPECT_EQ(speech_model::live_whisper_states(), 0);
}

}  // namespace
