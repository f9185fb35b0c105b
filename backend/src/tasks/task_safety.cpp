/*
 * Runs task text through a screen function held in a replaceable hook record and acts on the level
 * it answers. check notes a signal for the day, and on a crisis also moves LEAVE_OUT_UNTIL and
 * fetches a card; concern_of and is_crisis only ask. The hooks, the day list and the time limit
 * are shared by the whole process. Until install has run, the default screen answers None for any
 * text.
 */
#include "tasks/task_safety.hpp"

#include <algorithm>
#include <mutex>

#include "common/utf8.hpp"
#include "protection/sql.hpp"

namespace task_safety {
namespace {

std::mutex hooks_mutex;
Hooks& hooks() {
  static Hooks installed;
  return installed;
}
// Hands out a copy, so the lock is released before a hook runs: a slow screen holds up nobody, and
// an install meanwhile leaves running calls on their old hooks.
Hooks current_hooks() {
  std::lock_guard lock(hooks_mutex);
  return hooks();
}

// The first `kScreenedCharacters` characters of the text.
std::string_view screened_part(std::string_view text) {
  std::size_t at = 0;
  // Stepping by whole characters keeps the cut from splitting one: 20001 two-byte letters are cut
  // at byte 40000.
  for (std::size_t count = 0; at < text.size() && count < kScreenedCharacters; ++count) utf8::decode(text, at);
  return text.substr(0, at);
}

vx::DaySignalList& day_signals() {
  static vx::DaySignalList list(8);
  return list;
}

}  // namespace

const char* concern_name(Concern concern) {
  switch (concern) {
    case Concern::Stress: return "stress";
    case Concern::Personal: return "personal";
    case Concern::Crisis: return "crisis";
    case Concern::None: break;
  }
  return "none";
}

void install(Hooks replacement) {
  std::lock_guard lock(hooks_mutex);
  hooks() = std::move(replacement);
}

void leave_out_until_at_least(std::int64_t until) {
  std::int64_t seen = LEAVE_OUT_UNTIL.load();
  // A failed exchange reloads `seen`, so the loop ends once the stored time is no earlier: with
  // 100 stored, 90 changes nothing.
  while (seen < until && !LEAVE_OUT_UNTIL.compare_exchange_weak(seen, until)) {
  }
}

vx::ordered_json check_to_json(const Check& result) {
  vx::ordered_json out;
  out["concern"] = concern_name(result.concern);
  out["card"] = result.card ? vx::ordered_json(*result.card) : vx::ordered_json(nullptr);
  return out;
}

Check check(std::string_view text, std::int64_t day, std::int64_t now_secs, const std::optional<std::string>& locale) {
  const Hooks screen = current_hooks();
  const Screened screened = screen.assess(screened_part(text));
  // Noted before the early return, so that stress and personal signals count too.
  note_signal(day, screened.concern);
  Check result{screened.concern, std::nullopt};
  if (screened.concern != Concern::Crisis) return result;
  leave_out_until_at_least(now_secs + 60);
  vx::json card = screen.safety_card(screen.region(locale));
  if (screened.about_someone_else)
    card["someoneElse"] =
        "If you are worried about someone else, you can call too. The people there will help you help them.";
  result.card = std::move(card);
  return result;
}

Concern concern_of(std::string_view text) {
  if (utf8::trim_white_space(text).empty()) return Concern::None;
  return current_hooks().assess(screened_part(text)).concern;
}

bool is_crisis(std::string_view text) { return concern_of(text) == Concern::Crisis; }

std::vector<std::string> recent_crisis_ids(sqlite3* history) {
  std::vector<std::string> ids;
  try {
    sql::Statement rows(history,
                        "SELECT id, formattedText, asrText FROM History WHERE deletedAt IS NULL AND timestamp >= "
                        "(strftime('%Y-%m-%d %H:%M:%f','now','-3 minutes') || ' +00:00') ORDER BY id DESC LIMIT 20");
    // The limit of 20 applies before screening. A failure part way still returns the ids already
    // gathered.
    while (rows.step())
      if (is_crisis(rows.text(1)) || is_crisis(rows.text(2))) ids.push_back("qib:" + std::to_string(rows.integer(0)));
  } catch (const std::exception&) {
    // The scrub is a kindness on top of the answer: a history that cannot be read leaves nothing to scrub.
  }
  return ids;
}

void note_signal(std::int64_t day, Concern concern) {
  // Returning here keeps days without a signal from taking one of the list's places.
  if (concern == Concern::None) return;
  day_signals().note(day, {concern == Concern::Stress, concern == Concern::Personal, concern == Concern::Crisis});
}

DayFlags signals_for_day(std::int64_t day, DayFlags given) {
  const auto noted = day_signals().find(day);
  if (!noted) return given;
  return {given.stress || noted->stress, given.personal || noted->personal, given.crisis || noted->crisis};
}

}  // namespace task_safety
