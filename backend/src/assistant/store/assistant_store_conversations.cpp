// Conversations: reading, the list with its previews, and the writes of the chat service and the modes. A write
// that first checks the conversation is live makes the check inside its BEGIN IMMEDIATE transaction.
#include <algorithm>

#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_services.hpp"

namespace assistant_store {

namespace {

// conversation_from() reads these columns by position, from c.id at 0 to the message count at 12,
// so a column added or moved here has to move there too. The text ends in a space because callers
// append their own WHERE clause, and removed rows are included unless that clause leaves them out.
constexpr const char* kColumns =
    "SELECT c.id, c.uid, c.person, c.title, c.title_set, c.created_at, c.updated_at, c.summary, c.summary_upto, "
    "c.context_from, c.archived, c.removed_at, (SELECT COUNT(*) FROM message m WHERE m.conversation_id = c.id) "
    "FROM conversation c ";

constexpr std::size_t kNameMost = 80;
constexpr std::size_t kSummaryMost = 1200;
// Counts the facts that survive cleaning, not the ones handed in; see set_facts().
constexpr std::size_t kFactsMost = 8;
constexpr std::size_t kFactMost = 100;
constexpr std::size_t kPreviewMost = 140;

// The style names a conversation can be read or written with. The shorter "friend_90s" is absent
// on purpose: canonical_person() maps it before it searches this list.
constexpr const char* kStyles[] = {"plain", "friend_everyday", "friend_genz", "friend_90s_en", "boss", "mother",
                                   "father"};

// Reads the row the statement stands on and leaves last_message unset; callers fill it with
// preview().
Conversation conversation_from(const sql::Statement& row) {
  Conversation c;
  c.id = row.strict_integer(0);
  c.uid = row.strict_text(1);
  // Mapped on reading as well as on writing, so a row that holds "friend_90s" or an unknown name
  // still yields a style from kStyles. The row itself is not changed.
  c.person = canonical_person(row.strict_text(2));
  c.title = row.strict_text(3);
  c.title_set = row.strict_integer(4) != 0;
  c.created_at = row.strict_text(5);
  c.updated_at = row.strict_text(6);
  c.summary = row.strict_text(7);
  c.summary_upto = row.strict_optional_integer(8);
  c.context_from = row.strict_optional_integer(9);
  c.archived = row.strict_integer(10) != 0;
  c.removed_at = row.strict_optional_text(11);
  c.message_count = row.strict_integer(12);
  return c;
}

std::string lower(std::string_view text) {
  std::string out;
  // The loop has no step of its own because decode() moves at past the character it read.
  for (std::size_t at = 0; at < text.size();) utf8::append_lower(out, utf8::decode(text, at));
  return out;
}

// Reduces one fact to a single tidy line. The order matters: dashes become hyphens first, so a
// leading long dash is then stripped like any other bullet. "—  Likes tea" turns into "- Likes
// tea" and ends as "Likes tea". Text made up of nothing but bullets and blanks comes back empty,
// which set_facts() skips.
std::string clean_fact(std::string_view given) {
  std::string text;
  for (std::size_t at = 0; at < given.size();) {
    const std::size_t start = at;
    const char32_t c = utf8::decode(given, at);
    // The em dash and the en dash become a hyphen; other characters are copied with the bytes they
    // came in, from start to where decode() stopped.
    if (c == U'\u2014' || c == U'\u2013')
      text += '-';
    else
      text.append(given.substr(start, at - start));
  }
  text = utf8::collapse_white_space(text);
  // Bullets are taken from the front alone, so the hyphen in "well-read" stays.
  std::string_view rest = text;
  while (!rest.empty() && (rest.front() == '*' || rest.front() == '-' || rest.front() == '.')) rest.remove_prefix(1);
  std::string fact(utf8::trim_white_space(rest));
  // The dots count towards the limit: a fact of 101 characters keeps its first 97 and gains three
  // dots, which makes exactly 100.
  if (utf8::length(fact) > kFactMost) fact = std::string(utf8::first_characters(fact, kFactMost - 3)) + "...";
  return fact;
}

// The liveness check and the write it allows in one write transaction, so a removal or an erase cannot slip
// between them. Gives the conversation as the write left it, read inside the write.
template <typename Write>
Conversation write_if_live(sqlite3* db, std::int64_t id, Write&& write) {
  sql::WriteTransaction transaction(db);
  // Called for its throw; the value is dropped. A missing or removed conversation ends the call
  // here, before write() has run.
  get_conversation(db, id);
  write();
  Conversation written = get_conversation(db, id);
  transaction.commit();
  return written;
}

// Opens no transaction, so the caller must hold one or a failure halfway would leave a
// conversation partly erased. Draft versions go first because they are found through their message
// rows; with the messages already deleted the subquery would match nothing and the versions would
// stay behind.
void erase_one(sqlite3* db, std::int64_t id) {
  static constexpr const char* kDeletes[] = {
      "DELETE FROM draft_version WHERE message_id IN (SELECT id FROM message WHERE conversation_id = ?1)",
      "DELETE FROM message WHERE conversation_id = ?1", "DELETE FROM job WHERE conversation_id = ?1",
      "DELETE FROM card_note WHERE conversation_id = ?1", "DELETE FROM conversation WHERE id = ?1"};
  for (const char* statement : kDeletes) sql::Statement(db, statement).bind_all(id).run();
}

}  // namespace

vx::ordered_json to_json(const LastMessage& last) {
  return {{"role", last.role}, {"kind", last.kind}, {"text", last.text}, {"createdAt", last.created_at}};
}

// The optional fields are written as null, not left out, so the keys are the same for every
// conversation. The removal stamp is not among them.
vx::ordered_json to_json(const Conversation& c) {
  return {{"id", c.id},
          {"uid", c.uid},
          {"person", c.person},
          {"title", c.title},
          {"titleSet", c.title_set},
          {"createdAt", c.created_at},
          {"updatedAt", c.updated_at},
          {"summary", c.summary},
          {"summaryUpto", vx::or_null(c.summary_upto)},
          {"contextFrom", vx::or_null(c.context_from)},
          {"archived", c.archived},
          {"messageCount", c.message_count},
          {"lastMessage", c.last_message ? to_json(*c.last_message) : vx::ordered_json(nullptr)}};
}

vx::ordered_json to_json(const std::vector<Conversation>& conversations) {
  // Made an array explicitly, since a default JSON value is null and an empty list has to come out
  // as [].
  vx::ordered_json list = vx::ordered_json::array();
  for (const Conversation& c : conversations) list.push_back(to_json(c));
  return list;
}

// Does not fail: "boss" gives "boss", "friend_90s" gives "friend_90s_en", and an unknown or empty
// name gives "plain". Callers that must refuse unknown names use person_for_write().
std::string canonical_person(std::string_view name) {
  if (name == "friend_90s") return "friend_90s_en";
  for (const char* style : kStyles)
    if (name == style) return style;
  return "plain";
}

std::string person_for_write(std::string_view name) {
  const std::string person = canonical_person(name);
  // "plain" is also the fallback for unknown names, so it is accepted only when it was asked for
  // by that name. "friend_90s" passes as "friend_90s_en", while "pirate" throws.
  if (person == "plain" && name != "plain") throw vx::Failure("That follow-up style is not one the Assistant knows.");
  return person;
}

// The newest message by row id, passing over cards. A conversation that is empty or holds only
// cards has no preview. The text is cut by characters, not bytes, so a multi-byte character is not
// split.
std::optional<LastMessage> preview(sqlite3* db, std::int64_t conversation_id) {
  sql::Statement select(db,
                        "SELECT role, kind, text, created_at FROM message WHERE conversation_id = ?1 AND role <> "
                        "'card' ORDER BY id DESC LIMIT 1");
  if (!select.bind_all(conversation_id).step()) return std::nullopt;
  return LastMessage{select.strict_text(0), select.strict_text(1),
                     std::string(utf8::first_characters(select.strict_text(2), kPreviewMost)),
                     select.strict_text(3)};
}

// Finds removed conversations too, which undo and erase depend on; nullopt means there is no such
// row. Code that needs a live conversation goes through get_conversation().
std::optional<Conversation> conversation_any(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, std::string(kColumns) + "WHERE c.id = ?1");
  if (!select.bind_all(id).step()) return std::nullopt;
  Conversation c = conversation_from(select);
  c.last_message = preview(db, c.id);
  return c;
}

