/*
 * Checks how dictated text is matched against the user's vocabulary. One path rewrites words that
 * equal a term apart from case or spacing; another reports a word that is merely close to one.
 * Smaller tests cover cutting punctuation off a word, listing usable vocabulary words with
 * lower-case keys, and counting edits. The tests call the functions directly and share no state.
 */
#include "dictation/vocabulary_casing.hpp"

#include <gtest/gtest.h>

namespace {

using vocabulary_casing::apply_glossary_casing;
using vocabulary_casing::glossary_near_miss;
using Vocabulary = std::vector<std::string>;

struct CasingCase {
  Vocabulary vocabulary;
  std::string text;
  std::string expected;
};

TEST(GlossaryCasing, WordsAndGroupsTakeTheTermsSpelling) {
  // Where terms overlap the longer match wins, so "new york city" does not stop at New York. Two
  // terms differing only in case trade places: text already spelled as one comes back as the
  // other.
  const CasingCase cases[] = {
      {{"GitHub"}, "push it to github.", "push it to GitHub."},
      {{"GitHub"}, "(GITHUB)", "(GitHub)"},
      {{"GitHub"}, "git hub", "GitHub"},
      {{"GitHub"}, "git hub,", "GitHub,"},
      {{"GitHub"}, "gi t hub now", "GitHub now"},  // three words run together
      {{"GitHub"}, "git - hub!", "GitHub!"},  // a word of punctuation only adds nothing to the run
      {{"- Acme Cloud"}, "so - acme cloud", "so - Acme Cloud"},  // a phrase word without letters
      {{"New York"}, "in new york, today", "in New York, today"},
      {{"New York"}, "newyork", "New York"},
      {{"New York"}, "(newyork)!", "(New York)!"},
      {{"New York", "New York City"}, "new york city", "New York City"},
      {{"GitHub", "Github"}, "GitHub", "Github"},
      {{"GitHub", "Github"}, "Github", "GitHub"},
      {{"Node.js"}, "use node.js here", "use Node.js here"},
      {{"Acme Cloud"}, "the acme, cloud", "the Acme, Cloud"},  // spoken punctuation stays
      {{"GitHub"}, "push  it   to github", "push it to GitHub"},
      {{" ", "\t\v", "GitHub"}, "a github b", "a GitHub b"},  // a term of white space only is no phrase
  };
  for (const auto& c : cases) EXPECT_EQ(apply_glossary_casing(c.text, c.vocabulary), c.expected) << c.text;
}

TEST(GlossaryCasing, ShortTermsAreNeverAppliedAndTheTextComesBackUntouched) {
  // The double space, the tab and the trailing space would reveal any rebuilding of the text from
  // its words.
  const std::string text = "the  api of\tios ";
  EXPECT_EQ(apply_glossary_casing(text, {"API", "iOS"}), text);
  EXPECT_EQ(apply_glossary_casing(text, {}), text);
}

TEST(SplitAffixes, DividesPrefixCoreAndSuffix) {
  auto parts = vocabulary_casing::split_affixes("(GitHub),");
  EXPECT_EQ(parts.prefix, "(");
  EXPECT_EQ(parts.core, "GitHub");
  EXPECT_EQ(parts.suffix, "),");
  EXPECT_EQ(vocabulary_casing::split_affixes("Node.js").core, "Node.js");
  // Without a letter or digit there is no core, and the whole string lands in the prefix.
  auto none = vocabulary_casing::split_affixes("...");
  EXPECT_EQ(none.prefix, "...");
  EXPECT_TRUE(none.core.empty() && none.suffix.empty());
}

TEST(GlossaryTerms, DistinctWordsOfFourOrMoreCharacters) {
  // Three words come from the first term; "API" is too short, "acme" repeats the key of "Acme",
  // and "(Zapier)" loses its parentheses, which leaves four.
  auto terms = vocabulary_casing::glossary_terms({"Acme Cloud Suite", "API", "acme", "(Zapier)"});
  ASSERT_EQ(terms.size(), 4u);
  EXPECT_EQ(terms[0].word, "Acme");
  EXPECT_EQ(terms[0].key, "acme");
  EXPECT_EQ(terms[1].word, "Cloud");
  EXPECT_EQ(terms[2].word, "Suite");
  EXPECT_EQ(terms[3].word, "Zapier");
}

TEST(GlossaryNearMiss, BoundedByTheLengthOfTheVocabularyWord) {
  using Result = std::optional<std::pair<std::string, std::string>>;
  // A result pairs the word as heard with the vocabulary spelling. Six-letter "Zapier" accepts
  // "zapper" at one edit but not "sapper" at two, while ten-letter "Kubernetes" accepts
  // "kubernetiz" at two. An exact match is no near miss, even with a full stop after it.
  const std::tuple<Vocabulary, std::string, Result> cases[] = {
      {{"Kubernetes"}, "deploy to kubernetis", Result{{"kubernetis", "Kubernetes"}}},
      {{"Kubernetes"}, "kube", std::nullopt},
      {{"Kubernetes"}, "kubernetesx", std::nullopt},
      {{"Kubernetes"}, "Kubernetes.", std::nullopt},
      {{"Zapier"}, "zapper", Result{{"zapper", "Zapier"}}},
      {{"Zapier"}, "sapper", std::nullopt},
      {{"Zapier"}, "zap", std::nullopt},
      {{"Acme"}, "acne", Result{{"acne", "Acme"}}},
      {{"Acme"}, "ac", std::nullopt},
      {{"API"}, "apo", std::nullopt},
      // The first qualifying word wins, even when a later one is closer.
      {{"Kubernetes", "Kubernetis"}, "kubernetiz", Result{{"kubernetiz", "Kubernetes"}}},
  };
  for (const auto& [vocabulary, text, expected] : cases) EXPECT_EQ(glossary_near_miss(text, vocabulary), expected) << text;
}

TEST(EditDistance, CountsCharactersNotBytes) {
  EXPECT_EQ(vocabulary_casing::edit_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(vocabulary_casing::edit_distance("é", "e"), 1u);
  EXPECT_EQ(vocabulary_casing::edit_distance("", "abc"), 3u);
  // Dropping the last character removes three bytes but counts as one edit.
  EXPECT_EQ(vocabulary_casing::edit_distance("日本語", "日本"), 1u);
  EXPECT_EQ(vocabulary_casing::edit_distance("Abc", "abc"), 1u);
}

}  // namespace
