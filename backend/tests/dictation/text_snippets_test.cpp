#include "dictation/text_snippets.hpp"

#include <gtest/gtest.h>

namespace {

using text_snippets::apply_text_snippets;
using text_snippets::Snippet;
using Snippets = std::vector<Snippet>;

TEST(TextSnippets, TriggersMatchWholeWordsWhateverTheirCaseAndPunctuation) {
  const Snippets omw{{"omw", "On my way!"}};
  const Snippets sig{{"sig", "Best, Ana"}};
  const Snippets address{{"my address", "12 Harbour Lane"}};
  const Snippets thanks{{"thanks", "Thank you."}, {"thanks a lot", "Many thanks!"}};
  const std::tuple<Snippets, std::string, std::string> cases[] = {
      {omw, "ok omw.", "ok On my way!."},
      {omw, "ok omw!", "ok On my way!"},
      {sig, "(sig)", "(Best, Ana)"},
      {sig, "SIG", "Best, Ana"},
      {address, "my address", "12 Harbour Lane"},
      {address, "My Address:", "12 Harbour Lane:"},
      {address, "send myaddress now", "send 12 Harbour Lane now"},
      {address, "my addresses", "my addresses"},
      {address, "my - address", "12 Harbour Lane"},  // a lone dash belongs to the span
      {address, "to - my address", "to - 12 Harbour Lane"},  // but never starts one
      {omw, "wait ... omw!", "wait ... On my way!"},
      {{{"on my way", "OMW"}}, "on-my-way", "OMW"},
      {{{"on my way", "OMW"}}, "on my wayward", "on my wayward"},
      {{{"brb", "be right back"}}, "brbs", "brbs"},
      {thanks, "thanks a lot", "Many thanks!"},
      {thanks, "thanks", "Thank you."},
      {{{"abc", "first"}, {"xyz", "second"}, {"a b c", "third"}}, "abc", "first"},
      {{{"...", "never"}}, "wait ... here", "wait ... here"},
      {omw, "a   b  omw", "a b On my way!"},
      {{{"addr", "Line one\nLine two"}}, "addr", "Line one\nLine two"},
      {{{"straße", "street"}}, "STRASSE STRAẞE", "STRASSE street"},  // ẞ lower-cases to ß
      {{{"İstanbul", "city"}}, "İSTANBUL,", "city,"},  // İ lower-cases to two characters
  };
  for (const auto& [snippets, text, expected] : cases) {
    EXPECT_EQ(apply_text_snippets(text, snippets), expected) << text;
  }
}

TEST(TextSnippets, AnEmptyListOrTextReturnsTheTextByteForByte) {
  EXPECT_EQ(apply_text_snippets("a   b\n c ", {}), "a   b\n c ");
  EXPECT_EQ(apply_text_snippets("", {{"omw", "On my way!"}}), "");
}

TEST(Squeezed, KeepsLettersAndDigitsFullyLowerCased) {
  EXPECT_EQ(text_snippets::squeezed("On my way!"), "onmyway");
  EXPECT_EQ(text_snippets::squeezed("O'Neil"), "oneil");
  EXPECT_EQ(text_snippets::squeezed("ÀB-12"), "àb12");
}

}  // namespace
