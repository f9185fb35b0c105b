/*
 * Pins the small text helpers for dictated words: trimming and lowering a word, splitting on white
 * space, mapping line by line, and capitalising a first letter. The last test covers the UTF-8
 * routines for lower-casing and validation. Byte escapes stand in where a character is invisible
 * or malformed.
 */
#include "dictation/word_helpers.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace {

using word_helpers::bare_word;

TEST(BareWord, TrimsNonAlphanumericEndsAndLowersAsciiOnly) {
  // Punctuation inside a word stays, and "ÉLAN," becomes "Élan" because the accented capital is
  // outside ASCII.
  const std::pair<std::string, std::string> cases[] = {
      {"(Hello!)", "hello"},  {"Don't!", "don't"},        {"e-mail", "e-mail"}, {"...", ""},
      {"-", ""},              {"", ""},                   {"ÉLAN,", "Élan"},    {"«Straße»", "straße"},
      {"42%", "42"},          {"\xE2\x85\xA2.", "\xE2\x85\xA2"},  // Roman numeral three (Nl) is a digit
  };
  for (const auto& [word, bare] : cases) EXPECT_EQ(bare_word(word), bare) << word;
}

TEST(BareWord, InvalidBytesAreNotLettersAndNeverBreakTheWalk) {
  // The literal is split because a hex escape would otherwise swallow the letters a, b and c as
  // further digits.
  EXPECT_EQ(bare_word("\xFF" "abc" "\xC3"), "abc");
  EXPECT_EQ(bare_word("\xE2\x82"), "");
}

TEST(SplitWords, AnyUnicodeWhiteSpaceSeparates) {
  auto words = word_helpers::split_words("  one\ttwo\n\xC2\xA0three\xE2\x80\x83" "four  ");
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], "one");
  EXPECT_EQ(words[2], "three");
  EXPECT_EQ(words[3], "four");
  EXPECT_TRUE(word_helpers::split_words(" \n\t ").empty());
}

TEST(PerLine, KeepsEveryLineIncludingTheEmptyLastOne) {
  std::vector<std::string> seen;
  auto out = word_helpers::per_line("a\n\nb\n", [&](std::string_view line) {
    seen.emplace_back(line);
    return "<" + std::string(line) + ">";
  });
  // Three line feeds make four lines, so the callback also runs for the empty one at the end.
  EXPECT_EQ(out, "<a>\n<>\n<b>\n<>");
  EXPECT_EQ(seen.size(), 4u);

  int calls = 0;
  word_helpers::per_line("no line feed", [&](std::string_view) {
    ++calls;
    return std::string();
  });
  EXPECT_EQ(calls, 1);
}

TEST(CapitalizeFirst, OnlyAnAsciiLowerCaseFirstLetterChanges) {
  const std::pair<std::string, std::string> cases[] = {
      {"x", "X"}, {"élan", "élan"}, {"\"quote", "\"quote"}, {"3 apples", "3 apples"}, {"", ""}, {" a", " a"},
  };
  // The pair is copied because the helper changes its argument in place and the table is const.
  for (auto [text, expected] : cases) {
    word_helpers::capitalize_first(text);
    EXPECT_EQ(text, expected);
  }
}

TEST(Utf8, LowerCaseIsTheFullMappingAndValidationFindsTheBadByte) {
  std::string lowered;
  utf8::append_lower(lowered, U'\u0130');  // capital I with dot above: two characters
  EXPECT_EQ(lowered, "i\xCC\x87");
  EXPECT_EQ(utf8::first_invalid("ok \xEF\xBF\xBD fine"), std::nullopt);  // a real U+FFFD is fine
  // The offset is that of the lead byte, not of the "(" that fails to continue it.
  EXPECT_EQ(utf8::first_invalid("ab\xC3("), std::optional<std::size_t>(2));
  EXPECT_EQ(utf8::first_invalid("\xED\xA0\x80"), std::optional<std::size_t>(0));  // a surrogate
  EXPECT_EQ(utf8::first_invalid("\xC0\xAF"), std::optional<std::size_t>(0));      // an overlong form
}

}  // namespace
