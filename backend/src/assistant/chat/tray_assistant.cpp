#include "assistant/chat/tray_assistant.hpp"

#include <chrono>
#include <thread>

#include "settings/settings.hpp"

namespace tray_assistant {
namespace {

constexpr auto kSyncDelay = std::chrono::milliseconds(200);

std::mutex stash_mutex;
std::optional<Stash> kept;

}  // namespace

std::atomic<bool> SHOWN{false};
std::atomic<bool> WAITING{false};
std::mutex BUSY;

void remember(const std::string& entry_id, bool enabled) {
  std::lock_guard lock(stash_mutex);
  if (!kept) kept = Stash{entry_id, enabled};
  SHOWN = enabled;
}

std::optional<Stash> stash() {
  std::lock_guard lock(stash_mutex);
  return kept;
}

void sync(window_shell::WindowShell& shell) {
  const auto entry = stash();
  if (!entry) return;
  std::lock_guard lock(BUSY);
  const bool on = settings::load_settings().assistant_enabled;
  if (on == SHOWN) return;
  shell.post_main([&shell, id = entry->id, on] { shell.change_menu_item(id, {.visible = on}); });
  SHOWN = on;
}

void sync_soon(window_shell::WindowShell& shell) {
  if (WAITING.exchange(true)) return;
  try {
    std::thread([&shell] {
      std::this_thread::sleep_for(kSyncDelay);
      WAITING = false;
      sync(shell);
    }).detach();
  } catch (const std::exception&) {
    WAITING = false;
  }
}

}  // namespace tray_assistant
