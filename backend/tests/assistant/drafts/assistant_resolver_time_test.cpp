// Time and length words: the Hindi time words, the length and reminder readers and copying readings in.
#include <gtest/gtest.h>

#include "assistant/drafts/assistant_resolver.hpp"

namespace {

// Monday 15 December 2025, ten in the morning.
constexpr const char* kToday = "2025-12-15";
// Handed to the readers together with the date, so the expected values do not depend on the real
// clock.
constexpr const char* kNow = "10:00";

TEST(TimeWords, Normalise) {
  // Hindi words become English ones, "baje" after an hour disappears, and the variants of "before"
  // become that one word. A comma inside the text is kept, as in "Meeting, tomorrow", but one at
  // the end is dropped, as in "Kal,".
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"kal subah 9 baje", "tomorrow morning 9"},
      {"Kal,", "tomorrow"},
      {"Meeting,   kal", "Meeting, tomorrow"},
      {"  eod ", "5pm"},
      {"10 minutes earlier", "10 minutes before"},
      {"prior beforehand", "before before"},
      {"2 ghante", "2 hours"},
      {"1 ghanta", "1 hour"},
      {"parso shaam 6 baj\xE0\xA5\x87", "day after tomorrow evening 6"},
      {"aaj raat", "today night"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(assistant_resolver::normalise_time_words(in), out) << in;
}

TEST(TimeWords, ReadLength) {
  // Lengths are whole minutes, so "1.5h" gives 90, and a bare "half" means half an hour. Days,
  // zero and text with no length give nullopt rather than 0.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> rows = {
      {"half", 30},          {"half an hour", 30},   {"quarter of an hour", 15}, {"90min", 90},
      {"1.5h", 90},          {"an hour", 60},        {"forty-five minutes", 45}, {"2 days", std::nullopt},
      {"0 minutes", std::nullopt}, {"", std::nullopt}, {"2 ghante", 120},
      {"not sure", std::nullopt},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(assistant_resolver::read_length(in, kToday, kNow), out) << in;
}

TEST(TimeWords, ReadReminder) {
  // "none" is an answer, that no reminder is wanted, while nullopt means nothing was understood;
  // the two must stay distinct. "10 minutes earlier" reads the same as "10 minutes before".
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"no", "none"},         {"don't", "none"},         {"yes", "at_time"},
      {"at the start", "at_time"}, {"a day before", "day_before"}, {"", std::nullopt},
      {"15 minutes before the start", "15_min_before"},   {"10 minutes earlier", "10_min_before"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(assistant_resolver::read_reminder(in, kToday, kNow), out) << in;
}

TEST(TimeWords, WithDeadlineWord) {
  EXPECT_EQ(assistant_resolver::with_deadline_word(" Friday "), "by Friday");
  EXPECT_EQ(assistant_resolver::with_deadline_word("before lunch"), "before lunch");
  // An opening deadline word is recognised in any case and kept as typed, so no second one is put
  // in front.
  EXPECT_EQ(assistant_resolver::with_deadline_word(" Deadline Friday"), "Deadline Friday");
  // Empty text still gets the word and its space, so the result is never empty.
  EXPECT_EQ(assistant_resolver::with_deadline_word(""), "by ");
}

TEST(TimeWords, TakeDeadlineMovesATimeOnlyDeadlineToTheStartDay) {
  assistant_resolver::Draft draft;
  draft.due_date = "2025-12-16";
  // Only a time is said, yet the reading also carries a date. Since the draft starts on the 16th,
  // take_deadline has to use that day, or the deadline could fall before the start.
  auto by_five = assistant_resolver::read("x by 5pm", kToday, kNow);
  ASSERT_TRUE(by_five && by_five->deadline_date);
  assistant_resolver::take_deadline(draft, *by_five);
  EXPECT_EQ(draft.deadline_date, "2025-12-16");
  EXPECT_EQ(draft.deadline_time, "17:00");

  assistant_resolver::Draft later;
  later.due_date = "2025-12-30";
  // A day that was named is kept even though it comes before the start on the 30th; only a
  // deadline given as a bare time moves.
  auto by_monday = assistant_resolver::read("x by Monday", kToday, kNow);
  ASSERT_TRUE(by_monday && by_monday->deadline_date);
  assistant_resolver::take_deadline(later, *by_monday);
  EXPECT_EQ(later.deadline_date, by_monday->deadline_date);
  EXPECT_FALSE(later.deadline_time);
}

TEST(TimeWords, TakeWhenWithADateOnlyLeavesTheHalf) {
  assistant_resolver::Draft draft;
  draft.due_time = "09:00";
  draft.start_half = true;
  // The reading has a day but no time, so take_when may replace the date only. The earlier 09:00
  // and the mark on its half survive, because nothing new was said about them.
  auto reading = assistant_resolver::read("x tomorrow", kToday, kNow);
  ASSERT_TRUE(reading);
  assistant_resolver::take_when(draft, *reading);
  EXPECT_EQ(draft.due_date, "2025-12-16");
  EXPECT_EQ(draft.due_time, "09:00");
  EXPECT_TRUE(draft.start_half);
  EXPECT_TRUE(draft.when_said);
}

}  // namespace
