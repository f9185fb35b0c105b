/*
 * Checks repeat rules from input to storage: cleaning and refusing them, their JSON forms,
 * stepping from one round to the next, their wording, and their rows. Small builders put a rule
 * together field by field, and most tests run a table of such rules through one function. Stepping
 * and wording are also given rules that were never normalised, to show what they fall back to. The
 * last tests use a SQLite file whose own checks back up the normalising step, which has to run
 * before a rule is stored.
 */
#include "tasks/tasks_repeat.hpp"

#include <gtest/gtest.h>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "protection/sql.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_repeat_step.hpp"
#include "tasks/tasks_repeat_words.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks::Repeat;
using Days = std::vector<int>;
using tasks_fixture::failure_of;

// Sets just the kind and the interval; every other field keeps its default, which the tests use to
// mean "not given".
Repeat rule(std::string kind, std::int64_t every = 1) {
  Repeat r;
  r.kind = std::move(kind);
  r.every = every;
  return r;
}
// This builder and those below take the rule by value and return the changed copy, so calls can be
// nested without touching a rule that other rows share.
Repeat with_days(Repeat r, std::string days) {
  r.by_day = std::move(days);
  return r;
}
Repeat with_month_day(Repeat r, std::int64_t day) {
  r.month_day = day;
  return r;
}
Repeat with_nth(Repeat r, std::int64_t nth) {
  r.nth = nth;
  return r;
}
Repeat with_anchor(Repeat r, std::string anchor) {
  r.anchor = std::move(anchor);
  return r;
}
Repeat with_until(Repeat r, std::string until) {
  r.until_date = std::move(until);
  return r;
}

// Turns a date into its day number. The result is read without a check, so it is for real dates
// only.
std::int64_t day(const char* date) { return *tasks::day_number(date); }

// Whatever the kind needs and the input lacks is taken from the first date. 2024-05-01 is a
// Wednesday, so a weekly rule without days gets "wed"; 2024-05-30 is the fifth Thursday of its
// month, so monthly_nth gets "thu" and 5. Day lists are sorted and lose repeats, a blank until
// date means none, a missing anchor becomes catch_up, and an until date equal to the first date is
// allowed.
TEST(RepeatRule, NormalisesEachKind) {
  struct Row { Repeat in; const char* first; Repeat want; };
  // Carries a day list, a month day and an id that a daily rule has no use for; the expected
  // result has none of them.
  Repeat daily_extra = with_days(with_month_day(rule(" daily "), 5), "mon");
  daily_extra.id = 7;
  for (const Row& r : {
           Row{with_days(rule("weekly"), " Fri, mon , MON "), "2024-05-01",
               with_anchor(with_days(rule("weekly"), "mon,fri"), "catch_up")},
           Row{rule("weekly"), "2024-05-01", with_anchor(with_days(rule("weekly"), "wed"), "catch_up")},
           Row{rule("monthly_day"), "2024-01-31", with_anchor(with_month_day(rule("monthly_day"), 31), "catch_up")},
           Row{with_month_day(rule("monthly_day", 2), -1), "2024-01-31",
               with_anchor(with_month_day(rule("monthly_day", 2), -1), "catch_up")},
           Row{rule("monthly_nth"), "2024-05-30",
               with_anchor(with_nth(with_days(rule("monthly_nth"), "thu"), 5), "catch_up")},
           Row{rule("monthly_nth"), "2024-05-07",
               with_anchor(with_nth(with_days(rule("monthly_nth"), "tue"), 1), "catch_up")},
           Row{with_anchor(daily_extra, " fixed"), "2024-05-01", with_anchor(rule("daily"), "fixed")},
           Row{with_until(with_anchor(rule("yearly", 365), "after_done"), " 2024-05-01 "), "2024-05-01",
               with_until(with_anchor(rule("yearly", 365), "after_done"), "2024-05-01")},
           Row{with_until(rule("weekdays"), "  "), "2024-05-01", with_anchor(rule("weekdays"), "catch_up")},
       }) {
    EXPECT_EQ(tasks::normalise_repeat(r.in, r.first), r.want) << r.in.kind << " from " << r.first;
  }
}

