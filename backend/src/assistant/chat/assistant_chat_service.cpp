// The chat service's turns: the person's local time, the model context, starting, stopping and asking about
// turns, the token counter with its cache, the person's facts, and a stored message made ready for the screen.
#include <fmt/format.h>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"

namespace assistant_chat {
namespace {

// start_turn() records a turn in state_ before the lane gets the request, so stops and status
// questions can find it from its first moment. state_mutex_ guards that record and is let go
// before the lane is called. Tool turns stand in a map of their own and leave it when their
// ToolTurn is destroyed. context() gathers stored messages and facts and measures them with
// count(), whose results are cached. One service is shared through a process-wide cell.
constexpr std::int64_t kOffsetMost = 960;
constexpr std::size_t kCountsMost = 5000;
constexpr const char* kClock = "The computer's clock gave a time the app cannot read.";

// The sampling values are the same for every turn; only the two permissions and start_anyway
// differ from one to the next.
assistant_engine::ChatParams turn_params(const assistant_context::Built& built, bool start_anyway) {
  assistant_engine::ChatParams params;
  params.max_tokens = 900;
  params.temperature = 0.7f;
  params.top_p = 0.8f;
  params.top_k = 20;
  params.min_p = 0.0f;
  params.allow_files = built.allow_files;
  params.allow_history = built.allow_history;
  params.start_anyway = start_anyway;
  return params;
}

assistant_context::Item item_of(const assistant_store::Message& message) {
  return {message.role, message.text, message.id};
}

}  // namespace

const char* Mode::name() const {
  switch (kind) {
    case Kind::Reply: return "reply";
    case Kind::Replace: return "replace";
    case Kind::Append: return "append";
    case Kind::Version: return "version";
    case Kind::Summary: return "summary";
  }
  // Reached only if `kind` holds a value outside the enum; the switch covers all the named ones.
  return "reply";
}

vx::ordered_json Replaced::to_json() const { return {{"chatId", chat_id}, {"messageId", message_id}}; }

vx::ordered_json ActiveTurn::to_json() const {
  return {{"chatId", chat_id}, {"messageId", message_id}, {"mode", mode}, {"text", text}, {"paused", paused}};
}

// The calls keep a bare pointer to the shell, so the shell must outlive them. The `json` call is
// left unset, which sends complete_json() to the backend.
LaneCalls LaneCalls::of_application(window_shell::WindowShell& shell) {
  window_shell::WindowShell* host = &shell;
  return {[host](const std::string& chat_id, std::vector<assistant_engine::ChatMessage> messages,
                 assistant_engine::ChatParams params) {
            return assistant_lane::chat(*host, chat_id, std::move(messages), std::move(params));
          },
          [host](const std::string& chat_id) { return assistant_lane::chat_cancel(*host, chat_id); },
          [host] { return assistant_lane::idle(*host); }};
}

Chats::Chats(AppBackend backend, Timings timings, LaneCalls lane)
    : backend_(backend), timings_(timings), lane_(std::move(lane)) {
  later_ = [this](std::chrono::nanoseconds delay, Job job) { backend_.later(delay, std::move(job)); };
}

namespace {
// Never destroyed: the lane's and the governor's threads may still ask for the service while the process exits.
struct ServiceCell {
  std::mutex mutex;
  std::shared_ptr<Chats> service;
};
ServiceCell& cell() {
  static ServiceCell* kept = new ServiceCell;
  return *kept;
}
}  // namespace

std::shared_ptr<Chats> chats(window_shell::WindowShell& shell) {
  ServiceCell& c = cell();
  std::lock_guard lock(c.mutex);
  // The application has one shell; a test that brings another gets a service of its own.
  if (!c.service || &c.service->backend().shell() != &shell)
    c.service = std::make_shared<Chats>(AppBackend(shell), Timings{}, LaneCalls::of_application(shell));
  // The caller becomes a shared owner, so a service that is replaced later lives on until its last
  // holder lets go.
  return c.service;
}

// Passing null empties the cell, and the next chats() call then makes a new service.
void use_service(std::shared_ptr<Chats> replacement) {
  ServiceCell& c = cell();
  std::lock_guard lock(c.mutex);
  c.service = std::move(replacement);
}

// Unlike chats(), this never makes a service: the result is null until there is one.
std::shared_ptr<Chats> chats_if_made() {
  ServiceCell& c = cell();
  std::lock_guard lock(c.mutex);
  return c.service;
}

// The counter moves on with every id, so two turns for the same message get different ids. With
// the counter at 6, a turn for message 42 becomes "conversations-turn-42-7".
std::string Chats::next_chat_id(std::string_view kind, std::int64_t number) {
  return fmt::format("conversations-{}-{}-{}", kind, number, ++turn_counter_);
}

std::string Chats::chat_id(std::int64_t conversation_id) { return next_chat_id("summary", conversation_id); }

LocalTime Chats::local(std::optional<std::int64_t> offset_minutes) const {
  LocalTime out;
  out.now = retention::now_utc();
  const auto seconds = assistant_store::stamp_secs(out.now);
  if (!seconds) throw vx::Failure(kClock);
  // An offset that is missing or beyond 960 minutes (16 hours) either way is not refused; the
  // computer's own offset is used instead.
  const std::int64_t offset = offset_minutes && *offset_minutes >= -kOffsetMost && *offset_minutes <= kOffsetMost
                                  ? *offset_minutes
                                  : backend_.local_offset();
  // Shifting the seconds first lets the day roll over by itself: 23:30 UTC with an offset of 120
  // minutes gives the next day and minute 90. Floor division keeps the minute between 0 and 1439
  // even for a negative sum.
  const std::int64_t s = *seconds + offset * 60;
  out.day = vx::floor_div(s, 86400);
  out.minute = static_cast<std::uint32_t>(vx::floor_mod(s, 86400) / 60);
  return out;
}

assistant_context::Facts Chats::facts(sqlite3* db) {
  const assistant_store::Profile profile = assistant_store::get_profile(db);
  // Without a cloud provider sharing is always on; with one it follows the person's switch. When
  // it is off the person's name is not even read, while the other profile fields are still filled
  // in and `share` goes along with them.
  const bool share = !backend_.engine().provider || backend_.share_profile_with_cloud();
  assistant_context::Facts facts;
  facts.assistant_name = profile.name;
  facts.how_i_work = profile.how_i_work;
  facts.about = profile.about;
  facts.role = profile.role;
  facts.share = share;
  if (share) facts.person_name = backend_.person_name();
  if (const auto provider = backend_.engine().provider) facts.provider = assistant_lane::provider_name(*provider);
  return facts;
}

std::uint32_t Chats::count(const std::string& text) {
  const std::uint64_t h = hash_of(text);
  {
    std::lock_guard lock(counts_mutex_);
    if (auto found = counts_.find(h); found != counts_.end()) return found->second;
  }
  // Tokenizing runs without the lock, so a slow count does not hold up cached ones. Two threads
  // may count the same text at once; both then write under the same key.
  if (auto counted = backend_.tokenize(text)) {
    std::lock_guard lock(counts_mutex_);
    // The cache is emptied whole, not trimmed. The insert that finds 5000 entries still adds one;
    // the next finds 5001, clears them and leaves just its own.
    if (counts_.size() > kCountsMost) counts_.clear();
    counts_[h] = *counted;
    return *counted;
  }
  // The estimate is not cached, so a real count takes its place as soon as the tokenizer answers.
  return assistant_context::estimate_tokens(text);
}

assistant_context::Built Chats::context(sqlite3* db, const assistant_store::Conversation& conversation,
                                        std::optional<std::int64_t> upto, std::optional<assistant_context::Item> extra,
                                        std::int64_t day, std::uint32_t minute, bool draft,
                                        std::optional<std::string> closing_user,
                                        std::optional<std::string> closing_assistant) {
  assistant_context::Request request;
  for (const auto& message : assistant_store::context_messages(db, conversation.id, upto))
    request.items.push_back(item_of(message));
  // Added after the stored messages, so the message being sent is the newest item.
  if (extra) request.items.push_back(std::move(*extra));
  request.facts = facts(db);
  request.summary = conversation.summary;
  request.summary_upto = conversation.summary_upto;
  request.closing_user = std::move(closing_user);
  request.closing_assistant = std::move(closing_assistant);
  request.day = day;
  request.minute = minute;
  request.draft = draft;
  auto built = assistant_context::build_styled(request, [this](const std::string& text) { return count(text); });
  // The builder returns either the context or a sentence saying why there is none. Thrown as a
  // Failure, that sentence lets send() erase a conversation it has just made.
  if (auto* sentence = std::get_if<std::string>(&built)) throw vx::Failure(*sentence);
  return std::get<assistant_context::Built>(std::move(built));
}

TurnStart Chats::start_turn(sqlite3* db, std::int64_t conversation_id, std::int64_t message_id, Mode mode,
                            std::string prefix, bool draft, assistant_context::Built built, bool start_anyway,
                            std::optional<std::string> asked_as) {
  TurnStart out;
  out.chat_id = next_chat_id("turn", message_id);
  // Held until the method returns, so starts run one after another and no other start can change
  // which turn is active while the lane decides on this one.
  std::lock_guard start(start_mutex_);

  std::optional<Replaced> previous;  // the turn this one replaces once the lane takes it
  {
    std::lock_guard lock(state_mutex_);
    if (state_.active)
      if (auto running = state_.turns.find(*state_.active); running != state_.turns.end())
        previous = Replaced{running->first, running->second.message_id};
    // Recorded before the lane is asked, so a stop, or the lane's own reports, can find the turn
    // at once. A refusal undoes this below.
    state_.active = out.chat_id;
    state_.turns[out.chat_id] =
        Turn{std::move(prefix), {}, std::nullopt, mode, conversation_id, message_id, false, draft, asked_as};
    if (built.left_out) state_.summary_due.insert(conversation_id);
  }

  try {
    // Failing to store where the context begins is swallowed; the answer does not depend on it.
    sql::Statement(db, "UPDATE conversation SET context_from = ?1 WHERE id = ?2")
        .bind(1, built.oldest_id)
        .bind(2, conversation_id)
        .run();
  } catch (const std::exception&) {
  }
  vx::log("conversations", "{} starting: {} messages, about {} prompt tokens{}", mode.name(), built.messages.size(),
          built.tokens, draft ? ", a draft" : "");

  // The reply's state as it begins is sent before the lane can end it: read and sent after the start, it could
  // reach the windows after the lane's own end and put a finished reply back to "streaming".
  if (mode.kind != Mode::Kind::Version) emit_message(shown(assistant_store::get_message(db, message_id)));
  out.start = lane_.chat(out.chat_id, built.messages, turn_params(built, start_anyway));
  if (out.start.accepted) {
    // A stop with the send's id that came before this turn stood in the service finds no request to stop; it
    // stops this one now.
    if (asked_as && assistant_router::is_stopped(*asked_as)) lane_.cancel(out.chat_id);
    // The lane stopped the earlier request for this one; its reply is stored with the reason.
    if (previous) {
      // Looked up again, because the earlier turn may have ended while the lane was deciding. A
      // stop reason it already has is kept, so a stop by the person is not relabelled as a
      // replacement.
      std::lock_guard lock(state_mutex_);
      if (auto running = state_.turns.find(previous->chat_id);
          running != state_.turns.end() && !running->second.stop_reason)
        running->second.stop_reason = kReplacedSentence;
      out.replaced = previous;
    }
    return out;
  }

  // A refusal leaves whatever was running alone.
  {
    std::lock_guard lock(state_mutex_);
    // The turn is erased before forget_stop(), which keeps a stop for as long as a recorded turn
    // still answers for that send.
    state_.turns.erase(out.chat_id);
    forget_stop(asked_as.value_or(out.chat_id));
    if (state_.active == out.chat_id) {
      state_.active.reset();
      // The earlier turn becomes active again only if it is still recorded; if it ended in the
      // meantime, no turn is active.
      if (previous && state_.turns.count(previous->chat_id)) state_.active = previous->chat_id;
    }
  }
  const std::string error = out.start.message.value_or(kCouldNotAnswer);
  // Waited for through a busy store: a reply left "streaming" would let the next press start a second answer.
  try {
    const std::string now = retention::now_utc();
    sql::retry_while_busy([&] {
      // Only the default branch, which also serves summaries, writes an empty text with the status
      // "error". Append and version have store calls of their own that take the error but no text.
      switch (mode.kind) {
        case Mode::Kind::Append:
          assistant_store::back_to_partial(db, message_id, error, out.start.code, now);
          break;
        case Mode::Kind::Version:
          assistant_store::set_error(db, message_id, error, out.start.code);
          break;
        default:
          assistant_store::finish_reply(db, message_id, {"", "error", error, out.start.code}, now);
      }
    });
  } catch (const std::exception&) {
  }
  try {
    emit_message(shown(assistant_store::get_message(db, message_id)));
  } catch (const std::exception&) {
  }
  vx::log("conversations", "{} did not start: {}", mode.name(), out.start.code.value_or("?"));
  return out;
}

vx::json Chats::complete_json(const std::string& chat_id, const vx::json& schema,
                              const std::vector<assistant_engine::ChatMessage>& messages,
                              const assistant_engine::ChatParams& params) {
  if (lane_.json) return lane_.json(chat_id, schema, messages, params);
  return backend_.complete_json(chat_id, schema, messages, params);
}

// Gives each conversation a mutex of its own, made on first use. The map's lock is released before
// the wait, so a long send in one conversation does not block the others. The mutex sits behind a
// unique_ptr, so its address stays the same as the map grows.
std::unique_lock<std::mutex> Chats::hold_conversation(std::int64_t conversation_id) {
  std::mutex* one = nullptr;
  {
    std::lock_guard lock(conversations_mutex_);
    auto& slot = conversation_locks_[conversation_id];
    if (!slot) slot = std::make_unique<std::mutex>();
    one = slot.get();
  }
  return std::unique_lock(*one);
}

// Stops the active model turn if there is one, and otherwise the newest tool turn. With nothing to
// stop, the result is empty and the lane is not called.
std::optional<Replaced> Chats::stop_active(const std::string& reason, std::optional<std::int64_t> only_conversation) {
  Replaced stopped;
  {
    std::lock_guard lock(state_mutex_);
    auto running = state_.active ? state_.turns.find(*state_.active) : state_.turns.end();
    if (running != state_.turns.end()) {
      if (only_conversation && *only_conversation != running->second.conversation_id) return std::nullopt;
      // The first reason stays, so a second stop does not change what is recorded.
      if (!running->second.stop_reason) running->second.stop_reason = reason;
      stopped = {running->first, running->second.message_id};
    } else {
      const std::pair<const std::string, std::pair<std::int64_t, std::int64_t>>* newest = nullptr;
      // The newest is the one with the highest message id among those not yet stopped: with tool
      // turns for messages 12 and 15, and 15 already stopped, this picks 12.
      for (const auto& entry : state_.tool_turns)
        if ((!only_conversation || entry.second.first == *only_conversation) &&
            !state_.tool_stops.count(entry.first) && (!newest || entry.second.second > newest->second.second))
          newest = &entry;
      if (!newest) return std::nullopt;
      state_.tool_stops[newest->first] = reason;
      stopped = {newest->first, newest->second.second};
    }
  }
  // The reason is recorded before the lane is told, so it is already there when the stopped
  // request ends.
  lane_.cancel(stopped.chat_id);
  return stopped;
}

std::optional<std::string> Chats::tool_stop_reason(const std::string& chat_id) {
  std::lock_guard lock(state_mutex_);
  const auto found = state_.tool_stops.find(chat_id);
  if (found == state_.tool_stops.end()) return std::nullopt;
  return found->second;
}

// Gives the id of the send that a turn answers for, or the chat id itself when there is no such
// link. It takes no lock, so the caller must hold state_mutex_.
std::string Chats::send_of(const std::string& chat_id) const {
  const auto turn = state_.turns.find(chat_id);
  return turn != state_.turns.end() && turn->second.asked_as ? *turn->second.asked_as : chat_id;
}

// Call with state_mutex_ held. The stop is kept while a tool turn, a turn of that id or an answer
// that took over is still recorded; dropped too early, a repeated stop would be counted as the
// first again.
void Chats::forget_stop(const std::string& send) {
  if (!state_.person_stops.count(send) || state_.tool_turns.count(send) || state_.turns.count(send)) return;
  for (const auto& [id, turn] : state_.turns)
    if (turn.asked_as == send) return;
  state_.person_stops.erase(send);
}

bool Chats::cancel(const std::string& chat_id) {
  // Noted before the turns are searched: a turn recorded just after the search finds the note
  // through is_stopped() once the lane has accepted it.
  assistant_router::note_cancel(chat_id);
  std::optional<std::string> took_over;
  {
    std::lock_guard lock(state_mutex_);
    for (const auto& [id, turn] : state_.turns)
      if (turn.asked_as == chat_id) took_over = id;
  }
  // A turn that took over is stopped here, or, when its request is not with the lane yet, as it starts. Every
  // caller asks the lane, which tells one of them that it stopped the request.
  const bool request = lane_.cancel(took_over.value_or(chat_id));
  std::lock_guard lock(state_mutex_);
  const std::string send = send_of(chat_id);
  // What the send's stop reaches through the stop set: its tool turn, and the answer that took over from it.
  const bool noted = state_.tool_turns.count(chat_id) > 0 || (took_over && state_.turns.count(*took_over) > 0);
  if (!noted && send == chat_id) return request;  // a turn of its own: the lane's answer
  if (!noted && !request) return false;
  // The insert succeeds once per send. If two windows stop the same one, the first gets true and
  // the second false.
  return state_.person_stops.insert(send).second;
}

// A message counts as being written while a model turn or a tool turn works on it, or while it is
// in `finishing`. A summary turn does not count.
bool Chats::is_writing(std::int64_t message_id) {
  std::lock_guard lock(state_mutex_);
  for (const auto& [id, turn] : state_.turns)
    if (turn.message_id == message_id && turn.mode.kind != Mode::Kind::Summary) return true;
  for (const auto& [id, where] : state_.tool_turns)
    if (where.second == message_id) return true;
  return state_.finishing.count(message_id) > 0;
}

bool Chats::is_quiet() {
  {
    std::lock_guard lock(state_mutex_);
    if (state_.active || !state_.tool_turns.empty() || state_.summarising) return false;
  }
  // Asked after the state lock is released, so the lane is never called with it held. An answer of
  // true holds only for the moment, as a turn may start right after.
  return lane_.idle() && assistant_lane::holds().count() == 0;
}

std::unique_ptr<ToolTurn> Chats::tool_turn(const std::string& chat_id, std::int64_t conversation_id,
                                           std::int64_t message_id) {
  {
    std::lock_guard lock(state_mutex_);
    state_.tool_turns[chat_id] = {conversation_id, message_id};
  }
  // The object shares ownership of the service, which therefore outlives it. shared_from_this()
  // throws std::bad_weak_ptr if the service is not held by a shared_ptr.
  return std::make_unique<ToolTurn>(chat_id, shared_from_this());
}

// The tool turn is removed first, because forget_stop() keeps the person's stop while the send is
// still listed there.
ToolTurn::~ToolTurn() {
  std::lock_guard lock(chats_->state_mutex_);
  chats_->state_.tool_turns.erase(chat_id_);
  chats_->state_.tool_stops.erase(chat_id_);
  chats_->forget_stop(chat_id_);
}

std::optional<ActiveTurn> Chats::active_of(std::int64_t conversation_id) {
  std::lock_guard lock(state_mutex_);
  if (state_.active)
    if (auto running = state_.turns.find(*state_.active);
        running != state_.turns.end() && running->second.conversation_id == conversation_id) {
      const Turn& turn = running->second;
      // The text is what the message had when the turn began plus what has been written since, so
      // a window that opens midway can show the whole reply.
      return ActiveTurn{running->first, turn.message_id, turn.mode.name(), turn.prefix + turn.text, turn.paused};
    }
  // Without a model turn in this conversation, the tool turn with the highest message id is
  // reported, with no text and never as paused.
  std::optional<ActiveTurn> tool;
  for (const auto& [id, where] : state_.tool_turns)
    if (where.first == conversation_id && (!tool || where.second > tool->message_id))
      tool = ActiveTurn{id, where.second, "tool", "", false};
  return tool;
}

assistant_store::Message Chats::shown(assistant_store::Message message) const {
  // The safety card is built each time the message is shown, from the system's region; the row
  // needs only its role and kind.
  if (message.role == "card" && message.kind == "safety") message.card = safety_card(system_region(), false);
  return assistant_proposals::mark_for_screen(std::move(message), retention::now_utc());
}

}  // namespace assistant_chat
