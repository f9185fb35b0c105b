#include "common/fts_words.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace {

TEST(FtsWords, TextBecomesQuotedPrefixTermsOfItsWordsOnly) {
  struct Case {
    const char* text;
    std::optional<std::string> expression;
  };
  const Case cases[] = {
      {"Write, a reply!", R"("Write"* "a"* "reply"*)"},
      {"a+b snake_case words", R"("a"* "b"* "snake_case"* "words"*)"},
      {"  ,.;!? ", std::nullopt},
      {"", std::nullopt},
      // The query syntax's own characters never reach the expression.
      {R"(it's "quoted" 50% off*)", R"("it"* "s"* "quoted"* "50"* "off"*)"},
      {R"(" OR title:x NEAR(a b))", R"("OR"* "title"* "x"* "NEAR"* "a"* "b"*)"},
      {"café naïve Ünïcode 東京 ٣", R"("café"* "naïve"* "Ünïcode"* "東京"* "٣"*)"},
      // A byte that is not UTF-8 separates words instead of joining them.
      {"ab\xff" "cd", R"("ab"* "cd"*)"},
  };
  for (const auto& c : cases) EXPECT_EQ(fts_words::prefix_expression(c.text), c.expression) << c.text;
}

TEST(Utf8Upper, FullMappingMayGiveSeveralCharacters) {
  std::string out;
  for (char32_t c : {U'a', U'Z', U'é', U'ß', U'ǆ', U'1'}) utf8::append_upper(out, c);
  EXPECT_EQ(out, "AZÉSSǄ1");
}

}  // namespace
