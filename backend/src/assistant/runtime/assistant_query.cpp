/*
 * Answers a model-written SELECT by checking its text, copying tasks, goals, reminders and moves
 * into a fresh in-memory database, and stepping the statement there under an authorizer and a
 * deadline. `run` drives it all: `check_sql` first, then `ddl` and `fill`, then the locks, then
 * prepare and step, with `explain` wording engine errors and `cell` each value. The order matters,
 * because the authorizer refuses the very statements that build and fill the tables. `kViews` is
 * the shared table of names and columns behind the DDL, the inserts, the authorizer and the
 * refusal sentences, so a change there must be matched in `fill`.
 */
#include "assistant/runtime/assistant_query.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/goals.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_repeat_words.hpp"

namespace assistant_query {

namespace {

using Column = std::pair<const char*, const char*>;

// The order here is the order of the values `fill` builds, because the insert names no columns.
// The SELECT behind it has its own order: `repeat` is put together from the joined rule, not read
// from one column.
constexpr Column kTaskColumns[] = {{"id", "INTEGER"},        {"title", "TEXT"},    {"note", "TEXT"},
                                   {"status", "TEXT"},       {"starred", "INTEGER"}, {"priority", "TEXT"},
                                   {"category", "TEXT"},     {"goal", "TEXT"},     {"start", "TEXT"},
                                   {"start_time", "TEXT"},   {"deadline", "TEXT"}, {"repeat", "TEXT"},
                                   {"done_at", "TEXT"},      {"created", "TEXT"},  {"moved_count", "INTEGER"}};
constexpr Column kGoalColumns[] = {{"id", "INTEGER"},      {"name", "TEXT"},         {"status", "TEXT"},
                                   {"finish_by", "TEXT"},  {"created", "TEXT"},      {"finished_at", "TEXT"},
                                   {"open_tasks", "INTEGER"}, {"done_tasks", "INTEGER"}};
constexpr Column kReminderColumns[] = {{"id", "INTEGER"},        {"title", "TEXT"},  {"start", "TEXT"},
                                       {"start_time", "TEXT"},   {"repeat", "TEXT"}, {"paused", "INTEGER"},
                                       {"status", "TEXT"}};
constexpr Column kMoveColumns[] = {{"task_id", "INTEGER"}, {"at", "TEXT"},      {"what", "TEXT"},
                                   {"from_when", "TEXT"},  {"to_when", "TEXT"}, {"by", "TEXT"}};
// `fill` picks these by position, 0 to 3, so reordering them would send rows to the wrong table. A
// name listed here is also what `authorize` lets a statement read.
constexpr View kViews[] = {{"tasks", kTaskColumns}, {"goals", kGoalColumns}, {"reminders", kReminderColumns},
                           {"task_moves", kMoveColumns}};

// Ends in an open LIMIT that `copy` completes with the row cap; descending ids make that cap keep
// the newest. Positions 0 to 13 are plain values and 14 to 21 the joined rule, and `fill` reads
// both by number, so a column added in the middle shifts them. Subtasks, reminders and removed
// tasks stay out, and a note is cut to its first 200 characters.
constexpr const char* kTasksSource =
    "SELECT t.id, t.title, substr(t.notes, 1, 200), t.status, t.starred, t.priority, c.name, g.name, t.due_date, "
    "t.due_time, t.deadline_date, t.done_at, t.created_at, (SELECT COUNT(*) FROM task_event e WHERE e.task_id = t.id "
    "AND e.kind = 'moved'), r.id, r.kind, r.every, r.by_day, r.month_day, r.nth, r.anchor, r.until_date FROM task t "
    "LEFT JOIN category c ON c.id = t.category_id LEFT JOIN goal_tag g ON g.id = t.goal_id LEFT JOIN repeat_rule r ON "
    "r.id = t.repeat_id WHERE t.parent_id IS NULL AND t.kind <> 'reminder' AND t.status <> 'removed' ORDER BY t.id "
    "DESC LIMIT ";
// The open and done counts are not selected here; `fill` asks `goals::counts` for them, goal by
// goal.
constexpr const char* kGoalsSource =
    "SELECT id, name, status, finish_by, created_at, finished_at FROM goal_tag ORDER BY id DESC LIMIT ";
constexpr const char* kRemindersSource =
    "SELECT t.id, t.title, t.due_date, t.due_time, t.paused, t.status, r.id, r.kind, r.every, r.by_day, r.month_day, "
    "r.nth, r.anchor, r.until_date FROM task t LEFT JOIN repeat_rule r ON r.id = t.repeat_id WHERE t.kind = "
    "'reminder' AND t.status <> 'removed' ORDER BY t.id DESC LIMIT ";
// Only the task's status is tested, not its kind or parent, so moves of reminders and subtasks
// appear although those rows are absent from the `tasks` view.
constexpr const char* kMovesSource =
    "SELECT e.task_id, e.at, e.kind, e.from_value, e.to_value, e.actor FROM task_event e JOIN task t ON t.id = "
    "e.task_id WHERE e.kind IN ('moved', 'deadline_moved') AND t.status <> 'removed' ORDER BY e.id DESC LIMIT ";

// Names must be lower case, since `authorize` lowers the name before looking it up. `like` and
// `glob` are needed for the operators too, which SQLite carries out as function calls. The array
// size is written out, so a new name needs a larger number.
constexpr std::array<std::string_view, 46> kFunctions = {
    "abs",       "coalesce",  "ifnull",     "nullif",      "iif",         "length",    "lower",      "upper",
    "substr",    "substring", "instr",      "replace",     "trim",        "ltrim",     "rtrim",      "like",
    "glob",      "min",       "max",        "count",       "sum",         "avg",       "total",      "group_concat",
    "string_agg", "round",    "date",       "time",        "datetime",    "julianday", "strftime",   "unixepoch",
    "typeof",    "likely",    "unlikely",   "row_number",  "rank",        "dense_rank", "percent_rank", "cume_dist",
    "ntile",     "lag",       "lead",       "first_value", "last_value",  "nth_value"};

// The number of SQLite virtual machine instructions between two looks at the clock: smaller stops
// a slow statement sooner but costs more checks.
constexpr int kProgressEvery = 1000;
constexpr std::size_t kColumnNameChars = 40;
constexpr std::size_t kErrorChars = 100;
// Counted in bytes, and applied to the whole in-memory connection before the copy, so it bounds
// the copied texts and rows as well as the values a SELECT computes.
constexpr int kValueMostBytes = 1'000'000;

using Value = std::optional<std::string>;
using Clock = std::chrono::steady_clock;

// One value bound into an insert: NULL, a whole number or a text.
struct Bound {
  // The default is Null, so an empty optional becomes SQL NULL and not an empty text; a SELECT can
  // then tell a missing deadline with IS NULL.
  enum class Kind { Null, Integer, Text } kind = Kind::Null;
  std::int64_t integer = 0;
  std::string text;
  static Bound of(const Value& value) { return value ? Bound{Kind::Text, 0, *value} : Bound{}; }
  static Bound of(std::int64_t value) { return {Kind::Integer, value, {}}; }
};

// A NULL here throws, and `fill` turns that into its error result: one broken row stops the copy
// instead of entering the views as an empty text.
std::string required_text(const sql::Statement& row, int column) {
  if (row.is_null(column)) throw vx::Failure(fmt::format("a required value of the tasks database is empty (column {})", column));
  return row.text(column);
}

std::int64_t required_integer(const sql::Statement& row, int column) {
  if (row.is_null(column)) throw vx::Failure(fmt::format("a required value of the tasks database is empty (column {})", column));
  return row.integer(column);
}

// The joined repeat rule beginning at `first`: id, kind, every, by_day, month_day, nth, anchor, until_date.
std::optional<tasks::Repeat> rule_at(const sql::Statement& row, int first) {
  // The rule comes from a LEFT JOIN, so a NULL id means the task does not repeat. Once there is an
  // id, kind, every and anchor must be present too.
  if (row.is_null(first)) return std::nullopt;
  tasks::Repeat rule;
  rule.id = row.integer(first);
  rule.kind = required_text(row, first + 1);
  rule.every = required_integer(row, first + 2);
  rule.by_day = row.optional_text(first + 3);
  rule.month_day = row.optional_integer(first + 4);
  rule.nth = row.optional_integer(first + 5);
  rule.anchor = required_text(row, first + 6);
  rule.until_date = row.optional_text(first + 7);
  return rule;
}

void insert(sql::Statement& statement, const std::vector<Bound>& values) {
  // The same prepared insert serves every row, and SQLite refuses new bindings on a statement that
  // has been stepped and not reset.
  statement.reset();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1, so the value at index 0 goes to ?1.
    const int at = int(i + 1);
    switch (values[i].kind) {
      case Bound::Kind::Null: statement.bind_null(at); break;
      case Bound::Kind::Integer: statement.bind(at, values[i].integer); break;
      case Bound::Kind::Text: statement.bind(at, values[i].text); break;
    }
  }
  statement.run();
}

// Streams row by row from one connection to the other, so the whole result is not held in memory.
// `row_values` must return one value per column of `view`, in that order.
template <class Row>
void copy(sqlite3* source, sqlite3* target, const char* select, const View& view, Row&& row_values) {
  sql::Statement read(source, std::string(select) + std::to_string(kRowsCopied));
  sql::Statement write(target, insert_sql(view));
  while (read.step()) insert(write, row_values(read));
}

int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT: return SQLITE_OK;
    case SQLITE_READ:
      // The schema table is not among the views, so a SELECT from `sqlite_master` is refused here
      // as well.
      for (const View& view : kViews)
        if (first && utf8::equal_ascii_case(first, view.name)) return SQLITE_OK;
      return SQLITE_DENY;
    case SQLITE_FUNCTION: {
      if (!second) return SQLITE_DENY;
      std::string name(second);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      return std::find(kFunctions.begin(), kFunctions.end(), name) != kFunctions.end() ? SQLITE_OK : SQLITE_DENY;
    }
    default: return SQLITE_DENY;
  }
}

