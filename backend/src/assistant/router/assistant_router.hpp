#pragma once
// Chat mode: the phrase rules, the model's choice of job and the read answers. Until it lands it declines every
// message, which the chat service then answers as plain chat.
#include <optional>
#include <string>

#include "assistant/chat/assistant_chat.hpp"

namespace assistant_router {

std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send);
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry);
// Notes a tool turn's chat id ("conversations-tool-…") as stopped by the person.
void note_cancel(const std::string& chat_id);

}  // namespace assistant_router
