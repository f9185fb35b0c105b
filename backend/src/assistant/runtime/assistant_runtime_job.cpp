// The way into runtime mode: a message sent or a reply asked for again stores its rows and starts the job
// thread, which gathers the run, creates or takes up the job row, steps it and ends it; a thread that fails
// outside the step loop writes its failure into the reply.
#include <iostream>
#include <mutex>
#include <set>

#include "assistant/engine/assistant_governor.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"

namespace assistant_runtime {
namespace {

// Two entry points, on_send and start_again, each build a Turn, register it with the chat service
// and pass both to spawn, so the reply row exists before its thread does. In the thread, run_job
// opens its own connections, fills a Run and drives it to its end. What is thrown before that end
// is turned by sentence_of into words for the person, and fail_row writes them. Shared state is
// small: the replaceable hooks under one mutex and the ids of replies with a live thread under
// another.
constexpr const char* kThreadName = "assistant-runtime-job";
constexpr const char* kTasksOff = "Tasks are switched off.";
constexpr const char* kJobGone = "That job is not in the ledger any more.";
// Used as the context window when a provider is set; a local run takes its window from LANE_WINDOW
// instead.
constexpr std::uint32_t kCloudWindow = 24000;

// Guards the three hooks below. Readers copy a hook under the lock and call it after release, so a
// hook may itself use the setters without deadlocking.
std::mutex seams_mutex;
BrainMaker brain_maker;
std::optional<Budget> budget_override;
assistant_agent::ThreadStart thread_start;

// Guards the set of reply ids whose thread has been handed to the starter and has not yet
// finished.
std::mutex live_mutex;
std::set<std::int64_t> live_replies;

vx::json thinking() { return {{"runtime", true}, {"step", "runtime:thinking"}}; }

assistant_store::NewMessage person_message(const std::string& text, const std::string& source) {
  assistant_store::NewMessage m;
  m.role = "user";
  m.text = text;
  m.source = source;
  return m;
}

// The text stays unset and the status is "streaming" until the job or fail_row gives the reply its
// end.
assistant_store::NewMessage placeholder(std::int64_t reply_to, const std::string& engine) {
  assistant_store::NewMessage m;
  m.reply_to = reply_to;
  m.role = "assistant";
  m.status = "streaming";
  m.engine = engine;
  return m;
}

// An engine setting that does not parse and an engine without a provider both give nullopt, which
// the callers take as the local engine.
std::optional<std::string> provider_of_setting() {
  const auto engine = assistant_lane::parse_engine(settings::load_settings().assistant_engine);
  return engine ? engine->provider : std::nullopt;
}

// An override wins for cloud and local alike; without one the choice depends only on whether a
// provider is set.
Budget budget_for(bool cloud) {
  std::lock_guard lock(seams_mutex);
  if (budget_override) return *budget_override;
  return cloud ? kCloudBudget : kLocalBudget;
}

std::unique_ptr<assistant_brain::Brain> brain_for(const assistant_chat::AppBackend& backend,
                                                  const std::optional<std::string>& provider) {
  BrainMaker maker;
  {
    std::lock_guard lock(seams_mutex);
    maker = brain_maker;
  }
  if (maker) return maker(backend, provider);
  return assistant_brain::for_engine(backend, provider);
}

// The machine-load refusal: the reply becomes an error with the code "busy", and no job row is made.
void write_busy(assistant_chat::Chats& chats, sqlite3* store, const Turn& turn, const std::string& sentence,
                const std::string& stamp) {
  assistant_store::fail_tool_reply(store, turn.reply_id, "error", sentence, stamp, std::string("busy"));
  assistant_router::emit_row(chats, store, turn.reply_id);
}

// The local day and minute of a UTC stamp at an offset; an unreadable stamp counts as 0 seconds.
std::pair<std::int64_t, std::int64_t> local_day_minute(const std::string& stamp, std::int64_t offset_minutes) {
  const std::int64_t local = assistant_store::stamp_secs(stamp).value_or(0) + offset_minutes * 60;
  // C++ division rounds towards zero, so negative times are shifted first to round down. With 0
  // seconds and an offset of -60 minutes, local is -3600, (-3600 - 86399) / 86400 gives day -1,
  // and the minute is (-3600 + 86400) / 60 = 1380, which is 23:00 the day before.
  const std::int64_t day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  return {day, (local - day * 86400) / 60};
}

}  // namespace

// Stays true while a failing job is still writing its end, because the id is erased as the last
// act of the thread body.
bool thread_runs_for(std::int64_t reply_id) {
  std::lock_guard lock(live_mutex);
  return live_replies.count(reply_id) > 0;
}

// An empty maker brings back the default, since brain_for then falls through to the engine's own
// brain.
void set_brain_maker(BrainMaker maker) {
  std::lock_guard lock(seams_mutex);
  brain_maker = std::move(maker);
}

void set_budget(std::optional<Budget> budget) {
  std::lock_guard lock(seams_mutex);
  budget_override = budget;
}

// With an empty start, spawn uses vx::spawn_background.
void set_thread_start(assistant_agent::ThreadStart start) {
  std::lock_guard lock(seams_mutex);
  thread_start = std::move(start);
}

// Stops what is active, closes an open question, stores the message with its reply, then registers
// and starts the job. A refused thread start does not throw: the caller gets the reply row in its
// failed state.
std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send) {
  assistant_chat::Chats& chats = send.chats;
  sqlite3* db = send.db;
  const std::int64_t offset = assistant_agent::offset_of(chats.backend(), send.args.tz_offset_minutes);
  const std::string engine = assistant_router::engine_label(chats.backend());
  const std::optional<assistant_chat::Replaced> replaced =
      chats.stop_active(assistant_chat::kReplacedSentence, std::nullopt);

  // A draft still waiting for the person is given up when a new message comes: the pending entry
  // is cleared first, then its question is closed as "cancelled" and sent out if there was one to
  // close.
  if (const auto draft = assistant_router::load_pending(db, send.conversation, send.now)) {
    assistant_store::set_pending(db, send.conversation.id, std::nullopt);
    if (const auto question = assistant_router::close_question(db, *draft, "cancelled", std::nullopt, send.now))
      chats.emit_message(*question);
  }

  // Held across both inserts, so that another holder of this lock cannot put a row between the
  // message and its reply. It is released before the slower work of registering and starting the
  // thread.
  std::unique_lock pairing(chats.pair_rows());
  const std::int64_t user_id =
      assistant_store::add_message(db, send.conversation.id, person_message(send.text, send.source), send.now);
  // This route mark is what on_retry looks for later; without it a retry of the message is
  // declined here.
  assistant_store::set_payload(db, user_id, vx::json{{"route", "runtime"}}, true, send.now);
  // Only a conversation with no title and no title_set mark gets one from the message. A failure
  // here is dropped, because a missing title must not stop the answer.
  if (send.conversation.title.empty() && !send.conversation.title_set) {
    try {
      assistant_store::set_auto_title(db, send.conversation.id, assistant_context::conversation_title(send.text));
    } catch (const std::exception&) {
    }
  }
  const std::int64_t reply_id =
      assistant_store::add_message(db, send.conversation.id, placeholder(user_id, engine), send.now);
  pairing.unlock();
  assistant_store::set_payload(db, reply_id, thinking(), false, send.now);

  Turn turn;
  turn.text = send.text;
  // The chat id is derived from the reply id, so the reply row has to be stored before the turn
  // can be named.
  turn.chat_id = assistant_router::tool_chat_id(reply_id);
  turn.conversation_id = send.conversation.id;
  turn.message_id = user_id;
  turn.reply_id = reply_id;
  turn.offset_minutes = offset;
  turn.day = send.day;
  turn.minute = send.minute;
  turn.start_anyway = send.args.start_anyway;
  auto registration = chats.tool_turn(turn.chat_id, turn.conversation_id, reply_id);
  // Read before the thread starts, so it shows the reply as a placeholder. If the start is
  // refused, the reply part is read again after fail_row has changed it.
  assistant_chat::SendReply reply =
      assistant_router::reply_of(chats, db, turn.conversation_id, user_id, reply_id, turn.chat_id, replaced);
  if (!spawn(chats.shared_from_this(), std::move(registration), turn)) {
    fail_row(chats, turn, assistant_chat::kCouldNotAnswer);
    reply.reply = chats.shown(assistant_store::get_message(db, reply_id));
  }
  return reply;
}