// A result other than 0 makes SQLite abandon the statement with SQLITE_INTERRUPT, which `explain`
// words as taking too long. The steady clock keeps a change of the computer's time from shortening
// or stretching the limit.
int past_deadline(void* deadline) { return Clock::now() >= *static_cast<Clock::time_point*>(deadline) ? 1 : 0; }

std::string real_text(double value) {
  // Fixed notation writes out every place, so 2.5 gives "2.5" and 3.0 gives "3", but a double near
  // the limits of its range takes over 300 characters; 400 leaves room for those.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}

struct Connection {
  sqlite3* db = nullptr;
  // SQLite can hand back a handle even when opening fails, and it must still be closed; closing a
  // null handle does nothing.
  ~Connection() { sqlite3_close_v2(db); }
};

}  // namespace

std::span<const View> views() { return kViews; }

// Gives one statement per line, such as "CREATE TABLE goals (id INTEGER, name TEXT, ...);". They
// are real tables despite being called views, which is why `fill` can insert into them.
std::string ddl() {
  std::string text;
  for (const View& view : kViews) {
    std::string columns;
    for (const auto& [name, type] : view.columns) columns += fmt::format("{}{} {}", columns.empty() ? "" : ", ", name, type);
    text += fmt::format("{}CREATE TABLE {} ({});", text.empty() ? "" : "\n", view.name, columns);
  }
  return text;
}

