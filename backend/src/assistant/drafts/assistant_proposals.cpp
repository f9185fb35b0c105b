#include "assistant/drafts/assistant_proposals.hpp"

#include "common/failure.hpp"

namespace assistant_proposals {

assistant_store::Message mark_for_screen(assistant_store::Message message, std::string_view) { return message; }

void strip_internal(assistant_store::Message& message) {
  if (!message.payload || !message.payload->is_object()) return;
  if (message.kind == "proposal")
    for (const char* key : {"draft", "words", "undo"}) message.payload->erase(key);
  else if (message.kind == "chat" || message.kind == "draft")
    message.payload->erase("private");
}

DayPlan plan_day(sqlite3*, const reminders::Ctx&) {
  throw vx::Failure("Planning the day is not available in this build yet.");
}

std::pair<std::string, vx::json> build_kept(sqlite3*, const assistant_resolver::Draft&, const reminders::Ctx&,
                                            std::string_view, std::string_view) {
  throw vx::Failure("That change is not available in this build yet.");
}

}  // namespace assistant_proposals
