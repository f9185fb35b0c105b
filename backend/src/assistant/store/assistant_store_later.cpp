// Operations whose bodies land next; until then each answers one clear sentence.
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"

namespace assistant_store {

namespace {
[[noreturn]] void not_yet() { throw vx::Failure("That part of the Assistant's store is not in this build yet."); }
}  // namespace

void set_payload(sqlite3*, std::int64_t, const std::optional<vx::json>&, bool, std::string_view) { not_yet(); }
bool swap_payload(sqlite3*, std::int64_t, const vx::json&, const std::optional<vx::json>&, std::string_view) {
  not_yet();
}
std::vector<Message> recent_proposals(sqlite3*, std::int64_t, std::int64_t) { not_yet(); }
std::string without_job_marks(std::string_view text) { return std::string(text); }

vx::ordered_json to_json(const Version&) { not_yet(); }
vx::ordered_json to_json(const Versions&) { not_yet(); }
void mark_draft(sqlite3*, std::int64_t, std::string_view, std::string_view) { not_yet(); }
std::int64_t add_version(sqlite3*, std::int64_t, const std::optional<std::string>&, std::string_view,
                         std::string_view, std::string_view) {
  not_yet();
}
Message set_version(sqlite3*, std::int64_t, std::int64_t, std::string_view) { not_yet(); }
Versions versions(sqlite3*, std::int64_t) { not_yet(); }

vx::ordered_json to_json(const Profile&) { not_yet(); }
ProfilePatch profile_patch_from(const vx::json&) { not_yet(); }
Profile get_profile(sqlite3*) { not_yet(); }
Profile set_profile(sqlite3*, const ProfilePatch&) { not_yet(); }
std::optional<std::string> profile_value(sqlite3* db, std::string_view key) {
  sql::Statement select(db, "SELECT value FROM profile WHERE key = ?1");
  if (!select.bind_all(key).step()) return std::nullopt;
  return select.strict_text(0);
}
void check_picture_data(std::string_view) { not_yet(); }

std::string record_text(const ConversationRecord&) { not_yet(); }
std::string profile_text(const std::vector<ProfileEntry>&) { not_yet(); }
ConversationRecord conversation_record(std::string_view) { not_yet(); }
std::vector<ProfileEntry> profile_record(std::string_view) { not_yet(); }
bool uid_ok(std::string_view) { return false; }
bool record_ok(const ConversationRecord&) { return false; }
bool profile_entry_ok(const ProfileEntry&) { return false; }
bool BackupRecords::read(int, std::string_view) { not_yet(); }

AssistantStore read_all(sqlite3*) { not_yet(); }
MergeCounts merge(sqlite3*, const AssistantStore&) { not_yet(); }

}  // namespace assistant_store
