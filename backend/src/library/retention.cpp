#include "library/retention.hpp"

#include <charconv>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "common/civil_days.hpp"
#include "common/log.hpp"
#include "library/insights.hpp"

namespace retention {

std::string time_text(std::int64_t seconds) {
  const std::int64_t day = vx::floor_div(seconds, 86400);
  const std::int64_t of_day = seconds - day * 86400;
  const vx::CivilDate date = vx::civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", date.year, date.month, date.day, of_day / 3600,
                     of_day % 3600 / 60, of_day % 60);
}

std::string now_utc() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
  return time_text(seconds < 0 ? 0 : seconds);
}

namespace {

// Whether a character ends right before byte `at`: the byte there is not a continuation byte.
bool ends_character(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// An optional sign followed by digits and nothing else.
std::optional<std::int64_t> signed_number(std::string_view piece) {
  std::size_t at = 0;
  bool negative = false;
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    negative = piece[0] == '-';
    at = 1;
  }
  if (at == piece.size()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = piece.data() + piece.size();
  auto [stop, error] = std::from_chars(piece.data() + at, end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return negative ? -value : value;
}

// Hours, minutes and seconds from bytes 12 to 19; anything unreadable counts as midnight. The pieces are not held
// to a clock's ranges: an hour of 25 runs into the next day.
std::int64_t time_of_day(std::string_view text) {
  if (text.size() < 19 || !ends_character(text, 11) || !ends_character(text, 19)) return 0;
  const std::string_view clock = text.substr(11, 8);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (pieces.size() < 3) {
    const std::size_t colon = clock.find(':', start);
    pieces.push_back(clock.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() < 3) return 0;
  const auto hours = signed_number(pieces[0]);
  const auto minutes = signed_number(pieces[1]);
  const auto seconds = signed_number(pieces[2]);
  if (!hours || !minutes || !seconds) return 0;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

}  // namespace

std::optional<std::string> cutoff(std::string_view text, std::int64_t days) {
  if (days < 1) return std::nullopt;
  if (text.size() < 10 || !ends_character(text, 10)) return std::nullopt;
  const auto date = insights::parse_day(text.substr(0, 10));
  if (!date) return std::nullopt;
  const std::int64_t day = vx::days_from_civil(date->year, date->month, date->day);
  return time_text((day - days) * 86400 + time_of_day(text));
}

void start_sweeper(window_shell::WindowShell&) {
  vx::log("retention", "stored recordings are not in this build yet: no sweeper runs");
}

}  // namespace retention