std::string views_text() {
  std::string text;
  for (const View& view : kViews) {
    std::string columns;
    for (const auto& column : view.columns) columns += (columns.empty() ? "" : ", ") + std::string(column.first);
    text += fmt::format("{}{}({})", text.empty() ? "" : "; ", view.name, columns);
  }
  return text;
}

// For `task_moves`, with six columns, this gives "INSERT INTO task_moves VALUES (?1, ?2, ?3, ?4,
// ?5, ?6)".
std::string insert_sql(const View& view) {
  std::string places;
  for (std::size_t i = 1; i <= view.columns.size(); ++i) places += fmt::format("{}?{}", i > 1 ? ", " : "", i);
  return fmt::format("INSERT INTO {} VALUES ({})", view.name, places);
}

namespace {

// Whether the computer's clock keeps the request's offset in the year around now. Then the computer's zone is the
// person's clock, and a stamp reads by the offset it had then (across a daylight change); a request on another
// clock (the one its prompt names) reads every stamp by its own offset, so that the views and the prompt agree.
bool computer_keeps(std::int64_t offset_minutes) {
  // Probes 25 moments 30 days apart, from 360 days back to 360 days ahead. With an offset of 120
  // asked for in January on a computer then at 60, a summer probe finds 120 and the answer is yes.
  // An offset kept for less than 30 days can fall between two probes.
  constexpr std::int64_t kMonth = 30 * 1440;
  constexpr int kMonths = 12;
  const std::int64_t now =
      std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (int month = -kMonths; month <= kMonths; ++month) {
    if (time_zone::offset_at(now + month * kMonth) == offset_minutes) return true;
  }
  return false;
}

std::optional<std::string> stamp_on_clock(const std::optional<std::string>& stamp, std::int64_t offset_minutes,
                                          bool by_zone) {
  if (!stamp) return std::nullopt;
  const auto seconds = assistant_store::stamp_secs(*stamp);
  if (!seconds) return std::nullopt;
  // Flooring, not truncating, keeps times before 1970 in their own minute: -30 seconds belongs to
  // minute -1, not 0.
  const std::int64_t minute = vx::floor_div(*seconds, 60);
  // Without the zone it is plain addition: 23:30 UTC with an offset of 60 becomes 00:30 on the
  // next day.
  const std::int64_t wall = by_zone ? time_zone::wall_clock_of_utc(minute, offset_minutes) : minute + offset_minutes;
  return tasks::stamp_at(wall).substr(0, 16);
}

}  // namespace

