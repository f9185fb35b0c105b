/*
 * Stores the assistant's jobs and the notes about tasks marked from a card in SQLite, with each
 * job's plan, receipts, entities and applied changes held as JSON text in its row. ensure() has to
 * create the tables before the rest can work. A job is then created or loaded, changed in memory
 * through its own methods, and written back by save(); until then the database knows nothing of
 * the changes. sweep() stops stale jobs and records which others were still running, in a set
 * shared under a mutex. Recent entities are merged from both tables.
 */
#include "assistant/runtime/assistant_jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <set>

#include "assistant/store/assistant_store.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "common/failure.hpp"
#include "protection/sql.hpp"

namespace assistant_jobs {

namespace {

// IF NOT EXISTS makes repeated runs harmless, but it also means that an edited column or CHECK
// does not reach a table that already exists. The defaults matter: create() names only some of the
// columns and leaves the rest to them.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS job (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  conversation_id INTEGER NOT NULL,
  user_message_id INTEGER NOT NULL,
  reply_id INTEGER,
  goal TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'running' CHECK (status IN ('running','waiting_you','done','stopped','failed')),
  plan TEXT NOT NULL DEFAULT '[]',
  receipts TEXT NOT NULL DEFAULT '[]',
  entities TEXT NOT NULL DEFAULT '[]',
  applied TEXT NOT NULL DEFAULT '[]',
  staged TEXT NOT NULL DEFAULT '{}',
  steps_used INTEGER NOT NULL DEFAULT 0,
  resumes_used INTEGER NOT NULL DEFAULT 0,
  restarts_used INTEGER NOT NULL DEFAULT 0,
  last_error TEXT NOT NULL DEFAULT '',
  engine TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS job_conversation ON job(conversation_id, id);
CREATE INDEX IF NOT EXISTS job_reply ON job(reply_id);
CREATE TABLE IF NOT EXISTS card_note (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  conversation_id INTEGER NOT NULL,
  after_id INTEGER NOT NULL DEFAULT 0,
  task_id INTEGER NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS card_note_conversation ON card_note(conversation_id, id);
)";

// The jobs the last sweep left running: an earlier run of the application was working on them when it closed.
std::mutex left_mutex;
// Read and replaced only under left_mutex; empty until the first sweep.
std::set<std::int64_t> left_running;

// The ids are gathered before the lock is taken, so readers never wait for the query, and they see
// either the old set or the new one in full.
void note_left_running(sqlite3* db) {
  std::set<std::int64_t> ids;
  sql::Statement select(db, "SELECT id FROM job WHERE status = 'running'");
  while (select.step()) ids.insert(select.integer(0));
  std::lock_guard lock(left_mutex);
  left_running = std::move(ids);
}

}  // namespace

void ensure(sqlite3* db) {
  sql::exec(db, kSchema, "assistant store jobs");
}

// Jobs not updated within kStaleSeconds are stopped; the fresher ones stay 'running' and are
// remembered. The set takes in whatever is running at this moment, so a sweep made after new work
// has begun would count that work as left over too. When `now` cannot be read, nothing changes,
// the remembered set included.
std::size_t sweep(sqlite3* db, std::string_view now) {
  const auto seconds = assistant_store::stamp_secs(now);
  if (!seconds) return 0;
  const auto stopped = std::size_t(
      sql::Statement(db, "UPDATE job SET status = 'stopped', updated_at = ?1 WHERE status = 'running' AND updated_at < ?2")
          .bind_all(now, assistant_store::stamp_of(*seconds - kStaleSeconds))
          .run());
  // Must follow the update, or the jobs just stopped would be listed as still running.
  note_left_running(db);
  return stopped;
}

// Answers from the last sweep, not from the table: a job that has ended since then still gives
// true.
bool left_by_an_earlier_run(std::int64_t job_id) {
  std::lock_guard lock(left_mutex);
  return left_running.count(job_id) > 0;
}

// Shares its name with the namespace `sql`. Lookup before `::` skips functions, so sql::Statement
// still finds the namespace here.
std::string sql(sqlite3* db) { return assistant_store::sql(db); }

namespace {

// Clamps instead of failing, so an odd counter does not make the whole row unreadable: -1 reads as
// 0 and 5000000000 as 4294967295.
std::uint32_t counter(std::int64_t value) {
  return value < 0 ? 0 : std::uint32_t(std::min<std::int64_t>(value, UINT32_MAX));
}

// Throws where counter() clamps, because list() catches the error and gives up just the one item.
std::uint32_t small_number(const vx::json& value) {
  const std::int64_t n = json_read::integer(value);
  if (n < 0 || n > UINT32_MAX) throw json_read::Error(json_read::invalid_value(value, "u32"));
  return std::uint32_t(n);
}

// The items of a stored JSON array that read: a bad item is dropped with a log line, text that is no array gives
// none.
template <class Item>
std::vector<Item> list(std::string_view text, Item (*read)(const vx::json&), std::string_view what) {
  std::vector<Item> items;
  // Parsing with exceptions off turns broken text into a discarded value, which is no array and so
  // takes the branch below.
  vx::json value = vx::json::parse(text, nullptr, false);
  if (!value.is_array()) {
    vx::log("assistant runtime", "a job's {} column is not a list; read as empty", what);
    return items;
  }
  for (const vx::json& element : value) {
    // The try sits inside the loop so that one bad item does not cost the ones after it. save()
    // writes the lists back whole, so a dropped item is gone from the row after the next save.
    try {
      items.push_back(read(element));
    } catch (const json_read::Error& error) {
      vx::log("assistant runtime", "dropped an unreadable item of a job's {}: {}", what, error.what());
    }
  }
  return items;
}

// The fallback keeps the sentence in CardNote::text() readable for a status outside the five that
// add_card_note() accepts.
std::string status_words(std::string_view status) {
  if (status == "todo") return "To do";
  if (status == "done") return "Done";
  if (status == "in_progress") return "In progress";
  if (status == "waiting") return "Waiting";
  if (status == "someday") return "Someday";
  return "changed";
}

}  // namespace

// The keys in these to_json() functions are the stored format: the matching ..._from() functions
// look them up by the same names, so the two sides have to change together and still read rows
// already saved.
vx::ordered_json to_json(const PlanItem& item) {
  return {{"n", item.n}, {"goal", item.goal}, {"state", item.state}};
}
vx::ordered_json to_json(const Receipt& receipt) { return {{"step", receipt.step}, {"text", receipt.text}}; }
vx::ordered_json to_json(const Entity& entity) {
  return {{"kind", entity.kind}, {"id", entity.id}, {"title", entity.title}, {"how", entity.how}};
}
vx::ordered_json to_json(const Applied& applied) {
  vx::ordered_json undo = vx::ordered_json::array();
  // Entries are held as vx::json, a different type from the ordered output, so each is carried
  // over by way of its text.
  for (const vx::json& entry : applied.undo) undo.push_back(vx::ordered_json::parse(entry.dump()));
  vx::ordered_json out = {{"text", applied.text},           {"kind", applied.kind}, {"ids", applied.ids}, {"undo", undo},
                          {"undo_until", vx::or_null(applied.undo_until)}, {"undone", applied.undone}};
  // Written only while set, since with_undo_under_way() first searches the column for this quoted
  // key; an unconditional null would make it load every job that has applied changes.
  if (!applied.undoing.is_null()) out["undoing"] = vx::ordered_json::parse(applied.undoing.dump());
  return out;
}

PlanItem plan_item_from(const vx::json& value) {
  json_read::Fields fields(value, "PlanItem", 3);
  return {small_number(fields.require(0, "n")), json_read::text(fields.require(1, "goal")),
          json_read::text(fields.require(2, "state"))};
}

Receipt receipt_from(const vx::json& value) {
  json_read::Fields fields(value, "Receipt", 2);
  return {small_number(fields.require(0, "step")), json_read::text(fields.require(1, "text"))};
}

Entity entity_from(const vx::json& value) {
  json_read::Fields fields(value, "Entity", 4);
  return {json_read::text(fields.require(0, "kind")), json_read::integer(fields.require(1, "id")),
          json_read::text(fields.require(2, "title")), json_read::text(fields.require(3, "how"))};
}

// The first four fields are required, the last three may be absent and then keep their defaults.
// Any error thrown here loses the whole applied change, because list() drops the item.
Applied applied_from(const vx::json& value) {
  json_read::Fields fields(value, "Applied", 7);
  Applied applied;
  applied.text = json_read::text(fields.require(0, "text"));
  applied.kind = json_read::text(fields.require(1, "kind"));
  const vx::json& ids = fields.require(2, "ids");
  if (!ids.is_array()) throw json_read::Error(json_read::invalid_type(ids, "a sequence"));
  for (const vx::json& id : ids) applied.ids.push_back(json_read::integer(id));
  const vx::json& undo = fields.require(3, "undo");
  if (!undo.is_array()) throw json_read::Error(json_read::invalid_type(undo, "a sequence"));
  applied.undo.assign(undo.begin(), undo.end());
  if (const vx::json* until = fields.find(4, "undo_until")) applied.undo_until = json_read::opt_text(*until);
  if (const vx::json* undone = fields.find(5, "undone")) applied.undone = json_read::opt_boolean(*undone).value_or(false);
  if (const vx::json* undoing = fields.find(6, "undoing")) applied.undoing = *undoing;
  return applied;
}

// For example: The person marked 'Buy milk' (task 12) Done from the card.
std::string CardNote::text() const {
  return fmt::format("The person marked '{}' (task {}) {} from the card.", title, task_id, status_words(status));
}

// The raw status goes into `how`, where a job's own entities carry the word passed to touch().
Entity CardNote::entity() const { return {"task", task_id, title, status}; }

// Collapses white space first, then counts characters, with the dots included in the limit: "Write
// the report" cut to 10 gives "Write t...".
std::string cut(std::string_view text, std::size_t most) {
  std::string collapsed = utf8::collapse_white_space(text);
  if (utf8::length(collapsed) <= most) return collapsed;
  // The subtraction below is unsigned and would wrap round to a huge count for a limit under 3.
  if (most < 3) return "...";
  return std::string(utf8::first_characters(collapsed, most - 3)) + "...";
}

// Columns are read by position, so every query that ends here must select kJobColumns in exactly
// this order. Damaged list text costs only the items, and damaged staged text becomes null.
Job job_from(const sql::Statement& row) {
  Job job;
  job.id = row.strict_integer(0);
  job.conversation_id = row.strict_integer(1);
  job.user_message_id = row.strict_integer(2);
  job.reply_id = row.strict_optional_integer(3);
  job.goal = row.strict_text(4);
  job.status = row.strict_text(5);
  job.plan = list(row.strict_text(6), plan_item_from, "plan");
  job.receipts = list(row.strict_text(7), receipt_from, "receipts");
  job.entities = list(row.strict_text(8), entity_from, "entities");
  job.applied = list(row.strict_text(9), applied_from, "applied");
  job.staged = vx::json::parse(row.strict_text(10), nullptr, false);
  // save() stores null as '{}', so a null does not survive a round trip: the next read gives an
  // empty object.
  if (job.staged.is_discarded()) job.staged = nullptr;
  job.steps_used = counter(row.strict_integer(11));
  job.resumes_used = counter(row.strict_integer(12));
  job.restarts_used = counter(row.strict_integer(13));
  job.last_error = row.strict_text(14);
  job.engine = row.strict_text(15);
  job.model = row.strict_text(16);
  job.created_at = row.strict_text(17);
  job.updated_at = row.strict_text(18);
  return job;
}

namespace {

// The text limits count characters. The goal is cut plainly at its limit, while texts that pass
// through cut() end in dots.
constexpr std::size_t kGoalMost = 5000;
constexpr std::size_t kReceiptChars = 220;
constexpr std::size_t kPartChars = 300;
constexpr std::size_t kTitleChars = 60;
constexpr std::size_t kErrorChars = 240;
constexpr std::size_t kReceiptsMost = 400;
constexpr std::size_t kEntitiesMost = 200;
constexpr std::size_t kPartsMost = 20;
constexpr std::int64_t kNotesKept = 10;
constexpr std::int64_t kJobsForEntities = 40;
// The same words stand in the CHECK of the job table. A new status has to be added in both, and a
// table that already exists keeps its old CHECK.
constexpr std::array<std::string_view, 5> kStatuses = {"done", "failed", "running", "stopped", "waiting_you"};
// Each of these has its wording in status_words(); a status added here alone would read as
// "changed".
constexpr std::array<std::string_view, 5> kCardStatuses = {"todo", "in_progress", "waiting", "someday", "done"};

template <class Item>
std::string list_text(const std::vector<Item>& items) {
  vx::ordered_json list = vx::ordered_json::array();
  for (const Item& item : items) list.push_back(to_json(item));
  return list.dump();
}

template <class Item>
void keep_newest(std::vector<Item>& items, std::size_t most) {
  // Drops from the front, which is right only while callers append at the back: with 401 receipts
  // and a limit of 400, the first one goes.
  if (items.size() > most) items.erase(items.begin(), items.end() - std::ptrdiff_t(most));
}

std::vector<Job> jobs_of(sql::Statement& select) {
  std::vector<Job> jobs;
  while (select.step()) jobs.push_back(job_from(select));
  return jobs;
}

std::optional<Job> first_job(sql::Statement& select) {
  if (!select.step()) return std::nullopt;
  return job_from(select);
}

}  // namespace

// Text that is blank once collapsed leaves no receipt, so a step may have none.
void Job::add_receipt(std::uint32_t step, std::string_view text) {
  std::string capped = cut(text, kReceiptChars);
  if (capped.empty()) return;
  receipts.push_back({step, std::move(capped)});
  keep_newest(receipts, kReceiptsMost);
}

void Job::touch(std::string_view kind, std::int64_t id, std::string_view title, std::string_view how) {
  // Removing the earlier entry before appending keeps one entry for each kind and id and leaves
  // the list ordered by last touch, which both keep_newest() and
  // recent_entities_for_conversation() rely on.
  std::erase_if(entities, [&](const Entity& e) { return e.kind == kind && e.id == id; });
  entities.push_back({std::string(kind), id, cut(title, kTitleChars), std::string(how)});
  keep_newest(entities, kEntitiesMost);
}

bool Job::set_plan(const std::vector<std::string>& parts) {
  if (!plan.empty()) return false;
  std::vector<PlanItem> items;
  for (const std::string& part : parts) {
    std::string goal = cut(part, kPartChars);
    if (goal.empty()) continue;
    if (items.size() == kPartsMost) break;
    items.push_back({std::uint32_t(items.size() + 1), std::move(goal), items.empty() ? "doing" : "todo"});
  }
  if (items.size() < 2) return false;
  plan = std::move(items);
  return true;
}

bool Job::finish_current(std::string_view word) {
  auto doing = std::find_if(plan.begin(), plan.end(), [](const PlanItem& p) { return p.state == "doing"; });
  if (doing != plan.end()) doing->state = std::string(word);
  auto todo = std::find_if(plan.begin(), plan.end(), [](const PlanItem& p) { return p.state == "todo"; });
  if (todo == plan.end()) return true;
  todo->state = "doing";
  return false;
}

vx::ordered_json Job::view(std::uint32_t max_steps) const {
  vx::ordered_json parts = vx::ordered_json::array();
  for (const PlanItem& item : plan) parts.push_back(to_json(item));
  return {{"id", id},
          {"status", status},
          {"plan", parts},
          {"stepsUsed", steps_used},
          {"maxSteps", max_steps},
          {"resumesUsed", resumes_used},
          {"resumed", restarts_used > 0},
          {"continuingStep", nullptr}};
}

// Both stamps take `now` through the shared ?7. The row is read back so that the returned job
// carries the table's defaults.
Job create(sqlite3* db, const NewJob& job, std::string_view now) {
  const std::string goal(utf8::first_characters(utf8::trim_white_space(job.goal), kGoalMost));
  sql::Statement(db,
                 "INSERT INTO job (conversation_id, user_message_id, reply_id, goal, status, engine, model, "
                 "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'running', ?5, ?6, ?7, ?7)")
      .bind_all(job.conversation_id, job.user_message_id, job.reply_id, goal, job.engine, job.model, now)
      .run();
  // The last row id belongs to the connection, so no other insert on `db` may come between the
  // insert and this call.
  auto stored = get(db, sqlite3_last_insert_rowid(db));
  if (!stored) throw vx::Failure(kNotSaved);
  return std::move(*stored);
}

std::optional<Job> get(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, fmt::format("SELECT {} FROM job WHERE id = ?1", kJobColumns));
  select.bind_all(id);
  return first_job(select);
}

