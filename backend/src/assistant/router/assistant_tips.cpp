/*
 * Chooses the next tip from a fixed list and keeps the two profile values that the choice depends
 * on. An offer works out the person's local day, gets that day's signals and, if these are quiet,
 * takes the first tip that is neither shown nor about a feature already used. Offering records
 * nothing: a tip keeps coming back until mark_shown stores its id or note_used counts its feature.
 * Both writers read the old value inside their write transaction and store the whole value anew.
 */
#include "assistant/router/assistant_tips.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "tasks/task_safety.hpp"

namespace assistant_tips {
namespace {

// In minutes, so 16 hours either way; offer replaces an offset beyond it with the backend's own.
constexpr std::int64_t kOffsetMost = 960;
constexpr const char* kShownKey = "tips_shown";
constexpr const char* kUsedKey = "tips_used";

// Counts noted at the same moment are all kept: one reader-writer of "tips_used" at a time in this process, and
// the write transaction against other processes.
std::mutex used_mutex;

// A tip without a feature compares unequal to every name, so it cannot make a name countable.
bool is_feature(std::string_view name) {
  const auto& tips = catalogue();
  return std::any_of(tips.begin(), tips.end(), [&](const Tip& tip) { return tip.feature == name; });
}

}  // namespace

// The order here is the order of offering. Ids are stored joined by commas, so an id must not
// contain one. Stored ids and feature names are matched by text: after a renaming, the old entries
// no longer hold a tip back.
const std::vector<Tip>& catalogue() {
  static const std::vector<Tip> tips = {
      {"move", "You can say: move the bank call to Friday afternoon", "move_task"},
      {"plan", "Say plan my day to get today's three", "plan_day"},
      {"week", "Try: how was last week?", "week_report"},
      {"dictate", "Dictate with your key; it types here too", "dictated"},
      {"add", "Say: add a task, call the bank at 5 tomorrow, remind me 15 minutes before", "create_task"},
      {"log", "Tell me what you finished: I already called Tamsin, about 20 minutes", "log_done"},
      {"find", "Ask: find my prompt for cold emails", "find_prompt"},
      {"use", "Say: use my cold email prompt for Oskar at Acme", "use_prompt"},
      {"snippet", "Say: make a snippet, when I say my address, type 12 MG Road", "create_snippet"},
      {"pause", "Say: pause follow-ups until tomorrow", "pause_followups"},
      {"look_back", "To look back at your dictations, switch it on in Settings, Assistant", "recent_dictations"},
      {"draft", "Ask me to write an email, then press Shorter or Warmer", std::nullopt},
  };
  return tips;
}

// With "move" shown and {"plan_day": 2} used, the first two tips are passed over and "week" is
// returned. A tip without a feature drops out solely by being shown; when no tip is left the
// result is empty.
std::optional<Tip> pick(const Used& used, const std::vector<std::string>& shown) {
  for (const Tip& tip : catalogue()) {
    if (std::find(shown.begin(), shown.end(), tip.id) != shown.end()) continue;
    if (tip.feature) {
      const auto count = used.find(std::string(*tip.feature));
      if (count != used.end() && count->second > 0) continue;
    }
    return tip;
  }
  return std::nullopt;
}

std::optional<Tip> next(sqlite3* db, const vx::DayFlags& signals) {
  if (signals.stress || signals.personal || signals.crisis) return std::nullopt;
  return pick(read_used(db), read_shown(db));
}

vx::ordered_json offer(const assistant_chat::AppBackend& backend, std::optional<std::int64_t> offset_minutes) {
  data_lock::Connection db = backend.open_store();
  const std::int64_t offset = offset_minutes && *offset_minutes >= -kOffsetMost && *offset_minutes <= kOffsetMost
                                  ? *offset_minutes
                                  : backend.local_offset();
  const auto seconds = assistant_store::stamp_secs(retention::now_utc());
  if (!seconds) throw vx::Failure("The computer's clock gave a time the app cannot read.");
  // The offset is added before the division so that the day changes at local midnight: 84600
  // seconds (23:30 UTC) with an offset of 60 gives 88200, which is day 1 and not day 0.
  const std::int64_t day = vx::floor_div(*seconds + offset * 60, 86400);
  const vx::DayFlags signals = task_safety::signals_for_day(day, assistant_chat::signals_for_day(day));
  const auto tip = next(db.get(), signals);
  if (!tip) return nullptr;
  return {{"id", tip->id}, {"text", tip->text}};
}

std::vector<std::string> read_shown(sqlite3* db) {
  std::vector<std::string> ids;
  std::optional<std::string> value;
  // A failed read counts as nothing shown, so the caller gets an empty list instead of an
  // exception.
  try {
    value = assistant_store::profile_value(db, kShownKey);
  } catch (const std::exception&) {
  }
  if (!value) return ids;
  std::size_t from = 0;
  while (from <= value->size()) {
    // The min turns "not found" into the end of the text, so the last id needs no comma after it.
    // In "move,,plan" the empty piece is skipped, "plan" is cut from 6 to 10, and from becomes 11,
    // which ends the loop.
    const std::size_t comma = std::min(value->find(',', from), value->size());
    if (comma > from) ids.push_back(value->substr(from, comma - from));
    from = comma + 1;
  }
  return ids;
}

void mark_shown(sqlite3* db, std::string_view id) {
  const auto& tips = catalogue();
  if (std::none_of(tips.begin(), tips.end(), [&](const Tip& tip) { return tip.id == id; }))
    throw vx::Failure("That is not a tip.");
  sql::WriteTransaction transaction(db);
  std::vector<std::string> shown = read_shown(db);
  // An id already present keeps its place, and the return leaves without a commit because nothing
  // changed.
  if (std::find(shown.begin(), shown.end(), id) != shown.end()) return;
  shown.emplace_back(id);
  std::string joined;
  for (const std::string& s : shown) joined += (joined.empty() ? "" : ",") + s;
  assistant_store::set_value(db, kShownKey, joined);
  transaction.commit();
}

Used read_used(sqlite3* db) {
  Used used;
  try {
    const auto value = assistant_store::profile_value(db, kUsedKey);
    if (!value) return used;
    const vx::json parsed = vx::json::parse(*value);
    if (!parsed.is_object()) return used;
    // Entries are judged one by one: a negative, fractional or non-numeric count, or one above
    // 4294967295, is left out and the others are kept.
    for (const auto& [name, count] : parsed.items())
      if (count.is_number_unsigned() && count.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        used[name] = count.get<std::uint32_t>();
  } catch (const std::exception&) {
    // Text that does not parse throws and lands here, giving an empty map.
    return {};
  }
  return used;
}

void note_used(sqlite3* db, std::string_view feature) {
  if (!is_feature(feature)) return;
  try {
    std::lock_guard lock(used_mutex);
    sql::WriteTransaction transaction(db);
    Used used = read_used(db);
    std::uint32_t& count = used[std::string(feature)];
    // Stops at the maximum, since wrapping round to 0 would make pick treat the feature as unused.
    if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
    vx::json object = vx::json::object();
    for (const auto& [name, n] : used) object[name] = n;
    assistant_store::set_value(db, kUsedKey, object.dump());
    transaction.commit();
  } catch (const std::exception&) {
  }
}

}  // namespace assistant_tips
