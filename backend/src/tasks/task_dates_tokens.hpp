#pragma once
// The shared vocabulary of the when-phrase grammar: the tokens a line is cut into, the caller's options, the
// pieces of meaning the phrase rules return (`P`), their hits, the recognised stretches and the result record
// `Found`. Tokens carry byte offsets into the line as received, so that every stretch and the title are cut from
// the original bytes and never from the lower-cased token texts, whose lengths can differ.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tasks/task_dates.hpp"

namespace task_dates {

enum class TokKind : std::uint8_t { Word, Number, Symbol };

inline constexpr std::uint32_t kNoValue = 4294967295u;

struct Tok {
  std::string text;  // lower-cased, U+2019 written as "'"; a number's digits
  TokKind kind = TokKind::Word;
  std::uint8_t digits = 0;      // Number: count of digits, 255 when there are more
  std::uint32_t value = 0;      // Number: the value when it has at most 9 digits, else kNoValue
  char32_t ch = 0;              // Symbol: the character, U+2019 as '\''
  std::size_t start = 0;        // byte offset of the first byte in the line
  std::size_t end = 0;          // byte offset just past the token
  bool upper = false;           // the first character was an upper-case letter
  bool spaced = false;          // white space (or the start of the line) comes right before it
};

// Cuts a line into words, numbers and symbols (white space only separates).
std::vector<Tok> tokenize(std::string_view line);

struct ParseOptions {
  bool week_starts_monday = true;
  bool day_first = true;
  Hm morning{9, 0};
  Hm afternoon{14, 0};
  Hm evening{18, 0};
  Hm night{21, 0};
  Hm end_of_day{18, 0};
};

enum class Part : std::uint8_t { Morning = 0, Afternoon = 1, Evening = 2, Night = 3 };

struct Remind {
  enum class Kind : std::uint8_t { None = 0, AtTime = 1, Before = 2, DayBefore = 3 } kind = Kind::None;
  std::int32_t minutes = 0;  // Before only
  // The minutes count only when both are Before.
  friend bool operator==(const Remind& a, const Remind& b) {
    return a.kind == b.kind && (a.kind != Kind::Before || a.minutes == b.minutes);
  }
};

// The grammar's own repeat rule (the stored rule is tasks::Repeat).
struct Repeat {
  enum Kinds : std::uint8_t { Daily = 0, Weekdays = 1, Weekly = 2, MonthlyDay = 3, MonthlyNth = 4, Yearly = 5 };
  std::vector<Weekday> days;
  std::optional<Civil> until;
  std::optional<std::uint8_t> month_day;
  std::optional<std::int8_t> nth;
  std::uint16_t every = 1;
  bool after_done = false;
  std::uint8_t kind = Daily;
  friend bool operator==(const Repeat&, const Repeat&) = default;
};

// The clock as said, kept when its half of the day was guessed so that the other reading can be offered.
struct Spoken {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  bool quarter_to = false;
  friend bool operator==(const Spoken&, const Spoken&) = default;
};

// The pieces of meaning, in variant order.
struct PDate {
  std::optional<std::vector<Civil>> alternatives;
  Civil date;
  bool certain = true;
  bool until = false;
  friend bool operator==(const PDate&, const PDate&) = default;
};
struct PTime {
  bool sure = false;
  std::optional<Spoken> spoken;
  std::optional<Part> part;
  Hm at;
  // The spoken readings count only when both pieces have one.
  friend bool operator==(const PTime& a, const PTime& b) {
    return a.sure == b.sure && a.part == b.part && a.at == b.at &&
           (!a.spoken || !b.spoken || *a.spoken == *b.spoken);
  }
};
struct PDateTime {
  Civil date;
  Hm at;
  friend bool operator==(const PDateTime&, const PDateTime&) = default;
};
struct PDuration {
  std::uint32_t minutes = 0;
  friend bool operator==(const PDuration&, const PDuration&) = default;
};
struct PRepeat {
  Repeat rule;
  friend bool operator==(const PRepeat&, const PRepeat&) = default;
};
struct PRemind {
  Remind choice;
  friend bool operator==(const PRemind&, const PRemind&) = default;
};
struct PRemindAsked {
  friend bool operator==(const PRemindAsked&, const PRemindAsked&) = default;
};
struct PAfterDone {
  friend bool operator==(const PAfterDone&, const PAfterDone&) = default;
};
struct PUnusable {
  friend bool operator==(const PUnusable&, const PUnusable&) = default;
};

using P = std::variant<PDate, PTime, PDateTime, PDuration, PRepeat, PRemind, PRemindAsked, PAfterDone, PUnusable>;

template <typename T>
bool holds(const P& piece) {
  return std::holds_alternative<T>(piece);
}

struct Hit {
  std::vector<P> parts;
  std::size_t start = 0;  // first token
  std::size_t end = 0;    // one past the last token
  bool deadline = false;
};

bool has_unusable(const Hit& hit);

enum class SpanKind : std::uint8_t {
  Date = 0, Time = 1, DateTime = 2, Duration = 3, Repeat = 4, Remind = 5, Unsure = 6, Deadline = 7
};
std::string_view span_kind_name(SpanKind kind);

struct Span {
  std::size_t start = 0;  // byte offsets into the line
  std::size_t end = 0;
  SpanKind kind = SpanKind::Date;
  bool certain = true;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Found {
  std::vector<Span> spans;
  std::string title;
  std::vector<std::string> leftover;
  std::optional<Repeat> repeat;
  std::optional<std::vector<Civil>> ambiguous;
  std::optional<std::vector<Civil>> deadline_ambiguous;
  std::optional<std::uint32_t> duration_min;
  std::optional<Remind> remind;
  std::optional<Civil> due_date;
  std::optional<Civil> deadline_date;
  std::optional<Hm> due_time;
  bool unsure = false;
  bool rolled_forward = false;
  bool half_implied = false;
  std::optional<Hm> deadline_time;
  bool deadline_half_implied = false;
};

}  // namespace task_dates
