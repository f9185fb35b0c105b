#include "assistant/runtime/assistant_runtime.hpp"

#include "common/log.hpp"

namespace assistant_runtime {

void resume_after_restart() { vx::log("assistant", "saved jobs are not in this build yet: none to resume"); }

}  // namespace assistant_runtime

namespace assistant_runtime {

std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend&) { return std::nullopt; }

std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry&) { return std::nullopt; }

}  // namespace assistant_runtime
