// The pieces under the when-phrase reader that the golden table cannot pin on their own: tokens and their byte
// offsets, the word lists' near misses, settling a clock reading, clashing times, the first date of a repeat, the
// checks of the caller's date and time, moments counted in real minutes across clock changes, and the command as a
// page calls it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <date/tz.h>

#include <chrono>
#include <set>
#include <sstream>
#include <tuple>

#include "common/civil_days.hpp"
#include "common/time_zone.hpp"
#include "support/command_harness.hpp"
#include "support/computer_zone.hpp"
#include "support/shell_command.hpp"
#include "tasks/task_dates_first.hpp"
#include "tasks/task_dates_rules.hpp"
#include "tasks/task_dates_words.hpp"
#include "tasks/task_parse.hpp"

namespace {

using namespace task_dates;

Civil day(int y, int m, int d) { return *Civil::make(y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)); }

TEST(WhenPhraseTokens, KindsOffsetsAndSpacing) {
  struct Case {
    const char* line;
    std::vector<std::string> texts;
    std::vector<bool> spaced;
  };
  const Case cases[] = {
      {"5pm", {"5", "pm"}, {true, false}},
      {"3:30", {"3", ":", "30"}, {true, false, false}},
      {"o'clock o\u2019clock", {"o'clock", "o'clock"}, {true, true}},
      {"Friday's", {"friday's"}, {true}},
      {"rock 'n' roll", {"rock", "'", "n", "'", "roll"}, {true, true, false, false, true}},
      {"2nd 3/4 -5", {"2", "nd", "3", "/", "4", "-", "5"}, {true, false, true, false, false, true, false}},
      {"", {}, {}},
      {" \t\u00a0 ", {}, {}},
  };
  for (const auto& c : cases) {
    auto toks = tokenize(c.line);
    ASSERT_EQ(toks.size(), c.texts.size()) << c.line;
    for (std::size_t k = 0; k < toks.size(); ++k) {
      EXPECT_EQ(toks[k].text, c.texts[k]) << c.line;
      EXPECT_EQ(toks[k].spaced, c.spaced[k]) << c.line << " token " << k;
    }
  }
  auto symbol = tokenize("o\u2019 x");
  ASSERT_EQ(symbol.size(), 3u);
  EXPECT_EQ(symbol[1].kind, TokKind::Symbol);
  EXPECT_EQ(symbol[1].ch, U'\'');
}

TEST(WhenPhraseTokens, NumbersKeepTheirDigitCount) {
  auto toks = tokenize("007 12345678901 999999999");
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[0].digits, 3);
  EXPECT_EQ(toks[0].value, 7u);
  EXPECT_EQ(toks[1].digits, 11);
  EXPECT_EQ(toks[1].value, kNoValue);
  EXPECT_EQ(toks[2].value, 999999999u);
  // Digits of other scripts are no digits here: they are letters or symbols.
  auto arabic = tokenize("\u0663");
  ASSERT_EQ(arabic.size(), 1u);
  EXPECT_NE(arabic[0].kind, TokKind::Number);
}

// Offsets are bytes of the line as received, even where lower-casing changes the length ("İ" becomes three
// bytes), so that stretches and the title are cut from the person's own text.
TEST(WhenPhraseTokens, OffsetsAreBytesOfTheOriginalLine) {
  auto toks = tokenize("\u00c9t\u00e9 \u0130stanbul tomorrow");
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[0].text, "\u00e9t\u00e9");
  EXPECT_TRUE(toks[0].upper);
  EXPECT_EQ(toks[0].start, 0u);
  EXPECT_EQ(toks[0].end, 5u);
  EXPECT_EQ(toks[1].start, 6u);
  EXPECT_EQ(toks[1].end, 15u);
  EXPECT_EQ(toks[1].text, "i\u0307stanbul");
  EXPECT_EQ(toks[2].start, 16u);

  auto parsed = task_parse::parse_when(" \u0130stanbul flight tomorrow", "2024-03-20", "08:00");
  const auto& when = std::get<task_parse::ParsedWhen>(parsed);
  EXPECT_EQ(when.title, "\u0130stanbul flight");
  ASSERT_EQ(when.spans.size(), 1u);
  EXPECT_EQ(when.spans[0].start, 18u);
  EXPECT_EQ(when.spans[0].end, 26u);
}

