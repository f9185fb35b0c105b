// Messages: appending, reading and paging, the messages that go to the model, the reply states, rating.
#include <algorithm>
#include <limits>

#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_services.hpp"

namespace assistant_store {

namespace {

// Stands in for an absent id bound, so one SQL text with a bound id limit serves calls with and
// without one.
constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

bool has_words(std::string_view text) { return !utf8::trim_white_space(text).empty(); }

// Both flags are worked out on reading and depend on the conversation, so a change there needs no
// message update. The bounds are inclusive and tested separately: with summary_upto 9 and
// context_from 10, message 9 is only in the summary and message 10 only in memory, but overlapping
// bounds can set both. Without context_from every message in context that has words counts as in
// memory.
void set_flags(Message& m, const Conversation& c) {
  m.in_memory = m.in_context && has_words(m.text) && (!c.context_from || m.id >= *c.context_from);
  m.in_summary = has_words(c.summary) && c.summary_upto && m.id <= *c.summary_upto;
}

// Leaves in_memory and in_summary alone; a caller that needs them runs set_flags on each message.
std::vector<Message> messages_of(sql::Statement& select) {
  std::vector<Message> list;
  while (select.step()) list.push_back(message_from(select));
  return list;
}

// The rest is pasted in as SQL, so it must be fixed text using the alias m, with values bound as
// parameters.
std::string select_messages(std::string_view rest) {
  return std::string("SELECT ") + kMessageColumns + " FROM message m " + std::string(rest);
}

}  // namespace

vx::ordered_json to_json(const DraftInfo& d) {
  return {{"title", d.title}, {"draftKind", d.draft_kind}, {"version", d.version}, {"versions", d.versions}};
}

// Every key is written each time, with null for an absent value, so a reader can rely on the same
// shape for all messages.
vx::ordered_json to_json(const Message& m) {
  return {{"id", m.id},
          {"uid", m.uid},
          {"conversationId", m.conversation_id},
          {"role", m.role},
          {"kind", m.kind},
          {"status", m.status},
          {"text", m.text},
          {"source", vx::or_null(m.source)},
          {"engine", vx::or_null(m.engine)},
          {"error", vx::or_null(m.error)},
          {"errorCode", vx::or_null(m.error_code)},
          {"replyTo", vx::or_null(m.reply_to)},
          {"draft", m.draft ? to_json(*m.draft) : vx::ordered_json(nullptr)},
          {"card", m.card ? vx::ordered_json(*m.card) : vx::ordered_json(nullptr)},
          {"inMemory", m.in_memory},
          {"inSummary", m.in_summary},
          {"createdAt", m.created_at},
          {"updatedAt", m.updated_at},
          {"payload", m.payload ? vx::ordered_json(*m.payload) : vx::ordered_json(nullptr)},
          {"rating", vx::or_null(m.rating)}};
}

vx::ordered_json to_json(const std::vector<Message>& messages) {
  // Starting from array() makes an empty list come out as [] and not null.
  vx::ordered_json list = vx::ordered_json::array();
  for (const Message& m : messages) list.push_back(to_json(m));
  return list;
}

// Reads by position, 0 to 20, so the order of kMessageColumns and these indexes must change
// together.
Message message_from(const sql::Statement& row) {
  Message m;
  m.id = row.strict_integer(0);
  m.uid = row.strict_text(1);
  m.conversation_id = row.strict_integer(2);
  m.role = row.strict_text(3);
  m.kind = row.strict_text(4);
  m.status = row.strict_text(5);
  m.text = row.strict_text(6);
  m.source = row.strict_optional_text(7);
  m.engine = row.strict_optional_text(8);
  m.error = row.strict_optional_text(9);
  m.error_code = row.strict_optional_text(10);
  m.reply_to = row.strict_optional_integer(11);
  const auto title = row.strict_optional_text(12);
  const auto draft_kind = row.strict_optional_text(13);
  const auto version = row.strict_optional_integer(14);
  m.in_context = row.strict_integer(15) != 0;
  m.created_at = row.strict_text(16);
  m.updated_at = row.strict_text(17);
  const std::int64_t versions = row.strict_integer(18);
  // Only the kind decides whether there is draft information. A draft just added by add_message
  // has no version stored, so it reads as version 0.
  if (m.kind == "draft") m.draft = DraftInfo{title.value_or(""), draft_kind.value_or("text"), version.value_or(0), versions};
  if (const auto payload = row.strict_optional_text(19)) {
    // The last argument turns parse exceptions off: a malformed payload gives a discarded value,
    // and the message still loads, without its payload.
    vx::json value = vx::json::parse(*payload, nullptr, false);
    if (!value.is_discarded()) m.payload = std::move(value);
  }
  const auto rating = row.strict_optional_text(20);
  if (rating == "up" || rating == "down") m.rating = rating;
  return m;
}

// The check for a live conversation, the insert and the new conversation time share one write
// transaction, so the conversation cannot be removed between check and insert.
std::int64_t add_message(sqlite3* db, std::int64_t conversation_id, const NewMessage& n, std::string_view now) {
  // The result is dropped; the call stands first so that a time it refuses stops the work before
  // anything is written.
  now_seconds(now);
  sql::WriteTransaction transaction(db);
  sql::Statement live(db, "SELECT 1 FROM conversation WHERE id = ?1 AND removed_at IS NULL");
  if (!live.bind_all(conversation_id).step()) throw vx::Failure(kConversationGone);
  sql::Statement(db,
                 "INSERT INTO message (uid, conversation_id, role, text, source, engine, kind, status, error, "
                 "error_code, title, draft_kind, reply_to, in_context, created_at, updated_at) VALUES (?1, ?2, ?3, "
                 "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15)")
      .bind_all(tasks::new_uid(), conversation_id, n.role, n.text, n.source, n.engine, n.kind, n.status, n.error,
                n.error_code, n.title, n.draft_kind, n.reply_to, n.in_context, now)
      .run();
  // Must be read before any other insert on this connection, which would replace the value.
  const std::int64_t id = sqlite3_last_insert_rowid(db);
  sql::Statement(db, "UPDATE conversation SET updated_at = ?1 WHERE id = ?2").bind_all(now, conversation_id).run();
  transaction.commit();
  return id;
}

Message get_message(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, select_messages("WHERE m.id = ?1"));
  if (!select.bind_all(id).step()) throw vx::Failure(kMessageGone);
  Message m = message_from(select);
  // Ends the read on this statement before the conversation is looked up; the message already
  // holds its own values.
  select.reset();
  if (const auto c = conversation_any(db, m.conversation_id)) set_flags(m, *c);
  return m;
}

