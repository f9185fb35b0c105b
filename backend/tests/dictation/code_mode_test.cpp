/*
 * Checks how code mode turns dictated words into source text, from whole sentences down to the
 * helpers. The first test runs sentences through apply(); the later ones take the pieces alone:
 * the symbol table, the longest-phrase lookup, the casing helpers, and the glossary and help
 * lists. Several tests pin exact counts and positions, so a phrase added to or moved in the table
 * means updating them together.
 */
#include "dictation/code_mode.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CodeMode, SpokenCodeBecomesCode) {
  // Many rows come in pairs that mark a boundary. A casing phrase takes words up to the next
  // symbol or casing phrase, and stays as plain text when no word follows. Number words become
  // digits beside some symbols, but "one two three" stays, as do the words after a double slash.
  // "Return" is lowercased at the start, while "Foo" keeps its capital.
  const std::pair<std::string, std::string> cases[] = {
      {"camel case get user name equals value semicolon", "getUserName = value;"},
      {"camel case get user name", "getUserName"},
      {"snake case max retry count", "max_retry_count"},
      {"constant case max retry count", "MAX_RETRY_COUNT"},
      {"pascal case user profile", "UserProfile"},
      {"camel case", "camel case"},
      {"camel case equals", "camel case ="},
      {"camel-case get user name equals five", "getUserName = 5"},
      {"Camel Case, get user name.", "getUserName"},
      {"snake case user id camel case next item", "user_id nextItem"},
      {"if x equals equals five open brace", "if x == 5 {"},
      {"foo open paren close paren", "foo()"},
      {"if open paren x close paren", "if (x)"},
      {"print open paren quote hi quote close paren", "print(\"hi\")"},
      {"function foo open paren close paren open brace return x close brace", "function foo() {return x}"},
      {"x=5", "x = 5"},
      {"user-name", "user-name"},
      {"a==b -5 x=", "a==b -5 x="},
      {"quote hello world quote", "\"hello world\""},
      {"array open bracket zero close bracket", "array[0]"},
      {"a equals open paren one plus two close paren star three", "a = (1 + 2) * 3"},
      {"one two three", "one two three"},
      {"version one dot two", "version 1.two"},
      {"double slash one two", "// one two"},
      {"hash one new line x equals two", "#one\nx = 2"},
      {"Return x semicolon", "return x;"},
      {"Foo equals five", "Foo = 5"},
      {"x equals one new line If y", "x = 1\nif y"},
      {"a less than or equal b", "a <= b"},
      {"items dot length", "items.length"},
      {"x plus plus semicolon", "x++;"},
      {"single quote a single quote backtick b backtick", "'a' `b`"},
      {"new paragraph", ""},
      {"tab x", "\tx"},
      {"", ""},
      {"... ,,, ?!", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(code_mode::apply(text), expected) << text;
}

TEST(CodeMode, SymbolTableHoldsUniquePhrasesOfOneToFourWords) {
  std::set<std::string_view> phrases, symbols;
  for (const auto& row : code_mode::SYMBOL_PHRASES) {
    EXPECT_FALSE(row.say.empty());
    EXPECT_FALSE(row.symbol.empty());
    // insert() reports false for a phrase already seen, since one phrase cannot stand for two
    // symbols. Several phrases may share a symbol, so those are only counted.
    EXPECT_TRUE(phrases.insert(row.say).second) << row.say;
    symbols.insert(row.symbol);
  }
  EXPECT_EQ(symbols.size(), 57u);
}

TEST(CodeMode, SymbolAtPrefersTheLongestPhrase) {
  std::vector<code_mode::Word> words{{"Not", 0}, {"equals", 0}, {"equals.", 0}, {"x", 0}};
  // Three of the four words match, "not equals equals", despite the capital and the full stop; "x"
  // is not part of it.
  auto match = code_mode::symbol_at(words, 0, 4);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->symbol, "!==");
  EXPECT_EQ(match->words, 3u);
  // With at most two words allowed, the same start gives the shorter phrase "not equals".
  EXPECT_EQ(code_mode::symbol_at(words, 0, 2)->symbol, "!=");
  EXPECT_FALSE(code_mode::symbol_at(words, 3, 4));
  // A start beyond the last word gives no match rather than an access out of range.
  EXPECT_FALSE(code_mode::symbol_at(words, 9, 4));
}

