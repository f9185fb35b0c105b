// Prompt search, paging and facets; placeholders and their labels.
#include <gtest/gtest.h>

#include "common/failure.hpp"
#include "library/prompts_test_support.hpp"

namespace {

using namespace prompts_test;
using test_support::TempDir;

// gtest builds a new object of this class for each TEST_F, so each search test starts with its own
// directory and a store without rows from other tests. The placeholder tests further down need no
// store and use plain TEST.
class PromptSearch : public ::testing::Test {
 protected:
  // The directory must be declared before the connection: members are built in this order and
  // destroyed in reverse, so the connection closes before the directory object goes.
  TempDir dir;
  prompts::Connection db = bare_store(dir.path());

  prompts::Page find(prompts::Query q) { return prompts::search_page(db.get(), q); }
  // The assignments are pasted into the SQL as they stand, so text values need their own quotes.
  // Writing straight to the row lets a test fix use counts and stamps exactly.
  void set(std::int64_t id, const std::string& assignments) {
    exec(db.get(), "UPDATE prompts SET " + assignments + " WHERE id = " + std::to_string(id));
  }
};

TEST_F(PromptSearch, WordsArePrefixesAllRequiredAndTitlesRankFirst) {
  add(db.get(), "user", input("Quarterly report", "Numbers for the board"));
  add(db.get(), "user", input("Board letter", "A quarterly report in prose"));
  add(db.get(), "user", input("Unrelated", "Nothing to see"));
  // "Qua" is a prefix of a title word in the first row and of a body word in the second, so both
  // match and the title hit leads.
  EXPECT_EQ(titles(find({.text = "Qua"})), (std::vector<std::string>{"Quarterly report", "Board letter"}));
  // Both rows hold "board", but only the first has a word starting with "numb". Had one matching
  // word been enough, both would come back.
  EXPECT_EQ(titles(find({.text = "board numb"})), std::vector<std::string>{"Quarterly report"});
  EXPECT_EQ(find({.text = "quarterly zebra"}).total, 0);
}

TEST_F(PromptSearch, UsesLiftARankByAtMostTwentyUses) {
  // Both match only in the body, equally: the one used more ranks first, but uses beyond 20 add nothing, so
  // among two prompts used 20 and 500 times the more recently updated one wins.
  std::int64_t never = add(db.get(), "user", input("One", "shared words"));
  std::int64_t twenty = add(db.get(), "user", input("Two", "shared words"));
  // Equal stamps take recency out of the ranking, so the first check shows the plain tie, with the
  // row added first in front.
  exec(db.get(), "UPDATE prompts SET updated_at = 'u'");  // one stamp, as if added in the same second
  EXPECT_EQ(titles(find({.text = "shared"})), (std::vector<std::string>{"One", "Two"}));
  set(twenty, "use_count = 20");
  // Only the use count has changed since the last check, so it alone moves "Two" ahead.
  EXPECT_EQ(titles(find({.text = "shared"})), (std::vector<std::string>{"Two", "One"}));
  set(never, "use_count = 500, updated_at = '2000-01-01T00:00:00Z'");
  set(twenty, "updated_at = '2030-01-01T00:00:00Z'");
  // If uses counted without a limit, 500 would put "One" first here. Capped at 20 the two are
  // level, and the stamps of 2030 and 2000 decide for "Two".
  EXPECT_EQ(titles(find({.text = "shared"})), (std::vector<std::string>{"Two", "One"}));
  set(never, "updated_at = '2040-01-01T00:00:00Z'");
  EXPECT_EQ(titles(find({.text = "shared"})), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(PromptSearch, WithoutWordsEachScopeHasItsFixedOrder) {
  // Adds one library row with the three values the fixed library order depends on; the default
  // image is empty, which stands for a row without a picture.
  auto catalogue = [&](std::string title, std::string source, int sort, std::string image = "") {
    auto in = input(std::move(title));
    in.source = std::move(source);
    in.sort = sort;
    in.image = std::move(image);
    return add(db.get(), "library", in);
  };
  catalogue("Other late", "catalogue", 1);
  catalogue("Maker second", "voxmere", 20);
  catalogue("Maker first", "voxmere", 10);
  catalogue("Other pictured", "catalogue", 1, "p-0123456789abcdef.png");
  // Blanks and punctuation hold no word, so this text counts as no search. The "voxmere" rows lead
  // although their sort values 10 and 20 are larger than 1, so source weighs before sort. At equal
  // sort the pictured row goes first, though it was added last.
  EXPECT_EQ(titles(find({.scope = "library", .text = " ,.! "})),
            (std::vector<std::string>{"Maker first", "Maker second", "Other pictured", "Other late"}));

  std::int64_t old_use = add(db.get(), "user", input("Used long ago"));
  std::int64_t recent = add(db.get(), "saved", input("Used recently"));
  std::int64_t starred = add(db.get(), "user", input("Starred, never used"));
  add(db.get(), "user", input("Never used"));
  set(old_use, "last_used_at = '2020-01-01T00:00:00Z'");
  set(recent, "last_used_at = '2026-01-01T00:00:00Z'");
  set(starred, "favourite = 1");
  // "personal" takes in both "user" and "saved" rows. Favourites lead even when never used, then
  // the latest use, and rows without a use date come last.
  EXPECT_EQ(titles(find({.scope = "personal"})),
            (std::vector<std::string>{"Starred, never used", "Used recently", "Used long ago", "Never used"}));
  EXPECT_EQ(titles(find({.scope = "personal", .favourites_only = true})),
            std::vector<std::string>{"Starred, never used"});
  // The scope is compared with its case: "Personal" is not "personal", so the four library and
  // four personal rows all count.
  EXPECT_EQ(find({.scope = "Personal"}).total, 8);  // any other scope: all rows
}

TEST_F(PromptSearch, QuerySyntaxInTheTextNeverBreaksOrWidensASearch) {
  add(db.get(), "user", input("It's 100% \"done\"", "snake_case * star"));
  add(db.get(), "user", input("Something else", "plain"));
  // Words only: never more than the one row that holds them.
  for (const char* text : {"\" OR \"", "it's", "100%", "\"done\"*", "snake_case", "NEAR(it done)", "title:it",
                           "-plain", "^it", "it*s"}) {
    prompts::Page page;
    // The page is declared outside the macro so that its total can still be checked after the
    // call, and the ASSERT stops the test at the text that threw.
    ASSERT_NO_THROW(page = find({.text = text})) << text;
    EXPECT_LE(page.total, 1) << text;
  }
  // No words at all: no text filter, every row in the fixed order.
  for (const char* text : {"'", "\"", "%", "*", "\"\"*"}) EXPECT_EQ(find({.text = text}).total, 2) << text;
  // The bound of at most one above would also hold for a search that finds nothing, so these two
  // checks pin that the apostrophe and the underscore still lead to the row.
  EXPECT_EQ(find({.text = "it's"}).total, 1);
  EXPECT_EQ(find({.text = "snake_case"}).total, 1);
}

TEST_F(PromptSearch, FacetFiltersAreExactAndWorksWithMatchesOneWholeElement) {
  auto with = [&](std::string title, std::string category, std::vector<std::string> works_with) {
    auto in = input(std::move(title));
    in.category = std::move(category);
    in.works_with = std::move(works_with);
    return add(db.get(), "user", in);
  };
  with("A", "Writing", {"chat_bot", "Any"});
  // This row is the near miss for two filters: its category differs from "Writing" only in case,
  // and "chatXbot" would match "chat_bot" if the underscore stood for any character.
  with("B", "writing", {"chatXbot"});
  with("C", "Writing ", {"back\\slash", "50%"});
  exec(db.get(), "UPDATE prompts SET updated_at = 'u'");  // one stamp, so the rows come in the order they were added
  // Blanks around the category are ignored in the filter and in the stored value, since "C" was
  // given "Writing "; case is not ignored, so "B" stays out.
  EXPECT_EQ(titles(find({.category = "  Writing "})), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(titles(find({.works_with = "chat_bot"})), std::vector<std::string>{"A"});  // "_" is literal
  EXPECT_EQ(titles(find({.works_with = "back\\slash"})), std::vector<std::string>{"C"});
  EXPECT_TRUE(titles(find({.works_with = "%50"})).empty());  // the "%" is dropped, not a wildcard
  // Without its percent sign this is "chat", which is only the beginning of "chat_bot" and
  // "chatXbot" and so equals no whole element.
  EXPECT_TRUE(titles(find({.works_with = "chat%"})).empty());
  EXPECT_EQ(titles(find({.works_with = "%%"})).size(), 3u);  // only percent signs: no filter
  EXPECT_EQ(titles(find({.works_with = "any"})), std::vector<std::string>{"A"});  // LIKE ignores ASCII case
  // The quote belongs to the value looked for; it must not pass for the quote that closes the
  // element "Any" in the stored list.
  EXPECT_EQ(titles(find({.works_with = "Any\""})), std::vector<std::string>{});
}

TEST_F(PromptSearch, PagesAreBoundedAndCountTheWholeMatch) {
  // One recursive statement makes 600 rows, enough to exceed the largest page of 500 and to show
  // that the total is not cut along with it.
  exec(db.get(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                 "INSERT INTO prompts (origin, title, body, created_at, updated_at) "
                 "SELECT 'user', 'Prompt ' || i, 'body', 'c', 'u' FROM n");
  struct Case {
    std::uint32_t limit, offset;
    size_t rows;
  };
  // A limit of 0 means the default of 50, and anything above 500 becomes 500. Offset 595 leaves
  // 600 - 595 = 5 rows although 7 were asked for; an offset past the end gives no rows, not an
  // error, and still the full total.
  for (auto c : {Case{0, 0, 50}, Case{10000, 0, 500}, Case{501, 0, 500}, Case{7, 595, 5}, Case{10, 9999, 0}}) {
    auto page = find({.limit = c.limit, .offset = c.offset});
    EXPECT_EQ(page.rows.size(), c.rows) << c.limit << " " << c.offset;
    EXPECT_EQ(page.total, 600);
  }
}

TEST_F(PromptSearch, FacetValuesAreDistinctSortedAndOnlyForKnownColumns) {
  // The first entry spells out std::pair because the list's type is deduced from it; the bare
  // braces after it are then converted.
  for (auto [category, origin] : {std::pair{"beta", "user"}, {"Alpha", "saved"}, {"", "user"}, {"Alpha", "user"},
                                  {"Catalogue only", "library"}}) {
    auto in = input("x");
    in.category = category;
    add(db.get(), origin, in);
  }
  // "Alpha" is stored once as "saved" and once as "user" but listed once, and the empty category
  // is left out.
  EXPECT_EQ(prompts::facet_values(db.get(), "category", "personal"), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(prompts::facet_values(db.get(), "category", "library"), std::vector<std::string>{"Catalogue only"});
  // "title" is a real column and is still refused, so existing in the table is not enough. The
  // match is exact, case included, and the name is refused before it can act as SQL.
  for (const char* column : {"title", "category; DROP TABLE prompts", "Category"}) {
    try {
      prompts::facet_values(db.get(), column, "");
      // Reached only if the call returned normally. An exception of another type passes the
      // handler below and fails the test as well.
      ADD_FAILURE() << column;
    } catch (const vx::Failure& f) {
      EXPECT_STREQ(f.what(), "Unknown facet.");
    }
  }
}

TEST(PromptPlaceholders, TokensAreFoundTrimmedAndDistinct) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  // Tokens are compared after trimming but with their case, so "[Topic]" and "[topic]" are two.
  // Digits alone, a dotted version and empty brackets are no tokens, a line break ends the
  // attempt, and of nested brackets the inner pair counts. Forty characters between the brackets
  // are accepted and forty-one are not.
  const Case cases[] = {
      {"Dear [first name],", {"[first name]"}},
      {"[ first name ] and [first name]", {"[first name]"}},
      {"[1234] [v1.2] [] [x]", {"[x]"}},
      {"[outer [inner] rest]", {"[inner]"}},
      {"[unclosed\n] then [ok]", {"[ok]"}},
      {"[Topic] [topic]", {"[Topic]", "[topic]"}},
      {"[CLIENT_NAME] [tone-of-voice] [straße] [東京]", {"[CLIENT_NAME]", "[tone-of-voice]", "[straße]", "[東京]"}},
      {"[aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd] [aaaaaaaaaabbbbbbbbbbccccccccccddddddddddX]",
       {"[aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd]"}},
      {"[", {}},
      {"ends with [", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(prompts::placeholders(c.text), c.tokens) << c.text;
}

TEST(PromptPlaceholders, LabelsCapitaliseEachWord) {
  // Underscores, hyphens and runs of blanks each become one space, and capitals already there are
  // kept, as in "API". The letter "ß" has "SS" as its capital, so a label can have more letters
  // than its token.
  const std::pair<const char*, const char*> cases[] = {
      {"[target_audience]", "Target Audience"}, {"[tone-of-voice]", "Tone Of Voice"}, {"[API key]", "API Key"},
      {"[multi  space]", "Multi Space"},        {"[[x]]", "X"},                       {"[ßtraße]", "SStraße"},
      {"[]", ""}};
  for (auto [token, label] : cases) EXPECT_EQ(prompts::label_for(token), label) << token;
}

}  // namespace
