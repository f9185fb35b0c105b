#pragma once
// Saved runtime jobs and card notes inside the assistant database. The store's opening creates the tables
// (`ensure`) and, once per process, stops jobs that have not moved for six hours (`sweep`). The JSON list columns
// are read item by item: a list with one bad item keeps the items that read (the bad one is logged), so that the
// next save never wipes a plan, receipts, touched records or applied changes with their undo data.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "protection/sql.hpp"

namespace assistant_jobs {

inline constexpr long long kStaleSeconds = 21600;

// The columns every reading of whole jobs selects, in `job_from`'s order.
inline constexpr const char* kJobColumns =
    "id, conversation_id, user_message_id, reply_id, goal, status, plan, receipts, entities, applied, staged, "
    "steps_used, resumes_used, restarts_used, last_error, engine, model, created_at, updated_at";

struct PlanItem {
  std::uint32_t n = 0;
  std::string goal;
  std::string state;  // "todo", "doing", "done", "skipped"
  bool operator==(const PlanItem&) const = default;
};

struct Receipt {
  std::uint32_t step = 0;
  std::string text;
  bool operator==(const Receipt&) const = default;
};

struct Entity {
  std::string kind;  // "task", "goal", "reminder"
  std::int64_t id = 0;
  std::string title;
  std::string how;
  bool operator==(const Entity&) const = default;
};

struct Applied {
  std::string text;
  std::string kind;
  std::vector<std::int64_t> ids;
  std::vector<vx::json> undo;
  std::optional<std::string> undo_until;
  bool undone = false;
  vx::json undoing;  // the intent of an Undo under way, null otherwise; stored only while set
  bool operator==(const Applied&) const = default;
};

vx::ordered_json to_json(const PlanItem& item);
vx::ordered_json to_json(const Receipt& receipt);
vx::ordered_json to_json(const Entity& entity);
vx::ordered_json to_json(const Applied& applied);
// Each reader throws json_read::Error for an item that does not read.
PlanItem plan_item_from(const vx::json& value);
Receipt receipt_from(const vx::json& value);
Entity entity_from(const vx::json& value);
Applied applied_from(const vx::json& value);

struct Job {
  std::int64_t id = 0, conversation_id = 0, user_message_id = 0;
  std::optional<std::int64_t> reply_id;
  std::string goal, status;
  std::vector<PlanItem> plan;
  std::vector<Receipt> receipts;
  std::vector<Entity> entities;  // oldest first
  std::vector<Applied> applied;
  vx::json staged;  // null when the stored text did not read
  std::uint32_t steps_used = 0, resumes_used = 0, restarts_used = 0;
  std::string last_error, engine, model, created_at, updated_at;

  // Appends {step, text capped at 220}; a blank text adds nothing. The oldest go beyond 400.
  void add_receipt(std::uint32_t step, std::string_view text);
  // The record moves to the end (newest) with its latest title and how-word; the oldest go beyond 200.
  void touch(std::string_view kind, std::int64_t id, std::string_view title, std::string_view how);
  // Sets the plan once: 2 to 20 parts, the first "doing"; whether it was set.
  bool set_plan(const std::vector<std::string>& parts);
  // The part in hand gets `word`, the next "todo" part starts; true when no part is left to start.
  bool finish_current(std::string_view word);
  // {"id", "status", "plan", "stepsUsed", "maxSteps", "resumesUsed", "resumed", "continuingStep"}.
  vx::ordered_json view(std::uint32_t max_steps) const;
};

struct NewJob {
  std::int64_t conversation_id = 0;
  std::int64_t user_message_id = 0;
  std::optional<std::int64_t> reply_id;
  std::string goal, engine, model;
};

struct CardNote {
  std::int64_t id = 0, conversation_id = 0, after_id = 0, task_id = 0;
  std::string title, status, created_at;

  // "The person marked '{title}' (task {id}) {status words} from the card."
  std::string text() const;
  Entity entity() const;
};

// Creates the tables `job` and `card_note` with their indexes when missing; throws the database error's sentence
// (the label goes to the log).
void ensure(sqlite3* db);
// Marks jobs still running whose last change is more than six hours before `now` as stopped; how many. An
// unreadable stamp does nothing. The jobs it leaves running are noted for `left_by_an_earlier_run`: the store's
// first opening in a process sweeps, before this run can have begun a job of its own.
std::size_t sweep(sqlite3* db, std::string_view now);
// Whether the job was running when the last sweep looked, that is, left running by an earlier run of the
// application. (The saved stamps cannot tell: they hold whole seconds, and the next start may come within the
// second of a job's last save.)
bool left_by_an_earlier_run(std::int64_t job_id);
// The sentence of the last database failure of `db`, as the assistant store words it.
std::string sql(sqlite3* db);

// The text with its white space collapsed, cut to `most` characters with "..." at the end when it was longer.
std::string cut(std::string_view text, std::size_t most);

// One row selected with kJobColumns.
Job job_from(const sql::Statement& row);

inline constexpr const char* kNotSaved = "The job was not saved.";
inline constexpr const char* kUnknownStatus = "That job status is not one the ledger holds.";
inline constexpr const char* kUnknownCardStatus = "A card can set To do, In progress, Waiting or Done.";

// Every operation below throws vx::Failure with the store's sentence when the database fails.

// Inserts a running job (goal trimmed, at most 5000 characters) and reads it back.
Job create(sqlite3* db, const NewJob& job, std::string_view now);
std::optional<Job> get(sqlite3* db, std::int64_t id);
// Writes the changeable columns; refuses a status that is not one of the five (kUnknownStatus).
void save(sqlite3* db, const Job& job, std::string_view now);
// Every running job, oldest first.
std::vector<Job> running(sqlite3* db);
// Every job with a change an Undo marked as under way, oldest first.
std::vector<Job> with_undo_under_way(sqlite3* db);
// The newest job whose reply is that message.
std::optional<Job> by_reply(sqlite3* db, std::int64_t reply_id);
// The records the conversation's jobs and card notes touched, most recent first, each once, at most `limit`.
std::vector<Entity> recent_entities_for_conversation(sqlite3* db, std::int64_t conversation_id, std::size_t limit);
// Records the status the person gave a task on a card: the latest note is updated while it is about the same
// task, else a new one is added; a conversation keeps its 10 newest. Refuses an unknown status.
void add_card_note(sqlite3* db, std::int64_t conversation_id, std::int64_t task_id, std::string_view title,
                   std::string_view status, std::string_view now);

// The conversation's newest jobs, newest first, at most `limit`; throws vx::Failure with the store's sentence.
std::vector<Job> of_conversation(sqlite3* db, std::int64_t conversation_id, std::int64_t limit);
// Every card note of the conversation, oldest first; throws vx::Failure with the store's sentence.
std::vector<CardNote> card_notes(sqlite3* db, std::int64_t conversation_id);

}  // namespace assistant_jobs
