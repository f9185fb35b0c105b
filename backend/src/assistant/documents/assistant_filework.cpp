#include "assistant/documents/assistant_filework.hpp"

#include "assistant/documents/assistant_files.hpp"
#include "common/failure.hpp"

namespace assistant_filework {
namespace {
constexpr const char* kNotYet = "Attached files are not available in this build yet.";
}  // namespace

assistant_chat::SendReply on_send(const assistant_chat::ModeSend& send) {
  assistant_files::entries(send.args.file_ids);
  throw vx::Failure(kNotYet);
}

assistant_chat::TurnReply retry(assistant_chat::Chats&, sqlite3*, const assistant_store::Message&, std::int64_t,
                                std::optional<std::int64_t>) {
  throw vx::Failure(kNotYet);
}

}  // namespace assistant_filework
