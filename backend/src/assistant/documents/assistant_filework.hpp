#pragma once
// Chat-mode messages with attached files. Until attached documents land, every such message is refused as the
// file entries are.
#include <optional>

#include "assistant/chat/assistant_chat.hpp"

namespace assistant_filework {

assistant_chat::SendReply on_send(const assistant_chat::ModeSend& send);
assistant_chat::TurnReply retry(assistant_chat::Chats& chats, sqlite3* db, const assistant_store::Message& message,
                                std::int64_t reply_id, std::optional<std::int64_t> offset_minutes);

}  // namespace assistant_filework
