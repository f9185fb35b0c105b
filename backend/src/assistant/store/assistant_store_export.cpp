// The whole store as a backup carries it, and the merge of a restored one. Row ids never leave the store: the
// references a row keeps by id (reply target, summary point) travel as the uid of the message they name, resolved
// within the one conversation, and come back as the new row ids of that conversation's inserted messages.
#include <algorithm>
#include <unordered_map>

#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"

namespace assistant_store {

namespace {

// The profile keys read_all() lets into a backup; an entry under another key stays in the store.
// Merging does not use this list but tests entries with profile_entry_ok().
constexpr const char* kExportedKeys[] = {"name", "role", "about", "picture", "how_i_work", "picture_data",
                                         "first_run_done"};

// A reply still streaming cannot go on in the store it is restored to, so it is exported as ended:
// "partial" when it has some text, "cancelled" when it is blank.
std::string exported_status(const std::string& status, const std::string& text) {
  if (status != "streaming") return status;
  return utf8::trim_white_space(text).empty() ? "cancelled" : "partial";
}

std::vector<VersionRecord> versions_of(sqlite3* db, std::int64_t message_id) {
  // The column order follows the fields of VersionRecord, which are filled by position; tone, text
  // and instruction could be swapped without a compile error.
  sql::Statement select(db,
                        "SELECT n, tone, text, instruction, created_at FROM draft_version WHERE message_id = ?1 ORDER "
                        "BY n");
  select.bind_all(message_id);
  std::vector<VersionRecord> versions;
  while (select.step())
    versions.push_back({select.strict_integer(0), select.strict_optional_text(1), select.strict_text(2),
                        select.strict_text(3), select.strict_text(4)});
  return versions;
}

// Holds the row ids next to the record, because the record itself names other messages by uid.
// read_all() uses them for the translation and then drops them.
struct ReadMessage {
  std::int64_t id;
  std::optional<std::int64_t> reply_to;
  MessageRecord record;
};

std::vector<ReadMessage> messages_of(sqlite3* db, std::int64_t conversation_id) {
  // The order by id matters beyond display: read_all() resolves a reply target among the messages
  // it has already passed.
  sql::Statement select(db,
                        "SELECT id, uid, role, text, source, engine, kind, status, error, error_code, title, "
                        "draft_kind, version, reply_to, in_context, created_at, updated_at, payload, rating FROM "
                        "message WHERE conversation_id = ?1 ORDER BY id");
  select.bind_all(conversation_id);
  std::vector<ReadMessage> list;
  while (select.step()) {
    ReadMessage m{select.strict_integer(0), select.strict_optional_integer(13), {}};
    MessageRecord& r = m.record;
    r.uid = select.strict_text(1);
    r.role = select.strict_text(2);
    r.text = select.strict_text(3);
    r.source = select.strict_optional_text(4);
    r.engine = select.strict_optional_text(5);
    r.kind = select.strict_text(6);
    // Needs r.text, so the text has to be read before the status.
    r.status = exported_status(select.strict_text(7), r.text);
    r.error = select.strict_optional_text(8);
    r.error_code = select.strict_optional_text(9);
    r.title = select.strict_optional_text(10);
    r.draft_kind = select.strict_optional_text(11);
    r.version = select.strict_optional_integer(12);
    r.in_context = select.strict_integer(14) != 0;
    r.created_at = select.strict_text(15);
    r.updated_at = select.strict_text(16);
    r.payload = select.strict_optional_text(17);
    r.rating = select.strict_optional_text(18);
    list.push_back(std::move(m));
  }
  return list;
}

// The payload a restored message keeps: settled cards, no undo, no marks of jobs that ran elsewhere.
std::optional<std::string> restored_payload(const MessageRecord& m) {
  if (!m.payload) return std::nullopt;
  // Messages other than proposals and questions lose just their job marks.
  if (m.kind != "proposal" && m.kind != "question") return without_job_marks(*m.payload);
  vx::json value = vx::json::parse(*m.payload, nullptr, false);
  // Text that does not parse is dropped, while valid JSON that is not an object is kept unchanged.
  if (value.is_discarded()) return std::nullopt;
  if (!value.is_object()) return *m.payload;
  const auto status = value.find("status");
  const auto status_is = [&](const char* s) { return status != value.end() && status->is_string() && *status == s; };
  if (m.kind == "question") {
    // An open question is closed as cancelled, with the message's last update as its answer time;
    // one already settled keeps its status and time.
    if (status_is("open")) {
      *status = "cancelled";
      value["answeredAt"] = m.updated_at;
    }
    // The replace handler substitutes invalid UTF-8, where the default would throw and stop the
    // whole merge.
    return value.dump(-1, ' ', false, vx::json::error_handler_t::replace);
  }
  // A proposal still pending or failed can no longer be acted on after a restore, so it expires.
  // Other statuses stay, but the undo data goes in every case and canUndo is set to match.
  if (status_is("failed") || status_is("pending")) *status = "expired";
  value.erase("undo");
  value["canUndo"] = false;
  return without_job_marks(value.dump(-1, ' ', false, vx::json::error_handler_t::replace));
}

// Keeps "up" or "down" on an assistant's chat or draft message. An absent rating differs from both
// values and so leaves through the same nullopt as an unknown one.
std::optional<std::string> restored_rating(const MessageRecord& m) {
  if (m.role != "assistant" || (m.kind != "chat" && m.kind != "draft")) return std::nullopt;
  if (m.rating != "up" && m.rating != "down") return std::nullopt;
  return m.rating;
}

// The statement must take the uid as its one parameter. What it selects is irrelevant, since only
// the presence of a row counts.
bool stored_uid(sqlite3* db, const char* statement, const std::string& uid) {
  sql::Statement select(db, statement);
  return select.bind_all(uid).step();
}

// Fills row_of with the new row id of each message it inserts, for reply targets here and for the
// summary point in insert_conversation().
void insert_messages(sqlite3* db, std::int64_t conversation_id, const ConversationRecord& c,
                     std::unordered_map<std::string, std::int64_t>& row_of) {
  for (const MessageRecord& m : c.messages) {
    // A message whose uid is already stored is passed over together with its versions. It gets no
    // entry in row_of, so a restored reply to it is stored without a target.
    if (stored_uid(db, "SELECT 1 FROM message WHERE uid = ?1", m.uid)) continue;
    std::optional<std::int64_t> reply_to;
    if (m.reply_to)
      if (const auto found = row_of.find(*m.reply_to); found != row_of.end()) reply_to = found->second;
    sql::Statement(db,
                   "INSERT INTO message (uid, conversation_id, role, text, source, engine, kind, status, error, "
                   "error_code, title, draft_kind, version, reply_to, in_context, created_at, updated_at, payload, "
                   "rating) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
                   "?19)")
        .bind_all(m.uid, conversation_id, m.role, m.text, m.source, m.engine, m.kind, m.status, m.error, m.error_code,
                  m.title, m.draft_kind, m.version, reply_to, m.in_context, m.created_at, m.updated_at,
                  restored_payload(m), restored_rating(m))
        .run();
    // Taken before the versions are written, because each of those inserts changes the
    // connection's last row id.
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    row_of[m.uid] = id;
    for (const VersionRecord& v : m.versions)
      sql::Statement(db,
                     "INSERT INTO draft_version (message_id, n, tone, text, instruction, created_at) VALUES (?1, ?2, "
                     "?3, ?4, ?5, ?6)")
          .bind_all(id, v.n, v.tone, v.text, v.instruction, v.created_at)
          .run();
  }
}

// A conversation whose uid is already here is left entirely alone, and no messages are added to
// it. The lookup does not ask about removal, so a removed one still in the store counts as here
// and is not brought back.
bool insert_conversation(sqlite3* db, const ConversationRecord& c) {
  if (stored_uid(db, "SELECT id FROM conversation WHERE uid = ?1", c.uid)) return false;
  sql::Statement(db,
                 "INSERT INTO conversation (uid, person, title, title_set, created_at, updated_at, summary, archived) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bind_all(c.uid, canonical_person(c.person), c.title, c.title_set, c.created_at, c.updated_at, c.summary,
                c.archived)
      .run();
  const std::int64_t id = sqlite3_last_insert_rowid(db);
  std::unordered_map<std::string, std::int64_t> row_of;
  insert_messages(db, id, c, row_of);
  std::optional<std::int64_t> summary_upto;
  if (c.summary_upto)
    if (const auto found = row_of.find(*c.summary_upto); found != row_of.end()) summary_upto = found->second;
  // Set afterwards because the row id it refers to does not exist until the messages are in. A
  // point that names no inserted message becomes NULL.
  sql::Statement(db, "UPDATE conversation SET summary_upto = ?1 WHERE id = ?2").bind_all(summary_upto, id).run();
  return true;
}

// Entries already in the profile win: OR IGNORE skips a key that exists, and run() then adds 0 to
// the count.
std::uint64_t insert_entries(sqlite3* db, const std::vector<const ProfileEntry*>& entries) {
  std::uint64_t added = 0;
  for (const ProfileEntry* e : entries)
    added += sql::Statement(db, "INSERT OR IGNORE INTO profile (key, value) VALUES (?1, ?2)")
                 .bind_all(e->key, e->value)
                 .run();
  return added;
}

}  // namespace

// Removed conversations are left out. The rows are collected first, and their messages and
// versions are read after that select has closed.
AssistantStore read_all(sqlite3* db) {
  struct Row {
    std::int64_t id;
    std::optional<std::int64_t> summary_upto;
    ConversationRecord record;
  };
  std::vector<Row> rows;
  {
    sql::Statement select(db,
                          "SELECT id, uid, person, title, title_set, created_at, updated_at, summary, summary_upto, "
                          "archived FROM conversation WHERE removed_at IS NULL ORDER BY id");
    while (select.step()) {
      Row row{select.strict_integer(0), select.strict_optional_integer(8), {}};
      ConversationRecord& c = row.record;
      c.uid = select.strict_text(1);
      c.person = select.strict_text(2);
      c.title = select.strict_text(3);
      c.title_set = select.strict_integer(4) != 0;
      c.created_at = select.strict_text(5);
      c.updated_at = select.strict_text(6);
      c.summary = select.strict_text(7);
      c.archived = select.strict_integer(9) != 0;
      rows.push_back(std::move(row));
    }
  }
  AssistantStore store;
  for (Row& row : rows) {
    // Starts empty for each conversation, so a reference cannot resolve to a message of another
    // one. It fills as the messages go by; a reply target not yet seen is left out of the record.
    std::unordered_map<std::int64_t, std::string> uid_of;
    for (ReadMessage& m : messages_of(db, row.id)) {
      uid_of[m.id] = m.record.uid;
      if (m.reply_to)
        if (const auto found = uid_of.find(*m.reply_to); found != uid_of.end()) m.record.reply_to = found->second;
      m.record.versions = versions_of(db, m.id);
      row.record.messages.push_back(std::move(m.record));
    }
    if (row.summary_upto)
      if (const auto found = uid_of.find(*row.summary_upto); found != uid_of.end())
        row.record.summary_upto = found->second;
    store.conversations.push_back(std::move(row.record));
  }
  sql::Statement profile(db, "SELECT key, value FROM profile ORDER BY key");
  while (profile.step()) {
    std::string key = profile.strict_text(0);
    if (std::find(std::begin(kExportedKeys), std::end(kExportedKeys), key) != std::end(kExportedKeys))
      store.profile.push_back({std::move(key), profile.strict_text(1)});
  }
  return store;
}

// One transaction covers conversations and profile, so a failure partway commits neither. Merging
// the same store again finds its conversations by uid and counts them as already here.
MergeCounts merge(sqlite3* db, const AssistantStore& store) {
  MergeCounts counts;
  sql::WriteTransaction transaction(db);
  for (const ConversationRecord& c : store.conversations) {
    if (insert_conversation(db, c))
      ++counts.added;
    else
      ++counts.already_here;
  }
  // These point into store.profile, which stays unchanged for the whole call, so picture data is
  // not copied.
  std::vector<const ProfileEntry*> pictures, others;
  for (const ProfileEntry& e : store.profile)
    if (profile_entry_ok(e)) (e.key == "picture_data" ? pictures : others).push_back(&e);
  counts.profile_added = insert_entries(db, others);
  // Has to follow the insert of the other entries, since "picture" may have just arrived with
  // them. The image is taken over only if the resulting value is "custom"; if the store already
  // had another choice, that one stays and the image is left out.
  if (profile_value(db, "picture") == "custom") counts.profile_added += insert_entries(db, pictures);
  transaction.commit();
  return counts;
}

}  // namespace assistant_store
