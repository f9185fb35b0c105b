// Operations whose bodies land next; until then each answers one clear sentence.
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"

namespace assistant_store {

namespace {
// Marked [[noreturn]] so that the functions below which promise a value need no return statement
// after calling it; any caller gets the exception instead of a result.
[[noreturn]] void not_yet() { throw vx::Failure("That part of the Assistant's store is not in this build yet."); }
}  // namespace

std::string record_text(const ConversationRecord&) { not_yet(); }
std::string profile_text(const std::vector<ProfileEntry>&) { not_yet(); }
ConversationRecord conversation_record(std::string_view) { not_yet(); }
std::vector<ProfileEntry> profile_record(std::string_view) { not_yet(); }
// This and record_ok answer false rather than throw, so every uid and record counts as not
// acceptable.
bool uid_ok(std::string_view) { return false; }
bool record_ok(const ConversationRecord&) { return false; }
bool BackupRecords::read(int, std::string_view) { not_yet(); }

AssistantStore read_all(sqlite3*) { not_yet(); }
MergeCounts merge(sqlite3*, const AssistantStore&) { not_yet(); }

}  // namespace assistant_store
