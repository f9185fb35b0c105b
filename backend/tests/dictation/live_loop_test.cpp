// The live loop: typing the live engine's words into the focused application as they settle, the automatic
// stop, and the two text functions it owns (`live_chunk`, `locate_typed_end`).
#include "dictation/live_loop.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "dictation/delivery_fixture.hpp"
#include "dictation/dictation_fixture.hpp"
#include "platform/speech_recognizer.hpp"
#include "support/log_watch.hpp"
#include "support/speech_models.hpp"

namespace {

using std::chrono::milliseconds;
using test_support::eventually;
using Words = std::vector<std::string>;

TEST(LiveChunk, JoinsCasesAndSpacesWords) {
  // Only the first chunk gets a capital, and only later ones get a leading space. No words give an
  // empty chunk, not a lone space, and the accented first letter stays as it is.
  struct Case {
    bool first;
    Words words;
    Words vocabulary;
    std::string chunk;
  } cases[] = {
      {true, {"hello", "world"}, {}, "Hello world"},
      {false, {"hello", "world"}, {}, " hello world"},
      {false, {}, {}, ""},
      // The vocabulary's casing comes first, then white space inside an item collapses.
      {false, {"deploy", "to  kubernetes\tnow"}, {"Kubernetes"}, " deploy to Kubernetes now"},
      {true, {"\u00e9t\u00e9", "is"}, {}, "\u00e9t\u00e9 is"},
  };
  for (const auto& c : cases) EXPECT_EQ(live_loop::live_chunk(c.first, c.words, c.vocabulary), c.chunk);
}

TEST(LocateTypedEnd, FindsTheLongestTypedTailInTheFirstTwentyFourWords) {
  auto bare = [](const std::string& text) { return live_loop::bare_characters(text); };
  // `covered` is a count of window words, not an index. For "the quick brown" the tail
  // "quickbrown" fills the first two words, so 2 is also the index of "fox", the next word to
  // type.
  struct Case {
    std::string typed;
    std::optional<std::string> last_word;
    Words window;
    std::optional<std::size_t> covered;
  } cases[] = {
      // The typed text ends inside the second window word, whatever the case and punctuation.
      {"the quick brown", "brown", {"Quick", "Brown,", "fox"}, 2},
      // Seven characters never search the window; the last word rule needs five characters or more.
      {"abc defg", "defg", {"abcdefg", "x"}, std::nullopt},
      {"abc hello", "hello", {"Hello!", "there"}, 1},
      {"a long typed tail", "tail", {"something", "else"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(live_loop::locate_typed_end(bare(c.typed), c.last_word, c.window), c.covered) << c.typed;

  // The 24 fillers take indexes 0 to 23, so the word pushed next is the 25th.
  Words window(24, "filler");
  window.push_back("gorgeous");
  EXPECT_EQ(live_loop::locate_typed_end(bare("so gorgeous"), std::nullopt, window), std::nullopt)
      << "the 25th word is not looked at";
  // The last place that is searched. "sogorgeous" is not in the window, but its tail "gorgeous"
  // is, and it ends with word 24.
  window[23] = "gorgeous";
  EXPECT_EQ(live_loop::locate_typed_end(bare("so gorgeous"), std::nullopt, window), 24u);
}

// Runs the loop on a thread of its own against the memory desktop. The recording flag is the one
// in the dictation state, so clearing it from either side ends the loop.
class LiveLoop : public test_support::DictationFixture, protected delivery_test::MemorySeams {
 protected:
  void SetUp() override {
    // The seams go in before the base fixture is set up and come out after it is torn down, so
    // they are in place for its whole life.
    install();
    DictationFixture::SetUp();
    context.recording = dictation->state->recording;
    context.generation_counter = dictation->state->generation;
    context.take = std::make_shared<dictation_state::Take>();
    context.start_time = clock.now();
    context.recording->store(true);
  }
  // The flag is cleared before the join, as the loop runs while it is set and the join would
  // otherwise never return. A thread still joinable when destroyed would end the whole test
  // program, so this also covers a test that left early on a failed ASSERT.
  void TearDown() override {
    context.recording->store(false);
    if (loop.joinable()) loop.join();
    DictationFixture::TearDown();
    uninstall();
  }
  // The thread works on the fixture's own context. Its plain fields are set before this call and
  // read after stop(), when the join has made the loop's writes visible.
  void run() {
    loop = std::thread([this] { live_loop::live_loop(shell, context); });
  }
  void stop() {
    context.recording->store(false);
    loop.join();
  }
  std::string typed_by_keys() const {
    std::string typed;
    for (const auto& e : keyboard->events())
      if (e.kind == key_events::Event::Kind::Text) typed += e.text;
    return typed;
  }
  // Noise from a fixed seed at 16000 samples a second. Each call starts the same sequence, so
  // speech(0.5) is the beginning of speech(2.5) and the take appears to grow as in a real
  // recording.
  static std::vector<float> speech(double seconds) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (auto& s : samples) s = uniform(random);
    return samples;
  }

  live_loop::LiveContext context;
  std::thread loop;
};

TEST_F(LiveLoop, SettledWordsAreTypedAsTheyComeAndRecordedAsTyped) {
  // Words settle when two passes agree. Pass 2 confirms "hello kubernetes" and pass 3 confirms
  // "how are", while "you" is heard once and is not typed.
  auto model = std::make_shared<test_support::ScriptedModel>(std::vector<speech_model::PassResult>{
      test_support::segments({{" hello kubernetes", 100}}),
      test_support::segments({{" hello kubernetes how are", 200}}),
      test_support::segments({{" hello kubernetes how are you", 250}})});
  context.live_typing = true;
  context.vocabulary = {"Kubernetes"};
  context.live_engine.emplace(model, context.vocabulary, 16000);
  context.take->samples.set(speech(0.5));
  run();
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_TRUE(model->passes.empty()) << "under a second of audio: no pass yet";
  context.take->samples.set(speech(2.5));
  ASSERT_TRUE(eventually([&] { return typed_by_keys() == "Hello Kubernetes how are"; })) << typed_by_keys();
  stop();
  EXPECT_EQ(context.typed_text, "Hello Kubernetes how are");
  std::vector<std::string> chunks;
  for (const auto& e : keyboard->events())
    if (e.kind == key_events::Event::Kind::Text) chunks.push_back(e.text);
  // Each settled group is typed once as its own piece, and the second brings the space that parts
  // it from the first.
  EXPECT_EQ(chunks, (Words{"Hello Kubernetes", " how are"}));
}

TEST_F(LiveLoop, TheAutomaticStopComesAtTheLimitAndNeverWithoutOne) {
  // A limit of 0 means no limit.
  for (std::uint64_t limit : {std::uint64_t(5), std::uint64_t(0)}) {
    SCOPED_TRACE(limit);
    context.maximum_seconds = limit;
    context.start_time = clock.now();
    // Set again for each round, because the round before ended with the flag cleared.
    context.recording->store(true);
    run();
    clock.advance(std::chrono::seconds(4));
    // The test clock moves only by hand, while the loop's turns take real time. This pause lets it
    // look at the new time before the flag is checked.
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_TRUE(recording());
    // With a limit of 5 the clock now stands at exactly 4 + 1 = 5 seconds, which is enough to
    // stop.
    clock.advance(std::chrono::seconds(limit == 0 ? 600 : 1));
    if (limit == 0) {
      std::this_thread::sleep_for(milliseconds(150));
      EXPECT_TRUE(recording());
      stop();
      // The one stop event dates from the first round. The count runs over the whole test, so 1
      // here shows that this round added none.
      EXPECT_EQ(count_of("dictation-stop"), 1);
    } else {
      EXPECT_TRUE(eventually([&] { return !recording(); }));
      // The loop has ended recording by itself, so the join needs no cleared flag.
      loop.join();
      EXPECT_EQ(count_of("dictation-stop"), 1);
    }
  }
}

// ---- with the on-device recogniser ----

class AppleLiveLoop : public LiveLoop {
 protected:
  void SetUp() override {
    LiveLoop::SetUp();
    // Must come before start(), so that the session opens on the memory recogniser whose results
    // the tests send.
    speech_recognizer::set_recognizer(recognizer);
    context.live_typing = true;
    context.apple_live = true;
    context.recogniser = apple_speech::AppleSpeech::start(16000, {}, context.apple_feed);
    ASSERT_TRUE(context.recogniser);
  }
  void TearDown() override {
    // The base joins the loop's thread first, so the recogniser is released only when the loop no
    // longer uses it.
    LiveLoop::TearDown();
    context.recogniser.reset();
    speech_recognizer::set_recognizer(nullptr);
  }
  // Sends one result and waits until the loop has taken it.
  void result(const std::string& text, bool is_final = false) {
    ASSERT_TRUE(recognizer->send({text, is_final}));
    // The loop logs one trace line for each result it takes. Both counts run over the whole test,
    // and waiting for them to be equal keeps two quick results from being taken as one.
    const int taken = ++results_;
    ASSERT_TRUE(eventually([&] { return log.count("[apple-trace]") == taken; }));
  }
  std::vector<std::string> chunks() {
    // An empty call on the main thread returns after the work queued there earlier, so the events
    // read next include it.
    shell.on_main([] {});
    std::vector<std::string> out;
    for (const auto& e : keyboard->events())
      if (e.kind == key_events::Event::Kind::Text) out.push_back(e.text);
    return out;
  }

  std::shared_ptr<speech_recognizer::MemoryRecognizer> recognizer =
      std::make_shared<speech_recognizer::MemoryRecognizer>();
  test_support::LogWatch log;
  int results_ = 0;
};

TEST_F(AppleLiveLoop, WordsAreTypedOnceTwoResultsAgreeAndAFinalTypesTheRestAndRestarts) {
  run();
  result("hello");
  result("hello world");
  EXPECT_TRUE(chunks().empty()) << "the last two words of a partial are never typed";
  // Four words less the two held back leave "hello world", which the result before already had, so
  // both are typed.
  result("hello world how are");
  EXPECT_TRUE(eventually([&] { return chunks() == Words{"Hello world"}; }));
  // A final needs no second result and holds nothing back: all three remaining words are typed at
  // once.
  result("hello world how are you", true);
  EXPECT_TRUE(eventually([&] { return chunks() == Words{"Hello world", " how are you"}; }));
  EXPECT_TRUE(log.has("[apple-speech] utterance ended (pause) \u2014 restarting to keep listening"));
  ASSERT_EQ(recognizer->requests_opened(), 2u);
  EXPECT_TRUE(recognizer->request(0).cancelled);
  // The next request counts its words from 0 again and continues after the text on screen.
  result("see");
  result("see you soon");
  // Of these four words "soon then" is held back, which leaves "see you". It follows text already
  // on screen, so it gets a space and no capital.
  result("see you soon then");
  stop();
  EXPECT_EQ(context.typed_text, "Hello world how are you see you");
  EXPECT_EQ(context.latest_partial_text, "see you soon then");
  // Counts the words typed from the current request only, not the five typed before the restart.
  EXPECT_EQ(context.typed_word_count, 2u);
}

TEST_F(AppleLiveLoop, ANewSegmentContinuesAfterTwoRepeatedWordsAndStartsOverAfterOne) {
  for (bool two_repeated : {true, false}) {
    SCOPED_TRACE(two_repeated ? "two words repeat" : "one word repeats");
    // Both rounds share one fixture and one request, so what the first left behind is cleared by
    // hand. With the old words kept, the first result would be compared with those of the other
    // round.
    keyboard->clear();
    context.typed_text.clear();
    context.previous_words.clear();
    context.typed_word_count = 0;
    context.recording->store(true);
    run();
    result("one two three four five six");
    // The same six words twice agree in full, but the last two are still held back, so four are
    // typed.
    result("one two three four five six");
    ASSERT_TRUE(eventually([&] { return chunks() == Words{"One two three four"}; }));
    // Apple starts a new, shorter segment inside the same request.
    if (two_repeated) {
      // The typed text ends in "three four", the first two words here, so those count as typed.
      // The next result has six words, of which four may be typed, and less those two that leaves
      // "five six".
      result("three four five six seven");
      EXPECT_TRUE(log.has("new utterance (5 words, previous was 6) \u2014 continuing from 2"));
      result("three four five six seven eight");
      EXPECT_TRUE(eventually([&] { return chunks() == Words{"One two three four", " five six"}; }));
    } else {
      // Only "four" repeats, which is too little to go by, so counting starts from 0 and "four" is
      // typed a second time.
      result("four five six");
      EXPECT_TRUE(log.has("new utterance (3 words, previous was 6) \u2014 continuing from 0"));
      result("four five six seven");
      EXPECT_TRUE(eventually([&] { return chunks() == Words{"One two three four", " four five"}; }));
    }
    stop();
  }
}

}  // namespace
