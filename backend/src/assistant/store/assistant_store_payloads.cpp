// Message payloads: storing, the compare-and-swap that keeps a card from being acted on twice, the latest
// proposal cards, and the removal of runtime-job marks from restored payloads.
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"

namespace assistant_store {

// Every payload written here goes through payload_text, so the size limit and the stored form are
// the same for a plain set and for a swap. Both writers check the caller's clock with now_seconds
// before touching the database. Cards are found again through the proposal queries, and
// without_job_marks works on text alone, without a connection.
void set_payload(sqlite3* db, std::int64_t id, const std::optional<vx::json>& payload, bool in_context,
                 std::string_view now) {
  now_seconds(now);
  const auto text = payload_text(payload);
  sql::Statement(db, "UPDATE message SET payload = ?1, in_context = ?2, updated_at = ?3 WHERE id = ?4")
      .bind_all(text, in_context, now, id)
      .run();
}

// Throws when the message is gone; returns false, writing nothing, when the payload is null,
// unreadable or different. same_json does the comparing, so key order and spacing do not matter.
bool swap_payload(sqlite3* db, std::int64_t id, const vx::json& expected, const std::optional<vx::json>& next,
                  std::string_view now) {
  now_seconds(now);
  // Opened before the read, so of two callers expecting the same payload the second compares
  // against what the first wrote.
  sql::WriteTransaction transaction(db);
  std::optional<std::string> stored;
  {
    sql::Statement select(db, "SELECT payload FROM message WHERE id = ?1");
    if (!select.bind_all(id).step()) throw vx::Failure(kMessageGone);
    stored = select.strict_optional_text(0);
  }
  if (!stored) return false;
  const vx::json current = vx::json::parse(*stored, nullptr, false);
  if (current.is_discarded() || !same_json(current, expected)) return false;
  const auto text = payload_text(next);
  sql::Statement(db, "UPDATE message SET payload = ?1, updated_at = ?2 WHERE id = ?3").bind_all(text, now, id).run();
  transaction.commit();
  return true;
}

std::vector<Message> recent_proposals(sqlite3* db, std::int64_t conversation_id, std::int64_t limit) {
  sql::Statement select(db, std::string("SELECT ") + kMessageColumns +
                                " FROM message m WHERE m.conversation_id = ?1 AND m.kind = 'proposal' ORDER BY m.id "
                                "DESC LIMIT ?2");
  select.bind_all(conversation_id, limit);
  std::vector<Message> list;
  while (select.step()) list.push_back(message_from(select));
  return list;
}

std::vector<std::int64_t> proposals_with_key(sqlite3* db, std::string_view key) {
  // instr is a cheap first filter; json_type then demands the key at the top level. CASE keeps
  // json_type off malformed text, where it would raise an error. A key holding JSON null still
  // counts.
  sql::Statement select(db,
                        "SELECT id FROM message WHERE kind = 'proposal' AND instr(payload, ?1) > 0 AND CASE WHEN "
                        "json_valid(payload) THEN json_type(payload, ?2) END IS NOT NULL ORDER BY id");
  select.bind_all("\"" + std::string(key) + "\"", "$." + std::string(key));
  std::vector<std::int64_t> ids;
  while (select.step()) ids.push_back(select.strict_integer(0));
  return ids;
}

std::string without_job_marks(std::string_view text) {
  const bool marked = text.find("\"applied\"") != std::string_view::npos ||
                      text.find("\"canContinue\"") != std::string_view::npos ||
                      text.find("\"job\"") != std::string_view::npos ||
                      text.find("\"results\"") != std::string_view::npos;
  if (!marked) return std::string(text);
  vx::json value = vx::json::parse(text, nullptr, false);
  // Text that is not a JSON object goes back byte for byte.
  if (value.is_discarded() || !value.is_object()) return std::string(text);
  value.erase("results");
  // canUndo is added when it was missing.
  if (auto applied = value.find("applied"); applied != value.end() && applied->is_object())
    (*applied)["canUndo"] = false;
  if (auto can_continue = value.find("canContinue"); can_continue != value.end()) *can_continue = false;
  if (auto job = value.find("job"); job != value.end() && job->is_object()) {
    auto status = job->find("status");
    // Only unfinished states become "stopped"; a finished job keeps its status.
    if (status != job->end() && status->is_string() && (*status == "waiting_you" || *status == "running"))
      *status = "stopped";
  }
  return value.dump(-1, ' ', false, vx::json::error_handler_t::replace);
}

}  // namespace assistant_store
