#include "assistant/agent/assistant_agent.hpp"

namespace assistant_agent {

std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend&) { return std::nullopt; }

std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry&) { return std::nullopt; }

void mode_switched(const assistant_chat::AppBackend&) {}

}  // namespace assistant_agent