std::optional<std::string> local_stamp(const std::optional<std::string>& stamp, std::int64_t offset_minutes) {
  // Probes the computer's zone on each call; for many stamps, decide once and reuse the answer, as
  // `fill` does.
  return stamp_on_clock(stamp, offset_minutes, computer_keeps(offset_minutes));
}

std::optional<std::string> repeat_text(const std::optional<std::string>& date, const std::optional<tasks::Repeat>& rule) {
  if (!rule) return std::nullopt;
  return tasks::repeat_words(*rule, date);
}

std::optional<std::string> fill(sqlite3* source, sqlite3* target, std::int64_t offset) {
  // Decided once for the whole copy, so that every stamp is read by the same rule and the probing
  // is not repeated for thousands of rows.
  const bool by_zone = computer_keeps(offset);
  const auto local = [&](const std::optional<std::string>& stamp) { return stamp_on_clock(stamp, offset, by_zone); };
  try {
    sql::WriteTransaction transaction(target);
    // The values follow `kTaskColumns`, not the SELECT: the repeat words, built from positions 14
    // to 21, come before the done and created stamps at 11 and 12. Due dates and times are copied
    // as stored; only those two stamps are moved to local time.
    copy(source, target, kTasksSource, kViews[0], [&](const sql::Statement& r) {
      const Value due = r.optional_text(8);
      return std::vector<Bound>{Bound::of(required_integer(r, 0)),
                                Bound::of(Value(required_text(r, 1))),
                                Bound::of(Value(required_text(r, 2))),
                                Bound::of(Value(required_text(r, 3))),
                                Bound::of(required_integer(r, 4) != 0 ? 1 : 0),
                                Bound::of(r.optional_text(5)),
                                Bound::of(r.optional_text(6)),
                                Bound::of(r.optional_text(7)),
                                Bound::of(due),
                                Bound::of(r.optional_text(9)),
                                Bound::of(r.optional_text(10)),
                                Bound::of(repeat_text(due, rule_at(r, 14))),
                                Bound::of(local(r.optional_text(11))),
                                Bound::of(local(r.optional_text(12))),
                                Bound::of(required_integer(r, 13))};
    });
    copy(source, target, kGoalsSource, kViews[1], [&](const sql::Statement& r) {
      const std::int64_t id = required_integer(r, 0);
      // Runs on the source database while the goals SELECT is still being stepped, once per goal.
      const goals::GoalCounts counts = goals::counts(source, id);
      return std::vector<Bound>{Bound::of(id),
                                Bound::of(Value(required_text(r, 1))),
                                Bound::of(Value(required_text(r, 2))),
                                Bound::of(r.optional_text(3)),
                                Bound::of(local(r.optional_text(4))),
                                Bound::of(local(r.optional_text(5))),
                                Bound::of(counts.open),
                                Bound::of(counts.done)};
    });
    copy(source, target, kRemindersSource, kViews[2], [&](const sql::Statement& r) {
      const Value due = r.optional_text(2);
      return std::vector<Bound>{Bound::of(required_integer(r, 0)), Bound::of(Value(required_text(r, 1))),
                                Bound::of(due),
                                Bound::of(r.optional_text(3)),
                                Bound::of(repeat_text(due, rule_at(r, 6))),
                                Bound::of(required_integer(r, 4) != 0 ? 1 : 0),
                                Bound::of(Value(required_text(r, 5)))};
    });
    // The SELECT lets through two kinds only, so whatever is not "deadline_moved" is "moved" and
    // is shown as "start".
    copy(source, target, kMovesSource, kViews[3], [&](const sql::Statement& r) {
      return std::vector<Bound>{Bound::of(required_integer(r, 0)),
                                Bound::of(local(r.optional_text(1))),
                                Bound::of(Value(required_text(r, 2) == "deadline_moved" ? "deadline" : "start")),
                                Bound::of(r.optional_text(3)),
                                Bound::of(r.optional_text(4)),
                                Bound::of(Value(required_text(r, 5)))};
    });
    // Reached only when all four copies succeeded; an exception in any of them skips it.
    transaction.commit();
    return std::nullopt;
  } catch (const std::exception& error) {
    // Covers more than database errors: a missing required value ends up here too. The caller must
    // test the result, since nothing is thrown.
    return std::string(error.what());
  }
}

