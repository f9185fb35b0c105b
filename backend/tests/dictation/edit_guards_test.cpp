/*
 * Checks the two guards that stand between a model's polished answer and the text that is kept.
 * Cue detection finds spoken corrections such as "scratch that". The output guard compares word
 * counts, with a lower floor when a cue is present, and returns a rejection sentence or nothing.
 * The edit guard goes further and returns a text in which changes the model was not asked for are
 * undone. Both take the spoken and the polished text directly, so no engine has to run here.
 */
#include "dictation/edit_guards.hpp"

#include <gtest/gtest.h>

#include "support/log_watch.hpp"

namespace {

using edit_guards::polish_edit_guard;
using edit_guards::polish_output_guard;

const std::string kTenWithCue = "send the report to Anna scratch that to Bob today";

TEST(CorrectionCues, FoundAsBareWordsInListOrder) {
  // Three two-word cues lie back to back, so the starts 0, 2 and 4 also show that a match does not
  // swallow its neighbour. The last one ends at 6, one past the final word.
  auto cues = edit_guards::cue_positions({"i", "mean", "no", "wait", "i", "meant"});
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0].start, 0u);
  EXPECT_EQ(cues[0].length, 2u);
  EXPECT_EQ(cues[1].start, 2u);
  EXPECT_EQ(cues[2].start, 4u);
  EXPECT_EQ(cues[2].end(), 6u);
  EXPECT_TRUE(edit_guards::has_correction_cue("Well, I am SORRY about it"));
  EXPECT_TRUE(edit_guards::has_correction_cue("ten, (scratch that!) eleven"));
  // A cue has to match whole, adjacent words: "sorrowful" is not "sorry", and "scratch on that"
  // has a word in between.
  EXPECT_FALSE(edit_guards::has_correction_cue("a sorrowful scratch on that door"));
  EXPECT_FALSE(edit_guards::has_correction_cue(""));
}

TEST(OutputGuard, KeepsTheWordCountInsideTheSafeBand) {
  struct Case {
    std::string input, polished;
    bool passes;
  } cases[] = {
      {"one", "one two", false},                                               // ratio 2.0 above 1.3
      {"one two three", "one", true},                                          // below 4 words: no floor
      {"a b c d e f g h i j", "a b c d e", false},                             // 0.50 below 0.60
      {kTenWithCue, "send the report to Bob", true},                           // a cue lowers the floor to 0.10
      {"a b c d e f g h i j", "a b c d e f g h i j k l m", true},              // exactly 1.30
      {"a b c d e f g h i j", "a b c d e f", true},                            // exactly 0.60
      {"", "anything at all", true},
  };
  // The guard returns a value only when it rejects, hence the negation. In the cue row 5 of 10
  // words remain, a ratio of 0.50 that would fail the usual 0.60 floor. Both limits are inclusive,
  // and an empty input passes whatever comes out.
  for (const auto& c : cases) EXPECT_EQ(!polish_output_guard("local", c.input, c.polished), c.passes) << c.input;
}

TEST(OutputGuard, ReasonSentenceNamesTheBandAndTheCue) {
  std::string twenty = "a b c d e f g h i j k l m n o p q r s t";
  // value_or("") turns an unexpected pass into a plain mismatch instead of an exception. The cue
  // lowers only the floor, so 20 words for 10 still break the 1.30 ceiling.
  EXPECT_EQ(polish_output_guard("local", kTenWithCue, twenty).value_or(""),
            "local polish rejected: 10 words in, 20 out (ratio 2.00, floor 0.10, correction cue present) \u2014 "
            "outside the safe band");
  EXPECT_EQ(polish_output_guard("anthropic", "one", "one two").value_or(""),
            "anthropic polish rejected: 1 words in, 2 out (ratio 2.00, floor 0.00) \u2014 outside the safe band");
  EXPECT_EQ(polish_output_guard("local", "a b c d e f g h i j", "a b c d e").value_or(""),
            "local polish rejected: 10 words in, 5 out (ratio 0.50, floor 0.60) \u2014 outside the safe band");
}

