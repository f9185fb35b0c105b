#pragma once
// Chat mode: the phrase rules, the model's choice of job and the read answers. Until it lands it declines every
// message, which the chat service then answers as plain chat.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "tasks/reminders.hpp"

namespace assistant_router {

std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send);
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry);

// ---- Tool turns --------------------------------------------------------------------------------------------------

std::string tool_chat_id(std::int64_t reply_id);
// Notes a tool turn's chat id ("conversations-tool-…") as stopped by the person; other ids are ignored.
void note_cancel(const std::string& chat_id);
bool is_stopped(const std::string& chat_id);
// Takes the id out of the stop set; whether it was there.
bool was_stopped(const std::string& chat_id);

assistant_store::Message emit_row(assistant_chat::Chats& chats, sqlite3* db, std::int64_t message_id);
assistant_chat::SendReply reply_of(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id,
                                   std::int64_t user_id, std::int64_t reply_id, std::optional<std::string> chat_id,
                                   std::optional<assistant_chat::Replaced> replaced);
reminders::Ctx tool_ctx(const assistant_chat::AppBackend& backend, const std::string& now, std::int64_t offset);
std::string engine_label(const assistant_chat::AppBackend& backend);

// The draft waiting in the conversation's pending state: none when there is none, it does not read, or it is
// older than a day.
std::optional<assistant_resolver::Draft> load_pending(sqlite3* db, const assistant_store::Conversation& conversation,
                                                      const std::string& now);
// Closes the open question card the draft waits on with the status word; the card read again, or none.
std::optional<assistant_store::Message> close_question(sqlite3* db, const assistant_resolver::Draft& draft,
                                                       const std::string& status,
                                                       const std::optional<std::string>& answer, const std::string& now);

}  // namespace assistant_router
