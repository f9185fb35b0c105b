#include "library/insights.hpp"

#include "library/retention.hpp"

namespace insights {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits, or a sign followed by digits, filling the whole piece; `allow_minus` for the year alone.
std::optional<std::int64_t> fixed_number(std::string_view piece, bool allow_minus) {
  std::size_t at = 0;
  bool negative = false;
  if (piece[0] == '+' || (allow_minus && piece[0] == '-')) {
    negative = piece[0] == '-';
    at = 1;
  }
  std::int64_t value = 0;
  for (; at < piece.size(); ++at) {
    if (!is_digit(piece[at])) return std::nullopt;
    value = value * 10 + (piece[at] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<vx::CivilDate> parse_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = fixed_number(text.substr(0, 4), true);
  const auto month = fixed_number(text.substr(5, 2), false);
  const auto day = fixed_number(text.substr(8, 2), false);
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return vx::CivilDate{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

std::string utc_of_local_midnight(std::int64_t day_number, std::int64_t offset_minutes) {
  return retention::time_text(day_number * 86400 - offset_minutes * 60);
}

}  // namespace insights
