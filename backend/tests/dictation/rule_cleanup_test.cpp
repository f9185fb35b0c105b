#include "dictation/rule_cleanup.hpp"

#include <gtest/gtest.h>

namespace {

using rule_cleanup::deterministic_cleanup;

std::string clean(std::string_view text) { return deterministic_cleanup(text, {}, {}); }

TEST(DeterministicCleanup, FillersStuttersMarksAndCapitals) {
  const std::pair<std::string, std::string> cases[] = {
      {"um so I I think the the plan is fine", "So I think the plan is fine"},
      {"Um, hello", "Hello"},
      {"hmm hello", "Hmm hello"},
      {"ummm uh-huh UHH... er", "Ummm uh-huh"},
      {"I-I-I was there", "I was there"},
      {"bye-bye now", "Bye-bye now"},
      {"the-the, end", "The, end"},
      {"it was so-so", "It was so"},
      {"we-we're well-known", "We-we're well-known"},
      {"very very good", "Very very good"},
      {"that that no no", "That that no no"},
      {"I, I think", "I think"},
      {"The the cat", "The cat"},
      {"and and and and so", "And so"},
      {"first line\num\nthird", "First line\n\nThird"},
      {"hello new line world", "Hello\nWorld"},
      {"that's great exclamation point new paragraph next", "That's great!\n\nNext"},
      {"full um stop", "."},
      {"ends with a line feed\n", "Ends with a line feed\n"},
      {"", ""},
      {"\n\n", "\n\n"},
      {"  spaced   out  ", "Spaced out"},
      {"- - dash words", "- - dash words"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(clean(text), expected) << text;
}

TEST(DeterministicCleanup, CasingRunsAfterTheCapitalAndSnippetsLast) {
  const std::vector<std::string> vocabulary{"iPhone", "GitHub"};
  const std::vector<text_snippets::Snippet> snippets{{"omw", "on my way"}, {"sig", "iphone user"}};
  EXPECT_EQ(deterministic_cleanup("iphone sync with github", snippets, vocabulary), "iPhone sync with GitHub");
  EXPECT_EQ(deterministic_cleanup("omw comma see you", snippets, vocabulary), "on my way, see you");
  // An expansion is inserted exactly as stored: no capital, no vocabulary casing.
  EXPECT_EQ(deterministic_cleanup("sig", snippets, vocabulary), "iphone user");
  EXPECT_EQ(deterministic_cleanup("ok omw full stop", snippets, vocabulary), "Ok on my way.");
}

TEST(DeterministicCleanup, TextWithNothingToChangeComesBackByteForByte) {
  const std::string text = "Hello there, all is well.\nSecond line with GitHub and Acme Cloud.\n\nLast one";
  EXPECT_EQ(deterministic_cleanup(text, {{"omw", "On my way!"}}, {"GitHub", "Acme Cloud", "API"}), text);
}

TEST(CollapseStutters, LaterOccurrenceWins) {
  auto out = rule_cleanup::collapse_stutters({"So,", "so", "very", "very", "I-I", "I,", "x"});
  EXPECT_EQ(out, (std::vector<std::string>{"so", "very", "very", "I,", "x"}));
  EXPECT_TRUE(rule_cleanup::collapse_stutters({}).empty());
}

TEST(StripWhisperArtifacts, RemovesMarkersAndNormalisesWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hello [BLANK_AUDIO] there", "Hello there"},
      {"[ MUSIC ] on", "on"},
      {"a [SOUND EFFECT] b", "a b"},
      {"[00]", ""},
      {"[MUSIC PLAYING LOUDLY NOW] hi", "[MUSIC PLAYING LOUDLY NOW] hi"},
      {"see [1] here", "see here"},
      {"a [note", "a [note"},
      {"a [note\n  of  ] it", "a [note of ] it"},
      {"line one\nline two", "line one line two"},
      {"[music] [Inaudible] [A B C D] [] [ ]", "[music] [Inaudible] [A B C D] [] [ ]"},
      {"x[BLANK_AUDIO]y", "xy"},
      {"[[MUSIC]]", "[[MUSIC]]"},
      {"[MUSIC\tLOUD]", "[MUSIC LOUD]"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(rule_cleanup::strip_whisper_artifacts(text), expected) << text;
}

TEST(CodeModeCleanup, DropsFillersThenCodeModeThenSnippets) {
  const std::vector<text_snippets::Snippet> snippets{{"my var", "userAccountId"}};
  EXPECT_EQ(rule_cleanup::code_mode_cleanup("um a equals open paren one plus two close paren star three", {}),
            "a = (1 + 2) * 3");
  EXPECT_EQ(rule_cleanup::code_mode_cleanup("uh x equals\nmy var semicolon", snippets), "x = userAccountId;");
}

}  // namespace
