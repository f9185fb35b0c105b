#pragma once
// The safety check of typed or dictated task text. The text is screened by the assistant's distress screen,
// reached through the hook record below (the assistant sits above tasks; start-up fills it, tests stub it). The
// check remembers the day's signals for the follow-ups, and on a crisis answers a help card, keeps crisis
// dictations out of the history for the next minute and scrubs those of the last three minutes.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/day_signals.hpp"
#include "common/json.hpp"

namespace task_safety {

// The screen's levels, in order of weight.
enum class Concern { None, Stress, Personal, Crisis };
const char* concern_name(Concern concern);

// What the hook answers for one text: the level, and whether the distress words are about another person.
struct Screened {
  Concern concern = Concern::None;
  bool about_someone_else = false;
};
struct Hooks {
  std::function<Screened(std::string_view text)> assess = [](std::string_view) { return Screened{}; };
  // The help card for a region, without the someone-else sentence.
  std::function<vx::json(const std::string& region)> safety_card = [](const std::string&) {
    return vx::json::object();
  };
  // The person's region for the page's locale.
  std::function<std::string(const std::optional<std::string>& locale)> region =
      [](const std::optional<std::string>&) { return std::string(); };
};
void install(Hooks hooks);

// Until this time (whole seconds since 1970, inclusive), texts judged a crisis are kept out of the history. It
// only ever grows.
inline std::atomic<std::int64_t> LEAVE_OUT_UNTIL{0};
// LEAVE_OUT_UNTIL := max(LEAVE_OUT_UNTIL, until), safe against concurrent crises.
void leave_out_until_at_least(std::int64_t until);

// The most of a text that is screened, in characters.
inline constexpr std::size_t kScreenedCharacters = 20000;

struct Check {
  Concern concern = Concern::None;
  std::optional<vx::json> card;  // only for a crisis
};
vx::ordered_json check_to_json(const Check& check);

Check check(std::string_view text, std::int64_t day, std::int64_t now_secs, const std::optional<std::string>& locale);
bool is_crisis(std::string_view text);
// The screen's level for the text (its first screened characters), noting nothing.
Concern concern_of(std::string_view text);
// The history ids ("qib:N", newest first) of the undeleted dictations of the last three minutes (at most the
// newest 20) whose cleaned or raw text is a crisis; empty when the query fails.
std::vector<std::string> recent_crisis_ids(sqlite3* history);

// The day signal table: the 8 most recent local days on which a signal was noticed.
using DayFlags = vx::DayFlags;
void note_signal(std::int64_t day, Concern concern);
// The given flags OR-ed with those recorded for the day.
DayFlags signals_for_day(std::int64_t day, DayFlags given);

}  // namespace task_safety
