#include "protection/crypt_vfs.hpp"
#include "tasks/tasks.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "protection/empty_store.hpp"
#include "protection/sql.hpp"
#include "protection/writer_queue.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks_removal.hpp"

namespace tasks {

std::atomic<std::uint64_t> TASKS_PURGED_DAY{kNoDay};

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS profile (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS category (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE CHECK (length(name) BETWEEN 1 AND 30),
  colour TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS repeat_rule (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL CHECK (kind IN ('daily','weekdays','weekly','monthly_day','monthly_nth','yearly')),
  every INTEGER NOT NULL DEFAULT 1 CHECK (every BETWEEN 1 AND 365),
  by_day TEXT,
  month_day INTEGER CHECK (month_day IS NULL OR month_day = -1 OR month_day BETWEEN 1 AND 31),
  nth INTEGER CHECK (nth IS NULL OR nth = -1 OR nth BETWEEN 1 AND 5),
  anchor TEXT NOT NULL DEFAULT 'catch_up' CHECK (anchor IN ('fixed','catch_up','after_done')),
  until_date TEXT
);
CREATE TABLE IF NOT EXISTS task (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT NOT NULL UNIQUE,
  parent_id INTEGER REFERENCES task(id),
  title TEXT NOT NULL CHECK (length(title) BETWEEN 1 AND 120),
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'todo' CHECK (status IN ('todo','in_progress','waiting','done','someday','removed')),
  priority TEXT CHECK (priority IS NULL OR priority IN ('low','medium','high')),
  category_id INTEGER REFERENCES category(id),
  starred INTEGER NOT NULL DEFAULT 0,
  evening INTEGER NOT NULL DEFAULT 0,
  due_date TEXT,
  due_time TEXT,
  timebox_start TEXT,
  timebox_min INTEGER CHECK (timebox_min IS NULL OR timebox_min BETWEEN 1 AND 1440),
  repeat_id INTEGER REFERENCES repeat_rule(id),
  source TEXT NOT NULL DEFAULT 'typed' CHECK (source IN ('typed','spoken','assistant')),
  source_text TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  done_at TEXT,
  removed_at TEXT,
  CHECK ((status = 'done') = (done_at IS NOT NULL)),
  CHECK ((status = 'removed') = (removed_at IS NOT NULL))
);
CREATE INDEX IF NOT EXISTS task_parent ON task(parent_id);
CREATE INDEX IF NOT EXISTS task_status_due ON task(status, due_date);
CREATE INDEX IF NOT EXISTS task_category ON task(category_id);
CREATE INDEX IF NOT EXISTS task_done_at ON task(done_at) WHERE done_at IS NOT NULL;
CREATE TABLE IF NOT EXISTS reminder (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id INTEGER NOT NULL REFERENCES task(id),
  offset_min INTEGER CHECK (offset_min IS NULL OR offset_min >= 0),
  fire_at TEXT NOT NULL,
  fired_at TEXT,
  acknowledged_at TEXT,
  snooze_of INTEGER REFERENCES reminder(id),
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS reminder_task ON reminder(task_id);
CREATE INDEX IF NOT EXISTS reminder_waiting ON reminder(fire_at) WHERE fired_at IS NULL;
CREATE TABLE IF NOT EXISTS task_event (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id INTEGER NOT NULL REFERENCES task(id),
  at TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('created','moved','snoozed','status','done','reopened','removed','restored','edited')),
  field TEXT,
  from_value TEXT,
  to_value TEXT,
  actor TEXT NOT NULL DEFAULT 'person' CHECK (actor IN ('person','assistant'))
);
CREATE INDEX IF NOT EXISTS task_event_task ON task_event(task_id, kind);
CREATE TABLE IF NOT EXISTS completion (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id INTEGER NOT NULL REFERENCES task(id),
  note TEXT NOT NULL DEFAULT '',
  said INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS completion_task ON completion(task_id);
CREATE TABLE IF NOT EXISTS attachment (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id INTEGER NOT NULL REFERENCES task(id),
  kind TEXT NOT NULL CHECK (kind IN ('file','recording','link')),
  name TEXT NOT NULL,
  stored_path TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS attachment_task ON attachment(task_id);
CREATE TABLE IF NOT EXISTS goal (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL UNIQUE CHECK (kind IN ('weekly_count')),
  target INTEGER NOT NULL CHECK (target BETWEEN 1 AND 1000),
  active INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS plan (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL CHECK (kind IN ('week','day')),
  starts_on TEXT NOT NULL,
  top1 INTEGER REFERENCES task(id),
  top2 INTEGER REFERENCES task(id),
  top3 INTEGER REFERENCES task(id),
  ifthen_when TEXT NOT NULL DEFAULT '',
  ifthen_then TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (kind, starts_on)
);
)sql";

constexpr const char* kGoalTagSchema = R"sql(
CREATE TABLE IF NOT EXISTS goal_tag (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 80),
  colour TEXT NOT NULL DEFAULT '',
  finish_by TEXT,
  note TEXT,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','paused','done')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  finished_at TEXT,
  CHECK ((status = 'done') = (finished_at IS NOT NULL))
);
)sql";

struct Migration {
  const char* table;
  const char* column;
  const char* definition;
};
constexpr Migration kMigrations[] = {
    {"task", "follower", "TEXT"},
    {"task", "goal_id", "INTEGER"},
    {"task", "goal_scope", "TEXT"},
    {"task", "began", "TEXT"},
    {"task", "deadline_date", "TEXT"},
    {"task", "deadline_time", "TEXT"},
    {"task", "end_checkin", "INTEGER"},
    {"task", "kind", "TEXT NOT NULL DEFAULT 'task'"},
    {"task", "paused", "INTEGER NOT NULL DEFAULT 0"},
    {"reminder", "base", "TEXT"},
};

constexpr const char* kEventRebuild = R"sql(
CREATE TABLE task_event_v4 (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id INTEGER NOT NULL REFERENCES task(id),
  at TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('created','moved','snoozed','status','done','reopened','removed','restored','edited','deadline_moved','taken')),
  field TEXT,
  from_value TEXT,
  to_value TEXT,
  actor TEXT NOT NULL DEFAULT 'person' CHECK (actor IN ('person','assistant'))
);
INSERT INTO task_event_v4 (id, task_id, at, kind, field, from_value, to_value, actor)
  SELECT id, task_id, at, kind, field, from_value, to_value, actor FROM task_event ORDER BY id;
DROP TABLE task_event;
ALTER TABLE task_event_v4 RENAME TO task_event;
CREATE INDEX IF NOT EXISTS task_event_task ON task_event(task_id, kind);
)sql";

#define VX_FTS_REMOVE(ID)                                                                             \
  "INSERT INTO task_fts(task_fts, rowid, title, notes, note, category) SELECT 'delete', id, title, " \
  "notes, note, category FROM task_search_source WHERE id = " ID ";"
#define VX_FTS_ADD(ID)                                                                                  \
  "INSERT INTO task_fts(rowid, title, notes, note, category) SELECT id, title, notes, note, category " \
  "FROM task_search_source WHERE id = " ID ";"
#define VX_FTS_REMOVE_IN(IDS)                                                                         \
  "INSERT INTO task_fts(task_fts, rowid, title, notes, note, category) SELECT 'delete', id, title, " \
  "notes, note, category FROM task_search_source WHERE id IN (" IDS ");"
#define VX_FTS_ADD_IN(IDS)                                                                              \
  "INSERT INTO task_fts(rowid, title, notes, note, category) SELECT id, title, notes, note, category " \
  "FROM task_search_source WHERE id IN (" IDS ");"

constexpr const char* kSearchIndex =
    "CREATE VIEW IF NOT EXISTS task_search_source AS SELECT t.id AS id, t.title AS title, t.notes AS notes, "
    "COALESCE((SELECT group_concat(c.note, ' ') FROM (SELECT note FROM completion WHERE task_id = t.id ORDER BY "
    "id) c), '') AS note, COALESCE((SELECT g.name FROM category g WHERE g.id = t.category_id), '') AS category "
    "FROM task t;"
    "CREATE VIRTUAL TABLE task_fts USING fts5(title, notes, note, category, content='task_search_source', "
    "content_rowid='id', tokenize='unicode61');"
    "CREATE TRIGGER task_fts_ai AFTER INSERT ON task BEGIN " VX_FTS_ADD("new.id") " END;"
    "CREATE TRIGGER task_fts_bu BEFORE UPDATE OF title, notes, category_id ON task BEGIN " VX_FTS_REMOVE(
        "old.id") " END;"
    "CREATE TRIGGER task_fts_au AFTER UPDATE OF title, notes, category_id ON task BEGIN " VX_FTS_ADD(
        "new.id") " END;"
    "CREATE TRIGGER task_fts_bd BEFORE DELETE ON task BEGIN " VX_FTS_REMOVE("old.id") " END;"
    "CREATE TRIGGER completion_fts_bi BEFORE INSERT ON completion BEGIN " VX_FTS_REMOVE("new.task_id") " END;"
    "CREATE TRIGGER completion_fts_ai AFTER INSERT ON completion BEGIN " VX_FTS_ADD("new.task_id") " END;"
    "CREATE TRIGGER completion_fts_bu BEFORE UPDATE OF note ON completion BEGIN " VX_FTS_REMOVE(
        "old.task_id") " END;"
    "CREATE TRIGGER completion_fts_au AFTER UPDATE OF note ON completion BEGIN " VX_FTS_ADD("old.task_id") " END;"
    "CREATE TRIGGER completion_fts_bd BEFORE DELETE ON completion BEGIN " VX_FTS_REMOVE("old.task_id") " END;"
    "CREATE TRIGGER completion_fts_ad AFTER DELETE ON completion BEGIN " VX_FTS_ADD("old.task_id") " END;"
    "CREATE TRIGGER category_fts_bu BEFORE UPDATE OF name ON category BEGIN " VX_FTS_REMOVE_IN(
        "SELECT id FROM task WHERE category_id = old.id") " END;"
    "CREATE TRIGGER category_fts_au AFTER UPDATE OF name ON category BEGIN " VX_FTS_ADD_IN(
        "SELECT id FROM task WHERE category_id = new.id") " END;"
    "INSERT INTO task_fts(task_fts) VALUES ('rebuild');";

// The list views read their picks from indexes that hold only the rows a view can show, in the view's own order,
// so a view stops at its limit instead of sorting the table; the removed count looks a round up in a small index,
// and the count of unhandled reminders that every change announces reads only the fired, unanswered ones. The
// coach's facts find the oldest task and the newest completion in one step.
constexpr const char* kListIndexes = R"sql(
CREATE INDEX IF NOT EXISTS task_created ON task(created_at);
CREATE INDEX IF NOT EXISTS task_event_done ON task_event(at) WHERE kind = 'done';
CREATE INDEX IF NOT EXISTS task_list_all ON task((COALESCE(due_date, deadline_date) IS NULL),
  COALESCE(due_date, deadline_date), sort) WHERE kind <> 'reminder' AND status NOT IN ('done','removed') AND parent_id IS NULL;
CREATE INDEX IF NOT EXISTS task_list_when ON task(COALESCE(due_date, deadline_date), sort)
  WHERE kind <> 'reminder' AND status IN ('todo','in_progress','waiting');
CREATE INDEX IF NOT EXISTS task_list_upcoming ON task(COALESCE(due_date, deadline_date),
  COALESCE(due_time, deadline_time, '99:99'), sort) WHERE kind <> 'reminder' AND status IN ('todo','in_progress','waiting');
CREATE INDEX IF NOT EXISTS task_list_someday ON task(status, sort) WHERE status = 'someday';
CREATE INDEX IF NOT EXISTS task_list_done ON task(status, done_at) WHERE status = 'done';
CREATE INDEX IF NOT EXISTS task_list_removed ON task(status, removed_at) WHERE status = 'removed';
CREATE INDEX IF NOT EXISTS task_list_items ON task(kind, status, due_date, paused) WHERE kind = 'reminder';
CREATE INDEX IF NOT EXISTS task_event_round ON task_event(task_id, to_value) WHERE kind = 'created' AND field = 'repeat_of';
CREATE INDEX IF NOT EXISTS task_event_status ON task_event(task_id, field, to_value, at) WHERE field = 'status';
CREATE INDEX IF NOT EXISTS task_parent_status ON task(parent_id, status);
CREATE INDEX IF NOT EXISTS reminder_base ON reminder(task_id, id, offset_min, base);
CREATE INDEX IF NOT EXISTS reminder_unhandled ON reminder(task_id) WHERE fired_at IS NOT NULL AND acknowledged_at IS NULL;
)sql";