// Returning nullopt means the retry is not for runtime mode: the message has another route, or the
// mode is switched off. A throw means it is for this mode but cannot be done.
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry) {
  const auto& asked = retry.user_message;
  if (!asked.payload || !asked.payload->is_object() || asked.payload->value("route", vx::json()) != "runtime")
    return std::nullopt;
  if (!settings::load_settings().assistant_runtime) return std::nullopt;
  if (!retry.reply_id) throw vx::Failure("This message cannot be answered again.");
  if (assistant_store::get_message(retry.db, *retry.reply_id).status == "complete")
    throw vx::Failure("This reply is complete.");
  std::optional<std::int64_t> job_id;
  // An unfinished job is taken up with its plan and receipts. With no job, or one that is "done",
  // job_id stays empty and run_job creates a new row.
  if (const auto job = assistant_jobs::by_reply(retry.db, *retry.reply_id); job && job->status != "done")
    job_id = job->id;
  return start_again(retry.chats, retry.db, asked.conversation_id, asked.id, *retry.reply_id, asked.text, job_id,
                     retry.start_anyway, retry.offset_minutes, false);
}

// Answers again in the same reply row instead of adding one. Day and minute are worked out from
// the present time, so words like "today" in an old message are read against the day of the retry.
assistant_chat::TurnReply start_again(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id,
                                      std::int64_t user_message_id, std::int64_t reply_id, const std::string& text,
                                      std::optional<std::int64_t> job_id, bool start_anyway,
                                      std::optional<std::int64_t> offset, bool continuing) {
  const std::string now = retention::now_utc();
  Turn turn;
  turn.offset_minutes = assistant_agent::offset_of(chats.backend(), offset);
  std::tie(turn.day, turn.minute) = local_day_minute(now, turn.offset_minutes);
  const std::string engine = assistant_router::engine_label(chats.backend());
  assistant_store::begin_reply(db, reply_id, engine, now);
  try {
    // A reply that had become a notice or a proposal is put back to plain chat before it is filled
    // again; other kinds are left alone.
    sql::Statement(db, "UPDATE message SET kind = 'chat' WHERE id = ?1 AND kind IN ('notice','proposal')")
        .bind(1, reply_id)
        .run();
  } catch (const std::exception&) {
    throw vx::Failure(assistant_store::sql(db));
  }
  assistant_store::set_payload(db, reply_id, thinking(), false, now);

  turn.job_id = job_id;
  turn.text = text;
  turn.chat_id = assistant_router::tool_chat_id(reply_id);
  turn.conversation_id = conversation_id;
  turn.message_id = user_message_id;
  turn.reply_id = reply_id;
  turn.start_anyway = start_anyway;
  turn.continuing = continuing;
  auto registration = chats.tool_turn(turn.chat_id, conversation_id, reply_id);
  assistant_store::Message message = assistant_router::emit_row(chats, db, reply_id);
  if (!spawn(chats.shared_from_this(), std::move(registration), turn)) {
    fail_row(chats, turn, assistant_chat::kCouldNotAnswer);
    message = chats.shown(assistant_store::get_message(db, reply_id));
  }
  return assistant_chat::TurnReply{std::move(message), turn.chat_id, std::nullopt, "replace"};
}

