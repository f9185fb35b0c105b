#include "tasks/tasks_checks.hpp"

#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {

std::optional<std::string> clean_date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = utf8::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  if (!day_number(trimmed)) throw vx::Failure("That date is not a real date.");
  return std::string(trimmed);
}

std::optional<std::string> clean_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = utf8::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  if (!minute_of_day(trimmed)) throw vx::Failure("That time is not a real time.");
  return std::string(trimmed);
}

}  // namespace tasks