Conversation get_conversation(sqlite3* db, std::int64_t id) {
  auto c = conversation_any(db, id);
  // A removed conversation gives the same failure as one that does not exist.
  if (!c || c->removed_at) throw vx::Failure(kConversationGone);
  return *c;
}

std::vector<Conversation> list_conversations(sqlite3* db, bool include_archived) {
  // A true ?1 lets archived rows through, and a false one leaves the test on c.archived to decide.
  // Equal updated_at stamps fall back to the higher id, so the order is stable.
  sql::Statement select(db, std::string(kColumns) +
                                "WHERE c.removed_at IS NULL AND (?1 OR c.archived = 0) ORDER BY c.updated_at DESC, "
                                "c.id DESC");
  select.bind_all(include_archived);
  std::vector<Conversation> list;
  while (select.step()) list.push_back(conversation_from(select));
  // Previews are fetched once the list has been read to its end, with one further query for each
  // conversation.
  for (Conversation& c : list) c.last_message = preview(db, c.id);
  return list;
}

// Archived conversations are counted and removed ones are not. A failing query also gives 0, so
// callers cannot tell that apart from an empty store.
std::int64_t conversation_count(sqlite3* db) {
  try {
    return sql::integer_of(db, "SELECT COUNT(*) FROM conversation WHERE removed_at IS NULL");
  } catch (const vx::Failure&) {
    return 0;
  }
}