// Rows with two faults fix the order. An interval of 0 with an impossible first date reports the
// date, and the unknown kind "nightly" with a bad until date reports the until date, so the kind
// is checked after both. Intervals of 0 and 366 lie just outside the range, and kinds and anchors
// must match in case.
TEST(RepeatRule, RefusesInCheckOrder) {
  const char* unknown = "That repeat is not one the app knows.";
  struct Row { Repeat in; const char* first; const char* want; };
  for (const Row& r : {
           Row{rule("daily", 0), "2024-02-30", "That date is not a real date."},
           Row{rule("daily", 0), "2024-05-01", unknown},
           Row{rule("daily", 366), "2024-05-01", unknown},
           Row{with_anchor(rule("daily"), "Fixed"), "2024-05-01", unknown},
           Row{with_anchor(rule("daily"), "after done"), "2024-05-01", unknown},
           Row{with_until(rule("nightly"), "2024-02-30"), "2024-05-01", "That date is not a real date."},
           Row{with_until(rule("nightly"), "2024-04-30"), "2024-05-01", "That repeat ends before it starts."},
           Row{rule("nightly"), "2024-05-01", unknown},
           Row{rule("Daily"), "2024-05-01", unknown},
           Row{with_month_day(rule("monthly_day"), 0), "2024-05-01", unknown},
           Row{with_month_day(rule("monthly_day"), 32), "2024-05-01", unknown},
           Row{with_days(rule("monthly_nth"), "mon,tue"), "2024-05-01", unknown},
           Row{with_nth(rule("monthly_nth"), 6), "2024-05-01", unknown},
           Row{with_days(rule("weekly"), "mo"), "2024-05-01", unknown},
       }) {
    EXPECT_EQ(failure_of([&] { tasks::normalise_repeat(r.in, r.first); }), r.want) << r.in.kind;
  }
}

// Days are numbered from Monday as 0 to Sunday as 6. Blank entries are skipped, and longer forms
// such as "weds" are read, but fewer than three letters are not enough.
TEST(RepeatRule, DayLists) {
  EXPECT_EQ(tasks::parse_days(""), Days{});
  EXPECT_EQ(tasks::parse_days(" , ,"), Days{});
  EXPECT_EQ(tasks::parse_days("sun,mon,sun"), (Days{0, 6}));
  EXPECT_EQ(tasks::parse_days("Monday, TUE,weds"), (Days{0, 1, 2}));
  // One bad entry refuses the whole list: "mon,tu" does not fall back to Monday.
  for (const char* bad : {"mo", "mon,tu", "lun"}) {
    EXPECT_EQ(failure_of([&] { tasks::parse_days(bad); }), "That repeat is not one the app knows.") << bad;
  }
  // The way back from numbers to the stored text, with the short names.
  EXPECT_EQ(tasks::days_text({0, 2, 4}), "mon,wed,fri");
}

TEST(RepeatRule, ReaderDefaultsAndRefusals) {
  // A null byDay counts as not given, the unknown key is ignored, and the missing interval becomes
  // 1.
  const Repeat from_object = tasks::repeat_from_json(vx::json::parse(R"({"kind":"weekly","byDay":null,"x":1})"));
  EXPECT_EQ(from_object, rule("weekly"));
  // An array gives the fields by position: id, kind, every, byDay, monthDay, nth, anchor,
  // untilDate. This one stops after nth, so the last two take their defaults.
  const Repeat from_array = tasks::repeat_from_json(vx::json::parse(R"([null,"monthly_nth",2,"fri",null,-1])"));
  EXPECT_EQ(from_array, with_nth(with_days(rule("monthly_nth", 2), "fri"), -1));

  // Null is refused for kind, every and anchor, though byDay accepts it above. The interval must
  // be written as an integer, so 2.0 fails, and 9223372036854775808 is one more than a signed
  // 64-bit number can hold. A ninth array element is too many for the eight fields.
  struct Row { const char* json; const char* want; };
  for (const Row& r : {
           Row{R"({"every":2})", "missing field `kind`"},
           Row{R"({"kind":null})", "invalid type: null, expected a string"},
           Row{R"({"kind":"daily","every":null})", "invalid type: null, expected i64"},
           Row{R"({"kind":"daily","every":2.0})", "invalid type: floating point `2.0`, expected i64"},
           Row{R"({"kind":"daily","every":"2"})", R"(invalid type: string "2", expected i64)"},
           Row{R"({"kind":"daily","every":9223372036854775808})",
               "invalid value: integer `9223372036854775808`, expected i64"},
           Row{R"({"kind":"daily","anchor":null})", "invalid type: null, expected a string"},
           Row{R"({"kind":"daily","untilDate":5})", "invalid type: integer `5`, expected a string"},
           Row{R"("daily")", R"(invalid type: string "daily", expected struct Repeat)"},
           Row{R"(null)", "invalid type: null, expected struct Repeat"},
           Row{R"([1])", "missing field `kind`"},
           Row{R"([1,"daily",1,null,null,null,"fixed",null,9])", "invalid length 9, expected fewer elements in array"},
       }) {
    EXPECT_EQ(failure_of([&] { tasks::repeat_from_json(vx::json::parse(r.json)); }), r.want) << r.json;
  }
}