std::string not_select() {
  return "Only one SELECT can run: one statement, no semicolon in the middle, no comments. Views: " + views_text() + ".";
}

std::string check_sql(std::string_view statement, std::size_t limit) {
  std::string_view text = utf8::trim_white_space(statement);
  // Drops a single closing semicolon: "SELECT 1;" becomes "SELECT 1", while "SELECT 1;;" keeps one
  // and is refused by the scan below.
  if (!text.empty() && text.back() == ';') text = utf8::trim_white_space(text.substr(0, text.size() - 1));
  if (text.empty()) throw vx::Failure("The sql is empty. Send one SELECT. Views: " + views_text() + ".");
  // The limit counts characters, not bytes, so accented text is not charged double.
  if (utf8::length(text) > limit)
    throw vx::Failure(fmt::format("That SQL is too long. Keep it under {} characters.", limit));
  std::size_t word_end = 0;
  while (word_end < text.size() && std::isalpha(static_cast<unsigned char>(text[word_end]))) ++word_end;
  const std::string_view word = text.substr(0, word_end);
  const char after = word_end < text.size() ? text[word_end] : ' ';
  if ((!utf8::equal_ascii_case(word, "select") && !utf8::equal_ascii_case(word, "with")) ||
      !(std::isspace(static_cast<unsigned char>(after)) || after == '(' || after == '*'))
    throw vx::Failure(not_select());

  // The scan tracks quotes so that semicolons and comment marks count only outside them: title =
  // 'a;b--c' passes, while a -- after the closing quote is refused.
  std::optional<char> waiting;  // the character that closes the open quote
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = utf8::decode(text, at);
    // Tested before the quote state, so control characters are refused inside quotes too. Among
    // them is the zero character, at which SQLite would stop reading the statement.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F)) throw vx::Failure(not_select());
    // `decode` has already moved `at` past the current character, so this is the byte after it.
    const char next = at < text.size() ? text[at] : '\0';
    if (!waiting) {
      if (c == '\'' || c == '"' || c == '`') waiting = char(c);
      else if (c == '[') {
        if (at == text.size()) throw vx::Failure("A quote is not closed. Close it and send one SELECT.");
        waiting = ']';
      } else if (c == ';' || (c == '-' && next == '-') || (c == '/' && next == '*'))
        throw vx::Failure(not_select());
      continue;
    }
    if (c != char32_t(*waiting)) continue;
    // In 'it''s' the first of the two middle quotes meets its twin, both are stepped over and the
    // text goes on. Brackets have no such doubling: the first ] closes the name.
    if (*waiting != ']' && next == *waiting) {
      ++at;  // a doubled quote stays inside the quote
      continue;
    }
    waiting.reset();
    (void)start;
  }
  if (waiting) throw vx::Failure("A quote is not closed. Close it and send one SELECT.");
  return std::string(text);
}