TEST(EditGuard, KeepsOnlyTheChangesTheModelMayMake) {
  const std::vector<std::string> kubernetes = {"Kubernetes"};
  struct Case {
    const char* what;
    std::string input, polished;
    std::vector<std::string> vocabulary;
    std::string expected;
  } cases[] = {
      {"case and punctuation stay as the model wrote them", "hello world how are you",
       "Hello, world!  How are\nyou?", {}, "Hello, world! How are you?"},
      {"a changed word is put back", "I like their dog", "I like there dog", {}, "I like their dog"},
      {"the word after a put-back keeps the speaker's form", "their dog barks", "There Dog barks", {},
       "their dog barks"},
      {"fillers may go", "um, I think so", "I think so", {}, "I think so"},
      {"a resolved correction drops the retracted word and the cue", "send it Monday, scratch that, Tuesday",
       "send it Tuesday", {}, "send it Tuesday"},
      {"a cue whose neighbourhood is untouched keeps its words", "send it Monday, scratch that, Tuesday",
       "send it Monday, Tuesday", {}, "send it Monday, scratch that, Tuesday"},
      {"two spoken words merged into a glossary word", "deploy to cube ernetes today", "deploy to Kubernetes today",
       kubernetes, "deploy to Kubernetes today"},
      {"a close glossary spelling", "run kubernetis now", "run Kubernetes now", kubernetes, "run Kubernetes now"},
      {"a word split into a vocabulary phrase", "ask openai now", "ask Open AI now", {"Open AI"}, "ask Open AI now"},
      {"an inserted word away from any cue is left out", "we ship it friday", "We really ship it Friday", {},
       "We ship it Friday"},
      {"the retracted word and \"I mean\" go", "call at nine I mean ten please", "call at ten please", {},
       "call at ten please"},
      {"a dropped sentence is put back", "one two three four five", "one two", {}, "one two three four five"},
  };
  // Rows differ in what surrounds a change. Dropping "Monday, scratch that," is accepted because
  // the retracted word goes with its cue, but dropping the cue alone leaves the correction
  // unresolved, so its words return. Vocabulary terms permit respelling, merging or splitting
  // words that would otherwise be put back.
  for (const auto& c : cases)
    EXPECT_EQ(polish_edit_guard("local", c.input, c.polished, c.vocabulary), c.expected) << c.what;
}

TEST(EditGuard, LogsHowManyChangesItVetoed) {
  test_support::LogWatch log;
  // One swapped word counts as 2 vetoed changes, so the number in the log is not the number of
  // words put back.
  polish_edit_guard("local", "I like their dog", "I like there dog", {});
  EXPECT_TRUE(log.has(
      "[polish-guard] local: vetoed 2 change(s) the model was not asked for; kept the speaker's words there"))
      << log.text();
  // A fresh watch is needed because the first one already holds a veto line. Dropping the filler
  // "um" is allowed and must not be logged as a veto.
  test_support::LogWatch quiet;
  polish_edit_guard("local", "um, I think so", "I think so", {});
  EXPECT_FALSE(quiet.has("vetoed")) << quiet.text();
}

TEST(EditGuard, EmptyTextsNeverBreakIt) {
  EXPECT_EQ(polish_edit_guard("local", "", "", {}), "");
  // With nothing spoken, every word of the answer is an insertion away from a cue, so the result
  // is empty.
  EXPECT_EQ(polish_edit_guard("local", "", "made up", {}), "");
  EXPECT_EQ(polish_edit_guard("local", "kept words", "", {}), "kept words");
  // "..." contains no word to compare, yet it is the speaker's text and survives the model
  // dropping it.
  EXPECT_EQ(polish_edit_guard("local", "... hello", "hello", {}), "... hello");
}

}  // namespace