TEST(WhenPhraseTokens, BadUtf8NeverStopsTheWalk) {
  std::string line = "pay \xff\xfe rent tomorrow \xc3";
  auto parsed = task_parse::parse_when(line, "2024-03-20", "08:00");
  const auto& when = std::get<task_parse::ParsedWhen>(parsed);
  EXPECT_EQ(when.due_date, "2024-03-21");
  // The answer is valid JSON even though the title holds the bad bytes.
  EXPECT_TRUE(vx::json::accept(task_parse::to_json_text(when)));
}

TEST(WhenPhraseWords, NearMissesOfTheLists) {
  EXPECT_EQ(weekday_word("tues")->form, WeekdayForm::Short);
  EXPECT_EQ(weekday_word("thurs")->weekday, Weekday::Thursday);
  EXPECT_EQ(weekday_word("weds")->form, WeekdayForm::Short);
  EXPECT_EQ(weekday_word("wed")->form, WeekdayForm::ShortWord);
  EXPECT_FALSE(weekday_word("tu"));
  EXPECT_FALSE(weekday_word("th"));
  EXPECT_EQ(month_word("sept")->month, 9);
  EXPECT_TRUE(month_word("june")->also_word);
  EXPECT_FALSE(month_word("jun")->also_word);
  EXPECT_EQ(num_word("ninety"), 90u);
  EXPECT_FALSE(num_word("eighty"));
  EXPECT_FALSE(num_word("seventy"));
  EXPECT_EQ(unit_word("fortnights"), Unit::Fortnight);
  EXPECT_EQ(unit_word("hrs"), Unit::Hour);
  EXPECT_FALSE(unit_word("mo"));
  EXPECT_FALSE(unit_word("m"));
  EXPECT_TRUE(is_tomorrow("tommorrow"));
  EXPECT_FALSE(is_tomorrow("tomorrows"));
  EXPECT_FALSE(month_word("May"));  // tokens are lower-cased before any test
}

TEST(WhenPhraseWords, ApplyHalfSettlesTheHalfOfTheDay) {
  struct Case {
    int hour, minute;
    Meridiem meridiem;
    std::optional<Part> part;
    bool clock24, quarter_to;
    std::optional<Hm> at;
    bool half_implied;
  };
  using M = Meridiem;
  const Case cases[] = {
      {3, 0, M::None, {}, false, false, Hm{15, 0}, true},
      {7, 0, M::None, {}, false, false, Hm{7, 0}, true},
      {9, 0, M::None, {}, true, false, Hm{9, 0}, false},
      {12, 0, M::Pm, {}, false, false, Hm{12, 0}, false},
      {12, 0, M::Am, {}, false, false, Hm{0, 0}, false},
      {13, 0, M::Pm, {}, false, false, std::nullopt, false},
      {0, 0, M::Am, {}, false, false, std::nullopt, false},
      {8, 0, M::None, Part::Evening, false, false, Hm{20, 0}, false},
      {12, 0, M::None, Part::Morning, false, false, Hm{0, 0}, false},
      {12, 0, M::None, Part::Night, false, false, Hm{23, 59}, false},
      {12, 30, M::None, Part::Night, false, false, Hm{0, 30}, false},
      {3, 0, M::None, Part::Night, false, false, Hm{3, 0}, false},
      {7, 0, M::None, Part::Night, false, false, Hm{19, 0}, false},
      {12, 0, M::None, Part::Night, false, true, Hm{23, 45}, false},
      {1, 0, M::Pm, {}, false, true, Hm{12, 45}, false},
      {12, 0, M::Am, {}, false, true, Hm{23, 45}, false},
      {5, 60, M::None, {}, false, false, std::nullopt, false},
      {24, 0, M::None, {}, false, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    ClockReading r;
    r.hour = static_cast<std::uint8_t>(c.hour);
    r.minute = static_cast<std::uint8_t>(c.minute);
    r.meridiem = c.meridiem;
    r.part = c.part;
    r.clock24 = c.clock24;
    r.quarter_to = c.quarter_to;
    auto settled = apply_half(r);
    SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << " meridiem " << static_cast<int>(c.meridiem));
    ASSERT_EQ(settled.has_value(), c.at.has_value());
    if (!settled) continue;
    EXPECT_EQ(settled->at, *c.at);
    EXPECT_EQ(settled->half_implied, c.half_implied);
  }
}