std::string explain(int code, const char* message) {
  // The low byte holds the primary code: the extended SQLITE_AUTH_USER, 279, becomes 23, which is
  // SQLITE_AUTH.
  const int primary = code & 0xFF;
  const std::string text = message ? message : "";
  if (primary == SQLITE_INTERRUPT)
    return "That took too long and was stopped. Narrow it with a WHERE or a LIMIT, and do not join a view to itself.";
  // The message is searched as well as the code, because SQLite reports a denied function as a
  // general error whose text says "not authorized".
  if (primary == SQLITE_AUTH || text.find("not authorized") != std::string::npos ||
      text.find("prohibited") != std::string::npos)
    return "That reads something that is not allowed. Read only these views, with plain functions like count, date, "
           "lower and substr: " +
           views_text() + ".";
  if (text.find("more than one statement") != std::string::npos) return not_select();
  // The engine's words are passed on only when they describe the statement. "not an error" is
  // SQLite's text for success and would mislead, and a range or mismatch error gets the general
  // sentence below.
  if (!text.empty() && primary != SQLITE_RANGE && primary != SQLITE_MISMATCH && text != "not an error")
    return "That SELECT did not work: " + assistant_jobs::cut(text, kErrorChars) + ". Fix it and try again. Views: " +
           views_text() + ".";
  return "That SELECT did not work. Check the names and try again. Views: " + views_text() + ".";
}

std::string cell(sqlite3_value* value, std::size_t limit) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return "";
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return real_text(sqlite3_value_double(value));
    case SQLITE_BLOB: return "(binary)";
    default: {
      // The text must be fetched before its byte count, since fetching may convert the value and
      // change its length. The pointer can be null when memory runs out, hence the fallback to an
      // empty text.
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
      std::string text = utf8::lossy(std::string_view(bytes ? bytes : "", std::size_t(sqlite3_value_bytes(value))));
      std::replace(text.begin(), text.end(), '|', '/');
      return assistant_jobs::cut(text, limit);
    }
  }
}

// The views are this program's own: their failure is no fault of the model's SELECT, so it hears a sentence
// and the engine's words go to the log.
[[noreturn]] static void views_failed(const std::string& words) {
  vx::log("assistant runtime", "the task views could not be set up: {}", words);
  throw vx::Failure("I could not open the task views just now. Try again.");
}

