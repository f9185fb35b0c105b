#pragma once
// Agent mode. Until it lands it declines every message and a mode switch ends nothing.
#include <optional>

#include "assistant/chat/assistant_chat.hpp"

namespace assistant_agent {

std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send);
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry);
void mode_switched(const assistant_chat::AppBackend& backend);

}  // namespace assistant_agent