TEST(CodeMode, CasingHelpers) {
  using code_mode::Casing;
  const std::vector<std::string> words{"get", "user", "name"};
  EXPECT_EQ(code_mode::apply_case(Casing::Camel, words), "getUserName");
  EXPECT_EQ(code_mode::apply_case(Casing::Pascal, words), "GetUserName");
  EXPECT_EQ(code_mode::apply_case(Casing::Snake, words), "get_user_name");
  EXPECT_EQ(code_mode::apply_case(Casing::Constant, words), "GET_USER_NAME");
  // A first letter outside ASCII is left as it is.
  EXPECT_EQ(code_mode::capitalise_word("élan"), "élan");
  EXPECT_EQ(code_mode::capitalise_word(""), "");
  EXPECT_EQ(code_mode::capitalise_word("x1"), "X1");
  // Punctuation goes only at the ends; the dot between a and b stays, and so do the brackets in
  // the next case.
  EXPECT_EQ(code_mode::strip_invented_punctuation("?!a.b,;"), "a.b");
  EXPECT_EQ(code_mode::strip_invented_punctuation("(x)."), "(x)");
  std::vector<code_mode::Word> one{{"snake", 0}};
  // The first word of a casing phrase alone does not count as one.
  EXPECT_FALSE(code_mode::casing_at(one, 0));
}

TEST(CodeMode, GlossaryTermsAreTheSymbolPhrasesThenTheCasingPhrases) {
  auto terms = code_mode::glossary_terms();
  // Positions 0 to 101 hold the symbol phrases, ending with "space", and the four casing phrases
  // follow: 102 + 4 = 106.
  ASSERT_EQ(terms.size(), 106u);
  EXPECT_EQ(terms.front(), "equals equals equals");
  EXPECT_EQ(terms[38], "open parent");
  EXPECT_EQ(terms[52], "less than");
  EXPECT_EQ(terms[95], "question");
  EXPECT_EQ(terms[96], "new line");
  EXPECT_EQ(terms[101], "space");
  EXPECT_EQ(terms.back(), "constant case");
}

TEST(CodeMode, HelpListGroupsPhrasesBySymbol) {
  auto list = code_mode::phrases_for_help();
  ASSERT_EQ(list.size(), 61u);
  EXPECT_EQ(list[0], (vx::json{{"symbol", "==="}, {"say", {"equals equals equals", "triple equals", "strict equals"}}}));
  // All phrases for a symbol share one entry, so this list is shorter than the glossary.
  EXPECT_EQ(list[21], (vx::json{{"symbol", "("},
                                {"say", {"open paren", "open parenthesis", "left paren", "open parent"}}}));
  EXPECT_EQ(list[36]["symbol"], "?");
  EXPECT_EQ(list[36]["say"], (vx::json{"question mark", "question"}));
  // Whitespace would be invisible in the help list, so positions 53 to 56 show a name instead of
  // the character.
  EXPECT_EQ(list[53], (vx::json{{"symbol", "new line"}, {"say", {"new line", "newline"}}}));
  EXPECT_EQ(list[54]["symbol"], "blank line");
  EXPECT_EQ(list[55]["symbol"], "tab");
  EXPECT_EQ(list[56]["symbol"], "space");
  // A casing has no symbol of its own; its entry shows a sample name written in that style.
  EXPECT_EQ(list[57], (vx::json{{"symbol", "getUserName"}, {"say", vx::json::array({"camel case"})}}));
  EXPECT_EQ(list[60], (vx::json{{"symbol", "GET_USER_NAME"}, {"say", vx::json::array({"constant case"})}}));
}

}  // namespace