// Fields without a value are written as null and not left out, so the text always has the same
// eight keys.
TEST(RepeatRule, WriterGivesAllKeysInOrderAndReadsBack) {
  Repeat full = with_until(with_anchor(with_nth(with_days(rule("monthly_nth", 3), "fri"), -1), "fixed"), "2025-01-01");
  full.id = 12;
  EXPECT_EQ(tasks::repeat_to_json(full).dump(),
            R"({"id":12,"kind":"monthly_nth","every":3,"byDay":"fri","monthDay":null,"nth":-1,"anchor":"fixed",)"
            R"("untilDate":"2025-01-01"})");
  // The full rule and a nearly empty one both have to survive the trip, so that nulls read back as
  // not given.
  for (const Repeat& r : {full, rule("daily")}) {
    EXPECT_EQ(tasks::repeat_from_json(vx::json::parse(tasks::repeat_to_json(r).dump())), r);
  }
}

// A step gives the next date after the given one, with no regard to anchor or until date. With
// every 2, a Monday and Wednesday rule goes from Monday 6 May to Wednesday 8 May in the same week,
// then skips a week to Monday 20 May.
TEST(RepeatStep, StepsEachKind) {
  // Short months clamp without wearing the rule down: day 31 gives 29 February and then 31 March,
  // because the day comes from the rule and not from the last date. Likewise a fifth Monday
  // becomes the last one in May and June and is 29 July again. A yearly rule has no such memory:
  // after 28 February 2025 it stays on the 28th. Weekdays ignore the interval, and an unknown kind
  // moves one day.
  struct Row { Repeat r; const char* from; const char* want; };
  for (const Row& row : {
           Row{rule("daily", 3), "2024-05-01", "2024-05-04"},
           Row{rule("daily", 0), "2024-05-01", "2024-05-02"},
           Row{rule("weekdays", 5), "2024-05-03", "2024-05-06"},
           Row{rule("weekdays"), "2024-05-04", "2024-05-06"},
           Row{with_days(rule("weekly", 2), "mon,wed"), "2024-05-06", "2024-05-08"},
           Row{with_days(rule("weekly", 2), "mon,wed"), "2024-05-08", "2024-05-20"},
           Row{rule("weekly"), "2024-05-02", "2024-05-09"},
           Row{with_days(rule("weekly"), "garbage"), "2024-05-02", "2024-05-09"},
           Row{with_month_day(rule("monthly_day"), 31), "2024-01-31", "2024-02-29"},
           Row{with_month_day(rule("monthly_day"), 31), "2024-02-29", "2024-03-31"},
           Row{with_month_day(rule("monthly_day"), -1), "2024-04-30", "2024-05-31"},
           Row{rule("monthly_day"), "2024-05-20", "2024-06-01"},
           Row{with_month_day(rule("monthly_day", 14), 15), "2024-11-15", "2026-01-15"},
           Row{with_nth(with_days(rule("monthly_nth"), "fri"), -1), "2024-05-31", "2024-06-28"},
           Row{with_nth(with_days(rule("monthly_nth"), "mon"), 5), "2024-04-29", "2024-05-27"},
           Row{with_nth(with_days(rule("monthly_nth"), "mon"), 5), "2024-05-27", "2024-06-24"},
           Row{with_nth(with_days(rule("monthly_nth"), "mon"), 5), "2024-06-24", "2024-07-29"},
           Row{rule("monthly_nth"), "2024-05-06", "2024-06-03"},
           Row{rule("yearly"), "2024-02-29", "2025-02-28"},
           Row{rule("yearly"), "2025-02-28", "2026-02-28"},
           Row{rule("yearly", 4), "2024-02-29", "2028-02-29"},
           Row{rule("hourly"), "2024-05-01", "2024-05-02"},
           // Every 0 counts as every 1.
           Row{with_nth(with_days(rule("monthly_nth", 0), "mon"), 1), "2024-05-31", "2024-06-03"},
       }) {
    EXPECT_EQ(tasks::date_text(tasks::step(row.r, day(row.from))), row.want) << row.r.kind << " from " << row.from;
  }
}