Hit time_hit(Hm at, std::optional<Part> part = std::nullopt) {
  PTime t;
  t.at = at;
  t.part = part;
  Hit hit;
  hit.parts.push_back(t);
  return hit;
}

TEST(WhenPhraseWords, ClashingTimes) {
  Hit date_only;
  date_only.parts.push_back(certain_date(day(2024, 3, 20)));
  std::vector<Hit> three_and_five{time_hit({15, 0}), time_hit({17, 0}), date_only};
  EXPECT_EQ(clashing_times(three_and_five, {true, true, true}), (std::vector<bool>{true, true, false}));
  // A hit left out of the test is still flagged when it has a time.
  std::vector<Hit> with_unkept{time_hit({15, 0}), time_hit({17, 0}), time_hit({9, 0})};
  EXPECT_EQ(clashing_times(with_unkept, {true, true, false}), (std::vector<bool>{true, true, true}));
  std::vector<Hit> same{time_hit({15, 0}), time_hit({15, 0})};
  EXPECT_EQ(clashing_times(same, {true, true}), (std::vector<bool>{false, false}));
  std::vector<Hit> parts{time_hit({9, 0}, Part::Morning), time_hit({18, 0}, Part::Evening)};
  EXPECT_EQ(clashing_times(parts, {true, true}), (std::vector<bool>{true, true}));
  std::vector<Hit> mixed{time_hit({15, 0}), time_hit({18, 0}, Part::Evening)};
  EXPECT_EQ(clashing_times(mixed, {true, true}), (std::vector<bool>{false, false}));
}

Repeat rule(std::uint8_t kind, std::vector<Weekday> days = {}, std::optional<std::uint8_t> month_day = {},
            std::optional<std::int8_t> nth = {}) {
  Repeat r;
  r.kind = kind;
  r.days = std::move(days);
  r.month_day = month_day;
  r.nth = nth;
  return r;
}

TEST(WhenPhraseFirstDate, FirstOnOrAfterAndNextDue) {
  auto mon_wed = rule(Repeat::Weekly, {Weekday::Monday, Weekday::Wednesday});
  EXPECT_EQ(first_on_or_after(mon_wed, day(2026, 12, 15)), day(2026, 12, 16));
  EXPECT_EQ(first_on_or_after(mon_wed, day(2026, 12, 16)), day(2026, 12, 16));
  EXPECT_EQ(first_on_or_after(rule(Repeat::Weekly, {Weekday::Monday}), day(2026, 12, 15)), day(2026, 12, 21));
  auto the_31st = rule(Repeat::MonthlyDay, {}, 31);
  EXPECT_EQ(first_on_or_after(the_31st, day(2026, 2, 10)), day(2026, 2, 28));
  EXPECT_EQ(first_on_or_after(the_31st, day(2026, 2, 28)), day(2026, 2, 28));
  EXPECT_EQ(next_due(rule(Repeat::MonthlyDay, {}, 15), day(2026, 12, 15)), day(2027, 1, 15));
  EXPECT_EQ(next_due(rule(Repeat::Yearly), day(2024, 2, 29)), day(2025, 2, 28));
  EXPECT_EQ(next_due(rule(Repeat::Yearly, {}, 31), day(2027, 2, 1)), day(2027, 2, 28));
  EXPECT_EQ(next_due(rule(Repeat::Weekdays), day(2026, 12, 18)), day(2026, 12, 21));
  EXPECT_EQ(next_due(rule(Repeat::Weekly, {Weekday::Sunday, Weekday::Monday}), day(2026, 12, 20)),
            day(2026, 12, 21));
  EXPECT_FALSE(first_on_or_after(rule(Repeat::MonthlyNth, {Weekday::Monday}, {}, 6), day(2026, 1, 1)));
  EXPECT_EQ(first_on_or_after(rule(Repeat::MonthlyNth, {Weekday::Tuesday}, {}, -1), day(2026, 12, 1)),
            day(2026, 12, 29));
}

