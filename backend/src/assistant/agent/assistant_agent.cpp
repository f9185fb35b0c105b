// The door into agent mode (a message sent or a reply asked for again), the turn's thread, the writing of a turn
// that ended without an answer, and the mode switch that ends every wait on a question.
#include "assistant/agent/assistant_agent.hpp"

#include <iostream>
#include <mutex>

#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/failure.hpp"
#include "common/threads.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"

namespace assistant_agent {
namespace {

// Minutes, so 16 hours either way; offset_of accepts 960 and replaces 961 with the backend's own
// offset.
constexpr std::int64_t kOffsetMost = 960;
constexpr const char* kThinking = "agent:thinking";
constexpr const char* kThreadName = "assistant-agent-turn";

// Guards both hooks below. Callers copy a hook under the lock and call the copy after releasing
// it, so a hook may itself call the setters, or take long, without blocking others.
std::mutex seams_mutex;
BusyCheck busy_check;
ThreadStart thread_start;

vx::json thinking_payload() { return {{"step", kThinking}, {"agent", true}}; }

assistant_store::NewMessage person_message(const std::string& text, const std::string& source) {
  assistant_store::NewMessage m;
  m.role = "user";
  m.kind = "chat";
  m.status = "complete";
  m.text = text;
  m.source = source;
  m.in_context = true;
  return m;
}

// The reply is stored before there is an answer, because its id names the turn and its row is what
// fail_row later marks as ended.
assistant_store::NewMessage placeholder(std::int64_t reply_to, const std::string& engine) {
  assistant_store::NewMessage m;
  m.reply_to = reply_to;
  m.role = "assistant";
  m.kind = "chat";
  m.status = "streaming";
  m.engine = engine;
  m.in_context = true;
  return m;
}

// A turn that could not start is not left streaming: the reply says so and the caller gets the same sentence.
void start_or_fail(assistant_chat::Chats& chats, std::unique_ptr<assistant_chat::ToolTurn> registration,
                   const Turn& turn) {
  if (spawn(chats.shared_from_this(), std::move(registration), turn)) return;
  fail_row(chats, turn, assistant_chat::kCouldNotAnswer);
  throw vx::Failure(assistant_chat::kCouldNotAnswer);
}

}  // namespace

void set_busy_check(BusyCheck check) {
  std::lock_guard lock(seams_mutex);
  busy_check = std::move(check);
}

void set_thread_start(ThreadStart start) {
  std::lock_guard lock(seams_mutex);
  thread_start = std::move(start);
}

std::optional<std::string> busy_judgement(const assistant_chat::AppBackend& backend, bool start_anyway) {
  BusyCheck check;
  {
    std::lock_guard lock(seams_mutex);
    check = busy_check;
  }
  if (check) return check(backend, start_anyway);
  return assistant_lane::busy_sentence(backend.shell(), start_anyway);
}

std::int64_t offset_of(const assistant_chat::AppBackend& backend, std::optional<std::int64_t> given) {
  if (given && *given >= -kOffsetMost && *given <= kOffsetMost) return *given;
  return backend.local_offset();
}

// The order matters: the running turn is stopped and an open question closed before the new
// message is stored, then both rows are written, and the thread starts last, when the ids it needs
// exist. If the thread cannot start, the caller gets an exception instead of the reply built here.
std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send) {
  assistant_chat::Chats& chats = send.chats;
  sqlite3* db = send.db;
  Turn turn;
  turn.offset_minutes = offset_of(chats.backend(), send.args.tz_offset_minutes);
  const std::string engine = assistant_router::engine_label(chats.backend());
  std::optional<assistant_chat::Replaced> replaced = chats.stop_active(assistant_chat::kReplacedSentence, std::nullopt);

  if (const auto draft = assistant_router::load_pending(db, send.conversation, send.now)) {
    // The pending entry is cleared first, so the draft no longer waits even if there is no
    // question to show as cancelled.
    assistant_store::set_pending(db, send.conversation.id, std::nullopt);
    if (const auto question = assistant_router::close_question(db, *draft, "cancelled", std::nullopt, send.now))
      chats.emit_message(*question);
  }

  const std::int64_t user_id =
      assistant_store::add_message(db, send.conversation.id, person_message(send.text, send.source), send.now);
  // on_retry reads this route to recognise a message that was sent in agent mode.
  assistant_store::set_payload(db, user_id, vx::json{{"route", "agent"}}, true, send.now);
  if (send.conversation.title.empty() && !send.conversation.title_set) {
    // A title is not essential: a failure to make or store one does not stop the message from
    // being answered.
    try {
      assistant_store::set_auto_title(db, send.conversation.id, assistant_context::conversation_title(send.text));
    } catch (const std::exception&) {
    }
  }
  const std::int64_t reply_id = assistant_store::add_message(db, send.conversation.id, placeholder(user_id, engine), send.now);
  assistant_store::set_payload(db, reply_id, thinking_payload(), false, send.now);

  turn.text = send.text;
  turn.chat_id = assistant_router::tool_chat_id(reply_id);
  turn.conversation_id = send.conversation.id;
  turn.user_message_id = user_id;
  turn.reply_id = reply_id;
  turn.day = send.day;
  turn.minute = send.minute;
  turn.start_anyway = send.args.start_anyway;
  auto registration = chats.tool_turn(turn.chat_id, turn.conversation_id, reply_id);
  // Built before the thread starts, so the reply describes the rows as they were stored here and
  // not whatever the turn has written since.
  assistant_chat::SendReply reply = assistant_router::reply_of(chats, db, turn.conversation_id, user_id, reply_id,
                                                               turn.chat_id, replaced);
  start_or_fail(chats, std::move(registration), turn);
  return reply;
}

