#include "assistant/router/assistant_router.hpp"

namespace assistant_router {

std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend&) { return std::nullopt; }

std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry&) { return std::nullopt; }

}  // namespace assistant_router
