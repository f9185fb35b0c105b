// A stored job taken up again: the person's Continue of a job that stopped, failed or waits, the Undo of the
// changes a job applied, and the pass after the application starts over the jobs that were running when it
// closed (stopped, set waiting on a second interruption, or started again 4 s later).
#include <algorithm>
#include <mutex>
#include <thread>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "common/failure.hpp"
#include "common/json_text.hpp"
#include "common/log.hpp"
#include "protection/sql.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_services.hpp"

namespace assistant_runtime {
namespace {

constexpr const char* kClosedAgain = "the app was closed again while it worked";
constexpr std::uint32_t kResumeStepBudget = 40;

// One Continue at a time, so that two presses cannot both pass the check before the first thread is noted.
std::mutex continue_mutex;

bool waits(const assistant_jobs::Job& job) {
  return job.status == "failed" || job.status == "stopped" || job.status == "waiting_you";
}

bool past(const std::optional<std::string>& until, const std::string& now) {
  if (!until) return false;
  const auto deadline = assistant_store::stamp_secs(*until);
  const auto moment = assistant_store::stamp_secs(now);
  return deadline && moment && *deadline < *moment;
}

vx::json applied_items(const assistant_jobs::Job& job) {
  vx::json items = vx::json::array();
  bool can_undo = false;
  for (const auto& change : job.applied) {
    items.push_back({{"text", change.text}, {"kind", change.kind}, {"ids", change.ids}, {"undone", change.undone}});
    can_undo = can_undo || !change.undone;
  }
  return {{"items", std::move(items)}, {"canUndo", can_undo}, {"undone", false}};
}

void restart(std::shared_ptr<assistant_chat::Chats> chats, std::int64_t job_id) {
  try {
    data_lock::Connection store = chats->backend().open_store();
    const auto job = assistant_jobs::get(store.get(), job_id);
    if (!job || job->status != "running" || !job->reply_id || !settings::load_settings().assistant_runtime) return;
    if (thread_runs_for(*job->reply_id)) return;
    start_again(*chats, store.get(), job->conversation_id, job->user_message_id, *job->reply_id, job->goal, job->id,
                true, std::nullopt, true);
  } catch (const std::exception&) {
  }
}

void resume_job(const std::shared_ptr<assistant_chat::Chats>& chats, sqlite3* db, assistant_jobs::Job job,
                const std::string& now) {
  try {
    if (!settings::load_settings().assistant_runtime || !job.reply_id) {
      job.status = "stopped";
      assistant_jobs::save(db, job, now);
      return;
    }
    if (job.restarts_used != 0) {
      job.status = "waiting_you";
      job.last_error = kClosedAgain;
      assistant_jobs::save(db, job, now);
      vx::json payload = {{"runtime", true}, {"job", vx::json(job.view(kResumeStepBudget))}, {"canContinue", true}};
      if (!job.applied.empty()) payload["applied"] = applied_items(job);
      assistant_store::finish_tool_reply(db, *job.reply_id, "notice", honest_sentence(job), payload, now);
      assistant_router::emit_row(*chats, db, *job.reply_id);
      return;
    }
    job.restarts_used = 1;
    assistant_jobs::save(db, job, now);
    const std::int64_t id = job.id;
    chats->backend().later(RESTART_DELAY_MS, [chats, id] { restart(chats, id); });
  } catch (const std::exception&) {
  }
}

// The undo entries of the job whose reply is the message, in the order applied, or kNoUndo.
std::vector<vx::json> undo_entries(sqlite3* db, std::int64_t message_id, const std::string& now) {
  const auto job = assistant_jobs::by_reply(db, message_id);
  if (!job || job->status == "running" || thread_runs_for(message_id)) throw vx::Failure(kNoUndo);
  std::vector<vx::json> entries;
  for (const auto& change : job->applied) {
    if (change.undone) continue;
    if (past(change.undo_until, now)) throw vx::Failure(kNoUndo);
    entries.insert(entries.end(), change.undo.begin(), change.undo.end());
  }
  if (entries.empty()) throw vx::Failure(kNoUndo);
  return entries;
}

// One job Undo at a time, so that a mark a press finds is always one that a kill or a failed write left.
std::mutex undo_mutex;

// The job read again and its changes marked with the Undo's intent in one write transaction, before the entries
// run: of many Undos at once one takes the entries, and a kill before the tasks are taken back is finished by the
// next press or the next start.
std::vector<vx::json> claim_undo(sqlite3* db, std::int64_t message_id, const std::string& now, const vx::json& intent) {
  sql::WriteTransaction claim(db);
  std::vector<vx::json> entries = undo_entries(db, message_id, now);
  auto job = assistant_jobs::by_reply(db, message_id);
  for (auto& change : job->applied)
    if (!change.undone) change.undoing = intent;
  assistant_jobs::save(db, *job, now);
  claim.commit();
  return entries;
}

// The changes marked with the intent unmarked, and also marked undone when `undone`; the job as it was read.
assistant_jobs::Job end_mark(sqlite3* db, std::int64_t job_id, const vx::json& intent, bool undone,
                             const std::string& now) {
  auto job = assistant_jobs::get(db, job_id);
  if (!job) throw vx::Failure(kNoUndo);
  for (auto& change : job->applied)
    if (change.undoing == intent) {
      change.undoing = nullptr;
      change.undone = change.undone || undone;
    }
  assistant_jobs::save(db, *job, now);
  return *job;
}

// The job's changes written undone with its reply in one transaction, then announced.
assistant_store::Message finish_undone(assistant_chat::Chats& chats, sqlite3* db, std::int64_t job_id,
                                       const vx::json& intent, std::size_t failed) {
  const std::string now = retention::now_utc();
  sql::WriteTransaction together(db);
  const assistant_jobs::Job job = end_mark(db, job_id, intent, true, now);
  const std::int64_t message_id = job.reply_id.value_or(0);
  const assistant_store::Message message = assistant_store::get_message(db, message_id);
  vx::json payload = message.payload && message.payload->is_object() ? *message.payload : vx::json::object();
  if (auto applied = payload.find("applied"); applied != payload.end() && applied->is_object()) {
    (*applied)["canUndo"] = false;
    (*applied)["undone"] = true;
    (*applied)["note"] = failed == 0 ? std::string("Undone.")
                                     : "Undone, except " + std::to_string(failed) +
                                           " that changed since. Those were left as they are.";
    if (auto items = applied->find("items"); items != applied->end() && items->is_array())
      for (auto& item : *items)
        if (item.is_object()) item["undone"] = true;
  }
  assistant_store::set_payload(db, message_id, payload, message.in_context, now);
  together.commit();
  assistant_proposals::forget_intent(nullptr, intent);
  chats.backend().tasks_changed();
  chats.backend().emit("assistant-tasks-changed", {{"conversationId", message.conversation_id},
                                                   {"messageId", message_id},
                                                   {"action", "runtime"},
                                                   {"undone", true}});
  vx::log("assistant runtime", "changes made at once were undone: {} not put back exactly", failed);
  return assistant_router::emit_row(chats, db, message_id);
}

// A job's Undo a kill cut off between the two stores: finished as undone when the tasks store keeps the record
// of its change, else unmarked so that the person may press again. The reply when it was finished.
std::optional<assistant_store::Message> settle_undo(assistant_chat::Chats& chats, sqlite3* db,
                                                    const assistant_jobs::Job& job) {
  const auto marked = std::find_if(job.applied.begin(), job.applied.end(),
                                   [](const assistant_jobs::Applied& a) { return !a.undoing.is_null(); });
  if (marked == job.applied.end()) return std::nullopt;
  const vx::json intent = marked->undoing;
  std::optional<vx::json> record;
  {
    const data_lock::Connection tasks_db = tasks::open_tasks_db();  // read even with tasks switched off since
    record = tasks::origin_record(tasks_db.get(), vx::text_at(intent, "origin"));
  }
  if (record) {
    const auto left = record->find("left");
    vx::log_line("assistant runtime", "a job's cut-off undo is finished as undone");
    return finish_undone(chats, db, job.id, intent,
                         left != record->end() && left->is_number_unsigned() ? left->get<std::size_t>() : 0);
  }
  sql::WriteTransaction unmark(db);
  end_mark(db, job.id, intent, false, retention::now_utc());
  unmark.commit();
  vx::log_line("assistant runtime", "a job's undo cut off before its tasks changed is left as it was");
  return std::nullopt;
}

}  // namespace

void settle_cut_undos(assistant_chat::Chats& chats, sqlite3* db) {
  try {
    std::lock_guard one_at_a_time(undo_mutex);
    for (const auto& job : assistant_jobs::with_undo_under_way(db)) {
      try {
        settle_undo(chats, db, job);
      } catch (const std::exception& e) {
        vx::log_line("assistant runtime", std::string("a job's cut-off undo could not be settled: ") + e.what());
      }
    }
  } catch (const std::exception& e) {
    vx::log_line("assistant runtime", std::string("cut-off job undos could not be looked for: ") + e.what());
  }
}

void resume_after_restart(window_shell::WindowShell& shell) {
  const bool opened = open_store_after_restart(
      [](std::chrono::milliseconds) { return vx::sleep_unless_stopping(OPEN_RETRY_DELAY); });
  if (!opened) return;
  const std::shared_ptr<assistant_chat::Chats> chats = assistant_chat::chats(shell);
  try {
    data_lock::Connection store = chats->backend().open_store();
    settle_cut_undos(*chats, store.get());
    const std::vector<assistant_jobs::Job> jobs = assistant_jobs::running(store.get());
    const std::string now = retention::now_utc();
    for (const auto& job : jobs) {
      if (!assistant_jobs::left_by_an_earlier_run(job.id)) continue;  // begun in this run of the application
      if (job.reply_id && thread_runs_for(*job.reply_id)) continue;
      resume_job(chats, store.get(), job, now);
    }
  } catch (const std::exception&) {
  }
}

assistant_chat::TurnReply on_continue(assistant_chat::Chats& chats, sqlite3* db, std::int64_t message_id,
                                      bool start_anyway, std::optional<std::int64_t> offset) {
  std::lock_guard one_at_a_time(continue_mutex);
  const assistant_store::Message message = assistant_store::get_message(db, message_id);
  auto job = assistant_jobs::by_reply(db, message_id);
  if (!job || !waits(*job) || thread_runs_for(message_id)) throw vx::Failure(kNotWaiting);
  job->resumes_used = 0;
  job->last_error.clear();
  assistant_jobs::save(db, *job, retention::now_utc());
  return start_again(chats, db, message.conversation_id, message.reply_to.value_or(job->user_message_id), message.id,
                     job->goal, job->id, start_anyway, offset, false);
}

assistant_store::Message undo_applied(assistant_chat::Chats& chats, sqlite3* db, std::int64_t message_id,
                                      std::optional<std::int64_t> offset) {
  std::lock_guard one_at_a_time(undo_mutex);
  if (const auto job = assistant_jobs::by_reply(db, message_id))
    if (auto finished = settle_undo(chats, db, *job)) return *finished;
  const std::string now = retention::now_utc();
  undo_entries(db, message_id, now);  // refuses before anything is opened or changed
  const reminders::Ctx ctx = assistant_proposals::ctx_of(chats.backend(), offset);
  if (!settings::load_settings().tasks_enabled) throw vx::Failure("Tasks are switched off.");
  data_lock::Connection tasks_db = chats.backend().open_tasks();
  const vx::json intent = assistant_proposals::new_intent(now);
  const std::vector<vx::json> entries = claim_undo(db, message_id, now, intent);
  const std::int64_t job_id = assistant_jobs::by_reply(db, message_id)->id;
  std::size_t failed = 0;
  try {
    failed = assistant_proposals::tagged_undo(tasks_db.get(), intent, ctx.now, [&] {
      return assistant_agent_tools::undo_all(tasks_db.get(), entries, ctx);
    });
  } catch (const vx::Failure&) {
    // Nothing was taken back: the changes stay applied, so the person may try again.
    try {
      sql::WriteTransaction unmark(db);
      end_mark(db, job_id, intent, false, retention::now_utc());
      unmark.commit();
    } catch (const std::exception&) {
    }
    throw;
  }
  return finish_undone(chats, db, job_id, intent, failed);
}

}  // namespace assistant_runtime
