// The insights over real files: local days near midnight at both signs of offset, the window's lower bound,
// application ties, scrubbed rows, an archive without deletedAt, and the storage figures.
#include <gtest/gtest.h>

#include "common/failure.hpp"
#include "library/history.hpp"
#include "library/history_db.hpp"
#include "library/history_fixture.hpp"
#include "library/history_import.hpp"
#include "library/insights.hpp"
#include "protection/sql.hpp"
#include "support/computer_zone.hpp"

namespace {

using sql_support::exec;

class Insights : public history_fixture::DataFolder {
 protected:
  std::string add(const std::string& timestamp, const std::string& text, const std::string& app = "",
                  std::int64_t words = 1, const char* formatted = nullptr) {
    auto db = history_db::open_history_db();
    sql::Statement insert(db.get(),
                          "INSERT INTO History(timestamp, asrText, formattedText, app, numWords, duration) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, 2.5)");
    insert.bind(1, timestamp).bind(2, text).bind(5, words);
    if (formatted) insert.bind(3, formatted);
    if (!app.empty()) insert.bind(4, app);
    insert.run();
    return "qib:" + std::to_string(sqlite3_last_insert_rowid(db.get()));
  }
  static const vx::json& day(const vx::json& answer, const std::string& which) {
    for (const auto& entry : answer["days"])
      if (entry["day"] == which) return entry;
    static const vx::json none;
    return none;
  }
};

TEST_F(Insights, EmptyHistory) {
  const auto answer = insights::insights("2024-05-01", 0);
  EXPECT_EQ(answer["dictations"], 0);
  EXPECT_TRUE(answer["first_day"].is_null());
  ASSERT_EQ(answer["days"].size(), 30u);
  EXPECT_EQ(answer["days"][0], vx::json::parse(R"({"day":"2024-04-02","dictations":0,"words":0})"));
  EXPECT_EQ(answer["days"][29]["day"], "2024-05-01");
  EXPECT_EQ(answer["apps"], vx::json::array());
  EXPECT_GT(answer["storage"]["db_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(answer["storage"]["archive_bytes"], 0);
  try {
    insights::insights("2024-5-01", 0);
    FAIL();
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Not a date: 2024-5-01.");
  }
  EXPECT_EQ(insights::insights("2024-02-30", 0)["days"][29]["day"], "2024-03-01");
}

TEST_F(Insights, LocalDaysNearMidnightAtBothSignsOfOffset) {
  // 23:30 and 00:30 local at +120, and 23:30 and 00:30 local at -300.
  add("2024-05-01 21:30:00.000 +00:00", "late east", "", 2);
  add("2024-04-30 22:30:00.000 +00:00", "early east", "", 3);
  struct Case {
    std::int64_t offset;
    std::string day;
    int dictations, words;
  };
  for (const Case& c : {Case{120, "2024-05-01", 2, 5}, Case{0, "2024-05-01", 1, 2}, Case{-300, "2024-04-30", 1, 3}}) {
    test_support::ComputerZone zone(c.offset);
    const auto answer = insights::insights("2024-05-02", c.offset);
    EXPECT_EQ(day(answer, c.day)["dictations"], c.dictations) << c.offset;
    EXPECT_EQ(day(answer, c.day)["words"], c.words) << c.offset;
  }
  std::filesystem::remove(history_path());
  add("2024-05-02 04:30:00.000 +00:00", "late west");   // 23:30 on the 1st at -300
  add("2024-05-02 05:30:00.000 +00:00", "early west");  // 00:30 on the 2nd
  test_support::ComputerZone zone(-300);
  const auto west = insights::insights("2024-05-02", -300);
  EXPECT_EQ(day(west, "2024-05-01")["dictations"], 1);
  EXPECT_EQ(day(west, "2024-05-02")["dictations"], 1);
  EXPECT_EQ(west["first_day"], "2024-05-01");
}

// A dictation near midnight on the far side of a daylight change falls on its own day, as the clock read then,
// whatever offset today has: the offset sent is today's, as the screens send it.
TEST_F(Insights, DaysAcrossADaylightChangeKeepTheirOwnOffset) {
  struct Case {
    const char* zone;
    const char* today;
    std::int64_t offset_today;
    const char* stamp;
    const char* day;  // the local day of the stamp, by the zone's rules for that day
  };
  const Case cases[] = {
      // New York: 23:30 EST on 9 March, read in EDT; 00:30 EDT on 1 November, read in EST.
      {"America/New_York", "2027-03-20", -240, "2027-03-10 04:30:00.000 +00:00", "2027-03-09"},
      {"America/New_York", "2027-11-10", -300, "2027-11-01 04:30:00.000 +00:00", "2027-11-01"},
      // Lord Howe's half-hour change: 00:15 at +11:00 on 31 March, read at +10:30; 23:45 at +10:30 on 1 October,
      // read at +11:00.
      {"Australia/Lord_Howe", "2027-04-20", 630, "2027-03-30 13:15:00.000 +00:00", "2027-03-31"},
      {"Australia/Lord_Howe", "2027-10-20", 660, "2027-10-01 13:15:00.000 +00:00", "2027-10-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    std::filesystem::remove(history_path());
    add(c.stamp, "near midnight", "", 3);
    test_support::ComputerZone zone(c.zone);
    const auto answer = insights::insights(c.today, c.offset_today);
    EXPECT_EQ(day(answer, c.day)["dictations"], 1);
    EXPECT_EQ(day(answer, c.day)["words"], 3);
    EXPECT_EQ(answer["first_day"], c.day);
    int counted = 0;
    for (const auto& entry : answer["days"]) counted += entry["dictations"].get<int>();
    EXPECT_EQ(counted, 1);  // on no other day
  }
}

TEST_F(Insights, WindowLowerBoundTotalsScrubsAndApps) {
  // The window of today 2024-05-30 at +120 begins 2024-05-01 00:00 local, 2024-04-30 22:00:00 UTC.
  add("2024-04-30 21:59:59.999 +00:00", "just before", "Mail", 4);
  add("2024-04-30 22:00:00.000 +00:00", "just inside", "Mail", 5, "Just inside.");
  const auto scrubbed = add("2024-05-10 10:00:00.000 +00:00", "gone", "Notes", 6);
  add("2024-05-11 10:00:00.000 +00:00", "   ", "Notes", 7);  // never had text: not counted
  for (int i = 0; i < 11; ++i)
    for (int n = 0; n < (i < 2 ? 5 : 4 - i / 4); ++n)
      add("2024-05-20 10:00:00.000 +00:00", "w", "app" + std::string(1, char('k' - i)));
  add("2024-05-20 10:00:00.000 +00:00", "w", "  ");
  history::delete_history_impl({scrubbed});

  test_support::ComputerZone zone(120);
  const auto answer = insights::insights("2024-05-30", 120);
  EXPECT_EQ(day(answer, "2024-05-01")["dictations"], 1);
  EXPECT_EQ(day(answer, "2024-05-10")["dictations"], 1);  // scrubbed keeps its day
  EXPECT_EQ(answer["first_day"], "2024-04-30");
  const int spread = 2 * 5 + 2 * 4 + 4 * 3 + 3 * 2 + 1;  // the eleven apps
  EXPECT_EQ(answer["dictations"], 3 + spread);
  EXPECT_EQ(answer["words"], 4 + 5 + 6 + spread);
  EXPECT_EQ(answer["live"], 3 + spread);
  EXPECT_EQ(answer["corrections"], 1);
  {
    // A file whose partial index of corrected rows could not be made is counted all the same.
    auto db = history_db::open_history_db();
    sql::exec(db.get(), "DROP INDEX History_corrected");
    EXPECT_EQ(insights::gather(db.get(), false, "2024-05-30", 120)["corrections"], 1);
  }
  ASSERT_EQ(answer["apps"].size(), 10u);
  EXPECT_EQ(answer["apps"][0], vx::json::parse(R"({"app":"appj","dictations":5})"));
  EXPECT_EQ(answer["apps"][1], vx::json::parse(R"({"app":"appk","dictations":5})"));
  EXPECT_EQ(answer["apps"][2]["dictations"], 4);
}

TEST_F(Insights, ArchiveRowsAndStorage) {
  add("2024-05-01 10:00:00.000 +00:00", "own", "", 1);
  {
    auto db = history_db::open_history_db();
    exec(db.get(), "UPDATE History SET audio = zeroblob(100)");
    exec(db.get(), "INSERT INTO Notes(createdAt, updatedAt, body, audio) VALUES ('t', 't', 'n', zeroblob(30))");
  }
  // An old archive without deletedAt: only its rows with text count.
  std::filesystem::create_directories(dir.path() / "archive");
  exec(raw(archive_path()).get(),
       "CREATE TABLE History (transcriptEntityId TEXT PRIMARY KEY, timestamp TEXT NOT NULL, asrText TEXT, "
       "formattedText TEXT, editedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB);"
       "INSERT INTO History VALUES ('a', '2024-05-01 11:00:00.000 +00:00', 'x', NULL, NULL, 'Slack', 2, 1.0, "
       "zeroblob(40)), ('b', '2024-05-01 12:00:00.000 +00:00', NULL, NULL, NULL, 'Slack', 9, 1.0, NULL)");
  const auto answer = insights::insights("2024-05-01", 0);
  EXPECT_EQ(answer["dictations"], 2);
  EXPECT_EQ(answer["archived"], 1);
  EXPECT_EQ(answer["seconds"], 3.5);
  EXPECT_EQ(answer["storage"]["audio_bytes"], 140);
  EXPECT_EQ(answer["storage"]["audio_rows"], 2);
  EXPECT_EQ(answer["storage"]["notes_audio_bytes"], 30);
  EXPECT_GT(answer["storage"]["archive_bytes"].get<std::uint64_t>(), 0u);
}

}  // namespace
