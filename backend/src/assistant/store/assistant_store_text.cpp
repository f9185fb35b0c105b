// Error text, stored stamps and the one stored form of a JSON document.
#include <fmt/format.h>

#include "assistant/store/assistant_store.hpp"
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_store {

// Stamps are turned to seconds and back, with a malformed one giving nothing or, for the caller's
// clock, a failure. payload_text writes the form that is stored, and same_json decides whether two
// documents are equal.
std::string sql(sqlite3* db) { return ::sql::error_text(db); }

std::optional<std::int64_t> stamp_secs(std::string_view stamp) {
  // The shape is "YYYY-MM-DD HH:MM:SS"; the digits are checked below.
  if (stamp.size() != 19 || stamp[10] != ' ' || stamp[16] != ':') return std::nullopt;
  const auto day = tasks::day_number(stamp.substr(0, 10));
  const auto minute = tasks::minute_of_day(stamp.substr(11, 5));
  const char tens = stamp[17], ones = stamp[18];
  if (!day || !minute || tens < '0' || tens > '5' || ones < '0' || ones > '9') return std::nullopt;
  // For 12:34:56 the minute is 754, so 45296 seconds are added to the day.
  return *day * 86400 + *minute * 60 + (tens - '0') * 10 + (ones - '0');
}

std::string stamp_of(std::int64_t seconds) {
  // Floor division keeps the second in 0 to 59 before the epoch: -1 gives minute -1, second 59.
  const std::string minute = tasks::stamp_at(vx::floor_div(seconds, 60));
  return fmt::format("{}:{:02}", minute.substr(0, 16), vx::floor_mod(seconds, 60));
}

std::int64_t now_seconds(std::string_view now) {
  const auto seconds = stamp_secs(now);
  if (!seconds) throw vx::Failure(kClockSentence);
  return *seconds;
}

std::optional<std::string> payload_text(const std::optional<vx::json>& value) {
  if (!value) return std::nullopt;
  std::string text = value->dump(-1, ' ', false, vx::json::error_handler_t::replace);
  // Characters never outnumber bytes, so most texts skip the slower count.
  if (text.size() > kPayloadMost && utf8::length(text) > kPayloadMost) throw vx::Failure(kTooMuch);
  return text;
}

bool same_json(const vx::json& a, const vx::json& b) {
  using T = vx::json::value_t;
  const auto whole = [](const vx::json& v) { return v.is_number_integer() || v.is_number_unsigned(); };
  // Whole numbers match only whole numbers: 5 equals 5 whether signed or unsigned, but not 5.0.
  if (whole(a) || whole(b)) {
    if (!whole(a) || !whole(b)) return false;
    if (a.is_number_unsigned() != b.is_number_unsigned()) {
      // One side above the signed range can equal no signed value.
      const auto& u = a.is_number_unsigned() ? a : b;
      const auto& s = a.is_number_unsigned() ? b : a;
      return s.get<std::int64_t>() >= 0 && u.get<std::uint64_t>() == std::uint64_t(s.get<std::int64_t>());
    }
    return a == b;
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::object: {
      if (a.size() != b.size()) return false;
      // Equal sizes plus every key of one found in the other make the key sets equal.
      for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end() || !same_json(*it, *other)) return false;
      }
      return true;
    }
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_json(a[i], b[i])) return false;
      return true;
    }
    default: return a == b;
  }
}

}  // namespace assistant_store