TEST(WhenPhraseChecks, TheCallersDateAndTime) {
  struct Case {
    const char* today;
    const char* time;
    const char* failure;  // nullptr: read
  };
  const Case cases[] = {
      {"2026-1-5", "9:5", nullptr},
      {" 2026-01-05 ", " 15:00 ", nullptr},
      {"+2026-+01-05", "+9:+05", nullptr},
      {"2026/01/05", "15:00", "The date must look like 2026-10-13."},
      {"2026-01", "15:00", "The date must look like 2026-10-13."},
      {"2026-01-05-1", "15:00", "The date must look like 2026-10-13."},
      {"2026--01-05", "15:00", "The date must look like 2026-10-13."},
      {"2026-256-01", "15:00", "The date must look like 2026-10-13."},
      {"2026-02-30", "15:00", "That is not a real date."},
      {"2026-13-01", "15:00", "That is not a real date."},
      // Years beyond the stored date form are refused rather than overflowing later.
      {"2147483647-12-31", "15:00", "That is not a real date."},
      {"10000-01-01", "15:00", "That is not a real date."},
      {"2026-02-30", "24:00", "That is not a real date."},
      {"2026-01-05", "24:00", "That is not a real time."},
      {"2026-01-05", "12:60", "That is not a real time."},
      {"2026-01-05", "1500", "The time must look like 15:00."},
      {"2026-01-05", "15.00", "The time must look like 15:00."},
      {"2026-01-05", "15:00:00", "The time must look like 15:00."},
      {"2026-01-05", ":30", "The time must look like 15:00."},
      {"2026-01-05", "15: 00", "The time must look like 15:00."},
      {"2026-01-05", "300:00", "The time must look like 15:00."},
  };
  for (const auto& c : cases) {
    auto result = task_parse::parse_when("call the bank", c.today, c.time);
    const auto* failure = std::get_if<std::string>(&result);
    if (c.failure) {
      ASSERT_TRUE(failure) << c.today << " " << c.time;
      EXPECT_EQ(*failure, c.failure) << c.today << " " << c.time;
    } else {
      EXPECT_FALSE(failure) << c.today << " " << c.time << ": " << *failure;
    }
  }
  EXPECT_EQ(std::get<Civil>(task_parse::read_date("0000-02-29")), day(0, 2, 29));
  EXPECT_EQ(std::get<Hm>(task_parse::read_time("9:5")), (Hm{9, 5}));
}

TEST(WhenPhraseChecks, ReminderLines) {
  for (const char* line : {"remind me to call", "  REMIND ME ABOUT rent", "reminder:call mum", "Reminder to pay"}) {
    EXPECT_TRUE(task_parse::reads_as_reminder(line)) << line;
  }
  for (const char* line : {"remind me", "reminders for the week", "remind me to", "reminder"}) {
    EXPECT_FALSE(task_parse::reads_as_reminder(line)) << line;
  }
}