// Each call owns its connection, so nothing carries over from one query to the next. `memory` is
// declared before `prepared`, and so the statement is finalized before the connection closes.
Answer run(sqlite3* tasks_db, std::int64_t offset_minutes, std::string_view statement, const QueryLimits& limits) {
  const std::string cleaned = check_sql(statement, limits.max_sql_chars);
  Connection memory;
  if (sqlite3_open_v2(":memory:", &memory.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    throw vx::Failure("I could not open the task views just now. Try again.");
  // One value (a nested replace, a group_concat) and the statement stay small whatever the model writes.
  sqlite3_limit(memory.db, SQLITE_LIMIT_LENGTH, kValueMostBytes);
  // A UTF-8 character takes at most 4 bytes, hence the factor. The default of 1000 characters
  // gives 4000, so the floor of 4096 applies; it also leaves room for the program's own
  // statements.
  sqlite3_limit(memory.db, SQLITE_LIMIT_SQL_LENGTH, std::max<int>(int(limits.max_sql_chars) * 4, 4096));
  if (auto error = sql::try_exec(memory.db, ddl())) views_failed(*error);
  if (fill(tasks_db, memory.db, offset_minutes)) throw vx::Failure("I could not read the tasks just now. Try again.");
  // Started after the copy, so a large task list does not use up the time meant for the SELECT.
  // The handler keeps a pointer to this variable, which must therefore outlive the stepping.
  Clock::time_point deadline = Clock::now() + limits.time_limit;
  if (auto error = sql::try_exec(memory.db, "PRAGMA query_only = ON")) views_failed(*error);
  sqlite3_set_authorizer(memory.db, authorize, nullptr);
  sqlite3_progress_handler(memory.db, kProgressEvery, past_deadline, &deadline);

  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(memory.db, cleaned.c_str(), int(cleaned.size()), &raw, &tail) != SQLITE_OK)
    throw vx::Failure(explain(sqlite3_extended_errcode(memory.db), sqlite3_errmsg(memory.db)));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> prepared(raw, sqlite3_finalize);
  // A second check by the engine's own parse: no statement at all, text left after the first one,
  // a statement that writes, or one without result columns gets the same refusal.
  if (!raw || !utf8::trim_white_space(tail ? tail : "").empty() || !sqlite3_stmt_readonly(raw) ||
      sqlite3_column_count(raw) == 0)
    throw vx::Failure(not_select());
  // No values are ever bound, so a ? or :name would quietly read as NULL and give a misleading
  // answer; it is refused instead. The range code leads `explain` to its general sentence.
  if (sqlite3_bind_parameter_count(raw) > 0) throw vx::Failure(explain(SQLITE_RANGE, nullptr));

  Answer answer;
  for (int i = 0; i < sqlite3_column_count(raw); ++i) {
    const char* name = sqlite3_column_name(raw, i);
    answer.columns.push_back(assistant_jobs::cut(name ? name : "", kColumnNameChars));
  }
  for (;;) {
    const int step = sqlite3_step(raw);
    if (step == SQLITE_DONE) {
      answer.complete = true;
      break;
    }
    if (step != SQLITE_ROW) {
      // An error before the row cap fails the call. After it, the rows in hand are still good: a
      // timeout while counting row 300 returns the first 50 with the count so far and `complete`
      // false.
      if (answer.rows.size() < limits.max_rows)
        throw vx::Failure(explain(sqlite3_extended_errcode(memory.db), sqlite3_errmsg(memory.db)));
      break;
    }
    if (answer.rows.size() < limits.max_rows) {
      std::vector<std::string> cells;
      for (int i = 0; i < sqlite3_column_count(raw); ++i) cells.push_back(cell(sqlite3_column_value(raw, i), limits.max_cell_chars));
      answer.rows.push_back(std::move(cells));
    } else if (answer.more == limits.max_counted) {
      // With the defaults, rows 51 to 1050 are only counted and row 1051 ends the loop. A result
      // of exactly 1050 rows reaches the end instead, so `more` is 1000 both times and only
      // `complete` tells them apart.
      break;
    } else {
      ++answer.more;
    }
  }
  return answer;
}

}  // namespace assistant_query
