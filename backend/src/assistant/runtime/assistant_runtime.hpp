#pragma once
// Runtime mode: each message becomes a saved job that a thread of its own ("assistant-runtime-job") steps through
// the model, one step at a time under a watchdog and within firm limits. Reads answer the model at once, every
// change is staged, and the end of a run turns the job into an answer, one proposal card of the staged changes,
// a notice that waits for the person's Continue, a refusal or a stop. The job row is saved after every step, so
// a job cut off by closing the application is taken up again at the next start (`resume_after_restart`).
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/engine/assistant_brain.hpp"
#include "assistant/engine/assistant_ctx2.hpp"
#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/runtime/assistant_tools2.hpp"
#include "common/json.hpp"

namespace assistant_runtime {

inline constexpr std::chrono::seconds kOpenRetry{10};
inline constexpr int kLastOpenAttempt = 12;  // attempts 0 to 12: 13 tries

using Sleep = std::function<bool(std::chrono::milliseconds)>;  // false once the application is stopping

// Step 1 of resuming: opens the assistant store (made when missing), which repairs the replies a crash cut off
// and sweeps old jobs; while it cannot be opened, tries again every 10 s, 13 tries in all, quietly. True once
// opened.
bool open_store_after_restart(const Sleep& sleep);

// Picks up the jobs an earlier run of the application left running: opens the store (as above), then stops,
// sets waiting or starts again each job that was running when it closed.
void resume_after_restart(window_shell::WindowShell& shell);

// The run limits of one job thread, by engine.
struct Budget {
  std::chrono::milliseconds total;
  std::chrono::milliseconds per_step;
  std::uint32_t max_steps;
};
inline constexpr Budget kLocalBudget{std::chrono::seconds(1200), std::chrono::seconds(150), 40};
inline constexpr Budget kCloudBudget{std::chrono::seconds(300), std::chrono::seconds(60), 40};

struct Timed {
  assistant_brain::StepResult result;
  bool timed_out = false;  // the step is "a step that took too long", whatever it returned
};
// Runs one model step on the calling thread under a watchdog ("assistant-runtime-step"): when `per_step` passes
// first, the watchdog calls `cancel` (which cancels the step's lane request, so the step returns early). Without
// a watchdog thread the step runs unwatched.
Timed with_timeout(const std::function<void()>& cancel, std::chrono::milliseconds per_step,
                   const std::function<assistant_brain::StepResult()>& step);

// What a job thread is given about one turn.
struct Turn {
  std::optional<std::int64_t> job_id;  // the job to take up again; none for a new message
  std::string text;
  std::string chat_id;
  std::int64_t conversation_id = 0;
  std::int64_t message_id = 0;  // the person's message
  std::int64_t reply_id = 0;
  std::int64_t offset_minutes = 0;
  std::int64_t day = 0;
  std::int64_t minute = 0;
  bool start_anyway = false;
  bool continuing = false;  // taken up again after the application was closed while it ran
};

using Rec = assistant_agent::Rec;

// How a run ends: an answer (its words), a wait for the person (the reason), a refusal (the sentence), a stop
// (the chat service's reason, such as a new request replacing the job; empty for the person's stop).
struct JobEnd {
  enum class Kind { Answer, Wait, Refuse, Stop } kind = Kind::Answer;
  std::string text;
};

// One run of a job on its thread.
struct Run {
  Run(assistant_chat::Chats& service, sqlite3* store_db, sqlite3* tasks, const Turn& given)
      : chats(service), store(store_db), tasks_db(tasks), turn(given) {}

  assistant_chat::Chats& chats;
  sqlite3* store = nullptr;
  sqlite3* tasks_db = nullptr;
  const Turn& turn;
  assistant_store::Conversation conversation;
  assistant_jobs::Job job;
  reminders::Ctx tool_ctx;
  std::string engine, model;
  assistant_context::Facts facts;
  std::vector<std::string> remembered;
  std::string catalogue;
  std::vector<assistant_ctx2::TailItem> tail;
  assistant_tools2::State state;
  std::vector<assistant_ctx2::Exchange> exchanges;
  std::vector<Rec> steps;
  std::string last_calls;
  std::optional<std::string> nudge;
  bool cloud = false;
  std::uint32_t window = 0;
  Budget budget = kLocalBudget;
  std::chrono::steady_clock::time_point started;
  std::uint32_t steps_run = 0, failures = 0, idle_notes = 0, asks = 0, reads = 0, refused_rounds = 0;
  bool noted_done = false, answer_now = false;
  std::uint8_t stalls = 0;

  // The step loop: steps until an ending.
  JobEnd go(assistant_brain::Brain& brain);
  // The stop that ends the run now, if one was asked for.
  std::optional<JobEnd> stop_asked() const;
  // The job's final status and the reply's final form; the outcome word ("answer", "proposal", "empty",
  // "waiting", "refused", "stopped"). Throws vx::Failure with the sentence of a failed reply write.
  std::string finish(const JobEnd& end);
  // {"runtime", "job", "steps", "step" (when given), "applied" (when the job applied something)}.
  vx::json payload(const std::optional<std::string>& step) const;
  // Shows the step on the reply and to the windows ("assistant-tool-step"); failures are ignored.
  void announce(const std::string& step);
  std::optional<vx::json> applied_view() const;
  void save();  // failures are ignored: the next save writes the same row

