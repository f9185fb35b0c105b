// The starter prompts: the built-in list against its table, and offering each starter once per store.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/prompts_test_support.hpp"

namespace {

using namespace prompts_test;
using test_support::TempDir;

// One expected starter. Rows are matched with the built-in list by position, not by title. The
// three numbers are lengths as utf8::length gives them, not byte sizes, so an edit to a starter's
// text that changes its length must change its row too.
struct Row {
  const char* title;
  std::int64_t source_id;
  size_t summary, body, overview;
  // The later catalogue rows leave this empty even where their bodies do have placeholders; the
  // list test then only asks whether there are any.
  std::vector<std::string> blanks;  // entries 1 to 23: the body's placeholders, in order
};

// The order is part of the expectation. Rows 0 to 22 and 23 to 34 are held to different rules, and
// the list test also singles out rows by index (0, 13 and 19 for slugs, 24, 29 and 34 for access,
// 23 and 28 for placeholders). A row put in the middle shifts all the indexes after it.
const std::vector<Row> kTable = {
    {"Summarize this properly", 1741, 99, 1024, 244, {"[paste or dictate the material]"}},
    {"Tighten what I just said", 1742, 91, 779, 275, {"[paste or dictate the text]"}},
    {"Explain this so I actually get it", 1743, 102, 950, 263, {"[the thing I want explained]"}},
    {"Ask me what you need first", 1790, 79, 985, 351, {"[what I want]"}},
    {"Draft the reply", 1744, 100, 909, 235, {"[paste the message]", "[the outcome I want]"}},
    {"Turn my notes into a plan", 1745, 108, 927, 245, {"[paste or dictate the notes]"}},
    {"Check this before I send it", 1746, 105, 876, 258, {"[paste what I am about to send]"}},
    {"Write it in my voice", 1791, 90, 1175, 337, {"[paste three samples of my writing]", "[what I need written]"}},
    {"Give me the real options", 1747, 94, 820, 213, {"[the decision]", "[what I know and what I cannot change]"}},
    {"Say it again for a different reader", 1748, 99, 776, 287,
     {"[paste what I wrote]", "[the new reader and what they care about]"}},
    {"Review this change before I keep it", 1749, 107, 1589, 405,
     {"[what it is supposed to do]", "[language and framework]", "[paste the diff or the file]"}},
    {"Find the bug from this error", 1750, 101, 962, 334,
     {"[paste the whole error and stack trace]", "[what I ran or clicked]", "[paste the code the trace points at]"}},
    {"Security pass on this code", 1751, 99, 1459, 336,
     {"[language and framework]", "[where it runs and who reaches it]", "[paste the code]"}},
    {"Refactor without changing behavior", 1752, 93, 962, 302, {"[paste the code]", "[what is wrong with it now]"}},
    {"Write the tests that would have caught this", 1753, 105, 1105, 333,
     {"[paste the code]", "[test framework]", "[the bug or leave this out]"}},
    {"Explain this unfamiliar code", 1754, 88, 977, 284, {"[paste the code]"}},
    {"Plan the change before any code", 1755, 104, 1097, 314,
     {"[what I want]", "[the project language and framework]", "[existing code or data or constraints]"}},
    {"Make this fast", 1756, 106, 1208, 342,
     {"[paste the code]", "[what is slow and how it was measured]", "[how much data in production]"}},
    {"Build this UI component to our rules", 1757, 104, 1341, 354,
     {"[the component and what it is for]", "[the screen and what sits next to it]",
      "[framework and how styling is done here]", "[the colors spacing and components]"}},
    {"Write the commit message and the pull request", 1758, 97, 1150, 322,
     {"[paste the diff]", "[the reason or the issue it closes]"}},
    {"Is this dependency safe to upgrade", 1759, 110, 1087, 310,
     {"[package and the versions]", "[what we use it for and where]", "[paste the changelog or leave this out]"}},
    {"Second opinion on this design decision", 1760, 104, 1013, 349,
     {"[what I am planning to do]", "[my reasoning]", "[team size deadline stack and scale]"}},
    {"Read this failing build log", 1761, 68, 816, 287, {"[paste the log]", "[what changed or nothing]"}},
    {"Implement AI REST APIs for Talent Suitability and Cover Letters", 523, 89, 4476, 0, {}},
    {"Production-Ready Docker Compose for Multi-Service Applications", 1828, 126, 1067, 0, {}},
    {"Create a Strategic Content Calendar for Maximum Engagement", 822, 115, 4345, 0, {}},
    {"Revolutionize Your Life with Our New Product Launch Today", 1101, 95, 4413, 0, {}},
    {"Personal Tax Savings Optimizer Prompt", 1351, 108, 5233, 0, {}},
    {"Spring Boot School Fee API with Cursor AI Development Roadmap", 552, 82, 3984, 0, {}},
    {"Automate Backup Schedule for Production Server and Database", 1831, 122, 1017, 0, {}},
    {"Optimize Anchor Text for SEO Performance Analysis Report", 850, 130, 4225, 0, {}},
    {"Create Comprehensive SOP for Your Industry Task or Operation", 1085, 127, 3529, 0, {}},
    {"Investigation Plan for Journalists Comprehensive Research Strategy", 1187, 108, 4435, 0, {}},
    {"Comprehensive Incident Report Writing for Stakeholders", 1042, 91, 3938, 0, {}},
    {"Deploy Docker App from GitHub with Docker Compose Manifest", 1885, 112, 1017, 0, {}},
};

// The slug a title should give: each run of characters other than ASCII letters and digits becomes
// one hyphen, so "Production-Ready Docker Compose" gives "production-ready-docker-compose".
std::string slug_of(const std::string& title) {
  std::string slug = std::regex_replace(title, std::regex("[^A-Za-z0-9]+"), "-");
  for (auto& c : slug) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Runs are already collapsed, so there is at most one hyphen at each end and removing a single
  // character is enough.
  if (!slug.empty() && slug.front() == '-') slug.erase(0, 1);
  if (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

TEST(StarterPrompts, TheListMatchesItsTable) {
  const auto& list = prompts::starter_prompts();
  // Must be an ASSERT: the loop indexes kTable with positions of the list, and a longer list would
  // read past the table's end.
  ASSERT_EQ(list.size(), kTable.size());
  // Starters whose stored slug does not follow from the title, keyed by index. For row 0 the title
  // has "Summarize" but the slug keeps "summarise", so slug_of would give another text.
  const std::map<size_t, std::string> odd_slugs = {{0, "summarise-this-properly"},
                                                   {13, "refactor-without-changing-behaviour"},
                                                   {19, "write-the-commit-message-and-the-pr"}};
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& s = list[i];
    const auto& row = kTable[i];
    SCOPED_TRACE(row.title);
    const bool maker = i < 23;
    EXPECT_EQ(s.title, row.title);
    EXPECT_EQ(s.source_id, row.source_id);
    EXPECT_EQ(s.source, maker ? "voxmere" : "catalogue");
    // The first group is spaced in tens, from 10 for row 0 to 230 for row 22. The catalogue rows
    // all carry 0.
    EXPECT_EQ(s.sort, maker ? std::int64_t(10 * (i + 1)) : 0);
    EXPECT_EQ(utf8::length(s.summary), row.summary);
    EXPECT_EQ(utf8::length(s.body), row.body);
    EXPECT_EQ(utf8::length(s.overview), row.overview);
    EXPECT_EQ(s.media_type, "Text");
    EXPECT_EQ(s.access_level, (i == 24 || i == 29 || i == 34) ? "Free" : "");
    EXPECT_GE(s.tags.size(), 3u);
    EXPECT_LE(s.tags.size(), 5u);
    EXPECT_EQ(s.slug, odd_slugs.count(i) ? odd_slugs.at(i) : slug_of(s.title));
    // Both directions are checked: the first 23 have no workflow stage, and each catalogue row
    // must have one.
    EXPECT_EQ(s.workflow_stage.empty(), maker);
    if (maker) {
      EXPECT_EQ(prompts::placeholders(s.body), row.blanks);
    } else {
      // Rows 23 and 28 must have no placeholder at all, and the other catalogue rows at least one;
      // which ones is not compared.
      EXPECT_EQ(prompts::placeholders(s.body).empty(), i == 23 || i == 28);
    }
  }
}

TEST(StarterPrompts, EachStarterIsOfferedOnceAndNeverComesBack) {
  TempDir dir;
  auto db = prompts::open_prompts_db(dir.path());
  // Opening a fresh store is enough to seed it; the test makes no separate seeding call.
  EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM prompts WHERE origin = 'saved'"), 35);
  auto offered = prompts::read_meta(db.get(), "starter_offered");
  ASSERT_TRUE(offered);
  // 35 keys joined by newlines give 34 of them, so there is no newline after the last key.
  EXPECT_EQ(std::count(offered->begin(), offered->end(), '\n'), 34);
  // The 14 characters are 9 for the source, 1 for the separator and 4 for the id. Keys sort as
  // text, so 1042 comes before 523. The literal is split because a hex escape takes in all the hex
  // digits that follow it.
  EXPECT_EQ(offered->substr(0, 14), "catalogue\x1f" "1042");  // sorted keys, the separator U+001F
  auto reply = prompts::search_page(db.get(), {.scope = "personal", .text = "Draft the reply"});
  ASSERT_FALSE(reply.rows.empty());
  // A seeded row gets its variables from the body's placeholders: the token keeps its brackets,
  // the label drops them and starts each word with a capital, and description and example stay
  // empty.
  EXPECT_EQ(reply.rows[0].variables,
            (std::vector<prompts::Variable>{{"[paste the message]", "Paste The Message", "", ""},
                                            {"[the outcome I want]", "The Outcome I Want", "", ""}}));

  std::int64_t gone = reply.rows[0].id;
  prompts::delete_prompt(db.get(), gone);
  // The handle is released first, so the next line is a real second opening of the same folder,
  // which is where a deleted starter could come back.
  db.reset();
  db = prompts::open_prompts_db(dir.path());
  // Counts rows of every origin, so the deleted starter may not linger under another one. The
  // unchanged record below still holds its key, and that key is what keeps it away.
  EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM prompts"), 34);
  EXPECT_EQ(prompts::read_meta(db.get(), "starter_offered"), offered);
  expect_index_intact(db.get());
}

TEST(StarterPrompts, AnEntryAlreadySavedOrRecordedUnderTheLegacySourceIsNotCopiedAgain) {
  TempDir dir;
  auto db = bare_store(dir.path());
  // The title is not the starter's own. The entry must be recognised by its source and source id
  // alone.
  prompts::PromptInput saved = input("My copy of the compose prompt");
  saved.source = "catalogue";
  saved.source_id = 1828;
  add(db.get(), "saved", saved);
  // A deliberately untidy record: an older source name with spaces around it, a Windows line end,
  // a blank line and a line without a separator.
  prompts::write_meta(db.get(), "starter_offered", " ravelport \x1f" "1885\r\n\nno separator here");
  // 35 starters less the saved 1828 and the recorded 1885 leaves 33 to copy.
  EXPECT_EQ(prompts::seed_offered(db.get(), prompts::starter_prompts()), 33);
  // The one row is the user's own copy of 1828; nothing was added for 1885.
  EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM prompts WHERE source_id IN (1828, 1885)"), 1);
  auto keys = prompts::read_offered(db.get());
  EXPECT_TRUE(keys.count("catalogue\x1f" "1885"));
  EXPECT_TRUE(keys.count("no separator here"));
  // 35 starter keys and the line without a separator make 36. So 1828 was recorded although it was
  // not copied, the blank line gave no key, and the unknown line was kept.
  EXPECT_EQ(keys.size(), 36u);
  EXPECT_EQ(prompts::seed_offered(db.get(), prompts::starter_prompts()), 0);
}

TEST(StarterPrompts, ABrokenListSeedsNothingAndTheStoreStillOpens) {
  TempDir dir;
  auto db = bare_store(dir.path());
  // The first entry is valid on purpose. It must not be stored when a later one is refused.
  std::vector<prompts::PromptInput> list{input("Fine"), input("No reference")};
  list[0].source_id = 1;
  try {
    prompts::seed_offered(db.get(), list);
    // Reached only if the call returns without throwing, which is a failure here.
    ADD_FAILURE();
  } catch (const vx::Failure& f) {
    EXPECT_STREQ(f.what(), "starter prompt \"No reference\" has no source reference");
  }
  // A body of spaces counts as no body. The quotes in the title show that the message escapes
  // them.
  list[1] = input("\"Quoted\"", "  ");
  list[1].source_id = 2;
  try {
    prompts::seed_offered(db.get(), list);
    ADD_FAILURE();
  } catch (const vx::Failure& f) {
    EXPECT_STREQ(f.what(), R"(starter prompt "\"Quoted\"" has no title or body)");
  }
  EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM prompts"), 0);
  // With no record written, the refused starters do not count as offered.
  EXPECT_FALSE(prompts::read_meta(db.get(), "starter_offered"));
}

TEST(StarterPrompts, TwoOpenersOfAFreshStoreSeedItOnce) {
  TempDir dir;
  std::vector<std::thread> openers;
  std::atomic<int> failures{0};
  for (int i = 0; i < 2; ++i)
    openers.emplace_back([&] {
      // An exception that leaves a thread's function ends the whole process, so a failed opening
      // is counted instead. The counter is atomic because both threads may raise it.
      try {
        prompts::open_prompts_db(dir.path());
      } catch (const vx::Failure&) {
        ++failures;
      }
    });
  // Both threads use dir and failures by reference, so they must end before those are read or
  // destroyed.
  for (auto& t : openers) t.join();
  EXPECT_EQ(failures, 0);
  auto db = prompts::open_prompts_db(dir.path());
  // 35 and not 70: one opener seeded the store and the other found it done. The opening just above
  // added nothing either.
  EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM prompts"), 35);
}

}  // namespace
