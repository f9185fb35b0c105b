/*
 * Stores the follow-up memory as one JSON text under a meta key and reads it back, and does the
 * same for the list of slots already checked in on. Reading either one forgives: a database error
 * or a wrong shape gives an empty result, while failed writes reach the caller. An edit runs
 * through load, the caller's function and save, with save pruning before it writes. The query for
 * slot candidates stands apart and touches neither text.
 */
#include "tasks/reminders_memory.hpp"

#include <algorithm>
#include <optional>

#include "common/json.hpp"
#include "common/json_read.hpp"
#include "protection/sql.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_services.hpp"

namespace reminders {

namespace {

constexpr const char* kMemoryKey = "coach_history";
constexpr const char* kAskedKey = "slot_checkins";
constexpr std::size_t kMostLines = 400;
// Three days and one minute, 3 * 1440 + 1, so a key is still kept when its slot ended exactly
// three days ago.
constexpr std::int64_t kAskedForMinutes = 4321;

// One JSON value followed only by white space, with no key given twice in any object; none otherwise.
std::optional<vx::json> parse_exact(std::string_view text) {
  try {
    return json_read::parse_strict(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An absent field gives the default, here and in the two readers below; one that is present must
// have the right type.
std::string read_text(const vx::json* value) { return value ? json_read::text(*value) : std::string(); }
std::int64_t read_integer(const vx::json* value) { return value ? json_read::integer(*value) : 0; }
std::optional<std::int64_t> read_optional(const vx::json* value) {
  return value ? json_read::opt_integer(*value) : std::nullopt;
}
const vx::json& read_array(const vx::json& value) {
  if (!value.is_array()) throw json_read::Error(json_read::invalid_type(value, "a sequence"));
  return value;
}

// Two kinds of trouble end differently: an unknown situation or character drops this one entry,
// while a field of the wrong type throws and costs the whole memory.
std::optional<coach::Shown> shown_of(const vx::json& entry) {
  const json_read::Fields fields(entry, "StoredShown", 5);
  coach::Shown shown;
  shown.line_id = read_text(fields.find(0, "line_id"));
  shown.day = read_integer(fields.find(1, "day"));
  const std::string situation = read_text(fields.find(2, "situation"));
  shown.task_id = read_optional(fields.find(3, "task_id"));
  const std::string character = read_text(fields.find(4, "character"));
  const auto s = coach::situation_of(situation);
  const auto c = character_of(character);
  if (!s || !c) return std::nullopt;
  shown.situation = *s;
  shown.character = *c;
  return shown;
}

Memory memory_of(const vx::json& stored) {
  const json_read::Fields fields(stored, "Stored", 6);
  Memory memory;
  if (const auto* shown = fields.find(0, "shown"))
    for (const auto& entry : read_array(*shown))
      if (auto s = shown_of(entry)) memory.history.shown.push_back(std::move(*s));
  if (const auto* not_now = fields.find(1, "not_now")) {
    for (const auto& pair : read_array(*not_now)) {
      if (!pair.is_array() || pair.size() != 2) throw json_read::Error("a not-now entry is not a pair");
      memory.history.not_now.emplace_back(json_read::integer(pair[0]), json_read::integer(pair[1]));
    }
  }
  if (const auto* offered = fields.find(2, "let_go_offered"))
    for (const auto& id : read_array(*offered)) memory.history.let_go_offered.push_back(json_read::integer(id));
  memory.history.keep_tips_asked_on = read_optional(fields.find(3, "keep_tips_asked_on"));
  const std::int64_t dismissals = read_integer(fields.find(4, "dismissals_in_row"));
  // Checked before the cast, because 4294967296 would turn into 0 when narrowed to 32 bits.
  if (dismissals < 0 || dismissals > 4294967295LL)
    throw json_read::Error(json_read::invalid_value(dismissals, "u32"));
  memory.dismissals_in_row = static_cast<std::uint32_t>(dismissals);
  memory.last_dismissed_event = read_integer(fields.find(5, "last_dismissed_event"));
  return memory;
}

// The field names and the two id texts must match what shown_of reads, or saved lines are lost at
// the next load.
vx::ordered_json stored_shown(const coach::Shown& s) {
  vx::ordered_json o;
  o["line_id"] = s.line_id;
  o["day"] = s.day;
  o["situation"] = coach::situation_key(s.situation);
  o["task_id"] = vx::or_null(s.task_id);
  o["character"] = person_id(s.character);
  return o;
}

// A decimal whole number with at most one sign and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The wider type leaves room for one digit too many: the loop stops above 2^63, and the last
  // check then admits 2^63 only with a minus sign. "+15" gives 15, while "-" and "1 5" give
  // nothing.
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > (__int128(1) << 63)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::string stored_text(const Memory& memory) {
  const coach::History& h = memory.history;
  vx::ordered_json o;
  o["shown"] = vx::ordered_json::array();
  for (const auto& s : h.shown) o["shown"].push_back(stored_shown(s));
  o["not_now"] = vx::ordered_json::array();
  for (const auto& [task, until] : h.not_now) o["not_now"].push_back({task, until});
  o["let_go_offered"] = h.let_go_offered;
  o["keep_tips_asked_on"] = vx::or_null(h.keep_tips_asked_on);
  o["dismissals_in_row"] = memory.dismissals_in_row;
  o["last_dismissed_event"] = memory.last_dismissed_event;
  return o.dump();
}

Memory memory_from_text(std::string_view text) {
  const auto stored = parse_exact(text);
  if (!stored) return {};
  try {
    return memory_of(*stored);
  } catch (const json_read::Error&) {
    return {};
  }
}

Memory Memory::load(sqlite3* db) {
  Memory memory;
  try {
    if (const auto text = tasks::meta_get(db, kMemoryKey)) memory = memory_from_text(*text);
  } catch (const std::exception&) {
    return {};
  }
  // A mark of 0 means there is no streak to test. With the dismissal at event 40 and a completion
  // at event 43, the streak drops to 0 in the loaded copy; the stored text changes at the next
  // save. If the journal cannot be read, the memory stays as loaded.
  if (memory.last_dismissed_event > 0) {
    try {
      // A task completed since the last dismissal ends the streak.
      if (tasks::last_done_event_id(db) > memory.last_dismissed_event) {
        memory.dismissals_in_row = 0;
        memory.last_dismissed_event = 0;
      }
    } catch (const std::exception&) {
    }
  }
  return memory;
}

void Memory::save(sqlite3* db, std::int64_t today) {
  history.prune(today);
  auto& shown = history.shown;
  // The oldest lines are at the front, so 405 lines lose their first 5.
  if (shown.size() > kMostLines) shown.erase(shown.begin(), shown.end() - kMostLines);
  tasks::meta_set(db, kMemoryKey, stored_text(*this));
}

Memory Memory::change(sqlite3* db, std::int64_t today, const std::function<void(Memory&)>& edit) {
  std::optional<sql::WriteTransaction> write;
  // Autocommit is off while a transaction is open, and SQLite does not nest BEGIN, so the edit
  // then joins the caller's transaction and the caller commits it. Loading after the lock lets
  // this edit build on one saved just before.
  if (sqlite3_get_autocommit(db)) write.emplace(db);
  Memory memory = load(db);
  edit(memory);
  memory.save(db, today);
  if (write) write->commit();
  return memory;
}

std::vector<std::string> asked_slots(sqlite3* db) {
  std::optional<std::string> text;
  try {
    text = tasks::meta_get(db, kAskedKey);
  } catch (const std::exception&) {
    return {};
  }
  const auto list = text ? parse_exact(*text) : std::nullopt;
  if (!list || !list->is_array()) return {};
  std::vector<std::string> keys;
  for (const auto& key : *list) {
    if (!key.is_string()) return {};
    keys.push_back(key.get<std::string>());
  }
  return keys;
}

void save_asked_slots(sqlite3* db, const std::vector<std::string>& keys) {
  tasks::meta_set(db, kAskedKey, vx::json(keys).dump());
}

void prune_asked(std::vector<std::string>& keys, std::int64_t now_min) {
  std::erase_if(keys, [now_min](const std::string& key) {
    const std::size_t at = key.find('@');
    if (at == std::string::npos) return true;
    const auto end = whole_number(std::string_view(key).substr(at + 1));
    // The wide subtraction cannot overflow, whatever number the key holds. With now at 30004321,
    // "12@30000000" is 4321 minutes old and goes; a minute earlier it stays. A key without a
    // readable end goes too.
    return !end || __int128(now_min) - *end >= kAskedForMinutes;
  });
}

std::vector<std::int64_t> slot_candidates(sqlite3* db, std::int64_t today) {
  // Yesterday is included, so a slot running past midnight is still found. A missing end_checkin
  // counts as wanting the check-in, and the dates are compared as text, so the bounds must have
  // the column's form.
  const std::string statement = std::string("SELECT id FROM task WHERE status IN ") +
                                "('todo','in_progress','waiting')" +
                                " AND timebox_min IS NOT NULL AND due_date IS NOT NULL AND due_date >= ?1 AND "
                                "due_date <= ?2 AND COALESCE(end_checkin, 1) <> 0 AND kind <> 'reminder' ORDER BY id";
  sql::Statement select(db, statement);
  select.bind(1, tasks::date_text(today - 1)).bind(2, tasks::date_text(today));
  std::vector<std::int64_t> ids;
  while (select.step()) ids.push_back(select.integer(0));
  return ids;
}

}  // namespace reminders