  // Sizes by engine: the result budget of a tool call in characters, the page size and the overview's rows.
  std::size_t result_budget() const;
  std::size_t page_size() const;
  std::size_t world_rows() const;

 private:
  std::optional<JobEnd> take(assistant_brain::Brain& brain);
  std::optional<JobEnd> read_output(const assistant_brain::StepOutput& output, std::uint64_t ms);
  std::optional<JobEnd> call_round(const assistant_brain::StepOutput& output, const std::string& words,
                                   std::uint64_t ms);
  std::optional<JobEnd> stall(const std::string& reason, std::uint64_t ms);
  std::optional<JobEnd> ask_answer();
  assistant_tools2::ToolCtx tool_context() const;
  void results_into(vx::json& payload, bool with_seen);
  std::uint64_t elapsed_ms() const;
};

// The line that tells the model where it stands in its plan; with a reason after a stumble.
std::string nudge_line(const assistant_jobs::Job& job, const std::optional<std::string>& reason);
// The sentence of a job that waits for the person's Continue.
std::string honest_sentence(const assistant_jobs::Job& job);
using assistant_agent::code_of;
using assistant_jobs::cut;
// "[assistant runtime] job: …" on standard error.
void measure(const assistant_jobs::Job& job, const std::vector<Rec>& steps, std::uint64_t ms, std::string_view kind,
             std::string_view outcome);

// ---- the job thread ----

// Runtime mode's answer to a message: the person's message and a streaming reply stored, the job thread
// started; the send reply at once. Declines (none) only when the chat service offers it nothing to do.
std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send);
// A retried message that runtime mode handled (its payload's "route" is "runtime"), while runtime mode is on.
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry);
// Starts the job thread, which owns the service, the tool-turn registration and the turn; false when the
// thread could not start (the registration is then dropped).
bool spawn(std::shared_ptr<assistant_chat::Chats> chats, std::unique_ptr<assistant_chat::ToolTurn> registration,
           Turn turn);
// Whether a job thread of this process works on that reply now.
bool thread_runs_for(std::int64_t reply_id);
// One run of the turn's job; the outcome word, or "busy". Throws the sentence that `fail_row` writes.
std::string run_job(assistant_chat::Chats& chats, const Turn& turn, const Budget& budget);
// Writes the end of a job thread that failed outside the step loop into its reply; never fails.
void fail_row(assistant_chat::Chats& chats, const Turn& turn, const std::string& failure);
// What the person reads of an error that ended a job: a sentence (a refusal, a store's text) as it stands; any
// other error is logged under "[assistant runtime]" and reads "The assistant could not answer. Please try again."
std::string sentence_of(const std::exception& failure);
// Turns the reply back into a live one and starts the job thread on it (a retry, a Continue, a restart).
assistant_chat::TurnReply start_again(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id,
                                      std::int64_t user_message_id, std::int64_t reply_id, const std::string& text,
                                      std::optional<std::int64_t> job_id, bool start_anyway,
                                      std::optional<std::int64_t> offset, bool continuing);

// ---- Continue and Undo ----

inline constexpr const char* kNotWaiting = "This job is not waiting for you.";
inline constexpr const char* kNoUndo = "That can no longer be undone.";

// Takes a failed, stopped or waiting job up again from its reply; refused while its thread runs.
assistant_chat::TurnReply on_continue(assistant_chat::Chats& chats, sqlite3* db, std::int64_t message_id,
                                      bool start_anyway, std::optional<std::int64_t> offset);
// Puts back every change the job of the reply applied; the reply as the windows show it. Its changes are marked
// with the Undo's intent before the tasks are taken back (whole, with a record in the tasks store), so that an Undo
// a kill cut off is finished by the next press or `settle_cut_undos`: undone when the record is there, else
// unmarked and left as it was.
assistant_store::Message undo_applied(assistant_chat::Chats& chats, sqlite3* db, std::int64_t message_id,
                                      std::optional<std::int64_t> offset);
// Every job Undo a kill left marked, as the start finds them; failures are logged.
void settle_cut_undos(assistant_chat::Chats& chats, sqlite3* db);

// ---- seams for tests ----

using BrainMaker = std::function<std::unique_ptr<assistant_brain::Brain>(const assistant_chat::AppBackend&,
                                                                         const std::optional<std::string>& provider)>;
// The step engine of every later run; an empty function restores the engines of the application.
void set_brain_maker(BrainMaker maker);
// Limits in place of both engines' budgets; none restores them.
void set_budget(std::optional<Budget> budget);
// The start of job threads; an empty function restores named detached threads.
void set_thread_start(assistant_agent::ThreadStart start);
// The wait before a job cut off by a restart is started again, and the wait between openings of the store.
inline std::chrono::milliseconds RESTART_DELAY_MS{4000};
inline std::chrono::milliseconds OPEN_RETRY_DELAY{std::chrono::seconds(10)};

}  // namespace assistant_runtime