// The anchor decides what a step counts from. For a Monday rule due 6 May and done on the 15th,
// fixed steps once to the 13th, catch_up goes on until it passes the done day and gives the 20th,
// and after_done adds a week to the done day and gives the 22nd, a Wednesday.
TEST(RepeatStep, NextDueByAnchorAndUntilDate) {
  // alive says whether the series goes on: a next date equal to the until date still counts, one
  // day past it does not. An until date that cannot be read sets no limit. With after_done the
  // rule's own day is not used: a rule for day 5, done on 31 January, gives 29 February.
  struct Row { Repeat r; const char* due; const char* done; const char* want; bool alive; };
  const Repeat daily = rule("daily"), monday = with_days(rule("weekly"), "mon");
  for (const Row& row : {
           Row{with_anchor(daily, "fixed"), "2024-05-01", "2024-05-05", "2024-05-02", true},
           Row{with_anchor(daily, "catch_up"), "2024-05-01", "2024-05-05", "2024-05-06", true},
           Row{with_anchor(daily, ""), "2024-05-01", "2024-05-05", "2024-05-06", true},
           Row{with_anchor(daily, "after_done"), "2024-05-01", "2024-05-05", "2024-05-06", true},
           Row{with_anchor(monday, "fixed"), "2024-05-06", "2024-05-15", "2024-05-13", true},
           Row{with_anchor(monday, "catch_up"), "2024-05-06", "2024-05-15", "2024-05-20", true},
           Row{with_anchor(monday, "after_done"), "2024-05-06", "2024-05-15", "2024-05-22", true},
           Row{with_anchor(daily, "after_done"), "2024-05-10", "2024-05-01", "2024-05-02", true},
           Row{with_anchor(with_month_day(rule("monthly_day"), 5), "after_done"), "2024-01-05", "2024-01-31",
               "2024-02-29", true},
           Row{with_anchor(rule("yearly"), "after_done"), "2023-01-01", "2024-02-29", "2025-02-28", true},
           Row{with_until(with_anchor(daily, "fixed"), "2024-05-10"), "2024-05-10", "2024-05-10", "2024-05-11",
               false},
           Row{with_until(with_anchor(daily, "fixed"), "2024-05-10"), "2024-05-09", "2024-05-09", "2024-05-10",
               true},
           Row{with_until(with_anchor(daily, "fixed"), "not a date"), "2024-05-10", "2024-05-10", "2024-05-11",
               true},
       }) {
    const auto next = tasks::next_due(row.r, day(row.due), day(row.done));
    EXPECT_EQ(tasks::date_text(next.day), row.want) << row.r.anchor << " due " << row.due << " done " << row.done;
    // The day is returned even when the series has ended, so a caller has to look at alive before
    // using it.
    EXPECT_EQ(next.alive, row.alive) << row.r.anchor << " due " << row.due;
  }
}

