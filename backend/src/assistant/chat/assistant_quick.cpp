/*
 * Chooses the conversation for a quick ask: a readable pin wins, then the remembered quick chat,
 * then a newly made one. Both choices are stored as decimal ids, so a choice is looked up in the
 * store before it is answered, and an unreadable one counts as absent. The functions that lock
 * ONE_AT_A_TIME call helpers that don't, because one thread must not lock a std::mutex twice.
 */
#include "assistant/chat/assistant_quick.hpp"

#include <charconv>

#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"

namespace assistant_quick {
namespace {

constexpr const char* kPin = "quick_pin";
constexpr const char* kChat = "quick_chat";

void forget(sqlite3* db, const char* key) {
  sql::Statement(db, "DELETE FROM profile WHERE key = ?1").bind(1, key).run();
}

// Turns the store's failure into an empty result, so a lost conversation falls through to the next
// choice; other exceptions still pass.
std::optional<assistant_store::Conversation> readable(sqlite3* db, std::int64_t id) {
  try {
    return assistant_store::get_conversation(db, id);
  } catch (const vx::Failure&) {
    return std::nullopt;
  }
}

// std::from_chars takes no leading plus, so one is stripped first, and the end check refuses
// trailing text: " +42 " gives 42, while "42x", a blank text or a number past 64 bits gives none.
std::optional<std::int64_t> id_of(std::string_view text) {
  text = utf8::trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

}  // namespace

std::mutex ONE_AT_A_TIME;

vx::ordered_json Target::json() const {
  return {{"conversation", assistant_store::to_json(conversation)}, {"pinned", pinned}};
}

std::optional<std::int64_t> read_id(sqlite3* db, std::string_view key) {
  const auto value = assistant_store::profile_value(db, key);
  return value ? id_of(*value) : std::nullopt;
}

std::optional<std::int64_t> pinned(sqlite3* db) {
  const auto value = assistant_store::profile_value(db, kPin);
  const auto id = value ? id_of(*value) : std::nullopt;
  if (!id) return std::nullopt;
  if (readable(db, *id)) return id;
  // Only the pin that was read goes: one made meanwhile stays.
  sql::Statement(db, "DELETE FROM profile WHERE key = 'quick_pin' AND value = ?1").bind(1, *value).run();
  return std::nullopt;
}

vx::ordered_json state(sqlite3* db) { return {{"pinnedId", vx::or_null(pinned(db))}}; }

assistant_store::Conversation make_quick(sqlite3* db, std::string_view style, std::string_view now) {
  // Creation, title and remembered id commit together, so a failure midway leaves no chat that
  // quick_chat doesn't point to.
  sql::WriteTransaction transaction(db);
  const assistant_store::Conversation made = assistant_store::create_conversation(db, style, now);
  assistant_store::Conversation named = assistant_store::rename_conversation(db, made.id, "Quick chat");
  assistant_store::set_value(db, kChat, std::to_string(named.id));
  transaction.commit();
  return named;
}

Target target(sqlite3* db, bool switched_on, std::string_view style, std::string_view now) {
  if (!switched_on) throw vx::Failure(kSwitchedOff);
  std::lock_guard lock(ONE_AT_A_TIME);
  if (const auto pin_id = pinned(db)) return {assistant_store::get_conversation(db, *pin_id), true, false};
  if (const auto chat_id = read_id(db, kChat))
    if (auto chat = readable(db, *chat_id)) return {*chat, false, false};
  return {make_quick(db, style, now), false, true};
}

Target new_quick(sqlite3* db, bool switched_on, std::string_view style, std::string_view now) {
  if (!switched_on) throw vx::Failure(kSwitchedOff);
  std::lock_guard lock(ONE_AT_A_TIME);
  sql::WriteTransaction transaction(db);
  forget(db, kPin);
  Target reused;
  // Only a quick chat without messages is reused, so repeated requests don't pile up empty
  // conversations.
  if (const auto chat_id = read_id(db, kChat))
    if (auto chat = readable(db, *chat_id); chat && chat->message_count == 0) reused = {*chat, false, false};
  const Target chosen = reused.conversation.id ? reused : Target{make_quick(db, style, now), false, true};
  transaction.commit();
  return chosen;
}

vx::ordered_json pin(sqlite3* db, std::int64_t conversation_id) {
  std::lock_guard lock(ONE_AT_A_TIME);
  sql::WriteTransaction transaction(db);
  // Called for its throw alone: an unreadable id leaves here before the old pin is overwritten.
  assistant_store::get_conversation(db, conversation_id);
  assistant_store::set_value(db, kPin, std::to_string(conversation_id));
  vx::ordered_json after = state(db);
  transaction.commit();
  return after;
}

vx::ordered_json unpin(sqlite3* db) {
  std::lock_guard lock(ONE_AT_A_TIME);
  forget(db, kPin);
  return unpinned();
}

vx::ordered_json unpinned() { return {{"pinnedId", nullptr}}; }

bool on_removed(sqlite3* db, std::int64_t conversation_id) {
  std::lock_guard lock(ONE_AT_A_TIME);
  try {
    // An absent pin compares unequal to any id, so it ends here too.
    if (read_id(db, kPin) != conversation_id) return false;
    forget(db, kPin);
    return true;
  } catch (const std::exception&) {
    // The failure isn't passed on to the caller; pinned() drops a pin left behind once its
    // conversation can't be read.
    return false;
  }
}

}  // namespace assistant_quick
