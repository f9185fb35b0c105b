#pragma once
// Answers over the person's recent dictations. Until they land, no message is taken for such a wish and a retry
// is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/chat/assistant_chat.hpp"

namespace assistant_history {

struct Wish {
  std::uint32_t count = 0;
  bool summary = false;
  bool own = false;  // routed even while reading the history is switched off
};
std::optional<Wish> wish(std::string_view normalised);
// The chat id of the restarted reply; throws vx::Failure with the sentence.
std::optional<std::string> retry(assistant_chat::Chats& chats, const assistant_store::Message& message,
                                 std::int64_t reply_id, std::int64_t offset_minutes, std::int64_t day);

}  // namespace assistant_history
