#include "assistant/answers/assistant_library.hpp"

#include "common/failure.hpp"

namespace assistant_library {

std::optional<Wish> wish(std::string_view, std::string_view) { return std::nullopt; }

Answered run_read(assistant_chat::Chats&, sqlite3*, std::int64_t, std::int64_t, std::int64_t, assistant_tools::Tool,
                  const std::string&, const std::string&, const reminders::Ctx&, const std::string&) {
  throw vx::Failure("That answer is not available in this build yet.");
}

void send_prompt_once(assistant_chat::Chats&, sqlite3*, const assistant_resolver::Draft&, std::optional<std::int64_t>,
                      const std::string&) {
  throw vx::Failure("This card cannot be used in this build yet.");
}

std::optional<std::string> snippet_problem(const assistant_chat::AppBackend&, const assistant_resolver::Draft&) {
  return std::nullopt;
}

vx::json apply_snippet(const assistant_chat::AppBackend&, const vx::json&) {
  throw vx::Failure("This card cannot be used in this build yet.");
}

void undo_snippet(const assistant_chat::AppBackend&, const vx::json&) {
  throw vx::Failure("This card cannot be used in this build yet.");
}

}  // namespace assistant_library