// The tally behind the per-view counts: the number of tasks for each value of what the counts look at (status,
// entry kind, top level or not, and the dates only where an open task's counts read them). Triggers change it in
// the same statement as every insert, update and delete of a task, so it always equals a grouping of the table.
struct TallyColumn {
  const char* name;
  const char* expression;  // of the row named by {r}
};
// An open status is written as three comparisons rather than an IN list: inside a trigger, a list of three or
// more values is built into a temporary index anew each time the trigger fires, once per row written.
constexpr TallyColumn kTallyColumns[] = {
    {"status", "{r}.status"},
    {"listed", "({r}.kind <> 'reminder')"},
    {"top", "({r}.parent_id IS NULL)"},
    {"due_date", "(CASE WHEN {r}.kind <> 'reminder' AND {open} THEN {r}.due_date END)"},
    {"deadline_date", "(CASE WHEN {r}.kind <> 'reminder' AND {open} AND {r}.due_date IS NULL THEN {r}.deadline_date END)"},
};
constexpr const char* kOpenStatus = "({r}.status = 'todo' OR {r}.status = 'in_progress' OR {r}.status = 'waiting')";

std::string of_row(std::string_view expression, std::string_view row) {
  std::string out(expression);
  if (const std::size_t at = out.find("{open}"); at != std::string::npos) out.replace(at, 6, kOpenStatus);
  for (std::size_t at = out.find("{r}"); at != std::string::npos; at = out.find("{r}", at + row.size()))
    out.replace(at, 3, row);
  return out;
}

