/*
 * Checks the store's text helpers at their limits: turning stamps into seconds since 1970 and
 * back, writing payloads as bounded compact JSON, and comparing JSON values. The two stamp
 * functions are held against fixed pairs first and then against each other. The last part needs an
 * open database: it provokes failures on real statements and compares the text that each one
 * carries.
 */
#include <gtest/gtest.h>

#include <random>

#include "assistant/store/assistant_store.hpp"
#include "store_fixture.hpp"

namespace {

using assistant_store::stamp_of;
using assistant_store::stamp_secs;

TEST(StoreStamps, ReadsOnlyExactStamps) {
  // Each refusal departs from a good stamp in one point: a day that 2023 does not have, T for the
  // space, an hour, minute or second one past its range, a text too short or too long, or a wrong
  // separator.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"1970-01-01 00:00:00", 0},
      {"2024-02-29 23:59:59", 1709251199},
      {"2023-02-29 10:00:00", std::nullopt},
      {"2024-01-01T10:00:00", std::nullopt},
      {"2024-01-01 24:00:00", std::nullopt},
      {"2024-01-01 10:60:00", std::nullopt},
      {"2024-01-01 10:00:60", std::nullopt},
      {"2024-01-01 10:00", std::nullopt},
      {"2024-01-01 10:00:00.000", std::nullopt},
      {"2024-01-01 10:00-00", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(stamp_secs(text), seconds) << text;
}

TEST(StoreStamps, WritesSecondsOnEitherSideOfTheEpoch) {
  EXPECT_EQ(stamp_of(0), "1970-01-01 00:00:00");
  EXPECT_EQ(stamp_of(-1), "1969-12-31 23:59:59");
  EXPECT_EQ(stamp_of(1709251199), "2024-02-29 23:59:59");
}

TEST(StoreStamps, RoundTripsRandomSecondsAndTheDayEdgesOfLeapAndCenturyYears) {
  std::mt19937_64 random(41);
  const std::int64_t last = *stamp_secs("9999-12-31 23:59:59");
  std::uniform_int_distribution<std::int64_t> any(0, last);
  std::vector<std::int64_t> seconds;
  for (int i = 0; i < 20000; ++i) seconds.push_back(any(random));
  seconds.push_back(last);
  for (const char* day : {"2000-02-28", "2000-02-29", "2000-03-01", "1900-02-28", "2100-02-28", "2100-03-01",
                          "2024-02-29", "2023-12-31"}) {
    const std::int64_t start = *stamp_secs(std::string(day) + " 00:00:00");
    // The last second of the day before, the first and last of this day, and the first of the
    // next. After 2100-02-28 that must be 1 March, since 2100 is no leap year; the seconds for
    // 1900 are negative.
    for (std::int64_t edge : {start - 1, start, start + 86399, start + 86400}) seconds.push_back(edge);
  }
  for (std::int64_t s : seconds) ASSERT_EQ(stamp_secs(stamp_of(s)), s) << stamp_of(s);
  EXPECT_EQ(stamp_of(*stamp_secs("2100-03-01 00:00:00") - 1), "2100-02-28 23:59:59");
}

TEST(StorePayloadText, IsCompactWithKeysInByteOrderAndBoundedInCharacters) {
  EXPECT_EQ(assistant_store::payload_text(std::nullopt), std::nullopt);
  EXPECT_EQ(assistant_store::payload_text(vx::json::parse(R"({"b": 1, "a": [true, null], "é": "/"})")),
            R"({"a":[true,null],"b":1,"é":"/"})");
  // {"t":"…"} is 8 characters around the text; "é" is one character of two bytes.
  const auto of_length = [](std::size_t characters) {
    std::string text;
    // The count is unsigned, so fewer than 8 characters would wrap round to a huge number.
    for (std::size_t i = 0; i < characters - 8; ++i) text += "é";
    return vx::json{{"t", text}};
  };
  // The limit counts characters but size() counts bytes: 8 + 2 * 63992 = 127992, which is 64000 +
  // 63992.
  EXPECT_EQ(assistant_store::payload_text(of_length(64000))->size(), 64000u + 63992u);
  EXPECT_EQ(store_fixture::failure_of([&] { assistant_store::payload_text(of_length(64001)); }),
            "That is too much for one message.");
}

TEST(StoreJson, IntegersAndFractionsDiffer) {
  const auto same = [](const char* a, const char* b) {
    return assistant_store::same_json(vx::json::parse(a), vx::json::parse(b));
  };
  EXPECT_TRUE(same(R"({"a":1,"b":[2,{"c":null}]})", R"({"b":[2,{"c":null}],"a":1})"));
  // The kind of number counts as well as its value. Key order does not matter, but list order
  // does.
  EXPECT_FALSE(same(R"({"a":1})", R"({"a":1.0})"));
  EXPECT_FALSE(same(R"([2])", R"([2.0])"));
  EXPECT_TRUE(same(R"([-3, 2.5])", R"([-3, 2.5])"));
  EXPECT_FALSE(same(R"({"a":1})", R"({"a":1,"b":1})"));
  EXPECT_FALSE(same(R"([1,2])", R"([2,1])"));
  EXPECT_FALSE(same(R"("1")", R"(1)"));
}

// The one error step of every store.
class StoreErrorText : public store_fixture::StoreDb {};
INSTANTIATE_TEST_SUITE_P(Plain, StoreErrorText, ::testing::Values(false));

TEST_P(StoreErrorText, GivesTheStoresSentenceAndTheHousesOwnTexts) {
  open();
  const auto c = conversation();
  // Reuses the uid of the row just made, so the insert clashes with it, and the store's sentence
  // stands in for SQLite's own text.
  EXPECT_EQ(store_fixture::failure_of([&] {
              sql::Statement(db.get(), "INSERT INTO conversation (uid, created_at, updated_at) VALUES (?1, 'x', 'x')")
                  .bind_all(c.uid)
                  .run();
            }),
            "That could not be saved because it clashes with what is already stored.");
  EXPECT_EQ(store_fixture::failure_of([&] { sql::Statement(db.get(), "SELECT 1; SELECT 2"); }),
            "Multiple statements provided");
  EXPECT_EQ(store_fixture::failure_of([&] { sql::Statement(db.get(), "SELECT ?1, ?2").bind_all(1); }),
            "Wrong number of parameters passed to query. Got 1, needed 2");
  // Reads the row made above. The alias appears as the column name in the failure, and the column
  // without one goes by its own text.
  sql::Statement read(db.get(), "SELECT summary_upto AS upto, 2.5 FROM conversation");
  ASSERT_TRUE(read.step());
  EXPECT_EQ(store_fixture::failure_of([&] { read.strict_integer(0); }),
            "Invalid column type Null at index: 0, name: upto");
  EXPECT_EQ(store_fixture::failure_of([&] { read.strict_text(1); }), "Invalid column type Real at index: 1, name: 2.5");
}

TEST_P(StoreErrorText, AnotherWritersLockGivesTheSentence) {
  open();
  auto other = assistant_store::open(path());
  // With no busy timeout the blocked write fails at once instead of waiting. BEGIN IMMEDIATE takes
  // the write lock on the other connection before anything is written there.
  sqlite3_busy_timeout(db.get(), 0);
  sql::exec(other.get(), "BEGIN IMMEDIATE");
  EXPECT_EQ(store_fixture::failure_of([&] { conversation(); }), data_lock::kOtherWriterSentence);
  sql::exec(other.get(), "ROLLBACK");
}

}  // namespace