// Takes ownership of the registration. On false no body ran, the id is out of the live set again,
// and the caller must write the failure, which it can do because it passed a copy of the turn.
bool spawn(std::shared_ptr<assistant_chat::Chats> chats, std::unique_ptr<assistant_chat::ToolTurn> registration,
           Turn turn) {
  assistant_agent::ThreadStart start;
  {
    std::lock_guard lock(seams_mutex);
    start = thread_start;
  }
  if (!start) start = vx::spawn_background;
  const std::int64_t reply_id = turn.reply_id;
  {
    std::lock_guard lock(live_mutex);
    // Entered before the start, because a quick thread could finish before start returns; an
    // insert after that would leave the id in the set for good.
    live_replies.insert(reply_id);
  }
  // The body owns what it holds; a refused start drops it, and with it the registration.
  auto held = std::make_shared<std::tuple<std::shared_ptr<assistant_chat::Chats>,
                                          std::unique_ptr<assistant_chat::ToolTurn>, Turn>>(
      std::move(chats), std::move(registration), std::move(turn));
  auto forget = [reply_id] {
    std::lock_guard lock(live_mutex);
    live_replies.erase(reply_id);
  };
  // The shared pointer keeps this lambda copyable although the tuple holds a unique_ptr.
  const bool started = start(kThreadName, [held, forget]() mutable {
    auto& [service, token, owned] = *held;
    try {
      run_job(*service, owned, budget_for(provider_of_setting().has_value()));
      assistant_router::was_stopped(owned.chat_id);
    } catch (const std::exception& failure) {
      fail_row(*service, owned, sentence_of(failure));
    }
    // The order is deliberate: the reply has its end first, then the registration is released,
    // then the id is forgotten, so thread_runs_for does not turn false while the turn is still
    // registered.
    token.reset();
    forget();
  });
  if (!started) forget();
  return started;
}

