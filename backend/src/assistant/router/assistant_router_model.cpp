#include "assistant/router/assistant_router.hpp"

#include "common/failure.hpp"

namespace assistant_router {

std::string run_model_turn(assistant_chat::Chats&, const ModelTurn&, TurnStats&) {
  throw vx::Failure("Chat mode cannot ask the model in this build yet.");
}

}  // namespace assistant_router
