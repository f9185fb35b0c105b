#pragma once
// Reading a when-phrase for a task: checks the person's local date and time, runs the when-phrase grammar with
// the application's fixed options (weeks from Monday, day-first numeric dates, the usual times of the parts of the
// day) and turns its result into the text forms the task store keeps. Keeps no state; safe on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "tasks/task_dates_tokens.hpp"
#include "tasks/tasks_repeat.hpp"

namespace task_parse {

struct SpanOut {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string kind;
  bool certain = true;
};

struct ParsedWhen {
  std::optional<std::string> due_date;
  std::optional<std::string> due_time;
  std::optional<std::uint32_t> duration_min;
  std::optional<tasks::Repeat> repeat;  // as read, not normalised
  std::optional<std::string> reminder;
  std::string title;
  bool unsure = false;
  std::vector<std::string> ambiguous;
  std::vector<std::string> leftover;
  bool rolled_forward = false;
  bool half_implied = false;
  std::vector<SpanOut> spans;
  std::optional<std::string> deadline_date;
  std::optional<std::string> deadline_time;
  std::vector<std::string> deadline_ambiguous;
  bool deadline_half_implied = false;
  std::string kind = "task";
};

// A ParsedWhen, or the sentence that says why the date or time was not understood.
using Result = std::variant<ParsedWhen, std::string>;

Result parse_when(std::string_view text, std::string_view today, std::string_view time);
// The same, with this computer's clock read at `clock_utc` (a UTC minute): where today and time name that minute,
// a counted moment counts from it, which tells the two passes of a repeated hour apart.
Result parse_when(std::string_view text, std::string_view today, std::string_view time, std::int64_t clock_utc);
std::variant<task_dates::Civil, std::string> read_date(std::string_view text);
std::variant<task_dates::Hm, std::string> read_time(std::string_view text);
bool reads_as_reminder(std::string_view text);

// The record as one JSON object, keys in their fixed order, the repeat in the stored rule's JSON form;
// `to_json_text` writes it compactly, with any bad UTF-8 in the person's text replaced. (task_parse_json.cpp)
vx::ordered_json to_json(const ParsedWhen& parsed);
std::string to_json_text(const ParsedWhen& parsed);

}  // namespace task_parse
