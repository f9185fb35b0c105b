// Running a save in one transaction, settling it (the card answered) and taking a save back from its receipt.
// The undo is best effort: every step is tried, each through the store that made the change, and the first
// failure is the answer; the steps share one transaction, so a kill leaves all of the undo or none of it. A failure
// of the store itself (a full disk, an I/O error) ends the undo at that step with none of it kept, since the store
// takes back only the failed statement and the later steps would commit around the hole. It only
// writes what a planning save writes: day notes and day or week rows.
#include <fmt/format.h>
#include <openssl/sha.h>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/sql.hpp"
#include "protection/store_failure.hpp"
#include "tasks/planning.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_services.hpp"
#include "tasks/tasks_status.hpp"

namespace planning {
namespace {

constexpr std::string_view kNotePrefix = "day_note:";
constexpr std::string_view kIssuedPrefix = "planning_receipt:";
constexpr const char* kChangedSince = "A task this plan added was changed since, so it was kept.";

// The rows the connection had changed when this thread's save began: a failed save took a step only if it grew.
thread_local int rows_at_save_start = 0;

// A failed save whose undo did not finish: carries the step's own failure for when nothing of it stands after all.
struct UndoUnfinished : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The meta key of a receipt the app gave out: the digest of its written form, so that a receipt sent back is known
// by what it says, whatever the order of its keys.
std::string issued_key(const Receipt& receipt) {
  const std::string text = receipt_to_json(receipt).dump();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string key(kIssuedPrefix);
  for (const unsigned char byte : digest) key += fmt::format("{:02x}", byte);
  return key;
}

// Whether the task stands as the save made it: no journal entry but its creation, no edit stamp since, and nothing
// grown on it (sub-tasks, completion notes, files).
bool as_created(sqlite3* db, std::int64_t id) {
  sql::Statement changes(db,
                         "SELECT (SELECT COUNT(*) FROM task_event WHERE task_id = ?1 AND kind <> 'created') + (SELECT "
                         "COUNT(*) FROM task WHERE parent_id = ?1) + (SELECT COUNT(*) FROM completion WHERE task_id = "
                         "?1) + (SELECT COUNT(*) FROM attachment WHERE task_id = ?1) + (SELECT COUNT(*) FROM task "
                         "WHERE id = ?1 AND updated_at IS NOT created_at)");
  changes.bind(1, id);
  changes.step();
  return changes.integer(0) == 0;
}

// Takes back a task the save created, unless the person changed it since: that one is kept, and the undo says so.
void undo_creation(sqlite3* db, const reminders::Ctx& ctx, std::int64_t id) {
  const auto task = tasks::get_task(db, id);
  if (!task || task->status == "removed") return;  // already taken back
  if (!as_created(db, id)) throw vx::Failure(kChangedSince);
  tasks::undo_created(db, {id}, ctx.now, false);
}

bool is_day_note_key(std::string_view key) {
  return key.starts_with(kNotePrefix) && key.size() == kNotePrefix.size() + 10 &&
         tasks::day_number(key.substr(kNotePrefix.size())).has_value();
}

// Refuses a receipt that would have the undo write anything a planning save never writes.
void check_planning_receipt(const Receipt& receipt) {
  for (const NoteBefore& note : receipt.notes) {
    if (!is_day_note_key(note.key)) throw vx::Failure(kNotAReceipt);
  }
  if (!receipt.plan) return;
  const PlanBefore& plan = *receipt.plan;
  if ((plan.kind != "day" && plan.kind != "week") || plan.starts_on.size() != 10 ||
      !tasks::day_number(plan.starts_on))
    throw vx::Failure(kNotAReceipt);
  if (plan.before && (plan.before->kind != plan.kind || plan.before->starts_on != plan.starts_on))
    throw vx::Failure(kNotAReceipt);
}

// Keeps the first failure and goes on, unless the store itself failed (a full disk, an I/O error): that ends the
// undo whole, whether the store took back the one statement or the transaction.
class Steps {
 public:
  explicit Steps(sqlite3* db) : db_(db) {}
  template <typename Step>
  bool run(Step&& step) {
    try {
      step();
      return true;
    } catch (const sql::StoreFailure&) {
      throw;  // the store may have taken back this step alone: the undo ends, and its transaction with it
    } catch (const std::exception& error) {
      if (sqlite3_get_autocommit(db_)) throw;
      if (!first_) first_ = error.what();
      return false;
    }
  }
  std::optional<std::string> first() const { return first_; }