// Reads newest first to get the rows nearest the bound, then turns them so the caller gets
// ascending ids. The bound is exclusive: passing the smallest id of one page as before fetches the
// next older page.
Page page(sqlite3* db, const Conversation& conversation, std::optional<std::int64_t> before, std::int64_t limit) {
  // A limit of 0 or less becomes 1. This matters because SQLite takes a negative LIMIT as no limit
  // at all.
  limit = std::clamp<std::int64_t>(limit, 1, kPageMost);
  sql::Statement select(db, select_messages("WHERE m.conversation_id = ?1 AND m.id < ?2 ORDER BY m.id DESC LIMIT ?3"));
  // One row more than asked for shows whether older messages exist: with limit 20, a 21st row sets
  // more and is then dropped.
  select.bind_all(conversation.id, before.value_or(kNoBound), limit + 1);
  Page result{messages_of(select), false};
  if (std::int64_t(result.messages.size()) > limit) {
    result.more = true;
    // The extra row is the oldest and sits last, so it has to go before the list is reversed.
    result.messages.pop_back();
  }
  std::reverse(result.messages.begin(), result.messages.end());
  for (Message& m : result.messages) set_flags(m, conversation);
  return result;
}

// Here the bound is inclusive, unlike in page. A reply still being written is left out, as are
// blank messages and those taken out of context. The conversation's context_from is not applied
// and the flags are not set.
std::vector<Message> context_messages(sqlite3* db, std::int64_t conversation_id, std::optional<std::int64_t> upto) {
  sql::Statement select(db, select_messages("WHERE m.conversation_id = ?1 AND m.in_context = 1 AND m.status <> "
                                            "'streaming' AND trim(m.text) <> '' AND m.id <= ?2 ORDER BY m.id"));
  select.bind_all(conversation_id, upto.value_or(kNoBound));
  return messages_of(select);
}

// Starts the answer afresh: the old text goes, and the rating with it, since it judged that text.
// Setting in_context back to 1 undoes an earlier end that had cleared it.
void begin_reply(sqlite3* db, std::int64_t id, std::string_view engine, std::string_view now) {
  now_seconds(now);
  sql::Statement(db,
                 "UPDATE message SET status = 'streaming', text = '', error = NULL, error_code = NULL, engine = ?1, "
                 "in_context = 1, rating = NULL, updated_at = ?2 WHERE id = ?3")
      .bind_all(engine, now, id)
      .run();
}

// Unlike begin_reply, keeps the text, the rating and in_context, so writing can go on from what is
// already there.
void continue_reply(sqlite3* db, std::int64_t id, std::string_view engine, std::string_view now) {
  now_seconds(now);
  sql::Statement(db,
                 "UPDATE message SET status = 'streaming', error = NULL, error_code = NULL, engine = ?1, updated_at "
                 "= ?2 WHERE id = ?3")
      .bind_all(engine, now, id)
      .run();
}

