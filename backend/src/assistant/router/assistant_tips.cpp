#include "assistant/router/assistant_tips.hpp"

namespace assistant_tips {

void note_used(sqlite3*, std::string_view) {}

}  // namespace assistant_tips
