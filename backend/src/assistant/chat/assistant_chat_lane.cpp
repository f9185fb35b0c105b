// The lane's events of the chat service's turns: streamed text and pauses kept on the turn, and at the end the
// reply stored (its text and status, a new draft version, an error with its code) and announced.
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"

namespace assistant_chat {
namespace {

constexpr std::string_view kPrefix = "conversations-";
constexpr const char* kLength = "The reply reached its length limit. Press Continue for the rest.";
constexpr const char* kPausedTooLong = "I paused while you dictated. Ask me again.";

std::optional<std::string> text_at(const vx::json& payload, const char* key) {
  auto found = payload.find(key);
  if (found == payload.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

// The end of a reply's turn written to the store: a new draft version, or the reply's text and status. False when
// the reply is no longer there.
bool store_end(sqlite3* db, const Turn& turn, const std::string& reason, const std::optional<std::string>& message,
               const std::string& now) {
  if (turn.mode.kind == Mode::Kind::Version) {
    const std::string text(utf8::trim_white_space(turn.text));
    if ((reason == "stop" || reason == "length") && !text.empty()) {
      assistant_store::add_version(db, turn.message_id, turn.mode.tone, turn.mode.instruction, text, now);
    } else if (reason == "cancelled" && !message && !turn.stop_reason) {
      assistant_store::set_error(db, turn.message_id, std::nullopt, std::nullopt);
    } else {
      const Outcome end = outcome(reason, message, turn.stop_reason, false);
      assistant_store::set_error(db, turn.message_id, end.error, end.code);
    }
    return true;
  }
  const std::string full = turn.prefix + turn.text;
  const Outcome end = outcome(reason, message, turn.stop_reason, !blank(full));
  const std::string stored = end.status == "complete" ? std::string(utf8::trim_white_space(full)) : full;
  return assistant_store::finish_reply(db, turn.message_id, {stored, end.status, end.error, end.code}, now);
}

// A draft's first complete answer is its first version.
void keep_first_version(sqlite3* db, std::int64_t message_id, const std::string& now) {
  const assistant_store::Message reply = assistant_store::get_message(db, message_id);
  if (reply.status == "complete" && assistant_store::versions(db, message_id).versions.empty())
    assistant_store::add_version(db, message_id, std::nullopt, "", reply.text, now);
}

}  // namespace

Outcome outcome(std::string_view reason, const std::optional<std::string>& message,
                const std::optional<std::string>& note, bool has_text) {
  if (reason == "stop") return {std::nullopt, "complete", std::nullopt};
  if (reason == "length") return {kLength, "partial", "length"};
  if (reason == "paused") return {message.value_or(kPausedTooLong), has_text ? "partial" : "cancelled", "paused"};
  if (reason == "cancelled") return {message ? message : note, has_text ? "partial" : "cancelled", std::nullopt};
  // A failure keeps the code of what the person must see to first (the lock that cut it, a key the provider
  // rejected), so that the reply offers that way on and no retry that would fail the same way.
  const std::string error = message.value_or(kCouldNotAnswer);
  return {error, has_text ? "partial" : "error", assistant_lane::failure_code(error)};
}

void lane_event(window_shell::WindowShell& shell, const std::string& event, const vx::json& payload) {
  chats(shell)->on_lane_event(event, payload);
}

void Chats::on_lane_event(const std::string& event, const vx::json& payload) {
  if (!payload.is_object()) return;
  const auto chat_id = text_at(payload, "chatId");
  if (!chat_id || chat_id->size() < 14 || chat_id->compare(0, kPrefix.size(), kPrefix) != 0) return;

  Turn turn;
  {
    std::lock_guard lock(state_mutex_);
    auto found = state_.turns.find(*chat_id);
    if (event == "assistant-token") {
      if (found != state_.turns.end())
        if (auto text = text_at(payload, "text")) found->second.text += *text;
      return;
    }
    if (event == "assistant-paused" || event == "assistant-resumed") {
      if (found != state_.turns.end()) found->second.paused = event == "assistant-paused";
      return;
    }
    if (event != "assistant-done" || found == state_.turns.end()) return;
    turn = std::move(found->second);
    state_.turns.erase(found);
    forget_stop(turn.asked_as.value_or(*chat_id));
    if (state_.active == *chat_id) state_.active.reset();
    if (state_.summarising == *chat_id) state_.summarising.reset();
    if (turn.mode.kind != Mode::Kind::Summary) state_.finishing.insert(turn.message_id);
  }

  if (turn.asked_as) assistant_router::was_stopped(*turn.asked_as);  // the send's stop has done its work
  const std::string reason = text_at(payload, "reason").value_or("error");
  if (turn.mode.kind == Mode::Kind::Summary) {
    auto json = payload.find("json");
    finish_summary(turn, reason, json == payload.end() ? std::nullopt : std::optional<vx::json>(*json));
    return;
  }
  finish_reply_turn(turn, reason, text_at(payload, "message"));
}

void Chats::finish_reply_turn(const Turn& turn, const std::string& reason, const std::optional<std::string>& message) {
  // Until its end is stored the reply still reads "streaming"; a Retry pressed meanwhile must not take it for a
  // reply cut off by a kill and start it again. Once stored, before the windows hear of it, a press reads the end:
  // a button that the end shows (Retry, Start anyway) is never refused as "still being written".
  struct Storing {
    Chats& chats;
    std::int64_t message_id;
    bool ended = false;
    void end() {
      if (ended) return;
      ended = true;
      std::lock_guard lock(chats.state_mutex_);
      chats.state_.finishing.erase(chats.state_.finishing.find(message_id));
    }
    ~Storing() { end(); }
  } storing{*this, turn.message_id};
  // A store that another part holds past the usual wait is waited for: the end has no one to write it later, and
  // a reply left "streaming" would take the next press of Retry for a second answer.
  data_lock::Connection db;
  const std::string now = retention::now_utc();
  bool changed = false;
  try {
    sql::retry_while_busy([&] {
      if (!db) db = backend_.open_store();
      changed = store_end(db.get(), turn, reason, message, now);
    });
    if (changed && turn.draft && turn.mode.kind != Mode::Kind::Version)
      sql::retry_while_busy([&] { keep_first_version(db.get(), turn.message_id, now); });
  } catch (const std::exception&) {
    vx::log("conversations", "a reply could not be saved");
  }
  storing.end();
  if (changed) {
    try {
      assistant_store::Message stored = assistant_store::get_message(db.get(), turn.message_id);
      if (stored.payload && stored.payload->is_object() && stored.payload->value("private", false) == true)
        assistant_store::set_payload(db.get(), stored.id, stored.payload, false, now);
      vx::log("conversations", "{} ended: {}, {} characters kept", turn.mode.name(), stored.status,
              utf8::length(stored.text));
      emit_message(shown(std::move(stored)));
    } catch (const std::exception&) {
    }
    emit_conversation(db.get(), turn.conversation_id);
  }
  bool due;
  {
    std::lock_guard lock(state_mutex_);
    due = state_.summary_due.count(turn.conversation_id) > 0;
  }
  if (due) schedule_summary(turn.conversation_id, 0, timings_.summary_check);
}

}  // namespace assistant_chat