// An empty result means this message is not agent mode's to answer again, either because it was
// sent another way or because the mode is now off; a Failure means it is, but cannot be retried.
// The retry reuses the old reply row instead of adding one.
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry) {
  const auto& asked = retry.user_message;
  if (!asked.payload || !asked.payload->is_object() || asked.payload->value("route", vx::json()) != "agent")
    return std::nullopt;
  if (!settings::load_settings().assistant_agent_mode) return std::nullopt;
  if (!retry.reply_id) throw vx::Failure("This message cannot be answered again.");
  assistant_chat::Chats& chats = retry.chats;
  sqlite3* db = retry.db;
  if (assistant_store::get_message(db, *retry.reply_id).status == "complete")
    throw vx::Failure("This reply is complete.");

  const std::string now = retention::now_utc();
  Turn turn;
  turn.offset_minutes = offset_of(chats.backend(), retry.offset_minutes);
  const std::int64_t local = assistant_store::stamp_secs(now).value_or(0) + turn.offset_minutes * 60;
  // Rounds down for times before 1970 too, where plain division rounds towards zero: local 90000
  // gives day 1 and minute 60, local -1 gives day -1 and minute 1439.
  const std::int64_t day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  turn.day = day;
  turn.minute = (local - day * 86400) / 60;
  const std::string engine = assistant_router::engine_label(chats.backend());
  assistant_store::begin_reply(db, *retry.reply_id, engine, now);
  assistant_store::set_payload(db, *retry.reply_id, thinking_payload(), false, now);

  turn.text = asked.text;
  turn.chat_id = assistant_router::tool_chat_id(*retry.reply_id);
  turn.conversation_id = asked.conversation_id;
  turn.user_message_id = asked.id;
  turn.reply_id = *retry.reply_id;
  turn.start_anyway = retry.start_anyway;
  auto registration = chats.tool_turn(turn.chat_id, turn.conversation_id, turn.reply_id);
  assistant_store::Message message = assistant_router::emit_row(chats, db, turn.reply_id);
  start_or_fail(chats, std::move(registration), turn);
  return assistant_chat::TurnReply{std::move(message), turn.chat_id, std::nullopt, "replace"};
}

