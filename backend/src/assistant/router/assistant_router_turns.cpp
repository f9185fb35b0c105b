// What every tool turn shares: its chat id, the process-wide stop set, storing the person's message and the
// reply, announcing rows, the reply of the send command, the turn's context and its statistics line.
#include <atomic>
#include <iostream>
#include <mutex>
#include <set>

#include "assistant/router/assistant_router.hpp"
#include "assistant/router/assistant_tips.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"
#include "tasks/task_safety.hpp"
#include "common/threads.hpp"

namespace assistant_router {
namespace {

// tool_chat_id puts this in front of the ids it makes and note_cancel tests for it, so the two
// must go on sharing the one constant.
constexpr std::string_view kToolPrefix = "conversations-tool-";

// Counts the ids made since the process started. It keeps two turns on the same reply apart, and
// being atomic it needs no lock.
std::atomic<std::uint64_t> chat_counter{0};

// The mutex guards ids, and each access in this file takes it. An id stays in the set until
// was_stopped removes it.
struct StopSet {
  std::mutex mutex;
  std::set<std::string> ids;
};
// Built on first use, and the language makes that first use safe across threads, so there is one
// set for the process.
StopSet& stopped() {
  static StopSet set;
  return set;
}

// std::to_string has no overload for a 128-bit integer. Digits come off the low end and go in at
// the front: 120 gives "0", "20", "120". Zero is answered first because the loop would leave it
// empty.
std::string to_text(unsigned __int128 n) {
  if (n == 0) return "0";
  std::string out;
  for (; n > 0; n /= 10) out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
  return out;
}

}  // namespace

// For reply 42 the first id of the process is "conversations-tool-42-1"; a second one for the same
// reply ends in "-2".
std::string tool_chat_id(std::int64_t reply_id) {
  return std::string(kToolPrefix) + std::to_string(reply_id) + "-" + std::to_string(++chat_counter);
}

// An id without the tool prefix is ignored, so stops of other chats do not gather in the set.
// Noting the same id twice changes nothing.
void note_cancel(const std::string& chat_id) {
  if (chat_id.rfind(kToolPrefix, 0) != 0) return;
  std::lock_guard lock(stopped().mutex);
  stopped().ids.insert(chat_id);
}

// The closing of the application stops every tool turn as the person's stop would: it ends "cancelled", and a
// runtime job "stopped", never as a failure of the engine it was cut off from.
bool is_stopped(const std::string& chat_id) {
  if (vx::stopping()) return true;
  // This only looks, so a running turn can ask as often as it likes; taking the id out is left to
  // was_stopped.
  std::lock_guard lock(stopped().mutex);
  return stopped().ids.count(chat_id) > 0;
}

// The closing question of a turn: it uses the stop up, so a second call for the same id answers
// false unless the application is closing. The erase stands first because || would otherwise skip
// it while closing and leave the id behind.
bool was_stopped(const std::string& chat_id) {
  std::lock_guard lock(stopped().mutex);
  return stopped().ids.erase(chat_id) > 0 || vx::stopping();
}

// The person's stop comes before a reason held by the chats. No value means that neither asks the
// turn to end.
std::optional<std::string> stop_asked(assistant_chat::Chats& chats, const std::string& chat_id) {
  if (is_stopped(chat_id)) return std::string(kStopped);
  return chats.tool_stop_reason(chat_id);
}

// Sorts the end of a turn into three cases: stopped, replaced by another message, or failed.
// was_stopped is called first so that the id leaves the set even when the failure text already
// says kStopped. Only the stop has no error text and sets the last field.
FailedTurn failed_turn(assistant_chat::Chats& chats, const std::string& chat_id, const std::string& failure) {
  if (was_stopped(chat_id) || failure == kStopped) return {"cancelled", std::nullopt, true};
  // A stop reason held by the chats outranks the failure passed in, which may be no more than the
  // result of being cut off.
  const std::string reason = chats.tool_stop_reason(chat_id).value_or(failure);
  if (reason == assistant_chat::kReplacedSentence) return {"cancelled", reason, false};
  return {"error", reason, false};
}

void write_failed(sqlite3* db, std::int64_t reply_id, const FailedTurn& end, const std::string& now) {
  // A replaced turn carries a sentence too, but it is "cancelled", so no failure code is looked up
  // for it.
  const bool coded = end.status == "error" && end.error;
  assistant_store::fail_tool_reply(db, reply_id, end.status, end.error, now,
                                   coded ? assistant_lane::failure_code(*end.error) : std::nullopt);
}

// A turn without a tool is printed as "none". The line brings its own line end.
std::string stats_line(const TurnStats& stats) {
  return "[assistant tools] turn: " + (stats.tool.empty() ? std::string("none") : stats.tool) + " (" + stats.outcome +
         "), " + std::to_string(stats.router_calls) + " router call(s), " + std::to_string(stats.form_calls) +
         " form call(s), " + to_text(stats.ms) + " ms\n";
}

void record(const TurnStats& stats) { std::cerr << stats_line(stats) << std::flush; }

std::int64_t store_user(sqlite3* db, const assistant_store::Conversation& conversation, const std::string& text,
                        const std::string& source, std::string_view route, std::optional<assistant_tools::Tool> tool,
                        const std::string& now) {
  // One write for the message, its payload, the tip count and the title: a message is never stored without its
  // route, and the turn waits for one commit instead of four.
  sql::WriteTransaction transaction(db);
  assistant_store::NewMessage m;
  m.role = "user";
  m.text = text;
  m.source = source;
  const std::int64_t id = assistant_store::add_message(db, conversation.id, m, now);
  // The tool key is written in either case, as null when the turn has no tool.
  const vx::json payload = {{"route", route},
                            {"tool", tool ? vx::json(assistant_tools::name(*tool)) : vx::json(nullptr)}};
  assistant_store::set_payload(db, id, payload, false, now);
  // A tool named under another route goes into the payload but does not count as used.
  if (route == "tool" && tool) assistant_tips::note_used(db, assistant_tools::name(*tool));
  // A title the person set is kept, even when it was set to empty.
  if (conversation.title.empty() && !conversation.title_set) {
    // A title is a nicety: if making it fails, the message must still be committed.
    try {
      assistant_store::set_auto_title(db, conversation.id, assistant_context::conversation_title(text));
    } catch (const std::exception&) {
    }
  }
  transaction.commit();
  return id;
}

// The row starts as "streaming" and without text. It has to be closed later, by finish_tool_reply
// or by fail_tool_reply through write_failed.
std::int64_t open_reply(sqlite3* db, std::int64_t conversation_id, std::int64_t user_id, const std::string& engine,
                        const std::string& now) {
  assistant_store::NewMessage m;
  m.reply_to = user_id;
  m.role = "assistant";
  m.status = "streaming";
  m.engine = engine;
  return assistant_store::add_message(db, conversation_id, m, now);
}

// For a reply whose text is known at once: it is opened and finished with the same time, so it
// takes the same two steps as a reply that streams.
std::int64_t store_final(sqlite3* db, std::int64_t conversation_id, std::int64_t user_id, std::string_view kind,
                         std::string_view text, const std::optional<vx::json>& payload, const std::string& engine,
                         const std::string& now) {
  const std::int64_t id = open_reply(db, conversation_id, user_id, engine, now);
  assistant_store::finish_tool_reply(db, id, kind, text, payload, now);
  return id;
}

// Reads the row back from the database, so what is announced is what was stored.
assistant_store::Message emit_row(assistant_chat::Chats& chats, sqlite3* db, std::int64_t message_id) {
  assistant_store::Message message = chats.shown(assistant_store::get_message(db, message_id));
  chats.emit_message(message);
  return message;
}

// Announces the person's message, then the reply, then the conversation. With turn_sent_reply the
// reply is only read, since the turn has already announced it and a second event would repeat it.
assistant_chat::SendReply reply_of(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id,
                                   std::int64_t user_id, std::int64_t reply_id, std::optional<std::string> chat_id,
                                   std::optional<assistant_chat::Replaced> replaced, bool turn_sent_reply) {
  assistant_chat::SendReply out;
  out.user_message = chats.shown(assistant_store::get_message(db, user_id));
  chats.emit_message(out.user_message);
  out.reply = turn_sent_reply ? chats.shown(assistant_store::get_message(db, reply_id)) : emit_row(chats, db, reply_id);
  chats.emit_conversation(db, conversation_id);
  out.conversation = assistant_store::get_conversation(db, conversation_id);
  out.chat_id = std::move(chat_id);
  out.replaced = std::move(replaced);
  return out;
}

// Settings are loaded anew on each call, so a change counts from the next turn. The day signals
// need ctx.day, so the context must be created before they are asked for.
reminders::Ctx tool_ctx(const assistant_chat::AppBackend& backend, const std::string& now, std::int64_t offset) {
  reminders::Ctx ctx = reminders::Ctx::create(now, offset);
  const settings::AppSettings s = settings::load_settings();
  ctx.remind_at_task_time = s.remind_at_task_time;
  ctx.end_checkin_default = s.end_checkin_default;
  ctx.paused_until = backend.followups_paused_until();
  const vx::DayFlags signals = task_safety::signals_for_day(ctx.day, assistant_chat::signals_for_day(ctx.day));
  ctx.stress = signals.stress;
  ctx.personal = signals.personal;
  ctx.crisis = signals.crisis;
  return ctx;
}

std::string engine_label(const assistant_chat::AppBackend& backend) {
  return assistant_chat::engine_name(backend.engine());
}

}  // namespace assistant_router