// Splits the newline-joined text that set_facts() stores, trimming lines and dropping blank ones:
// "tea\n\ncoffee" gives two facts. A missing row throws, but a removed conversation can still be
// read.
std::vector<std::string> get_facts(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, "SELECT facts FROM conversation WHERE id = ?1");
  if (!select.bind_all(id).step()) throw vx::Failure(kConversationGone);
  const std::string stored = select.strict_text(0);
  std::vector<std::string> facts;
  std::string_view rest = stored;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // On the last line end is npos, and substr(0, npos) takes the whole remainder; the matching
    // case below then empties rest and ends the loop.
    const std::string_view line = utf8::trim_white_space(rest.substr(0, end));
    if (!line.empty()) facts.emplace_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return facts;
}

// Three cases give nullopt: no such conversation, a NULL column, and stored text that is not valid
// JSON. The false passed to parse() turns its exceptions off, so bad text arrives as a discarded
// value.
std::optional<vx::json> get_pending(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, "SELECT pending FROM conversation WHERE id = ?1");
  if (!select.bind_all(id).step() || select.is_null(0)) return std::nullopt;
  vx::json value = vx::json::parse(select.text(0), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Conversation create_conversation(sqlite3* db, std::string_view person, std::string_view now) {
  // The result is not needed here. Calling it first means that a failure over the stamp comes
  // before the transaction is opened.
  now_seconds(now);
  const std::string style = person_for_write(person);
  // Read back inside the write: once it has committed, the answer is the conversation made.
  sql::WriteTransaction transaction(db);
  // ?3 is bound once and used twice, so both stamps start out equal.
  sql::Statement(db, "INSERT INTO conversation (uid, person, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)")
      .bind_all(tasks::new_uid(), style, now)
      .run();
  // The row id is the connection's latest insert, so no other insert may come between the two
  // statements.
  Conversation made = get_conversation(db, sqlite3_last_insert_rowid(db));
  transaction.commit();
  return made;
}

// White space is collapsed before the length is measured, so runs of blanks do not use up the
// limit. Setting title_set keeps set_auto_title() from replacing the name later. The update leaves
// updated_at alone, so a rename does not move the conversation in the list.
Conversation rename_conversation(sqlite3* db, std::int64_t id, std::string_view name) {
  const std::string cleaned = utf8::collapse_white_space(name);
  if (cleaned.empty()) throw vx::Failure("Give the conversation a name.");
  if (utf8::length(cleaned) > kNameMost) throw vx::Failure("A name can be at most 80 characters.");
  return write_if_live(db, id, [&] { sql::Statement(db, "UPDATE conversation SET title = ?1, title_set = 1 WHERE id = ?2").bind_all(cleaned, id).run(); });
}

Conversation set_person(sqlite3* db, std::int64_t id, std::string_view style) {
  // Checked before the transaction is opened, so an unknown style fails without taking the write
  // lock.
  const std::string person = person_for_write(style);
  return write_if_live(db, id, [&] { sql::Statement(db, "UPDATE conversation SET person = ?1 WHERE id = ?2").bind_all(person, id).run(); });
}

Conversation set_archived(sqlite3* db, std::int64_t id, bool archived) {
  return write_if_live(db, id, [&] { sql::Statement(db, "UPDATE conversation SET archived = ?1 WHERE id = ?2").bind_all(archived, id).run(); });
}

// Only stamps the row; messages, drafts and facts stay until purge_removed() or an erase. The
// answer is the last moment at which restore_conversation() still accepts an undo. Removing a
// conversation a second time throws and keeps the first stamp.
std::string remove_conversation(sqlite3* db, std::int64_t id, std::string_view now) {
  const std::int64_t seconds = now_seconds(now);
  // Its own check and write: once removed, the conversation is no longer there to be read back.
  sql::WriteTransaction transaction(db);
  get_conversation(db, id);
  sql::Statement(db, "UPDATE conversation SET removed_at = ?1 WHERE id = ?2").bind_all(now, id).run();
  transaction.commit();
  return stamp_of(seconds + kUndoSeconds);
}

Conversation restore_conversation(sqlite3* db, std::int64_t id, std::string_view now) {
  const std::int64_t seconds = now_seconds(now);
  sql::WriteTransaction transaction(db);
  const auto c = conversation_any(db, id);
  if (!c) throw vx::Failure(kCannotUndo);
  // Restoring a live conversation succeeds and returns it as it is. Nothing has been written, so
  // there is nothing to commit.
  if (!c->removed_at) return *c;
  const auto removed = stamp_secs(*c->removed_at);
  // Both ends of the window count: an undo exactly kUndoSeconds after the removal works, and one
  // second later it throws. A stamp that cannot be read, or a now that lies before the removal, is
  // refused as well.
  if (!removed || seconds < *removed || seconds - *removed > kUndoSeconds) throw vx::Failure(kCannotUndo);
  sql::Statement(db, "UPDATE conversation SET removed_at = NULL WHERE id = ?1").bind_all(id).run();
  auto answer = get_conversation(db, id);
  transaction.commit();
  return answer;
}

void erase_conversation(sqlite3* db, std::int64_t id) {
  // Uses conversation_any() so that a removed conversation can be erased without waiting for the
  // purge.
  if (!conversation_any(db, id)) throw vx::Failure(kConversationGone);
  erase_ids(db, {id});
}

std::size_t erase_ids(sqlite3* db, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return 0;
  // Makes SQLite overwrite deleted content with zeros instead of just freeing the space. It is a
  // setting of the connection and stays on after this call.
  sql::exec(db, "PRAGMA secure_delete = ON");
  sql::WriteTransaction transaction(db);
  for (std::int64_t id : ids) erase_one(db, id);
  transaction.commit();
  // The number of ids given, not of rows deleted.
  return ids.size();
}

// The ids are chosen inside the erasing transaction, so a conversation restored a moment before is no longer
// among them and a restore racing the purge never loses.
std::size_t purge_removed(sqlite3* db, std::string_view now) {
  const std::int64_t seconds = now_seconds(now);
  sql::exec(db, "PRAGMA secure_delete = ON");
  sql::WriteTransaction transaction(db);
  std::vector<std::int64_t> ids;
  {
    // The stamps are compared as text, which relies on the stored ones and stamp_of() sharing one
    // form that sorts by time.
    sql::Statement select(db, "SELECT id FROM conversation WHERE removed_at IS NOT NULL AND removed_at <= ?1");
    select.bind_all(stamp_of(seconds - kUndoSeconds));
    while (select.step()) ids.push_back(select.integer(0));
  }
  // The ids were gathered first and the select has gone out of scope, so no cursor is open on the
  // table while its rows are deleted.
  for (std::int64_t id : ids) erase_one(db, id);
  transaction.commit();
  return ids.size();
}

// The conditions sit in the UPDATE itself, so check and write are one step: a title that is
// already there, whether given by hand or set earlier by this function, wins and the answer is
// false. The title is cut first and trimmed afterwards, so a cut that lands just behind a word
// leaves no trailing blank.
bool set_auto_title(sqlite3* db, std::int64_t id, std::string_view title) {
  const std::string_view kept = utf8::trim_white_space(utf8::first_characters(title, kNameMost));
  if (kept.empty()) return false;
  return sql::Statement(db, "UPDATE conversation SET title = ?1 WHERE id = ?2 AND title = '' AND title_set = 0")
             .bind_all(kept, id)
             .run() > 0;
}

Conversation set_summary(sqlite3* db, std::int64_t id, std::string_view summary, std::optional<std::int64_t> upto) {
  const std::string_view trimmed = utf8::trim_white_space(summary);
  // A summary that is too long is refused, not shortened; surrounding white space does not count.
  if (utf8::length(trimmed) > kSummaryMost) throw vx::Failure("Keep the summary to 1,200 characters.");
  return write_if_live(db, id, [&] {
    // An empty summary covers no messages, so its end point is cleared whatever upto says.
    sql::Statement(db, "UPDATE conversation SET summary = ?1, summary_upto = ?2 WHERE id = ?3")
        .bind_all(trimmed, trimmed.empty() ? std::nullopt : upto, id)
        .run();
  });
}

// Replaces the stored facts as a whole and returns what was kept, which can be fewer than were
// given. An empty result is stored as empty text, which get_facts() reads back as no facts.
std::vector<std::string> set_facts(sqlite3* db, std::int64_t id, const std::vector<std::string>& given) {
  std::vector<std::string> kept, seen;
  for (const std::string& text : given) {
    // Tested against the kept facts, so blanks and duplicates do not use up a place.
    if (kept.size() == kFactsMost) break;
    std::string fact = clean_fact(text);
    if (fact.empty()) continue;
    std::string folded = lower(fact);
    // Duplicates are compared cleaned and in lower case, and the first spelling stays: of "Likes
    // tea" and "- likes TEA" only "Likes tea" is kept.
    if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
    seen.push_back(std::move(folded));
    kept.push_back(std::move(fact));
  }
  std::string joined;
  for (const std::string& fact : kept) joined += (joined.empty() ? "" : "\n") + fact;
  write_if_live(db, id, [&] {
    sql::Statement(db, "UPDATE conversation SET facts = ?1 WHERE id = ?2").bind_all(joined, id).run();
  });
  return kept;
}

// Makes no liveness check: an id without a row changes nothing and raises no failure, and a
// removed conversation is updated like any other.
void set_pending(sqlite3* db, std::int64_t id, const std::optional<vx::json>& pending) {
  sql::Statement(db, "UPDATE conversation SET pending = ?1 WHERE id = ?2").bind_all(payload_text(pending), id).run();
}

}  // namespace assistant_store
