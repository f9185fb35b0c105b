#pragma once
// Quick chat: the conversation that the floating icon's quick asks write to. By default a conversation titled
// "Quick chat" made on first use and reused; the person may pin any conversation instead, or ask for a fresh
// quick chat. The state is two profile values ("quick_pin", "quick_chat"); every change holds ONE_AT_A_TIME, so
// two quick asks never make two quick chats and a pin never races a removal.
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/store/assistant_store.hpp"
#include "common/json.hpp"

namespace assistant_quick {

inline constexpr const char* kSwitchedOff = "The Assistant is switched off.";

extern std::mutex ONE_AT_A_TIME;

struct Target {
  assistant_store::Conversation conversation;
  bool pinned = false;
  bool created = false;
  vx::ordered_json json() const;  // {"conversation", "pinned"}
};

// A profile value read as a signed decimal id (blanks around it allowed); none for anything else.
std::optional<std::int64_t> read_id(sqlite3* db, std::string_view key);
// The pinned conversation; a pin whose conversation cannot be read is deleted.
std::optional<std::int64_t> pinned(sqlite3* db);
vx::ordered_json state(sqlite3* db);  // {"pinnedId"}
Target target(sqlite3* db, bool switched_on, std::string_view style, std::string_view now);
Target new_quick(sqlite3* db, bool switched_on, std::string_view style, std::string_view now);
assistant_store::Conversation make_quick(sqlite3* db, std::string_view style, std::string_view now);
// A pin or its end, answered with the state it left (read inside the write).
vx::ordered_json pin(sqlite3* db, std::int64_t conversation_id);
vx::ordered_json unpin(sqlite3* db);
vx::ordered_json unpinned();  // the state without a pin
// Clears the pin when it held this conversation; whether it did.
bool on_removed(sqlite3* db, std::int64_t conversation_id);

}  // namespace assistant_quick