// A round is never stepped past the last year a task's date can hold, whatever the rule and its anchor: the series
// ends there, as at its own until date, instead of storing a date the app refuses where one comes in.
TEST(RepeatStep, NoRoundLandsPastTheLastYearADateCanHold) {
  const Repeat rules[] = {rule("daily"), rule("weekdays"), with_days(rule("weekly"), "mon,fri"),
                          with_month_day(rule("monthly_day"), 31), with_nth(with_days(rule("monthly_nth"), "mon"), 1),
                          rule("yearly"), rule("daily", 365)};
  const char* anchors[] = {"fixed", "catch_up", "after_done"};
  const std::int64_t last = day("2200-12-31");
  for (const Repeat& each : rules) {
    for (const char* anchor : anchors) {
      // The last allowed day, from which every rule has to end; a day a month earlier, from which
      // the short steps still fit; and the end of the year before, from which 365 days land
      // exactly on 2200-12-31.
      for (const char* due : {"2200-12-31", "2200-12-01", "2199-12-31"}) {
        // Due and done are the same day, so all three anchors count from the same date.
        const auto next = tasks::next_due(with_anchor(each, anchor), day(due), day(due));
        // Checks the flag against the date actually returned, so rules of any step length share
        // one expectation.
        EXPECT_EQ(next.alive, next.day <= last) << each.kind << " " << anchor << " due " << due << " next "
                                                << tasks::date_text(next.day);
      }
    }
  }
  // The loop would also hold if every series ended early for some step, so this pins the edge: a
  // round on the last day itself is alive.
  EXPECT_TRUE(tasks::next_due(rule("daily"), day("2200-12-30"), day("2200-12-30")).alive);
}

TEST(RepeatStep, CatchUpStopsAtItsBound) {
  // Plain day numbers, a million days apart, far more daily steps than the bound allows.
  const auto next = tasks::next_due(rule("daily"), 0, 1'000'000);
  // One first step and then at most kCatchUpSteps more, so a series left alone for very long costs
  // a limited amount of work, and the result may still lie before the done day.
  EXPECT_EQ(next.day, 1 + tasks::kCatchUpSteps);
}

// The words take a rule as it stands, without normalising it: "Daily" and " daily" are not
// recognised and read just "Repeats", while an interval of 0 reads like 1.
TEST(RepeatWords, ReadsEachKind) {
  // The date matters for a yearly rule, which stores no day of its own; without a real date the
  // words leave the day out. A single weekly day is written in full, but several days, or an
  // interval above 1, use the short names. 11 takes "th" although 1, 21 and 31 take "st".
  struct Row { Repeat r; std::optional<std::string> date; const char* want; };
  for (const Row& row : {
           Row{rule("daily", 0), {}, "Every day"},
           Row{rule("daily", 2), {}, "Every 2 days"},
           Row{rule("weekdays", 3), {}, "Weekdays"},
           Row{with_days(rule("weekly"), "tue"), {}, "Every Tuesday"},
           Row{with_days(rule("weekly"), "mon,wed,fri"), {}, "Every week on Mon, Wed, Fri"},
           Row{with_days(rule("weekly", 2), "thu"), {}, "Every 2 weeks on Thu"},
           Row{rule("weekly"), {}, "Every week on "},
           Row{rule("yearly"), "2024-03-05", "Every year on 5 Mar"},
           Row{rule("yearly", 3), {}, "Every 3 years"},
           Row{rule("yearly"), "2024-02-30", "Every year"},
           Row{with_month_day(rule("monthly_day"), 22), {}, "Every month on the 22nd"},
           Row{with_month_day(rule("monthly_day"), 11), {}, "Every month on the 11th"},
           Row{with_month_day(rule("monthly_day"), 31), {}, "Every month on the 31st"},
           Row{with_month_day(rule("monthly_day", 2), -1), {}, "Every 2 months on the last day"},
           Row{rule("monthly_day"), {}, "Every month on the same day"},
           Row{with_nth(with_days(rule("monthly_nth"), "sun"), 4), {}, "Every month on the fourth Sunday"},
           Row{with_nth(with_days(rule("monthly_nth", 6), "fri"), -1), {}, "Every 6 months on the last Friday"},
           Row{rule("monthly_nth"), {}, "Every month on the same day"},
           Row{rule("Daily"), {}, "Repeats"},
           Row{rule(" daily"), {}, "Repeats"},
       }) {
    EXPECT_EQ(tasks::repeat_words(row.r, row.date), row.want) << row.r.kind;
  }
}

