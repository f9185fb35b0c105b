// The on-device recogniser's run for one dictation over the memory recogniser: when it starts, what the feed
// passes on, restarts that leave an older request's results behind, and the tail typed at the stop.
#include "dictation/apple_speech.hpp"

#include <gtest/gtest.h>

#include "dictation/delivery_fixture.hpp"
#include "support/log_watch.hpp"

namespace {

using speech_recognizer::MemoryRecognizer;
using speech_recognizer::Result;

// Puts a memory recogniser in place of the real one for each test. The fixture keeps its own
// pointer to it, so a test can send results and look at the requests while a run is using it.
class AppleRun : public delivery_test::DeliveryDesk {
 protected:
  void SetUp() override {
    DeliveryDesk::SetUp();
    speech_recognizer::set_recognizer(recognizer);
  }
  void TearDown() override {
    // Taken out before the base class tears down, so that no later test finds this recogniser
    // still set.
    speech_recognizer::set_recognizer(nullptr);
    DeliveryDesk::TearDown();
  }
  std::unique_ptr<apple_speech::AppleSpeech> start(std::vector<std::string> vocabulary = {}) {
    // Gives null when no run can start. The fixture's feed goes in with each start, and the same
    // handle then passes its buffers to the run's request.
    return apple_speech::AppleSpeech::start(48000, vocabulary, feed);
  }
  // Joins the typed text in the order of the events and leaves out other kinds of key events.
  std::string typed_by_keys() {
    drain();
    std::string typed;
    for (const auto& e : keyboard->events())
      if (e.kind == key_events::Event::Kind::Text) typed += e.text;
    return typed;
  }