// Overwrites every changeable column, so of two copies of a job the one saved last wins. The
// conversation, user message, goal and creation stamp are never rewritten. The caller's copy keeps
// its old updated_at, and an id with no row updates nothing without an error.
void save(sqlite3* db, const Job& job, std::string_view now) {
  if (std::find(kStatuses.begin(), kStatuses.end(), job.status) == kStatuses.end()) throw vx::Failure(kUnknownStatus);
  sql::Statement(db,
                 "UPDATE job SET reply_id = ?1, status = ?2, plan = ?3, receipts = ?4, entities = ?5, applied = ?6, "
                 "staged = ?7, steps_used = ?8, resumes_used = ?9, restarts_used = ?10, last_error = ?11, "
                 "engine = ?12, model = ?13, updated_at = ?14 WHERE id = ?15")
      .bind_all(job.reply_id, job.status, list_text(job.plan), list_text(job.receipts), list_text(job.entities),
                list_text(job.applied), job.staged.is_null() ? std::string("{}") : job.staged.dump(),
                std::int64_t(job.steps_used), std::int64_t(job.resumes_used), std::int64_t(job.restarts_used),
                cut(job.last_error, kErrorChars), job.engine, job.model, now, job.id)
      .run();
}

std::vector<Job> running(sqlite3* db) {
  sql::Statement select(db, fmt::format("SELECT {} FROM job WHERE status = 'running' ORDER BY id", kJobColumns));
  return jobs_of(select);
}