// "in 30 minutes" and "in 2 hours" said shortly before each clock change of Dublin, New York, Chatham and Santiago
// land on the wall time that Python's zoneinfo gives for that many real minutes later; as a stored wall time (the
// zone's rules read it back) it rings that many minutes ahead. A landing on the second pass of a repeated hour,
// which a wall time alone cannot name, names the first wall time that rings after it: late, never early.
TEST(WhenPhraseCounted, RealMinutesFromNowOnTheWallClockTheyLandOn) {
  const auto reference = test_support::run_shell(
      std::string(VX_PYTHON) + " " + VX_TEST_FIXTURES + "/counted_moments.py");
  ASSERT_EQ(reference.status, 0) << reference.output;
  std::istringstream rows(reference.output);
  for (std::string row; std::getline(rows, row);) {
    std::istringstream fields(row);
    std::string zone, today, now, phrase, date, time, second_pass;
    std::getline(fields, zone, '\t');
    std::getline(fields, today, '\t');
    std::getline(fields, now, '\t');
    std::getline(fields, phrase, '\t');
    std::getline(fields, date, '\t');
    std::getline(fields, time, '\t');
    std::getline(fields, second_pass, '\t');
    const test_support::ComputerZone computer(zone);
    const auto result = task_parse::parse_when(phrase, today, now);
    const auto* parsed = std::get_if<task_parse::ParsedWhen>(&result);
    ASSERT_NE(parsed, nullptr) << row;
    EXPECT_EQ(parsed->due_date.value_or("") + " " + parsed->due_time.value_or(""), date + " " + time) << row;
    if (!parsed->due_date || !parsed->due_time) continue;
    const auto wall = [](const std::string& d, const std::string& t) {
      return day_count(std::get<Civil>(task_parse::read_date(d))) * 1440 + std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(3, 2));
    };
    const auto said_at = time_zone::utc_of_local(wall(today, now));
    const auto rings_at = time_zone::utc_of_local(wall(*parsed->due_date, *parsed->due_time));
    ASSERT_TRUE(said_at && rings_at) << row;
    const int minutes = phrase == "in 2 hours" ? 120 : 30;
    if (second_pass == "1") EXPECT_GT(*rings_at - *said_at, minutes) << row;
    else EXPECT_EQ(*rings_at - *said_at, minutes) << row;
  }
  EXPECT_FALSE(reference.output.empty());
}

