// A stored job taken up again: the person's Continue of a job that stopped, failed or waits, the Undo of the
// changes a job applied, and the pass after the application starts over the jobs that were running when it
// closed (stopped, set waiting on a second interruption, or started again 4 s later).
#include <mutex>
#include <thread>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "protection/sql.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"

namespace assistant_runtime {
namespace {

constexpr const char* kClosedAgain = "the app was closed again while it worked";
constexpr std::uint32_t kResumeStepBudget = 40;

// The moment this process began: only jobs last saved before it were cut off by a closed application.
const std::int64_t kProcessStart =
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();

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

// The job read again and marked undone in one write transaction, so that of many Undos at once one takes the
// entries and the others find nothing left. Marked before the entries run: a save that fails leaves the tasks
// as they were, and a second Undo never runs the entries again.
std::vector<vx::json> claim_undo(sqlite3* db, std::int64_t message_id, const std::string& now) {
  sql::WriteTransaction claim(db);
  std::vector<vx::json> entries = undo_entries(db, message_id, now);
  auto job = assistant_jobs::by_reply(db, message_id);
  for (auto& change : job->applied) change.undone = true;
  assistant_jobs::save(db, *job, now);
  claim.commit();
  return entries;
}

}  // namespace

void resume_after_restart(window_shell::WindowShell& shell) {
  const bool opened = open_store_after_restart(
      [](std::chrono::milliseconds) { return vx::sleep_unless_stopping(OPEN_RETRY_DELAY); });
  if (!opened) return;
  const std::shared_ptr<assistant_chat::Chats> chats = assistant_chat::chats(shell);
  try {
    data_lock::Connection store = chats->backend().open_store();
    const std::vector<assistant_jobs::Job> jobs = assistant_jobs::running(store.get());
    const std::string now = retention::now_utc();
    for (const auto& job : jobs) {
      const auto saved = assistant_store::stamp_secs(job.updated_at);
      if (!saved || *saved >= kProcessStart) continue;  // begun in this run of the application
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
  const std::string now = retention::now_utc();
  undo_entries(db, message_id, now);  // refuses before anything is opened or changed
  const reminders::Ctx ctx = assistant_proposals::ctx_of(chats.backend(), offset);
  if (!settings::load_settings().tasks_enabled) throw vx::Failure("Tasks are switched off.");
  data_lock::Connection tasks_db = chats.backend().open_tasks();
  const std::vector<vx::json> entries = claim_undo(db, message_id, now);
  const std::size_t failed = assistant_agent_tools::undo_all(tasks_db.get(), entries, ctx);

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
  chats.backend().tasks_changed();
  chats.backend().emit("assistant-tasks-changed", {{"conversationId", message.conversation_id},
                                                   {"messageId", message_id},
                                                   {"action", "runtime"},
                                                   {"undone", true}});
  vx::log("assistant runtime", "changes made at once were undone: {} not put back exactly", failed);
  return assistant_router::emit_row(chats, db, message_id);
}

}  // namespace assistant_runtime
