// Another answer without typing again: a retry writes the reply again from empty, a redo asks for a new version
// of a draft, a continue carries a cut-off reply on; and the choice of the draft version a message shows.
#include "assistant/agent/assistant_agent.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"

namespace assistant_chat {
namespace {

// Counted in characters after redo has collapsed the white space, so a run of spaces costs one.
constexpr std::size_t kInstructionMost = 300;
constexpr const char* kNotAgain = "This message cannot be answered again.";
constexpr const char* kStillWriting = "This reply is still being written.";
constexpr const char* kOnlyDrafts = "Only a draft can have versions.";
constexpr const char* kNothingToContinue = "There is nothing to continue in this reply.";
constexpr const char* kCarryOn =
    "Carry on from exactly where your last reply stopped. Do not repeat anything you already wrote.";

}  // namespace

vx::ordered_json TurnReply::to_json() const {
  return {{"message", assistant_store::to_json(message)},
          {"chatId", vx::or_null(chat_id)},
          {"start", start ? start->to_json() : vx::ordered_json(nullptr)},
          {"mode", mode}};
}

// Marks a message as being acted on and says whether this press got it; it does not wait. An id
// goes into held_ only when the insert succeeded, so a refused press cannot later release the mark
// of the press that holds it.
bool Chats::Press::take(std::int64_t message_id) {
  std::lock_guard lock(chats_.state_mutex_);
  if (!chats_.state_.pressed.insert(message_id).second) return false;
  held_.push_back(message_id);
  return true;
}

// Gives the marks back however the method ends, an exception included. A mark left behind would
// refuse later presses on that message.
Chats::Press::~Press() {
  std::lock_guard lock(chats_.state_mutex_);
  for (const std::int64_t id : held_) chats_.state_.pressed.erase(id);
}

// The order matters: finish_reply_turn stores a reply's end first and drops its finishing mark
// after. Asking is_writing first means that a "no" is followed by a row that has the end in it.
// The other way round, a row read as "streaming" and then a "no" would pass for a reply that was
// cut off.
Chats::Marked Chats::read_marked(sqlite3* db, std::int64_t message_id) {
  const bool writing = is_writing(message_id);
  return {assistant_store::get_message(db, message_id), writing};
}

// Returns the refusal to show, or nothing when the reply may be written again. A "streaming" reply
// that no turn is writing passes, as do "partial", "error" and "cancelled" ones.
std::optional<std::string> Chats::retryable(const Marked& marked) {
  const assistant_store::Message& reply = marked.message;
  if (reply.role != "assistant" || reply.kind == "notice") return kNotAgain;
  if (reply.status == "streaming" && marked.writing) return kStillWriting;
  if (reply.status == "complete") return "This reply is complete.";
  return std::nullopt;
}

// Takes the id of a reply or of the user's message. Both cases are brought to the same pair, the
// user's message and the reply to reuse if there is one, before the modes are asked and a turn is
// started.
TurnReply Chats::retry(std::int64_t message_id, bool start_anyway, std::optional<std::int64_t> offset_minutes) {
  Press press(*this);
  if (!press.take(message_id)) throw vx::Failure(kStillWriting);
  const LocalTime local_time = local(offset_minutes);
  data_lock::Connection store = backend_.open_store();
  sqlite3* db = store.get();
  // Read under the conversation's hold, which a send of the same conversation takes too.
  std::unique_lock<std::mutex> one_at_a_time =
      hold_conversation(assistant_store::get_message(db, message_id).conversation_id);
  // Read again now that the conversation is held: the read above served only to find which
  // conversation to hold, and the row may have changed while waiting.
  const Marked marked = read_marked(db, message_id);
  const assistant_store::Message& given = marked.message;
  std::optional<assistant_store::Message> user, reply;
  if (given.role == "assistant") {
    if (auto refusal = retryable(marked)) throw vx::Failure(*refusal);
    if (!given.reply_to) throw vx::Failure(kNotAgain);
    user = assistant_store::get_message(db, *given.reply_to);
    reply = given;
  } else if (given.role == "user") {
    user = given;
    if (auto first = assistant_store::reply_of(db, given.id)) {
      // The reply is marked along with the user's message, so the two ways to the same answer
      // exclude each other. With user message 7 and reply 8, a retry of 7 holds both, and a press
      // on 8 is refused until it ends.
      if (!press.take(*first)) throw vx::Failure(kStillWriting);
      const Marked first_reply = read_marked(db, *first);
      if (auto refusal = retryable(first_reply)) throw vx::Failure(*refusal);
      reply = first_reply.message;
    }
  } else {
    throw vx::Failure(kNotAgain);
  }

  // Stays empty when the user's message never got a reply; a new row is then added further down.
  const std::optional<std::int64_t> reply_id = reply ? std::optional(reply->id) : std::nullopt;
  const ModeRetry offer{*this, db, *user, reply_id, start_anyway, offset_minutes};
  // The modes are asked in this order and the first that answers ends the retry. They come before
  // the check for plain chat messages, so a message of another kind can still be answered by its
  // mode.
  for (auto mode : {assistant_runtime::on_retry, assistant_agent::on_retry, assistant_router::on_retry})
    if (auto answered = mode(offer)) return *answered;

  if (user->role != "user" || user->kind != "chat" || !user->in_context) throw vx::Failure(kNotAgain);
  const assistant_store::Conversation conversation = assistant_store::get_conversation(db, user->conversation_id);
  // A reply that is a draft already stays one, whatever the request's wording would give now.
  const bool draft = reply && reply->kind == "draft" ? true : assistant_context::is_draft_request(user->text);
  // The context is built before the store is changed, so an exception here leaves the old reply as
  // it was.
  assistant_context::Built built = context(db, conversation, user->id, std::nullopt, local_time.day, local_time.minute,
                                           draft, std::nullopt, std::nullopt);
  const std::string engine = engine_name(backend_.engine());
  std::int64_t target;
  // An existing reply keeps its row and id. Without one, a row that reads "streaming" is added
  // first, because the turn needs a message id to write to.
  if (reply) {
    assistant_store::begin_reply(db, reply->id, engine, local_time.now);
    target = reply->id;
  } else {
    assistant_store::NewMessage fresh;
    fresh.reply_to = user->id;
    fresh.role = "assistant";
    fresh.status = "streaming";
    fresh.engine = engine;
    target = assistant_store::add_message(db, conversation.id, fresh, local_time.now);
  }
  // Only a reply that was not a draft is marked, so an existing draft keeps its title.
  if (draft && !(reply && reply->kind == "draft")) {
    const auto title = assistant_context::draft_title(user->text);
    assistant_store::mark_draft(db, target, title.title, title.kind);
  }
  const TurnStart started = start_turn(db, conversation.id, target, Mode::of(Mode::Kind::Replace), "", draft,
                                       std::move(built), start_anyway);
  // The row is read again after the start, so the caller sees what the store holds now and not the
  // copy from before. The chat id is given only when the start was accepted.
  TurnReply out{shown(assistant_store::get_message(db, target)), std::nullopt, started.start, "replace"};
  if (started.start.accepted) out.chat_id = started.chat_id;
  return out;
}

// Needs a known tone or a note, or both. The request is checked before a press is taken or the
// store is opened.
TurnReply Chats::redo(std::int64_t message_id, const std::optional<std::string>& tone,
                      const std::optional<std::string>& instruction, std::optional<std::int64_t> offset_minutes) {
  const LocalTime local_time = local(offset_minutes);
  const std::string note = utf8::collapse_white_space(instruction.value_or(""));
  if (utf8::length(note) > kInstructionMost) throw vx::Failure("Keep the change to a short sentence.");
  // An unknown tone is dropped, not refused: with the note "shorter" the redo goes on with the
  // note alone, and without a note it ends at the next check.
  const std::optional<std::string> kept_tone =
      tone && assistant_context::tone_sentence(*tone) ? tone : std::nullopt;
  if (!kept_tone && note.empty()) throw vx::Failure("Choose how to change it, or say it in a few words.");

  Press press(*this);
  if (!press.take(message_id)) throw vx::Failure(kStillWriting);
  data_lock::Connection store = backend_.open_store();
  sqlite3* db = store.get();
  std::unique_lock<std::mutex> one_at_a_time =
      hold_conversation(assistant_store::get_message(db, message_id).conversation_id);
  const Marked marked = read_marked(db, message_id);
  const assistant_store::Message& message = marked.message;
  // Anything but a finished draft with at least one stored version is refused.
  if (message.kind != "draft" || message.status != "complete" || !message.draft || message.draft->versions < 1)
    throw vx::Failure(kOnlyDrafts);
  // Nothing in this method moves the row away from "complete", so the status alone cannot tell
  // that a rewrite is running.
  if (marked.writing) throw vx::Failure(kStillWriting);
  if (!message.reply_to) throw vx::Failure(kOnlyDrafts);
  const assistant_store::Conversation conversation = assistant_store::get_conversation(db, message.conversation_id);
  // The model gets the draft's present text as the assistant's own turn, followed by the
  // instruction made of tone and note.
  assistant_context::Built built =
      context(db, conversation, *message.reply_to, assistant_context::Item{"assistant", message.text, message.id},
              local_time.day, local_time.minute, true, assistant_context::redo_instruction(kept_tone, note), std::nullopt);
  // The tone and note travel with the turn, because store_end saves them beside the new version.
  // When the rewrite fails or is stopped, store_end sets only the error fields and adds no
  // version.
  Mode version = Mode::of(Mode::Kind::Version);
  version.instruction = note;
  version.tone = kept_tone;
  const TurnStart started =
      start_turn(db, conversation.id, message.id, std::move(version), "", true, std::move(built), false);
  TurnReply out{shown(assistant_store::get_message(db, message.id)), std::nullopt, started.start, "version"};
  if (started.start.accepted) out.chat_id = started.chat_id;
  return out;
}

TurnReply Chats::continue_reply(std::int64_t message_id, std::optional<std::int64_t> offset_minutes) {
  // A second press finds the reply carried on already, so it hears that there is nothing to continue.
  Press press(*this);
  if (!press.take(message_id)) throw vx::Failure(kNothingToContinue);
  const LocalTime local_time = local(offset_minutes);
  data_lock::Connection store = backend_.open_store();
  sqlite3* db = store.get();
  std::unique_lock<std::mutex> one_at_a_time =
      hold_conversation(assistant_store::get_message(db, message_id).conversation_id);
  const Marked marked = read_marked(db, message_id);
  const assistant_store::Message& message = marked.message;
  // The blank text is tested apart from the status: a reply that hit its length limit is "partial"
  // even when no text came.
  if (message.role != "assistant" || message.status != "partial" || utf8::trim_white_space(message.text).empty() ||
      (message.kind != "chat" && message.kind != "draft"))
    throw vx::Failure(kNothingToContinue);
  if (marked.writing) throw vx::Failure(kStillWriting);
  if (!message.reply_to) throw vx::Failure(kNothingToContinue);
  const assistant_store::Message user = assistant_store::get_message(db, *message.reply_to);
  const assistant_store::Conversation conversation = assistant_store::get_conversation(db, message.conversation_id);
  const bool draft = message.kind == "draft";
  const bool cloud = backend_.engine().provider.has_value();
  // A cloud engine gets the unfinished text as an assistant turn and is told to carry on. The
  // local engine gets no such instruction: the text goes in as the last argument instead.
  assistant_context::Built built =
      cloud ? context(db, conversation, user.id, assistant_context::Item{"assistant", message.text, message.id},
                      local_time.day, local_time.minute, draft, std::string(kCarryOn), std::nullopt)
            : context(db, conversation, user.id, std::nullopt, local_time.day, local_time.minute, draft, std::nullopt,
                      message.text);
  assistant_store::continue_reply(db, message.id, engine_name(backend_.engine()), local_time.now);
  const TurnStart started = start_turn(db, conversation.id, message.id, Mode::of(Mode::Kind::Append), message.text,
                                       draft, std::move(built), false);
  TurnReply out{shown(assistant_store::get_message(db, message.id)), std::nullopt, started.start, "append"};
  if (started.start.accepted) out.chat_id = started.chat_id;
  return out;
}

// Takes the press but not the conversation's hold, as no turn is started here. The message
// announced to the windows is the same one the caller gets back.
assistant_store::Message Chats::set_version(std::int64_t message_id, std::int64_t n) {
  Press press(*this);
  if (!press.take(message_id)) throw vx::Failure(kStillWriting);
  data_lock::Connection store = backend_.open_store();
  sqlite3* db = store.get();
  const Marked marked = read_marked(db, message_id);
  if (marked.message.kind != "draft") throw vx::Failure(kOnlyDrafts);
  // A rewrite that is running would put its version in place of the one chosen now.
  if (marked.writing) throw vx::Failure(kStillWriting);
  assistant_store::Message chosen = shown(assistant_store::set_version(db, message_id, n, retention::now_utc()));
  emit_message(chosen);
  return chosen;
}

}  // namespace assistant_chat