// The text search only narrows the rows, since the same key could also sit inside an undo entry;
// the parsed check then decides.
std::vector<Job> with_undo_under_way(sqlite3* db) {
  sql::Statement select(db, fmt::format("SELECT {} FROM job WHERE instr(applied, '\"undoing\"') > 0 ORDER BY id",
                                        kJobColumns));
  std::vector<Job> marked;
  for (Job& job : jobs_of(select))
    if (std::any_of(job.applied.begin(), job.applied.end(), [](const Applied& a) { return !a.undoing.is_null(); }))
      marked.push_back(std::move(job));
  return marked;
}

// If several jobs share a reply, the one with the highest id is taken.
std::optional<Job> by_reply(sqlite3* db, std::int64_t reply_id) {
  sql::Statement select(db, fmt::format("SELECT {} FROM job WHERE reply_id = ?1 ORDER BY id DESC LIMIT 1", kJobColumns));
  select.bind_all(reply_id);
  return first_job(select);
}

// Walks notes and jobs together from newest to oldest. If a job touched task 4 at 10:00 and the
// person marked it done at 10:05, the note comes first and the job's older entry for task 4 is
// skipped. Only the newest kJobsForEntities jobs are looked at.
std::vector<Entity> recent_entities_for_conversation(sqlite3* db, std::int64_t conversation_id, std::size_t limit) {
  std::vector<CardNote> notes = card_notes(db, conversation_id);
  // card_notes() gives the oldest first, while the merge needs the newest first, as
  // of_conversation() already returns its jobs.
  std::reverse(notes.begin(), notes.end());
  const std::vector<Job> jobs = of_conversation(db, conversation_id, kJobsForEntities);
  std::vector<Entity> recent;
  // The first offer for a kind and id wins, so calls must come newest first for the latest title
  // and `how` to be kept.
  auto offer = [&](const Entity& entity) {
    if (recent.size() >= limit) return;
    if (std::any_of(recent.begin(), recent.end(), [&](const Entity& e) { return e.kind == entity.kind && e.id == entity.id; }))
      return;
    recent.push_back(entity);
  };
  // Shared by the loop over jobs and the one after it, which adds the notes older than every job
  // looked at; no note is offered twice.
  std::size_t next_note = 0;
  for (const Job& job : jobs) {
    // Byte order of the stamps; of two texts that agree as far as the shorter goes, the longer is the later.
    while (next_note < notes.size() && notes[next_note].created_at >= job.updated_at) offer(notes[next_note++].entity());
    // Backwards, because touch() puts the latest entity last.
    for (auto it = job.entities.rbegin(); it != job.entities.rend(); ++it) offer(*it);
  }
  while (next_note < notes.size()) offer(notes[next_note++].entity());
  return recent;
}