// Every repeated hour of every zone of the tz database in 2027 (the hour the clocks go back), with the computer's
// clock read on either pass: "in N" minutes or hours counted from the moment said rings at or after it and names
// the first wall time that does. The page sends a wall HH:MM, which reads alike on both passes; the clock's own
// reading tells them apart, also where the page's clock is a few minutes off. The phrases come from the grammar's
// own unit words.
TEST(WhenPhraseCounted, SaidInsideARepeatedHourNeverRingsBeforeTheMomentSaid) {
  struct Phrase {
    std::string text;
    std::int64_t minutes;
  };
  std::vector<Phrase> phrases;
  for (std::string_view word : unit_texts()) {
    const auto unit = unit_word(word);
    if (unit != Unit::Minute && unit != Unit::Hour) continue;
    const std::vector<std::int64_t> amounts = unit == Unit::Minute ? std::vector<std::int64_t>{1, 10, 30, 59, 90}
                                                                   : std::vector<std::int64_t>{1, 2};
    for (const std::int64_t n : amounts) {
      const std::int64_t minutes = unit == Unit::Minute ? n : n * 60;
      phrases.push_back({"in " + std::to_string(n) + " " + std::string(word), minutes});
    }
    phrases.push_back({"10 " + std::string(word) + " from now", unit == Unit::Minute ? 10 : 600});
    phrases.push_back({"2 " + std::string(word) + " later", unit == Unit::Minute ? 2 : 120});
  }
  struct Repeat {
    std::string zone;
    std::int64_t change, length;  // the UTC minute the clocks went back, and by how many minutes
  };
  // Zones whose clocks go back at one moment between the same offsets read alike: each such clock is taken once.
  std::vector<Repeat> repeats;
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> clocks;
  const auto from = date::sys_days{date::year{2027} / 1 / 1}, to = date::sys_days{date::year{2028} / 1 / 1};
  // New York's and Dublin's first, under their own names: the nights a person found a reminder ringing early.
  std::vector<const date::time_zone*> zones{date::locate_zone("America/New_York"), date::locate_zone("Europe/Dublin")};
  for (const auto& zone : date::get_tzdb().zones) zones.push_back(&zone);
  for (const date::time_zone* zone : zones) {
    for (auto info = zone->get_info(from); info.end < to; ) {
      const auto next = zone->get_info(info.end);
      const auto key = std::tuple{std::chrono::floor<std::chrono::minutes>(info.end.time_since_epoch()).count(),
                                  static_cast<std::int64_t>(info.offset.count()), static_cast<std::int64_t>(next.offset.count())};
      if (next.offset < info.offset && clocks.insert(key).second) {
        repeats.push_back({zone->name(), std::chrono::floor<std::chrono::minutes>(info.end.time_since_epoch()).count(),
                           std::chrono::duration_cast<std::chrono::minutes>(info.offset - next.offset).count()});
      }
      info = next;
    }
  }
  ASSERT_GT(repeats.size(), 10u);
  const auto wall_text = [](std::int64_t wall) {
    const Civil date = civil_of(vx::floor_div(wall, 1440));
    const std::int64_t minute = vx::floor_mod(wall, 1440);
    return std::pair<std::string, std::string>{fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day),
                                               fmt::format("{:02}:{:02}", minute / 60, minute % 60)};
  };
  const auto wall_of = [](const std::string& d, const std::string& t) {
    return day_count(std::get<Civil>(task_parse::read_date(d))) * 1440 + std::stoi(t.substr(0, 2)) * 60 +
           std::stoi(t.substr(3, 2));
  };
  for (const Repeat& repeat : repeats) {
    const test_support::ComputerZone computer(repeat.zone);
    for (const std::int64_t into : {std::int64_t{0}, repeat.length / 2, repeat.length - 1}) {
      for (const std::int64_t said : {repeat.change - repeat.length + into, repeat.change + into}) {
        // The page's clock may be a few minutes off the computer's (read when the box opened, or simply wrong): the
        // reading counts from the page's minute on the pass nearest the computer's clock.
        for (const std::int64_t page_off : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{5}}) {
          const std::int64_t page = said + page_off;
          const auto [today, now] = wall_text(time_zone::wall_clock_of_utc(page, 0));
          for (const Phrase& phrase : phrases) {
            const std::string where = repeat.zone + " " + today + " " + now + (page >= repeat.change ? " (again) " : " ") +
                                      phrase.text + " page off by " + std::to_string(page_off);
            const auto result = task_parse::parse_when(phrase.text, today, now, said);
            const auto* parsed = std::get_if<task_parse::ParsedWhen>(&result);
            ASSERT_TRUE(parsed && parsed->due_date && parsed->due_time) << where;
            const std::int64_t named = wall_of(*parsed->due_date, *parsed->due_time);
            const auto rings = time_zone::utc_of_local(named), earlier = time_zone::utc_of_local(named - 1);
            ASSERT_TRUE(rings && earlier) << where;
            EXPECT_GE(*rings, page + phrase.minutes) << where << " names " << *parsed->due_time;
            if (*rings > page + phrase.minutes) {
              EXPECT_LT(*earlier, page + phrase.minutes) << where;
            }
          }
        }
      }
    }
  }
}

class WhenPhraseCommand : public test_support::CommandHarness {};

