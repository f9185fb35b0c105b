#include "assistant/drafts/assistant_proposals.hpp"

namespace assistant_proposals {

assistant_store::Message mark_for_screen(assistant_store::Message message, std::string_view) { return message; }

void strip_internal(assistant_store::Message& message) {
  if (!message.payload || !message.payload->is_object()) return;
  if (message.kind == "proposal")
    for (const char* key : {"draft", "words", "undo"}) message.payload->erase(key);
  else if (message.kind == "chat" || message.kind == "draft")
    message.payload->erase("private");
}

}  // namespace assistant_proposals