// Marking the same task again right after itself rewrites the latest note instead of adding one:
// tasks 5, 5 leave one note, tasks 5, 8, 5 leave three. The rewritten note keeps its id but takes
// the new stamp and after_id.
void add_card_note(sqlite3* db, std::int64_t conversation_id, std::int64_t task_id, std::string_view title,
                   std::string_view status, std::string_view now) {
  if (std::find(kCardStatuses.begin(), kCardStatuses.end(), status) == kCardStatuses.end())
    throw vx::Failure(kUnknownCardStatus);
  const std::string capped = cut(title, kTitleChars);
  // Opened before the reads, so that the latest message and latest note they find still hold when
  // the note is written and old ones are deleted.
  sql::WriteTransaction transaction(db);
  // MAX over no rows gives NULL, which COALESCE turns into 0 for a conversation without messages.
  // The message table is not part of kSchema and has to exist already.
  sql::Statement after(db, "SELECT COALESCE(MAX(id), 0) FROM message WHERE conversation_id = ?1");
  after.bind_all(conversation_id);
  const std::int64_t after_id = after.step() ? after.integer(0) : 0;
  sql::Statement latest(db, "SELECT id, task_id FROM card_note WHERE conversation_id = ?1 ORDER BY id DESC LIMIT 1");
  latest.bind_all(conversation_id);
  if (latest.step() && latest.integer(1) == task_id) {
    sql::Statement(db, "UPDATE card_note SET title = ?1, status = ?2, after_id = ?3, created_at = ?4 WHERE id = ?5")
        .bind_all(capped, status, after_id, now, latest.integer(0))
        .run();
  } else {
    sql::Statement(db,
                   "INSERT INTO card_note (conversation_id, after_id, task_id, title, status, created_at) VALUES "
                   "(?1, ?2, ?3, ?4, ?5, ?6)")
        .bind_all(conversation_id, after_id, task_id, capped, status, now)
        .run();
  }
  // Trims this conversation alone to its kNotesKept highest ids, the note just written among them.
  sql::Statement(db,
                 "DELETE FROM card_note WHERE conversation_id = ?1 AND id NOT IN (SELECT id FROM card_note WHERE "
                 "conversation_id = ?1 ORDER BY id DESC LIMIT ?2)")
      .bind_all(conversation_id, kNotesKept)
      .run();
  transaction.commit();
}

// Newest first by id, not by last update. SQLite takes a negative limit as no limit.
std::vector<Job> of_conversation(sqlite3* db, std::int64_t conversation_id, std::int64_t limit) {
  sql::Statement select(db, fmt::format("SELECT {} FROM job WHERE conversation_id = ?1 ORDER BY id DESC LIMIT ?2",
                                        kJobColumns));
  select.bind_all(conversation_id, limit);
  return jobs_of(select);
}

std::vector<CardNote> card_notes(sqlite3* db, std::int64_t conversation_id) {
  sql::Statement select(db,
                        "SELECT id, conversation_id, after_id, task_id, title, status, created_at FROM card_note "
                        "WHERE conversation_id = ?1 ORDER BY id");
  select.bind_all(conversation_id);
  std::vector<CardNote> notes;
  while (select.step())
    notes.push_back({select.strict_integer(0), select.strict_integer(1), select.strict_integer(2),
                     select.strict_integer(3), select.strict_text(4), select.strict_text(5), select.strict_text(6)});
  return notes;
}

}  // namespace assistant_jobs
