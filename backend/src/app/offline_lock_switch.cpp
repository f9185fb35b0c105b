#include "app/offline_lock_switch.hpp"

#include <thread>

#include "assistant/engine/assistant_lane.hpp"
#include "settings/settings.hpp"
#include "common/log.hpp"
#include "common/offline_gate.hpp"
#include "platform/tray_records.hpp"
#include "protection/offline_lock.hpp"
#include "common/threads.hpp"

namespace offline_lock_switch {
namespace {

// One flip: `choose` sees the stored switch inside the lock and answers the new one.
std::optional<std::string> apply(window_shell::WindowShell& shell, const std::function<bool(bool stored)>& choose) {
  bool on = false;
  bool engines_changed = false;
  auto failure = settings::update([&](settings::AppSettings& fields) {
    on = choose(fields.offline_lock);
    engines_changed = offline_lock::flip(fields, on, offline_lock::now_unix());
  });
  if (failure) return failure;
  // The lock stops every connection at once, not only the next ones: the assistant's cloud answer ends with
  // the lock's sentence, and every transfer still running is cut.
  if (on) {
    assistant_lane::offline_lock_on(shell);
    offline_gate::cut_connections();
  }
  shell.emit("offline-lock", on);
  if (engines_changed) shell.emit("engine-changed", nullptr);
  tray_records::set_check_mark(shell, tray_records::offline_lock_menu(), on);
  return std::nullopt;
}

}  // namespace

vx::ordered_json get() {
  settings::AppSettings fields = settings::load_settings();
  if (offline_lock::lacks_since(fields)) {
    std::int64_t now = offline_lock::now_unix();
    // A failed save is ignored: the answer below still counts from now. Over a file that does not read nothing
    // is saved here, so that the person's own next save is the one that hears of it.
    if (settings::file_reads())
      settings::update([now](settings::AppSettings& stored) {
        if (offline_lock::lacks_since(stored)) stored.offline_lock_since = now;
      });
    fields.offline_lock_since = now;
  }
  return offline_lock::status(fields, offline_lock::now_unix());
}

std::optional<std::string> set(app_handle::AppHandle& app, bool on) {
  return apply(app.shell(), [on](bool) { return on; });
}

void menu_toggle(window_shell::WindowShell& shell) {
  vx::spawn_background("offline-lock", [&shell] {
    if (auto failure = apply(shell, [](bool stored) { return !stored; }))
      vx::log("offline-lock", "tray menu: {}", *failure);
  });
}

void install_gate() {
  offline_gate::set_reader([] { return settings::load_settings_or_refuse().offline_lock; });
}

}  // namespace offline_lock_switch
