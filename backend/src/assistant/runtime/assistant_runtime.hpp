#pragma once
// Saved assistant jobs.
#include <optional>

#include "assistant/chat/assistant_chat.hpp"

namespace assistant_runtime {

// Picks up the jobs an earlier run left running. Saved jobs are not in this build yet, so there are none.
void resume_after_restart();

// Runtime mode's answer to a message. Until saved jobs land it declines, and the message goes on to chat mode.
std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send);
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry);

}  // namespace assistant_runtime