TEST_F(WhenPhraseCommand, AnswersTheRecordOrOneSentence) {
  auto answer = call("task_parse_when", {{"text", "dentist next Tuesday at 4pm for an hour"},
                                         {"today", "2024-12-31"},
                                         {"time", "10:00"}});
  ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(answer.value["title"], "dentist");
  EXPECT_EQ(answer.value["dueDate"], "2025-01-07");
  EXPECT_EQ(answer.value["dueTime"], "16:00");
  EXPECT_EQ(answer.value["durationMin"], 60);
  EXPECT_EQ(answer.value.size(), 17u);

  auto bad = call("task_parse_when", {{"text", "x"}, {"today", "2026-02-30"}, {"time", "10:00"}});
  ASSERT_EQ(bad.kind, window_shell::Answer::Kind::Failure);
  EXPECT_EQ(bad.failure, "That is not a real date.");

  auto missing = call("task_parse_when", {{"text", "x"}, {"today", "2026-01-05"}});
  ASSERT_EQ(missing.kind, window_shell::Answer::Kind::Failure);
  EXPECT_NE(missing.failure.find("invalid args `time`"), std::string::npos) << missing.failure;
}

// The page's road with the computer's real clock: a zone (a POSIX rule made for this run) whose clocks went back an
// hour ten minutes ago, so that now is the second pass of the repeated hour. The page sends its wall HH:MM, which
// reads alike on both passes; the reminder it asks for rings at or after the real moment it was said.
TEST_F(WhenPhraseCommand, SaidNowOnTheSecondPassOfARepeatedHour) {
  const std::int64_t now =
      std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t standard = (12 - vx::floor_mod(now, 1440) / 60) * 60;  // near noon on the zone's clock
  const std::int64_t local = now + standard;
  const vx::CivilDate date = vx::civil_from_days(vx::floor_div(local, 1440));
  const bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
  if (leap && date.month == 2 && date.day == 29) GTEST_SKIP() << "a POSIX day number cannot name 29 February";
  const std::int64_t julian =
      vx::floor_div(local, 1440) - vx::days_from_civil(date.year, 1, 1) + 1 - (leap && date.month > 2 ? 1 : 0);
  const std::int64_t back = vx::floor_mod(local - 10 + 60, 1440);  // the change, on the summer clock
  const std::string rule = fmt::format("AAA{}BBB{},J{}/0,J{}/{}:{:02}:00", -standard / 60, -(standard + 60) / 60,
                                       julian, julian, back / 60, back % 60);
  const test_support::ComputerZone computer(rule);
  ASSERT_EQ(time_zone::offset_at(now - 11), standard + 60) << rule;
  ASSERT_EQ(time_zone::offset_at(now), standard) << rule;
  for (const auto& [phrase, minutes] : {std::pair{"Call the plumber in 10 minutes", 10}, {"Call the plumber in 30 minutes", 30}}) {
    const std::int64_t said = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t wall = time_zone::wall_clock_of_utc(said, 0);
    const vx::CivilDate day = vx::civil_from_days(vx::floor_div(wall, 1440));
    const auto answer = call("task_parse_when", {{"text", phrase},
                                                 {"today", fmt::format("{:04}-{:02}-{:02}", day.year, day.month, day.day)},
                                                 {"time", fmt::format("{:02}:{:02}", vx::floor_mod(wall, 1440) / 60, wall % 60)}});
    ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
    const auto due = std::get<Civil>(task_parse::read_date(answer.value["dueDate"].get<std::string>()));
    const auto at = std::get<Hm>(task_parse::read_time(answer.value["dueTime"].get<std::string>()));
    const auto rings = time_zone::utc_of_local(day_count(due) * 1440 + at.hour * 60 + at.minute);
    ASSERT_TRUE(rings) << rule;
    EXPECT_GE(*rings, said + minutes) << rule << " " << phrase << " names " << answer.value["dueTime"];
    EXPECT_LE(*rings, said + 60) << rule << " " << phrase;  // at the latest when the repeated hour ends
  }
}

}  // namespace
