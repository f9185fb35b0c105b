#include "assistant/chat/tray_assistant.hpp"

#include <mutex>

namespace tray_assistant {
namespace {
std::mutex stash_mutex;
std::optional<Stash> kept;
}  // namespace

void remember(const std::string& entry_id, bool enabled) {
  std::lock_guard lock(stash_mutex);
  kept = Stash{entry_id, enabled};
}

std::optional<Stash> stash() {
  std::lock_guard lock(stash_mutex);
  return kept;
}

}  // namespace tray_assistant
