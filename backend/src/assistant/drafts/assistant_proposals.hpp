#pragma once
// Proposal cards as the windows see them. Until the change drafts land, messages are shown as stored; the card
// keys that stay inside the backend are taken off whatever is announced.
#include <string_view>

#include "assistant/store/assistant_store.hpp"

namespace assistant_proposals {

// The message prepared for the screen at `now` (UTC stamp); nothing is stored.
assistant_store::Message mark_for_screen(assistant_store::Message message, std::string_view now);
// Drops "draft", "words" and "undo" from a proposal's payload and "private" from a chat or draft payload.
void strip_internal(assistant_store::Message& message);

}  // namespace assistant_proposals