bool spawn(std::shared_ptr<assistant_chat::Chats> chats, std::unique_ptr<assistant_chat::ToolTurn> registration,
           Turn turn) {
  ThreadStart start;
  {
    std::lock_guard lock(seams_mutex);
    start = thread_start;
  }
  if (!start) start = vx::spawn_background;
  // The body owns what it holds; a refused start drops it, and with it the registration.
  auto held = std::make_shared<std::tuple<std::shared_ptr<assistant_chat::Chats>, std::unique_ptr<assistant_chat::ToolTurn>, Turn>>(
      std::move(chats), std::move(registration), std::move(turn));
  // A false from the start function goes straight back to start_or_fail. The shared pointer lets
  // the body be copied although the registration it holds can only be moved.
  return start(kThreadName, [held]() mutable {
    auto& [service, token, owned] = *held;
    try {
      run_turn(*service, owned, TurnLimits{});
      assistant_router::was_stopped(owned.chat_id);
    } catch (const std::exception& failure) {
      // This runs on the turn's thread, where no caller is left to take the exception, so the
      // failure is written into the reply.
      fail_row(*service, owned, failure.what());
    }
    // Released last, after the answer or the failure has been handled, so the registration covers
    // the whole turn.
    token.reset();
  });
}

// Called from the turn's thread and after a refused start, so it opens its own connection, and
// errors from the store are swallowed: the thread has no one to catch them, and the refused start
// is about to throw its own sentence.
void fail_row(assistant_chat::Chats& chats, const Turn& turn, const std::string& failure) {
  const assistant_router::FailedTurn end = assistant_router::failed_turn(chats, turn.chat_id, failure);
  try {
    // The end is waited for through a busy store: a reply left "streaming" would let a Retry start it again.
    data_lock::Connection store;
    sql::retry_while_busy([&] { store = chats.backend().open_store(); });
    const std::string now = retention::now_utc();
    // The write has its own handler, so when it fails emit_row is still tried.
    try {
      sql::retry_while_busy([&] { assistant_router::write_failed(store.get(), turn.reply_id, end, now); });
    } catch (const std::exception&) {
    }
    try {
      assistant_router::emit_row(chats, store.get(), turn.reply_id);
    } catch (const std::exception&) {
    }
    std::cerr << "[assistant agent] a turn ended without an answer: " + end.status + "\n" << std::flush;
  } catch (const std::exception&) {
  }
}

void mode_switched(const assistant_chat::AppBackend& backend) {
  data_lock::Connection store;
  try {
    store = backend.open_store();
  } catch (const std::exception&) {
    return;
  }
  const std::string now = retention::now_utc();
  // The ids are gathered first, so that the SELECT is finished before the loop starts writing.
  std::vector<std::int64_t> waiting;
  try {
    sql::Statement select(store.get(), "SELECT id FROM conversation WHERE pending IS NOT NULL AND pending <> ''");
    while (select.step())
      if (const auto id = select.optional_integer(0)) waiting.push_back(*id);
  } catch (const std::exception&) {
    waiting.clear();
  }
  for (const std::int64_t id : waiting) {
    try {
      const auto pending = assistant_store::get_pending(store.get(), id);
      if (const auto draft = pending ? assistant_resolver::read_draft(*pending) : std::nullopt)
        if (const auto question = assistant_router::close_question(store.get(), *draft, "cancelled", std::nullopt, now))
          assistant_chat::chats(backend.shell())->emit_message(*question);
    } catch (const std::exception&) {
    }
    // Separate from the step above, so a draft that cannot be read or closed is still cleared and
    // the conversation no longer waits.
    try {
      assistant_store::set_pending(store.get(), id, std::nullopt);
    } catch (const std::exception&) {
    }
  }
  std::cerr << "[assistant agent] the mode was switched: " + std::to_string(waiting.size()) + " open requests ended\n"
            << std::flush;
}

}  // namespace assistant_agent
