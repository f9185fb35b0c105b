#pragma once
// Quick chat: the conversation that the floating icon's quick asks write to (a pinned one, else the current
// quick chat). Until the quick chat lands, nothing is pinned.
#include <sqlite3.h>

#include <cstdint>

namespace assistant_quick {

// Clears the pin when it held this conversation; whether it did.
bool on_removed(sqlite3* db, std::int64_t conversation_id);

}  // namespace assistant_quick