// One text per group that no two different groups share: each value's type and bytes.
std::string tally_key(std::string_view row) {
  std::string key;
  for (const TallyColumn& c : kTallyColumns) {
    const std::string value = of_row(c.expression, row);
    key += fmt::format("{}typeof({}) || ':' || hex({})", key.empty() ? "" : " || ',' || ", value, value);
  }
  return key;
}

std::string tally_values(std::string_view row) {
  std::string values = tally_key(row);
  for (const TallyColumn& c : kTallyColumns) values += ", " + of_row(c.expression, row);
  return values;
}

std::string tally_names() {
  std::string names = "key";
  for (const TallyColumn& c : kTallyColumns) names += fmt::format(", {}", c.name);
  return names + ", n";
}

std::string tally_add(std::string_view row) {
  return fmt::format("INSERT INTO task_tally ({}) VALUES ({}, 1) ON CONFLICT(key) DO UPDATE SET n = n + 1;",
                     tally_names(), tally_values(row));
}

std::string tally_take(std::string_view row) {
  const std::string key = tally_key(row);
  return fmt::format("UPDATE task_tally SET n = n - 1 WHERE key = {}; DELETE FROM task_tally WHERE key = {} AND n = 0;",
                     key, key);
}

struct TallyTrigger {
  std::string name;
  std::string statement;  // as the schema keeps it: no closing semicolon
};

