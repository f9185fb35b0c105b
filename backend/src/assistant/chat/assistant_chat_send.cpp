// Sending a message: the checks, the conversation, the distress screen, the mode that answers, and the plain
// chat answer; and the answers that other parts hand back as plain chat (as chat, or from gathered material).
#include "assistant/agent/assistant_agent.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/documents/assistant_files.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/router/assistant_safety.hpp"
#include "assistant/router/assistant_tips.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders_person.hpp"

namespace assistant_chat {
namespace {

// A send is checked before the store is opened, then its conversation is found or made, then the
// distress screen runs, and only after that may the runtime, agent or router code take the
// message. What none of them takes is stored as a user row and an empty reply row, and
// start_turn() asks the lane to fill the reply. answer_as_chat() and answer_with_material() enter
// the same path later, with rows that already exist. Personal and crisis messages end early, with
// fixed answers and no turn.
constexpr std::size_t kTextMost = 5000;
constexpr const char* kPersonalAnswer =
    "That sounds really hard. Please talk to someone close to you about it, that is what will help.";
constexpr const char* kRemovedForSafety = "A message was removed for safety.";

// Arguments are matched by position, and `source` and `engine` have the same type, so swapping
// them still compiles. A user row has a null reply_to; an answer or a card gives the id of the
// user row it belongs to.
assistant_store::NewMessage row(std::optional<std::int64_t> reply_to, std::string role, std::string kind,
                                std::string status, std::string text, std::optional<std::string> source,
                                std::optional<std::string> engine, bool in_context) {
  assistant_store::NewMessage m;
  m.reply_to = reply_to;
  m.role = std::move(role);
  m.kind = std::move(kind);
  m.status = std::move(status);
  m.text = std::move(text);
  m.source = std::move(source);
  m.engine = std::move(engine);
  m.in_context = in_context;
  return m;
}

bool about_someone_else(const assistant_safety::Assessment& assessment) {
  for (auto reason : assessment.reasons)
    if (reason == assistant_safety::Reason::OtherPerson) return true;
  return false;
}

}  // namespace

// Parts that do not apply stay in the object as null. A personal answer, for example, has "chatId"
// and "start" null, because no turn was started for it.
vx::ordered_json SendReply::to_json() const {
  return {{"conversation", assistant_store::to_json(conversation)},
          {"userMessage", assistant_store::to_json(user_message)},
          {"reply", assistant_store::to_json(reply)},
          {"chatId", vx::or_null(chat_id)},
          {"start", start ? start->to_json() : vx::ordered_json(nullptr)},
          {"replaced", replaced ? replaced->to_json() : vx::ordered_json(nullptr)}};
}

SendReply Chats::send(const SendArgs& args) {
  // Trimming comes first, so a message of spaces counts as empty: it is refused without files, and
  // becomes "Summarize this." with them.
  std::string text(utf8::trim_white_space(args.text));
  if (text.empty()) {
    if (args.file_ids.empty()) throw vx::Failure("Type or say something first.");
    text = "Summarize this.";
  }
  // Measured on the trimmed text: a length of 5000 passes and 5001 is refused.
  if (utf8::length(text) > kTextMost) throw vx::Failure(assistant_context::kTooLong);
  if (!args.file_ids.empty()) assistant_files::entries(args.file_ids);
  if (args.source != "typed" && args.source != "dictated") throw vx::Failure("That message could not be read.");
  // Worked out on every send, but used only when a conversation is made below; an existing
  // conversation keeps the style it has.
  const std::string style =
      args.person_id ? assistant_store::person_for_write(*args.person_id)
                     : assistant_store::canonical_person(
                           reminders::main_person_view(settings::load_settings().main_person).person_id);
  // Taken once, so the day, the minute and the time stamps of all rows of this send agree.
  const LocalTime local_time = local(args.tz_offset_minutes);
  // A message plain chat can never take is refused before a conversation is made for it.
  const bool own_mode = args.file_ids.empty() && !args.answers_question;
  // With files or a question card's answer, `own_mode` is false and the length check applies even
  // when runtime or agent mode is on. A plain message in one of those modes skips the check, since
  // the mode may take it; if it is declined, context() can still refuse it further down.
  const bool to_chat = !(own_mode && (backend_.runtime_mode() || backend_.agent_mode()));
  if (to_chat && assistant_context::too_long_alone(text, [this](const std::string& t) { return count(t); }))
    throw vx::Failure(assistant_context::kTooLong);

  data_lock::Connection store = backend_.open_store();
  sqlite3* db = store.get();
  const bool made = !args.conversation_id;
  std::unique_lock<std::mutex> one_at_a_time;
  // Taken before the conversation is read, so a second send to the same conversation waits and
  // then sees what the first one left. A conversation about to be made has no id yet, so there is
  // nothing to hold.
  if (!made) one_at_a_time = hold_conversation(*args.conversation_id);
  const assistant_store::Conversation conversation =
      made ? assistant_store::create_conversation(db, style, local_time.now)
           : assistant_store::get_conversation(db, *args.conversation_id);
  if (args.answers_question) assistant_router::draft_waiting_on(db, *args.answers_question, conversation, local_time.now);
  if (args.source == "dictated") assistant_tips::note_used(db, "dictated");

  // Screened before any mode is offered the text, so a personal or crisis message is answered the
  // same way whichever mode is on.
  const assistant_safety::Assessment assessment = assistant_safety::assess(text);
  using assistant_safety::Concern;
  if (assessment.concern == Concern::Personal)
    return personal(db, conversation.id, text, args.source, local_time.day, local_time.now);
  if (assessment.concern == Concern::Crisis)
    return crisis(db, conversation.id, args.source, local_time.day, local_time.now, args.locale,
                  about_someone_else(assessment));
  // Stress only leaves a signal for the day; the message goes on and is answered as usual.
  if (assessment.concern == Concern::Stress) assistant_chat::note_signal(local_time.day, Concern::Stress);

  const ModeSend offer{*this, db, conversation, text, args.source, local_time.day, local_time.minute, local_time.now, args};
  // A typed answer on a question card goes to the draft that asked it, whichever mode is on (`own_mode`).
  std::optional<SendReply> answered;
  // Runtime mode wins when both flags are on. If it declines, agent mode is not asked; the message
  // goes to the router next.
  if (own_mode && backend_.runtime_mode())
    answered = assistant_runtime::on_send(offer);
  else if (own_mode && backend_.agent_mode())
    answered = assistant_agent::on_send(offer);
  if (!answered) answered = assistant_router::on_send(offer);  // a declined message goes on to chat mode
  if (answered) return *answered;
  // Let go before the context is built, so other sends to this conversation need not wait for
  // that; pair_rows() covers the two inserts below. The test is needed because a new conversation
  // took no lock, and unlocking a std::unique_lock that owns nothing throws.
  if (one_at_a_time) one_at_a_time.unlock();

  // Plain chat.
  const bool draft = assistant_context::is_draft_request(text);
  assistant_context::Built built;
  try {
    // The message has no row yet, so it goes in as the extra item under the placeholder id
    // kUnstored. Building first means that a refusal leaves no message behind.
    built = context(db, conversation, std::nullopt, assistant_context::Item{"user", text, assistant_context::kUnstored},
                    local_time.day, local_time.minute, draft, std::nullopt, std::nullopt);
  } catch (const vx::Failure&) {
    // A conversation made by this send would be left empty, so it is erased; one that existed
    // before is left alone. A failed erase is swallowed so that the person still gets the reason
    // for the refusal.
    if (made) {
      try {
        assistant_store::erase_conversation(db, conversation.id);
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  // Held over both inserts, so another writer that takes pair_rows() cannot put its rows between
  // the question and its reply.
  std::unique_lock pairing(pair_rows());
  const std::int64_t user_id = assistant_store::add_message(
      db, conversation.id, row(std::nullopt, "user", "chat", "complete", text, args.source, std::nullopt, true),
      local_time.now);
  // When the new message is itself the oldest one in the context, as in a new conversation, the
  // placeholder is replaced by the real id. start_turn() writes this value to the conversation's
  // context_from.
  if (built.oldest_id == assistant_context::kUnstored) built.oldest_id = user_id;
  // A title that is there, or that is marked as set, is not overwritten. Failing to name the
  // conversation does not stop the answer.
  if (conversation.title.empty() && !conversation.title_set) {
    try {
      assistant_store::set_auto_title(db, conversation.id, assistant_context::conversation_title(text));
    } catch (const std::exception&) {
    }
  }
  // The reply row must exist before the turn, because start_turn() works on its id. It begins as
  // "streaming" with no text; if the lane refuses, start_turn() tries to store the error on it.
  const std::int64_t reply_id = assistant_store::add_message(
      db, conversation.id,
      row(user_id, "assistant", "chat", "streaming", "", std::nullopt, engine_name(backend_.engine()), true),
      local_time.now);
  pairing.unlock();
  if (draft) {
    const auto title = assistant_context::draft_title(text);
    assistant_store::mark_draft(db, reply_id, title.title, title.kind);
  }
  SendReply out;
  out.user_message = assistant_store::get_message(db, user_id);
  emit_message(out.user_message);
  const TurnStart started =
      start_turn(db, conversation.id, reply_id, Mode::reply(), "", draft, std::move(built), args.start_anyway);
  // Read again after the start, since a refused start may have turned the row from "streaming"
  // into an error.
  out.reply = shown(assistant_store::get_message(db, reply_id));
  emit_conversation(db, conversation.id);
  out.conversation = assistant_store::get_conversation(db, conversation.id);
  // On a refusal chat_id stays empty, so the caller has no turn to follow, while `start` still
  // carries the reason.
  if (started.start.accepted) out.chat_id = started.chat_id;
  out.start = started.start;
  out.replaced = started.replaced;
  return out;
}

// Answers with the fixed sentence and never asks the lane for a reply. The person's text is stored
// as written, but both rows have in_context false, unlike the rows of a plain chat message.
SendReply Chats::personal(sqlite3* db, std::int64_t conversation_id, const std::string& text, const std::string& source,
                          std::int64_t day, const std::string& now) {
  SendReply out;
  // No conversation is named, so a running answer is stopped even when it belongs to another
  // conversation.
  out.replaced = stop_active(kReplacedSentence, std::nullopt);
  assistant_chat::note_signal(day, assistant_safety::Concern::Personal);
  const std::int64_t user_id = assistant_store::add_message(
      db, conversation_id, row(std::nullopt, "user", "chat", "complete", text, source, std::nullopt, false), now);
  const std::int64_t answer_id = assistant_store::add_message(
      db, conversation_id,
      row(user_id, "assistant", "notice", "complete", kPersonalAnswer, std::nullopt, std::nullopt, false), now);
  out.user_message = assistant_store::get_message(db, user_id);
  out.reply = assistant_store::get_message(db, answer_id);
  emit_message(out.user_message);
  emit_message(out.reply);
  emit_conversation(db, conversation_id);
  out.conversation = assistant_store::get_conversation(db, conversation_id);
  return out;
}

// The message text is not among the parameters, so this method cannot store it; the user row gets
// the fixed removal sentence instead.
SendReply Chats::crisis(sqlite3* db, std::int64_t conversation_id, const std::string& source, std::int64_t day,
                        const std::string& now, const std::optional<std::string>& locale, bool someone_else) {
  SendReply out;
  out.replaced = stop_active(kReplacedSentence, std::nullopt);
  assistant_chat::note_signal(day, assistant_safety::Concern::Crisis);
  // The person's own words are not kept.
  const std::int64_t user_id = assistant_store::add_message(
      db, conversation_id, row(std::nullopt, "user", "safety", "complete", kRemovedForSafety, source, std::nullopt, false),
      now);
  const std::int64_t card_id = assistant_store::add_message(
      db, conversation_id, row(user_id, "card", "safety", "complete", "", std::nullopt, std::nullopt, false), now);
  out.user_message = assistant_store::get_message(db, user_id);
  out.reply = assistant_store::get_message(db, card_id);
  // The stored card row has an empty text. The card itself is put on the returned message only,
  // built from this send's locale and from whether the message is about another person.
  out.reply.card = safety_card(backend_.region(locale), someone_else);
  emit_message(out.user_message);
  emit_message(out.reply);
  emit_conversation(db, conversation_id);
  out.conversation = assistant_store::get_conversation(db, conversation_id);
  return out;
}

// The question and its reply row are already stored, so nothing is inserted here; the reply row is
// taken up again for a plain chat turn.
MaterialStart Chats::answer_as_chat(std::int64_t message_id, std::int64_t reply_id, bool start_anyway,
                                    std::optional<std::int64_t> offset_minutes, std::optional<std::string> asked_as) {
  const LocalTime local_time = local(offset_minutes);
  data_lock::Connection store = backend_.open_store();
  sqlite3* db = store.get();
  const assistant_store::Message message = assistant_store::get_message(db, message_id);
  const assistant_store::Conversation conversation = assistant_store::get_conversation(db, message.conversation_id);
  // Must come before context(): no extra item is passed below, so the question can reach the model
  // only through the stored rows, read up to message_id.
  assistant_store::set_payload(db, message_id, std::nullopt, true, local_time.now);
  const bool draft = assistant_context::is_draft_request(message.text);
  assistant_context::Built built = context(db, conversation, message_id, std::nullopt, local_time.day,
                                           local_time.minute, draft, std::nullopt, std::nullopt);
  // The reply row is changed only once the context is built; if context() throws, the row is still
  // as it was.
  assistant_store::begin_reply(db, reply_id, engine_name(backend_.engine()), local_time.now);
  assistant_store::set_payload(db, reply_id, std::nullopt, true, local_time.now);
  if (draft) {
    const auto title = assistant_context::draft_title(message.text);
    assistant_store::mark_draft(db, reply_id, title.title, title.kind);
  }
  const TurnStart started =
      start_turn(db, conversation.id, reply_id, Mode::reply(), "", draft, std::move(built), start_anyway,
                 std::move(asked_as));
  return {started.start.accepted ? std::optional(started.chat_id) : std::nullopt, started.start};
}

// Like answer_as_chat(), but the gathered material closes the context as a user message, and the
// question keeps its payload.
MaterialStart Chats::answer_with_material(std::int64_t message_id, std::int64_t reply_id, Material material,
                                          std::optional<std::int64_t> offset_minutes) {
  const LocalTime local_time = local(offset_minutes);
  data_lock::Connection store = backend_.open_store();
  sqlite3* db = store.get();
  const assistant_store::Message message = assistant_store::get_message(db, message_id);
  const assistant_store::Conversation conversation = assistant_store::get_conversation(db, message.conversation_id);
  assistant_store::set_payload(db, message_id, message.payload, true, local_time.now);
  assistant_context::Built built = context(db, conversation, message_id, std::nullopt, local_time.day,
                                           local_time.minute, material.draft, material.material, std::nullopt);
  // context() takes the material as plain closing text, so it is found again here by role and
  // exact content, and its source is marked before the list goes to the lane.
  for (auto& m : built.messages)
    if (m.role == "user" && m.content == material.material) m.source = material.source;
  // Both permissions travel inside `built`; turn_params() copies them into the lane's request.
  built.allow_history = material.allow_history;
  built.allow_files = material.allow_files;
  assistant_store::begin_reply(db, reply_id, engine_name(backend_.engine()), local_time.now);

  // Dictations never come back into a context that may go to a cloud engine: such an answer is always private.
  const bool is_private = material.is_private || material.source == "history";
  vx::json payload = vx::json::object();
  if (material.based_on) payload["basedOn"] = *material.based_on;
  if (material.read) payload["read"] = *material.read;
  if (is_private) payload["private"] = true;
  // Only keys that apply are written, and an empty object is stored as no payload at all. Material
  // from "history" with no based_on or read, for example, gives {"private": true}.
  assistant_store::set_payload(db, reply_id, payload.empty() ? std::nullopt : std::optional(payload), true,
                               local_time.now);
  if (material.draft) {
    const auto title = assistant_context::draft_title(message.text);
    assistant_store::mark_draft(db, reply_id, title.title, title.kind);
  }
  // asked_as ties this turn to the send it answers, so a stop that uses the send's id finds it
  // through cancel().
  const TurnStart started =
      start_turn(db, conversation.id, reply_id, Mode::reply(), "", material.draft, std::move(built),
                 material.start_anyway, std::move(material.asked_as));
  return {started.start.accepted ? std::optional(started.chat_id) : std::nullopt, started.start};
}

}  // namespace assistant_chat