// A reply without words leaves the context, and so does one whose payload is private, whatever its
// text. The private test is a plain text search for "private":true, so a stored payload with a
// space after the colon would not match. Returns false when no message has this id.
bool finish_reply(sqlite3* db, std::int64_t id, const ReplyEnd& end, std::string_view now) {
  now_seconds(now);
  return sql::Statement(db,
                        "UPDATE message SET text = ?1, status = ?2, error = ?3, error_code = ?4, in_context = CASE "
                        "WHEN instr(COALESCE(payload, ''), '\"private\":true') > 0 THEN 0 ELSE ?5 END, updated_at = "
                        "?6 WHERE id = ?7")
             .bind_all(end.text, end.status, end.error, end.error_code, has_words(end.text), now, id)
             .run() > 0;
}

// Leaves text and in_context untouched, so what was written before a continue_reply that failed is
// kept.
void back_to_partial(sqlite3* db, std::int64_t id, std::string_view error, const std::optional<std::string>& code,
                     std::string_view now) {
  now_seconds(now);
  sql::Statement(db, "UPDATE message SET status = 'partial', error = ?1, error_code = ?2, updated_at = ?3 WHERE id = ?4")
      .bind_all(error, code, now, id)
      .run();
}

// Changes neither status nor updated_at; passing no error and no code clears both.
void set_error(sqlite3* db, std::int64_t id, const std::optional<std::string>& error,
               const std::optional<std::string>& code) {
  sql::Statement(db, "UPDATE message SET error = ?1, error_code = ?2 WHERE id = ?3").bind_all(error, code, id).run();
}

// With in_context at 0, context_messages passes over the outcome, though page still lists it.
bool finish_tool_reply(sqlite3* db, std::int64_t id, std::string_view kind, std::string_view text,
                       const std::optional<vx::json>& payload, std::string_view now) {
  now_seconds(now);
  const auto stored = payload_text(payload);
  return sql::Statement(db,
                        "UPDATE message SET kind = ?1, text = ?2, payload = ?3, status = 'complete', error = NULL, "
                        "error_code = NULL, in_context = 0, updated_at = ?4 WHERE id = ?5")
             .bind_all(kind, text, stored, now, id)
             .run() > 0;
}

// Takes back whatever finish_tool_reply may have stored: the kind returns to chat, and text and
// payload are emptied. The caller chooses the status, which must be one the column's CHECK allows.
bool fail_tool_reply(sqlite3* db, std::int64_t id, std::string_view status, const std::optional<std::string>& error,
                     std::string_view now, const std::optional<std::string>& code) {
  now_seconds(now);
  return sql::Statement(db,
                        "UPDATE message SET kind = 'chat', text = '', payload = NULL, status = ?1, error = ?2, "
                        "error_code = ?3, in_context = 0, updated_at = ?4 WHERE id = ?5")
             .bind_all(status, error, code, now, id)
             .run() > 0;
}

Message rate_message(sqlite3* db, std::int64_t id, const std::optional<std::string>& rating) {
  if (rating && *rating != "up" && *rating != "down") throw vx::Failure("That is not a rating.");
  // Taken before the checks, so the status cannot turn to streaming between the test and the
  // update.
  sql::WriteTransaction transaction(db);
  sql::Statement select(db,
                        "SELECT m.role, m.kind, m.status, trim(m.text) <> '', m.rating, c.removed_at IS NULL FROM "
                        "message m JOIN conversation c ON c.id = m.conversation_id WHERE m.id = ?1");
  // A message in a removed conversation gets the same answer as one that does not exist.
  if (!select.bind_all(id).step() || select.integer(5) == 0) throw vx::Failure(kMessageGone);
  const std::string role = select.text(0), kind = select.text(1), status = select.text(2);
  if (role != "assistant" || (kind != "chat" && kind != "draft") || select.integer(3) == 0)
    throw vx::Failure("Only an answer or a draft from the Assistant can be rated.");
  // Text still being written may yet change, and the rating would then belong to words the user
  // had not seen.
  if (status == "streaming") throw vx::Failure("Wait until the answer is written, then rate it.");
  // The rating given is the rating kept: a second press of the same one (a double click, a second window)
  // leaves it as it is, and only no rating clears it.
  select.reset();
  sql::Statement(db, "UPDATE message SET rating = ?1 WHERE id = ?2").bind_all(rating, id).run();
  // Read back before the commit, so the answer shows the row as this call left it, ahead of any
  // later writer.
  auto answer = get_message(db, id);
  transaction.commit();
  return answer;
}

// Several messages may name the same one in reply_to; the lowest id, the earliest added, is
// returned.
std::optional<std::int64_t> reply_of(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, "SELECT id FROM message WHERE reply_to = ?1 ORDER BY id LIMIT 1");
  if (!select.bind_all(id).step()) return std::nullopt;
  return select.integer(0);
}

}  // namespace assistant_store
