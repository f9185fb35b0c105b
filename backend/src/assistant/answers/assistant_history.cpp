#include "assistant/answers/assistant_history.hpp"

#include "common/failure.hpp"

namespace assistant_history {

std::optional<Wish> wish(std::string_view) { return std::nullopt; }

std::optional<std::string> retry(assistant_chat::Chats&, const assistant_store::Message&, std::int64_t, std::int64_t,
                                 std::int64_t) {
  throw vx::Failure("That answer is not available in this build yet.");
}

}  // namespace assistant_history
