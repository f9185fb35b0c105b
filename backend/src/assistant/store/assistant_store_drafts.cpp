// Draft versions: a reply marked as a draft keeps every finished text as a numbered version.
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"

namespace assistant_store {

vx::ordered_json to_json(const Version& v) {
  return {{"n", v.n},
          {"tone", vx::or_null(v.tone)},
          {"instruction", v.instruction},
          {"text", v.text},
          {"createdAt", v.created_at}};
}

vx::ordered_json to_json(const Versions& v) {
  vx::ordered_json list = vx::ordered_json::array();
  for (const Version& version : v.versions) list.push_back(to_json(version));
  return {{"messageId", v.message_id}, {"shown", v.shown}, {"versions", std::move(list)}};
}

// Changes the kind and labels alone. The text and the version number are set by add_version(),
// which does not itself mark the message as a draft.
void mark_draft(sqlite3* db, std::int64_t id, std::string_view title, std::string_view draft_kind) {
  sql::Statement(db, "UPDATE message SET kind = 'draft', title = ?1, draft_kind = ?2 WHERE id = ?3")
      .bind_all(title, draft_kind, id)
      .run();
}

// The message is looked for inside the transaction, so no version is ever written for a message that another
// connection has just erased (its text would outlive it).
std::int64_t add_version(sqlite3* db, std::int64_t id, const std::optional<std::string>& tone,
                         std::string_view instruction, std::string_view text, std::string_view now) {
  now_seconds(now);
  sql::WriteTransaction transaction(db);
  sql::Statement exists(db, "SELECT 1 FROM message WHERE id = ?1");
  if (!exists.bind_all(id).step()) throw vx::Failure(kMessageGone);
  // Ends the finished lookup so that it is not left standing on a row during the writes and the
  // commit.
  exists.reset();
  // Numbers start at 1 and follow the highest one present: versions 1, 2 and 3 give 4. The write
  // transaction keeps another connection from taking the same number in between.
  const std::int64_t n = [&] {
    sql::Statement next(db, "SELECT COALESCE(MAX(n), 0) + 1 FROM draft_version WHERE message_id = ?1");
    next.bind_all(id).step();
    return next.strict_integer(0);
  }();
  sql::Statement(db,
                 "INSERT INTO draft_version (message_id, n, tone, text, instruction, created_at) VALUES (?1, ?2, ?3, "
                 "?4, ?5, ?6)")
      .bind_all(id, n, tone, text, instruction, now)
      .run();
  // The message row mirrors the newest version. The error of an earlier attempt is cleared, and so
  // is the rating, which was given to the text now replaced.
  sql::Statement(db,
                 "UPDATE message SET text = ?1, version = ?2, status = 'complete', error = NULL, error_code = NULL, "
                 "in_context = 1, rating = NULL, updated_at = ?3 WHERE id = ?4")
      .bind_all(text, n, now, id)
      .run();
  transaction.commit();
  return n;
}

// Makes an existing version the shown one by copying its text into the message. The version rows
// stay as they are, so a later add_version() still counts on from the highest number, and unlike
// there the rating and status are kept.
Message set_version(sqlite3* db, std::int64_t id, std::int64_t n, std::string_view now) {
  now_seconds(now);
  // Read, written and read back in one write: the answer is the version this call set.
  sql::WriteTransaction transaction(db);
  std::string text;
  {
    sql::Statement select(db, "SELECT text FROM draft_version WHERE message_id = ?1 AND n = ?2");
    if (!select.bind_all(id, n).step()) throw vx::Failure("That version is not here.");
    text = select.strict_text(0);
  }
  sql::Statement(db,
                 "UPDATE message SET text = ?1, version = ?2, error = NULL, error_code = NULL, updated_at = ?3 WHERE "
                 "id = ?4")
      .bind_all(text, n, now, id)
      .run();
  auto answer = get_message(db, id);
  transaction.commit();
  return answer;
}

Versions versions(sqlite3* db, std::int64_t id) {
  const Message m = get_message(db, id);
  // 0 stands for a message that is no draft; it matches no entry, as add_version() numbers from 1.
  Versions result{id, m.draft ? m.draft->version : 0, {}};
  sql::Statement select(db,
                        "SELECT n, tone, instruction, text, created_at FROM draft_version WHERE message_id = ?1 ORDER "
                        "BY n");
  select.bind_all(id);
  while (select.step())
    result.versions.push_back({select.strict_integer(0), select.strict_optional_text(1), select.strict_text(2),
                               select.strict_text(3), select.strict_text(4)});
  return result;
}

}  // namespace assistant_store