std::vector<TallyTrigger> tally_triggers() {
  const std::string add = tally_add("new"), take = tally_take("old");
  return {
      {"task_tally_ai", fmt::format("CREATE TRIGGER task_tally_ai AFTER INSERT ON task BEGIN {} END", add)},
      {"task_tally_ad", fmt::format("CREATE TRIGGER task_tally_ad AFTER DELETE ON task BEGIN {} END", take)},
      {"task_tally_au", fmt::format("CREATE TRIGGER task_tally_au AFTER UPDATE OF status, kind, parent_id, due_date, "
                                    "deadline_date ON task BEGIN {} {} END",
                                    take, add)},
  };
}

std::string tally_trigger_statements() {
  std::string out;
  for (const TallyTrigger& trigger : tally_triggers()) out += trigger.statement + ";";
  return out;
}

// The columns keep the affinity of the task columns they come from, so the counts compare their values alike.
std::string tally_schema() {
  return fmt::format(
      "CREATE TABLE task_tally (key TEXT PRIMARY KEY, status TEXT, listed INTEGER, top INTEGER, due_date TEXT, "
      "deadline_date TEXT, n INTEGER NOT NULL);"
      "{triggers}"
      "INSERT INTO task_tally ({names}) SELECT {values}, COUNT(*) FROM task t GROUP BY 1;",
      fmt::arg("triggers", tally_trigger_statements()), fmt::arg("names", tally_names()),
      fmt::arg("values", tally_values("t")));
}

