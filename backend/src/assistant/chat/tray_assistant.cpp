/*
 * Keeps a tray menu entry's visibility in step with the assistant setting. The first entry
 * remembered stays, a burst of requests becomes one delayed sync, and the menu change itself goes
 * through post_main.
 */
#include "assistant/chat/tray_assistant.hpp"

#include <chrono>
#include <thread>

#include "settings/settings.hpp"
#include "common/threads.hpp"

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
  // Held from the settings read to the SHOWN update, so two syncs can't post their changes in the
  // wrong order.
  std::lock_guard lock(BUSY);
  const bool on = settings::load_settings().assistant_enabled;
  if (on == SHOWN) return;
  shell.post_main([&shell, id = entry->id, on] { shell.change_menu_item(id, {.visible = on}); });
  SHOWN = on;
}

void sync_soon(window_shell::WindowShell& shell) {
  if (WAITING.exchange(true)) return;
  if (!vx::spawn_background("tray-assistant", [&shell] {
        const bool going_on = vx::sleep_unless_stopping(kSyncDelay);
        // Cleared before the sync, so a request that arrives during it starts another.
        WAITING = false;
        if (going_on) sync(shell);
      }))
    WAITING = false;
}

}  // namespace tray_assistant
