#include "assistant/chat/assistant_quick.hpp"

namespace assistant_quick {

bool on_removed(sqlite3*, std::int64_t) { return false; }

}  // namespace assistant_quick