  std::shared_ptr<MemoryRecognizer> recognizer = std::make_shared<MemoryRecognizer>();
  apple_speech::AppleFeedHandle feed = apple_speech::AppleFeedHandle::inactive();
  test_support::LogWatch log;
};

TEST_F(AppleRun, StartsOnlyWhenSupportedAndAuthorisedWithAtMostAHundredContextualStrings) {
  // Three causes stop a start: missing permission, no support on the device, and a refused
  // request. Each is undone before the next is tried, so that only one is at work at a time.
  recognizer->set_status(speech_recognizer::kDenied);
  EXPECT_FALSE(start());
  EXPECT_TRUE(log.has("[apple-speech] NOT starting: on_device_supported=true authorization_status=1 (need 3 = "
                      "authorized). Using Whisper instead."));
  recognizer->set_status(speech_recognizer::kAuthorized);
  recognizer->set_supported(false);
  EXPECT_FALSE(start());
  recognizer->set_supported(true);
  recognizer->refuse_requests(true);
  EXPECT_FALSE(start()) << "no request, no run";
  recognizer->refuse_requests(false);

  std::vector<std::string> vocabulary;
  // Of the 150 terms the first 100 are kept in their order, so the last one passed on is term99.
  for (int i = 0; i < 150; ++i) vocabulary.push_back("term" + std::to_string(i));
  auto run = start(vocabulary);
  ASSERT_TRUE(run);
  auto opened = recognizer->request(recognizer->requests_opened() - 1);
  ASSERT_EQ(opened.contextual_strings.size(), 100u);
  EXPECT_EQ(opened.contextual_strings.back(), "term99");
  EXPECT_EQ(opened.sample_rate, 48000u);
  run.reset();
  ASSERT_TRUE(start());
  EXPECT_TRUE(recognizer->request(recognizer->requests_opened() - 1).contextual_strings.empty());
}

TEST_F(AppleRun, TheFeedCountsWhatReachesTheRequestAndRestartsLeaveOldResultsBehind) {
  feed.feed({0.5f, -0.25f});
  EXPECT_EQ(feed.fed_samples->load(), 0u) << "inactive: buffers are dropped";
  auto run = start();
  ASSERT_TRUE(run);
  // The peak is the largest absolute sample in thousandths, so -0.75 gives 750. The empty buffer
  // that follows adds nothing to the count.
  feed.feed({0.1f, -0.75f, 0.2f});
  feed.feed({});
  EXPECT_EQ(recognizer->request(0).appended, 3u);
  EXPECT_EQ(feed.fed_samples->load(), 3u);
  EXPECT_EQ(feed.peak_milli->load(), 750u);

  // This partial result is still waiting when the restart comes, and is lost with the old request.
  recognizer->send({"hello", false});
  ASSERT_TRUE(run->restart());
  EXPECT_TRUE(recognizer->request(0).audio_ended);
  EXPECT_TRUE(recognizer->request(0).cancelled);
  EXPECT_TRUE(run->take_results().empty()) << "the old request's channel was replaced";
  // The handle follows the restart by itself: the same feed now reaches request 1.
  feed.feed({0.1f});
  EXPECT_EQ(recognizer->request(1).appended, 1u);
  recognizer->send_error("the recogniser hiccuped");
  EXPECT_EQ(run->take_last_error(), "the recogniser hiccuped");
  // Taking an error also clears it, so it is reported once.
  EXPECT_EQ(run->take_last_error(), std::nullopt);
  // Ending the run cancels its request and cuts the feed off, though the handle outlives the run.
  run.reset();
  EXPECT_TRUE(recognizer->request(1).cancelled);
  feed.feed({0.1f});
  EXPECT_EQ(recognizer->request(1).appended, 1u) << "nothing reaches a released request";
}

TEST_F(AppleRun, TheTailTypesTheHeldBackWordsOfTheBestResult) {
  // latest is the best partial so far, typed_words how many of its words are already typed, and
  // typed_before the text those made on the screen.
  struct Case {
    std::string name;
    std::string latest;
    std::size_t typed_words;
    std::string typed_before;
    std::vector<Result> waiting;       // already sent when the stop comes
    std::optional<Result> at_end;      // the final result that ending the audio brings
    std::string typed_after;           // the typed text afterwards
    std::string log_line;
  } cases[] = {
      {"two held-back words after the typed ones", "one two three", 2, "One two", {}, Result{"one two three four", true},
       "One two three four", "[apple-speech] typed 2 held-back tail word(s)"},
      {"nothing typed yet: capital, no space", "", 0, "", {}, Result{"hello world", true}, "Hello world",
       "[apple-speech] typed 2 held-back tail word(s)"},
      {"non-ASCII first letter stays", "", 0, "", {}, Result{"\u00e9cole ouverte", true}, "\u00e9cole ouverte",
       "[apple-speech] typed 2 held-back tail word(s)"},
      {"fewer words than typed: nothing taken back", "", 5, "A b c d e", {}, Result{"a b c", true},
       "A b c d e", "[apple-speech] final had 3 words vs 5 already typed -- nothing to append, keeping on-screen text"},
      {"a shorter final in the same slice keeps the longer partial", "one", 0, "",
       {{"one two three four five six", false}, {"one two three four five", true}}, std::nullopt,
       "One two three four five six",
       "[apple-speech] ignored a shorter non-final result during finish() (5 words vs 6 already held)"},
      {"a blank final never replaces the best text", "one two", 1, "One", {}, Result{"   ", true}, "One two", ""},
  };
  // In the first case two of four words are typed, so only "three four" is added, after a space.
  // With nothing typed yet, the first letter becomes a capital if it is ASCII and no space goes
  // before it. The result with the most words wins, even over a shorter final one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard->clear();
    auto run = start();
    ASSERT_TRUE(run);
    for (const auto& r : c.waiting) recognizer->send(r);
    // With no value, ending the audio brings no further result; that case already has its final
    // one among the waiting results.
    recognizer->answer_end_audio_with(c.at_end);
    // Passed in to be extended: the call adds the tail to it and returns the same whole text.
    std::string typed = c.typed_before;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(apple_speech::finish_apple_tail(shell, *run, c.latest, c.typed_words, typed), c.typed_after);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3)) << "a final result ends the wait";
    EXPECT_EQ(typed, c.typed_after);
    // The keyboard gets the tail alone; text already on the screen is neither deleted nor typed
    // again.
    EXPECT_EQ(c.typed_before + typed_by_keys(), c.typed_after);
    if (!c.log_line.empty()) EXPECT_TRUE(log.has(c.log_line));
    // The last event carries the whole text, not just the tail.
    EXPECT_EQ(shell.events().back().name, "transcript");
    EXPECT_EQ(shell.events().back().payload, c.typed_after);
  }
}

TEST_F(AppleRun, WithoutAFinalResultTheWaitEndsAfterFourSeconds) {
  auto run = start();
  ASSERT_TRUE(run);
  // Only a partial result is sent, so the wait runs to its limit and this test takes that long.
  // The partial is then typed like a final one.
  recognizer->send({"almost done", false});
  std::string typed;
  EXPECT_EQ(apple_speech::finish_apple_tail(shell, *run, "", 0, typed), "Almost done");
  EXPECT_TRUE(log.has("[apple-speech] finish() timed out before isFinal; using best-seen result"));
}

}  // namespace
