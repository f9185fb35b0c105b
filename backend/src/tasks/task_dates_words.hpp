#pragma once
// The closed vocabularies of the when-phrase grammar (each word list is one constant table), the settling of a
// clock reading into a 24-hour time, and the test for clashing times among the recognised phrases. Every word
// test compares the lower-cased token text exactly: no trimming, no accent folding, no stemming.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tasks/task_dates_tokens.hpp"

namespace task_dates {

// Word equality for the short words of the grammar: a plain loop, cheaper than a library compare at these lengths.
inline bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

enum class Unit : std::uint8_t { Minute = 0, Hour = 1, Day = 2, Week = 3, Fortnight = 4, Month = 5, Year = 6 };

// Short: an abbreviation; ShortWord: an abbreviation that is also an everyday word (counts only capitalised or
// after a prefix word).
enum class WeekdayForm : std::uint8_t { Full = 0, Plural = 1, Short = 2, ShortWord = 3 };

struct MonthWord {
  std::uint8_t month;
  bool also_word;  // also an everyday word or a given name
};
struct WeekdayWord {
  Weekday weekday;
  WeekdayForm form;
};

std::optional<MonthWord> month_word(std::string_view text);
std::optional<WeekdayWord> weekday_word(std::string_view text);
std::optional<std::uint32_t> num_word(std::string_view text);
std::optional<Unit> unit_word(std::string_view text);
bool is_tomorrow(std::string_view text);
std::optional<std::uint8_t> ordinal_word(std::string_view text);
std::optional<Part> day_part_word(std::string_view text);

// The texts of those lists, for building look-ups from them.
std::span<const std::string_view> month_texts();
std::span<const std::string_view> weekday_texts();
std::span<const std::string_view> num_texts();
std::span<const std::string_view> unit_texts();
std::span<const std::string_view> ordinal_texts();
std::span<const std::string_view> day_part_texts();
std::span<const std::string_view> tomorrow_texts();

// The other word lists, each as its rules name it.
bool is_measure_word(std::string_view text);     // a number before one is a quantity
bool is_follower_word(std::string_view text);    // may follow a date
bool is_time_word(std::string_view text);        // the 35 words that name a day or a time on their own
bool is_connector_word(std::string_view text);   // may stand capitalised after a capitalised weekday
bool is_ordinal_suffix(std::string_view text);   // st, nd, rd, th
bool is_adverb_context_word(std::string_view text);  // lets a repeat adverb count
bool is_time_prefix_word(std::string_view text);     // at, by, due … before a clock
bool is_deadline_time_prefix(std::string_view text); // by, before, latest, due

struct DatePrefix {
  bool deadline;
  bool until;
  bool after_on;
};
std::optional<DatePrefix> date_prefix_word(std::string_view text);

// A repeat adverb gives a rule, or the mark hourly (a repeat no rule can hold).
struct AdverbRepeat {
  bool hourly = false;
  Repeat rule;
};
std::optional<AdverbRepeat> adverb_repeat(std::string_view text);

enum class Meridiem : std::uint8_t { None, Am, Pm };

// One clock phrase as said, before its half of the day is settled.
struct ClockReading {
  bool quarter_to = false;
  bool clock24 = false;
  bool sure = false;
  bool today = false;
  Meridiem meridiem = Meridiem::None;
  std::optional<Part> part;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::size_t end = 0;
};

struct Settled {
  Hm at;
  bool half_implied = false;
};
// The 24-hour time of a reading, or nothing when the reading is no time of day.
std::optional<Settled> apply_half(const ClockReading& reading);

// Among the kept hits, two different clock times or two different day parts flag every hit that holds a time.
std::vector<bool> clashing_times(std::span<const Hit> hits, const std::vector<bool>& keep);

}  // namespace task_dates