// Gives back "busy" or the result of finish. Whatever it throws is caught in the thread body and
// ends in fail_row.
std::string run_job(assistant_chat::Chats& chats, const Turn& turn, const Budget& budget) {
  // Taken before the set-up, so opening the stores and gathering facts count towards the total
  // time budget.
  const auto started = std::chrono::steady_clock::now();
  const assistant_chat::AppBackend& backend = chats.backend();
  data_lock::Connection store = backend.open_store();
  if (!settings::load_settings().tasks_enabled) throw vx::Failure(kTasksOff);
  data_lock::Connection tasks_db = backend.open_tasks();
  const std::string stamp = retention::now_utc();
  // Comes before the job is created or loaded, so a refusal for load leaves an earlier job row as
  // it was.
  if (const auto busy = assistant_agent::busy_judgement(backend, turn.start_anyway)) {
    write_busy(chats, store.get(), turn, *busy, stamp);
    return "busy";
  }
  const reminders::Ctx tool_ctx = assistant_router::tool_ctx(backend, stamp, turn.offset_minutes);
  const std::optional<std::string> provider = provider_of_setting();
  const std::string engine = provider.value_or("local");
  const std::string model = backend.engine_model();
  const assistant_context::Facts facts = chats.facts(store.get());
  const assistant_store::Conversation conversation = assistant_store::get_conversation(store.get(), turn.conversation_id);
  const bool cloud = provider.has_value();
  const std::uint32_t window = cloud ? kCloudWindow : assistant_governor::LANE_WINDOW.load();

  assistant_jobs::Job job;
  if (turn.job_id) {
    auto stored = assistant_jobs::get(store.get(), *turn.job_id);
    if (!stored) throw vx::Failure(kJobGone);
    job = std::move(*stored);
  } else {
    job = assistant_jobs::create(
        store.get(), {turn.conversation_id, turn.message_id, turn.reply_id, turn.text, engine, model}, stamp);
  }
  // A job taken up again is bound to this reply and to the engine and model set now, which may
  // differ from those it began with.
  job.reply_id = turn.reply_id;
  job.status = "running";
  job.engine = engine;
  job.model = model;

  Run run(chats, store.get(), tasks_db.get(), turn);
  run.conversation = conversation;
  run.job = std::move(job);
  run.tool_ctx = tool_ctx;
  run.engine = engine;
  run.model = model;
  run.facts = facts;
  // Staged work from an earlier run is rebuilt from the job row, so run.job must be filled before
  // this line.
  run.state = assistant_tools2::State::from_value(run.job.staged);
  // The tail and the remembered facts only help the model; if either cannot be read, the run goes
  // on without it.
  try {
    run.tail = assistant_ctx2::tail_items(store.get(), conversation, turn.message_id, cloud, window);
  } catch (const std::exception&) {
  }
  try {
    run.remembered = assistant_store::get_facts(store.get(), turn.conversation_id);
  } catch (const std::exception&) {
  }
  run.catalogue = assistant_tools2::catalogue(cloud);
  run.cloud = cloud;
  run.window = window;
  run.budget = budget;
  run.started = started;
  // Only a job taken up with a plan or a last error opens with a nudge. A taken-up job without
  // either starts like a new one.
  if (turn.job_id && (!run.job.plan.empty() || !run.job.last_error.empty()))
    run.nudge = nudge_line(run.job, run.job.last_error.empty() ? std::nullopt : std::optional(run.job.last_error));
  // Stores the "running" status and the reply id before the brain is made, which are the two
  // things fail_row goes by if making it throws.
  run.save();

  const auto brain = brain_for(backend, provider);
  return run.finish(run.go(*brain));
}

// A vx::Failure carries a sentence meant for the person and is passed on as it is. Other
// exceptions go to the log, and the person sees a general sentence.
std::string sentence_of(const std::exception& failure) {
  if (dynamic_cast<const vx::Failure*>(&failure)) return failure.what();
  vx::log("assistant runtime", "a job failed: {}", failure.what());
  return assistant_chat::kCouldNotAnswer;
}

// Each write has its own try block, so a failure in one does not keep the next from running. Only
// a store that cannot be opened ends it early.
void fail_row(assistant_chat::Chats& chats, const Turn& turn, const std::string& failure) {
  const assistant_router::FailedTurn end = assistant_router::failed_turn(chats, turn.chat_id, failure);
  const std::string& status = end.status;
  // The end is waited for through a busy store: a reply left "streaming" would let a Retry start it again.
  data_lock::Connection store;
  try {
    sql::retry_while_busy([&] { store = chats.backend().open_store(); });
  } catch (const std::exception&) {
    return;
  }
  const std::string now = retention::now_utc();
  try {
    sql::retry_while_busy([&] {
      assistant_store::fail_tool_reply(store.get(), turn.reply_id, status, end.error, now,
                                       status == "error" ? code_of(*end.error) : std::nullopt);
    });
  } catch (const std::exception&) {
  }
  try {
    // A job that already has another status is left alone. A "cancelled" turn makes the job
    // "stopped", and other endings make it "failed".
    if (auto job = assistant_jobs::by_reply(store.get(), turn.reply_id); job && job->status == "running") {
      job->status = status == "cancelled" ? "stopped" : "failed";
      assistant_jobs::save(store.get(), *job, now);
    }
  } catch (const std::exception&) {
  }
  try {
    assistant_router::emit_row(chats, store.get(), turn.reply_id);
  } catch (const std::exception&) {
  }
  std::cerr << "[assistant runtime] a job ended without an answer: " + status + "\n" << std::flush;
}

}  // namespace assistant_runtime
