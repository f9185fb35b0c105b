#include "assistant/router/assistant_tips.hpp"

#include <algorithm>
#include <array>

#include "common/failure.hpp"

namespace assistant_tips {

void note_used(sqlite3*, std::string_view) {}

void mark_shown(sqlite3*, std::string_view id) {
  static constexpr std::array<std::string_view, 12> kTips = {"add",   "log",     "use",   "move",    "plan",    "week",
                                                             "find",  "pause",   "draft", "dictate", "snippet", "look_back"};
  if (std::find(kTips.begin(), kTips.end(), id) == kTips.end()) throw vx::Failure("That is not a tip.");
}

}  // namespace assistant_tips