// Whether the tally's triggers are the ones written above. Those of an earlier release give the same values, so
// replacing them leaves the tally's rows as they are.
bool tally_triggers_current(sqlite3* db) {
  sql::Statement read(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
  for (const TallyTrigger& trigger : tally_triggers()) {
    read.bind(1, trigger.name);
    if (!read.step() || read.text(0) != trigger.statement) return false;
    read.reset();
  }
  return true;
}

void replace_tally_triggers(sqlite3* db) {
  std::string statements;
  for (const TallyTrigger& trigger : tally_triggers()) statements += "DROP TRIGGER IF EXISTS " + trigger.name + ";";
  statements += tally_trigger_statements();
  sql::exec(db, statements, "task store counts");
}

bool has_column(sqlite3* db, const char* table, const char* column) {
  sql::Statement info(db, fmt::format("PRAGMA table_info({})", table));
  while (info.step()) {
    if (info.text(1) == column) return true;
  }
  return false;
}

// The column is added under the write lock after a second look, so two first opens of an old file never both
// add it (the second would fail with "duplicate column name").
void add_column(sqlite3* db, const Migration& m) {
  if (has_column(db, m.table, m.column)) return;
  sql::WriteTransaction transaction(db);
  if (has_column(db, m.table, m.column)) return;
  const std::string alter = fmt::format("ALTER TABLE {} ADD COLUMN {} {}", m.table, m.column, m.definition);
  sql::exec(db, alter, fmt::format("task store column {}.{}", m.table, m.column));
  transaction.commit();
}

bool events_know_taken(sqlite3* db) {
  sql::Statement read(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'task_event'");
  return read.step() && read.text(0).find("'taken'") != std::string::npos;
}

bool has_table(sqlite3* db, const char* name) {
  sql::Statement read(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = ?1");
  read.bind(1, name);
  read.step();
  return read.integer(0) > 0;
}

bool version_current(sqlite3* db) {
  sql::Statement read(db, "SELECT CAST(value AS INTEGER) >= 4 FROM meta WHERE key = 'schema_version'");
  return read.step() && read.integer(0) == 1;
}

// The read is over before the write begins (version_current's statement is gone by then), so that the write never
// has to turn an open read into one.
void write_schema_version(sqlite3* db) {
  if (version_current(db)) return;
  sql::Statement write(db,
                       "INSERT INTO meta (key, value) VALUES ('schema_version', ?1) ON CONFLICT(key) DO UPDATE SET "
                       "value = excluded.value");
  write.bind(1, kSchemaVersion).run();
}

std::uint64_t utc_day_now() {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return seconds.count() < 0 ? 0 : static_cast<std::uint64_t>(seconds.count() / 86400);
}

std::mutex CLEAN_UP_MUTEX;

// Every call of the day works on the store its clean-up left: an open while another runs it waits for its end.
void daily_clean_up(sqlite3* db) {
  const std::uint64_t day = utc_day_now();
  if (TASKS_PURGED_DAY.load() == day) return;
  std::lock_guard lock(CLEAN_UP_MUTEX);
  if (TASKS_PURGED_DAY.load() == day) return;
  bool purged = false;
  try {
    const std::int64_t erased = purge_removed(db, retention::now_utc());
    if (erased > 0) vx::log("tasks", "{} removed task(s) erased after 30 days", erased);
    purged = true;
  } catch (const vx::Failure& failure) {
    vx::log("tasks", "removed tasks could not be erased ({}); trying again on the next open", failure.what());
  }
  try {
    task_files::empty_trash(db);
  } catch (const std::exception&) {
    // Its outcome is not looked at; the next day's open tries again.
  }
  if (purged) TASKS_PURGED_DAY.store(day);  // marked once done, so that the opens meanwhile waited for it
}

void set_up_schema(sqlite3* db) {
  sql::exec(db, kSchema, "task store schema");
  sql::exec(db, kGoalTagSchema, "task store schema");
  for (const Migration& migration : kMigrations) add_column(db, migration);
  sql::exec(db, "CREATE INDEX IF NOT EXISTS task_goal ON task(goal_id) WHERE goal_id IS NOT NULL",
            "task store schema");
  ensure_event_kinds(db);
  sql::exec(db, kListIndexes, "task store schema");
  ensure_task_tally(db);
  ensure_search_index(db);
  write_schema_version(db);
}

// What a connection needs on every open, whatever the file.
void set_up_connection(sqlite3* db) {
  writer_queue::wait_when_busy(db, kBusyTimeoutMs);
  // A row that a REPLACE pushes out then runs its delete triggers too, so the search index and the counts' tally
  // hear of it (no trigger here changes the table it fires on).
  sql::exec(db, "PRAGMA recursive_triggers = ON", "task store schema");
}

// Every step of the schema set-up reads only the schema itself, apart from the version row it writes. A full
// set-up that ran while the schema cookie stood still (no change of its own, none of another connection's) thus
// found that schema complete, and a later open of a file with the same schema text and a current version row would
// change nothing: the opener skips the set-up then. A file put in its place, or changed by an older release, has
// other text and is set up again.
struct Schema {
  std::int64_t cookie = 0;
  std::string text;
};

std::mutex CHECKED_MUTEX;
std::string CHECKED_SCHEMA;

Schema read_schema(sqlite3* db) {
  sql::ReadTransaction snapshot(db);
  Schema schema{sql::integer_of(db, "PRAGMA schema_version"), {}};
  sql::Statement read(db, "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master ORDER BY rowid");
  while (read.step()) {
    for (int column = 0; column < 4; ++column) {
      schema.text += read.text(column);
      schema.text += '\x1f';
    }
    schema.text += '\x1e';
  }
  return schema;
}

bool seen_complete(const std::string& text) {
  std::lock_guard lock(CHECKED_MUTEX);
  return !text.empty() && text == CHECKED_SCHEMA;
}

// One set-up at a time: the openers of a new store that come meanwhile find it complete once it ends, instead of
// each taking turns at the store's write lock for every statement of its own set-up.
std::mutex SET_UP_MUTEX;

// The set-up of every open, or only the connection's own settings when this schema was already found complete.
void check_schema(sqlite3* db) {
  set_up_connection(db);
  if (const Schema seen = read_schema(db); seen_complete(seen.text) && version_current(db)) return;
  std::lock_guard one_at_a_time(SET_UP_MUTEX);
  const Schema before = read_schema(db);
  if (seen_complete(before.text) && version_current(db)) return;
  set_up_schema(db);
  if (sql::integer_of(db, "PRAGMA schema_version") != before.cookie) return;
  std::lock_guard lock(CHECKED_MUTEX);
  CHECKED_SCHEMA = before.text;
}

}  // namespace

std::filesystem::path tasks_db_path() {
  const std::filesystem::path folder = data_folder::data_dir();
  if (folder.empty()) throw vx::Failure("Could not find the app's data folder.");
  return folder / kFileName;
}

data_lock::Connection open_tasks_db() {
  const crypt_vfs::Bookkeeping opening;  // the schema and the daily clean-up are no change of the call's
  const std::filesystem::path path = tasks_db_path();
  std::error_code ignored;
  if (empty_store::stands_in_for(path)) {
    data_lock::Connection db = empty_store::open();
    init_schema(db.get());
    empty_store::refuse_writes(db.get());
    return db;
  }
  if (!std::filesystem::exists(path.parent_path(), ignored)) {
    // A folder made here holds the person's tasks: only they may read it.
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
  }
  data_lock::Connection db = data_lock::open(path);
  // Every connection frees cells with zeros, so an edit or an erase keeps no copy of what it replaced.
  sql::exec(db.get(), "PRAGMA secure_delete = ON");
  check_schema(db.get());
  daily_clean_up(db.get());
  return db;
}

void init_schema(sqlite3* db) {
  set_up_connection(db);
  set_up_schema(db);
}


void ensure_event_kinds(sqlite3* db) {
  if (events_know_taken(db)) return;
  sql::WriteTransaction transaction(db);
  if (events_know_taken(db)) return;
  std::optional<std::int64_t> counter;
  {
    sql::Statement read(db, "SELECT seq FROM sqlite_sequence WHERE name = 'task_event'");
    if (read.step()) counter = read.integer(0);
  }
  sql::exec(db, kEventRebuild, "task store history");
  if (counter) {
    const bool present = sql::integer_of(db, "SELECT COUNT(*) FROM sqlite_sequence WHERE name = 'task_event'") > 0;
    sql::Statement keep(db, present ? "UPDATE sqlite_sequence SET seq = MAX(seq, ?1) WHERE name = 'task_event'"
                                    : "INSERT INTO sqlite_sequence (name, seq) VALUES ('task_event', ?1)");
    keep.bind(1, *counter).run();
  }
  transaction.commit();
}

void ensure_task_tally(sqlite3* db) {
  if (has_table(db, "task_tally") && tally_triggers_current(db)) return;
  sql::WriteTransaction transaction(db);
  if (!has_table(db, "task_tally"))
    sql::exec(db, tally_schema(), "task store counts");
  else if (!tally_triggers_current(db))
    replace_tally_triggers(db);
  else
    return;
  transaction.commit();
}

void ensure_search_index(sqlite3* db) {
  if (has_table(db, "task_fts")) return;
  sql::WriteTransaction transaction(db);
  if (has_table(db, "task_fts")) return;
  sql::exec(db, kSearchIndex, "task search index");
  transaction.commit();
}

}  // namespace tasks
