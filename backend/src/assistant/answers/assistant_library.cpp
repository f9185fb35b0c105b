#include "assistant/answers/assistant_library.hpp"

#include "common/failure.hpp"

namespace assistant_library {

std::optional<Wish> wish(std::string_view, std::string_view) { return std::nullopt; }

Answered run_read(assistant_chat::Chats&, sqlite3*, std::int64_t, std::int64_t, std::int64_t, assistant_tools::Tool,
                  const std::string&, const std::string&, const reminders::Ctx&, const std::string&) {
  throw vx::Failure("That answer is not available in this build yet.");
}

}  // namespace assistant_library