// The rule rows and a done copy's series, on a real SQLite file with the store's own table definitions.
class RepeatRows : public ::testing::Test {
 protected:
  // Opens the file directly and creates just the tables these tests touch, instead of going
  // through the store's opener.
  void SetUp() override {
    ASSERT_EQ(sqlite3_open((dir / "tasks.sqlite").c_str(), &db), SQLITE_OK);
    sql::exec(db,
              "CREATE TABLE repeat_rule (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL CHECK (kind IN "
              "('daily','weekdays','weekly','monthly_day','monthly_nth','yearly')), every INTEGER NOT NULL DEFAULT 1 "
              "CHECK (every BETWEEN 1 AND 365), by_day TEXT, month_day INTEGER CHECK (month_day IS NULL OR "
              "month_day = -1 OR month_day BETWEEN 1 AND 31), nth INTEGER CHECK (nth IS NULL OR nth = -1 OR nth "
              "BETWEEN 1 AND 5), anchor TEXT NOT NULL DEFAULT 'catch_up' CHECK (anchor IN "
              "('fixed','catch_up','after_done')), until_date TEXT);"
              "CREATE TABLE task (id INTEGER PRIMARY KEY, uid TEXT UNIQUE, status TEXT, repeat_id INTEGER "
              "REFERENCES repeat_rule(id));"
              "CREATE TABLE task_event (id INTEGER PRIMARY KEY, task_id INTEGER, at TEXT, kind TEXT, field TEXT, "
              "from_value TEXT, to_value TEXT, actor TEXT);");
  }
  // Runs before the members are destroyed, so the file is closed before its folder goes. It also
  // runs after a failed open, where SQLite still expects the handle to be closed.
  void TearDown() override { sqlite3_close(db); }

  test_support::TempDir dir;
  // A plain pointer owned by the fixture: opened in SetUp, closed in TearDown.
  sqlite3* db = nullptr;
};

TEST_F(RepeatRows, StoredRuleReadsBackAsWritten) {
  Repeat stored = tasks::normalise_repeat(with_until(with_days(rule("weekly", 2), "fri,mon"), "2025-01-01"),
                                          "2024-05-01");
  stored.id = 99;  // ignored by the insert
  const std::int64_t id = tasks::insert_repeat(db, stored);
  // The expected rule differs from the stored one in its id alone, which the table hands out.
  Repeat want = stored;
  want.id = id;
  EXPECT_EQ(tasks::load_repeat(db, id), want);
  // An id without a row gives an empty result, not a failure.
  EXPECT_EQ(tasks::load_repeat(db, id + 1), std::nullopt);
  // The table's own checks stop a rule that skipped normalisation.
  EXPECT_NE(failure_of([&] { tasks::insert_repeat(db, rule("daily", 0)); }), "");
}

// A done copy has no rule of its own. It leads to its series through a "created" event whose
// repeat_of value is the uid of the live task, and the answer is looked up afresh on each call.
TEST_F(RepeatRows, LiveSeriesOnlyWhileItRepeatsAndIsNotRemoved) {
  const std::int64_t rule_id = tasks::insert_repeat(db, tasks::normalise_repeat(rule("daily"), "2024-05-01"));
  // Task 2 is linked to 'live' by the event; task 3 has no such event and so belongs to no series.
  sql::exec(db, ("INSERT INTO task (id, uid, status, repeat_id) VALUES (1, 'live', 'todo', " +
                 std::to_string(rule_id) + "), (2, 'copy', 'done', NULL), (3, 'lone', 'done', NULL);"
                 "INSERT INTO task_event (task_id, kind, field, to_value) VALUES (2, 'created', 'repeat_of', 'live')")
                    .c_str());
  const auto live = tasks::live_series_of(db, 2);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->id, 1);
  EXPECT_EQ(live->status, "todo");
  EXPECT_FALSE(tasks::live_series_of(db, 3));

  // The link in the journal is still there, but the task it names no longer repeats.
  sql::exec(db, "UPDATE task SET repeat_id = NULL WHERE id = 1");
  EXPECT_FALSE(tasks::live_series_of(db, 2));
  // Puts the rule back along with the removal, so the empty answer can come from the status alone.
  sql::exec(db, ("UPDATE task SET repeat_id = " + std::to_string(rule_id) + ", status = 'removed' WHERE id = 1").c_str());
  EXPECT_FALSE(tasks::live_series_of(db, 2));
}

}  // namespace