 private:
  sqlite3* db_;
  std::optional<std::string> first_;
};

bool reopenable(std::string_view status) {
  return status == "todo" || status == "waiting" || status == "someday" || status == "in_progress";
}

void undo_completion(sqlite3* db, const reminders::Ctx& ctx, Steps& steps, const Finished& f) {
  if (!f.repeating) {
    steps.run([&] { tasks::set_status_as(db, f.before.id, f.before.status, ctx.now, false, true); });
    return;
  }
  const tasks::DatePair due{f.before.due_date, f.before.due_time};
  steps.run([&] { tasks::undo_repeating_completion(db, f.record_id, due, ctx.now, ctx.offset_min, false); });
}

void undo_change(sqlite3* db, const reminders::Ctx& ctx, Steps& steps, const Before& b) {
  std::optional<tasks::Task> task;
  if (!steps.run([&] { task = tasks::get_task(db, b.id); })) return;
  if ((!task || task->status != b.status) && reopenable(b.status)) {
    if (!steps.run([&] { tasks::set_status_as(db, b.id, b.status, ctx.now, false, true); })) return;
  }
  tasks::TaskPatch patch;
  patch.due_date = b.due_date;
  patch.due_time = b.due_time;
  patch.timebox_start = b.timebox_start;
  patch.timebox_min = b.timebox_min;
  patch.starred = b.starred;
  steps.run([&] { tasks::update_task(db, b.id, patch, ctx.now, ctx.offset_min, false); });
}

void undo_plan(sqlite3* db, const reminders::Ctx& ctx, Steps& steps, const PlanBefore& p) {
  if (!p.before) {
    steps.run([&] {
      sql::Statement remove(db, "DELETE FROM plan WHERE kind = ?1 AND starts_on = ?2");
      remove.bind(1, p.kind).bind(2, p.starts_on);
      remove.run();
    });
    return;
  }
  steps.run([&] { tasks::set_plan(db, tasks::plan_input_of(*p.before), ctx.now); });
}

void undo_note(sqlite3* db, Steps& steps, const NoteBefore& n) {
  steps.run([&] {
    if (n.value) return tasks::set_profile(db, n.key, *n.value);
    sql::Statement remove(db, "DELETE FROM profile WHERE key = ?1");
    remove.bind(1, n.key);
    remove.run();
  });
}

// Commits what the transaction holds, unless a database error ended the whole transaction by itself (a full disk,
// for one): then nothing is left to commit.
void commit_what_stands(sqlite3* db, sql::WriteTransaction& transaction) {
  if (!sqlite3_get_autocommit(db)) transaction.commit();
}

// Commits what a failed save's transaction holds; whether that commit went through. When the store ended the
// transaction by itself, it rolled it back: nothing of the save stands.
bool commit_failed_save(sqlite3* db, sql::WriteTransaction& transaction) {
  if (sqlite3_get_autocommit(db)) return false;
  try {
    transaction.commit();
    return true;
  } catch (const std::exception& error) {
    vx::log("planning", "the taking back of a failed save could not be committed ({})", error.what());
    return false;
  }
}

}  // namespace

Receipt whole_save(sqlite3* db, const std::function<Receipt()>& save) {
  sql::WriteTransaction transaction(db);
  rows_at_save_start = sqlite3_total_changes(db);
  Receipt receipt;
  try {
    receipt = save();
  } catch (const UndoUnfinished& failure) {
    // Steps that could not be taken back stand once this commits; if it does not, nothing of the save stands.
    if (commit_failed_save(db, transaction)) throw vx::StandingFailure(kPartlySaved);
    throw vx::Failure(failure.what());
  } catch (const std::exception&) {
    // Taken back whole, or never begun: this commit leaves the person's data as it was.
    const crypt_vfs::Bookkeeping as_it_was;
    commit_failed_save(db, transaction);
    throw;
  }
  tasks::meta_set(db, issued_key(receipt), "issued");
  commit_what_stands(db, transaction);
  return receipt;
}

std::optional<std::string> undo_issued(sqlite3* db, const reminders::Ctx& ctx, const Receipt& receipt) {
  if (!tasks::meta_get(db, issued_key(receipt))) throw vx::Failure(kNotAReceipt);
  return undo(db, ctx, receipt);
}

std::optional<std::string> undo(sqlite3* db, const reminders::Ctx& ctx, const Receipt& receipt) {
  check_planning_receipt(receipt);
  sql::WriteTransaction transaction(db);
  Steps steps(db);
  for (auto f = receipt.completed.rbegin(); f != receipt.completed.rend(); ++f) undo_completion(db, ctx, steps, *f);
  for (auto b = receipt.changed.rbegin(); b != receipt.changed.rend(); ++b) undo_change(db, ctx, steps, *b);
  for (std::int64_t id : receipt.reminder_added) {
    tasks::TaskPatch patch;
    patch.reminder = "none";
    steps.run([&] { tasks::update_task(db, id, patch, ctx.now, ctx.offset_min, false); });
  }
  for (auto id = receipt.created.rbegin(); id != receipt.created.rend(); ++id)
    steps.run([&] { undo_creation(db, ctx, *id); });
  if (receipt.plan) undo_plan(db, ctx, steps, *receipt.plan);
  for (const NoteBefore& note : receipt.notes) undo_note(db, steps, note);
  steps.run([&] {
    Memory memory = Memory::load(db);
    memory.tomorrow_first = receipt.tomorrow_first;
    memory.tomorrow_for = receipt.tomorrow_for;
    memory.skips_in_row = receipt.skips_in_row;
    memory.skips_total = receipt.skips_total;
    memory.save(db);
  });
  commit_what_stands(db, transaction);
  task_files::empty_trash(db);  // the files of rounds it erased, now that the erasure stands
  return steps.first();
}

void refuse_undo(const std::string& first_failure) {
  if (first_failure == kChangedSince) throw vx::StandingFailure(first_failure);
  throw vx::Failure(first_failure);
}

void take_back(sqlite3* db, const reminders::Ctx& ctx, const Receipt& receipt, const std::string& failure) {
  // A full disk or an I/O error can make the store roll the whole save's transaction back by itself, and a read-only
  // folder refuses the first write: then no step stands, and undoing them would only touch what is stored now.
  if (sqlite3_get_autocommit(db) || sqlite3_total_changes(db) == rows_at_save_start) throw vx::Failure(failure);
  std::optional<std::string> undo_failure;
  try {
    // Inside the save's transaction: no step commits on its own (the undo stops once the store ends it).
    undo_failure = undo(db, ctx, receipt);
  } catch (const std::exception& error) {
    undo_failure = error.what();
  }
  if (!undo_failure) throw vx::Failure(failure);
  vx::log("planning", "a save failed ({}) and could not be taken back whole ({})", failure, *undo_failure);
  throw UndoUnfinished(failure);
}

Receipt settle(sqlite3* db, const reminders::Ctx& ctx, const Receipt& receipt, Card card,
               std::optional<std::int64_t> first_tomorrow) {
  try {
    sql::WriteTransaction transaction(db);
    Memory memory = Memory::load(db);
    if (first_tomorrow) {
      memory.tomorrow_first = first_tomorrow;
      memory.tomorrow_for = tasks::date_text(ctx.day + 1);
    }
    apply_answer(memory, card, Outcome::done, ctx.day);
    memory.save(db);
    transaction.commit();
  } catch (const std::exception& error) {
    // Settle's own part has rolled back by now; the undo takes back the steps before it.
    take_back(db, ctx, receipt, error.what());
  }
  return receipt;
}

}  // namespace planning
