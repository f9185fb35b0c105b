/*
 * Turns raw request values into ones fit to store, or throws the sentence to show. Dates, times,
 * priorities and followers share one trimming step in which blank counts as missing, and the fixed
 * word lists go through one matching template. Nothing here reads the database or keeps state, so
 * the checks can run in any order.
 */
#include "tasks/tasks_checks.hpp"

#include <array>
#include <utility>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/text_fields.hpp"
#include "common/utf8.hpp"
#include "tasks/task_dates.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {
namespace {

// The trimmed text, or none for a missing or blank one.
std::optional<std::string_view> trimmed(const std::optional<std::string>& text) {
  // The view points into the caller's string, so callers copy it before handing it on.
  if (!text) return std::nullopt;
  const std::string_view view = utf8::trim_white_space(*text);
  if (view.empty()) return std::nullopt;
  return view;
}

// Matching is exact after trimming: " high " gives "high", but "High" throws. N comes from the
// list itself, so adding a word needs no change here.
template <std::size_t N>
std::optional<std::string> one_of(const std::optional<std::string>& text, const std::array<const char*, N>& words,
                                  const char* refusal) {
  const auto value = trimmed(text);
  if (!value) return std::nullopt;
  for (const char* word : words) {
    if (*value == word) return std::string(*value);
  }
  throw vx::Failure(refusal);
}

}  // namespace

std::optional<std::string> clean_date(const std::optional<std::string>& text) {
  const auto value = trimmed(text);
  if (!value) return std::nullopt;
  const auto day = day_number(*value);
  if (!day) throw vx::Failure("That date is not a real date.");
  // The year is tested only once the text is known to be a real date, so each refusal has its own
  // sentence.
  if (!task_dates::holds_year(vx::civil_from_days(*day).year)) throw vx::Failure(kYearsHeld);
  return std::string(*value);
}

std::optional<std::string> clean_time(const std::optional<std::string>& text) {
  const auto value = trimmed(text);
  if (!value) return std::nullopt;
  if (!minute_of_day(*value)) throw vx::Failure("That time is not a real time.");
  return std::string(*value);
}

std::string clean_title(std::string_view text) {
  // Control characters turn into spaces before the trim, so a tab or line break at either end
  // disappears instead of counting towards the length.
  const std::string cleaned = text_fields::one_line(text);
  const std::string_view title = utf8::trim_white_space(cleaned);
  if (title.empty()) throw vx::Failure("A task needs a title.");
  if (utf8::length(title) > 120) throw vx::Failure("A task title can be up to 120 characters.");
  return std::string(title);
}

std::optional<std::string> clean_priority(const std::optional<std::string>& text) {
  return one_of(text, std::array{"low", "medium", "high"}, "Priority is High, Medium or Low.");
}

// Both ends are allowed, 1440 being 24 hours in minutes, and none passes through unchecked.
std::optional<std::int64_t> clean_timebox(const std::optional<std::int64_t>& minutes) {
  if (minutes && (*minutes < 1 || *minutes > 1440)) throw vx::Failure("A time box is between 1 minute and 24 hours.");
  return minutes;
}

std::optional<std::string> clean_follower(const std::optional<std::string>& text) {
  return one_of(text,
                std::array{"plain", "boss", "mother", "father", "friend_90s", "friend_genz", "friend_90s_en",
                           "friend_everyday"},
                "That is not one of the people who can follow up.");
}

std::string clean_kind(std::string_view text) {
  const std::string_view kind = utf8::trim_white_space(text);
  if (kind != "week" && kind != "day") throw vx::Failure("A plan is for a week or a day.");
  return std::string(kind);
}

// Blank is not the same as none here: blank means "start", while none stays none so that the
// caller can choose the default.
std::optional<std::string> clean_base(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view base = utf8::trim_white_space(*text);
  if (base.empty() || base == "start") return "start";
  if (base == "deadline") return "deadline";
  throw vx::Failure("A reminder counts from the start or from the deadline.");
}

std::optional<std::int64_t> reminder_offset(std::string_view choice) {
  const std::string_view name = utf8::trim_white_space(choice);
  // None means no reminder, while "at_time" gives 0, which is a reminder. Callers must therefore
  // test whether a value is present, not whether it is above zero.
  if (name.empty() || name == "none") return std::nullopt;
  for (const auto& [word, minutes] : kLeadTimes) {
    if (name == word) return minutes;
  }
  throw vx::Failure("That reminder choice is not one the app knows.");
}

// Counts characters, not bytes, and a text of exactly `limit` passes.
void check_len(std::string_view text, std::size_t limit) {
  if (utf8::length(text) > limit) throw vx::Failure(kTooLong);
}

void check_offset_minutes(std::int64_t offset) {
  // 960 minutes is 16 hours, and both ends are accepted.
  if (offset < -960 || offset > 960) throw vx::Failure("The computer's time zone was not understood.");
}

}  // namespace tasks
