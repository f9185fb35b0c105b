#pragma once
// The Offline Lock switch as the application stores and flips it: the two commands, the menu-bar toggle and
// the reader behind the network gate. Every change is one locked load-change-save of the stored settings, so a
// flip can never be undone by another writer's stale copy.
#include <functional>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "common/json.hpp"

namespace offline_lock_switch {

// `get_offline_lock`: {on, cloudInUse, staleDays}. Never fails; stores the time for a lock that lacks it.
vx::ordered_json get();

// `set_offline_lock`: nothing, or the sentence of the failed save (then nothing is sent).
std::optional<std::string> set(app_handle::AppHandle& app, bool on);

// The menu-bar item: flips whatever is stored, inside the same locked change, on a short-lived thread; a
// failure is only logged. Every successful change also sets the item's check mark.
void menu_toggle(window_shell::WindowShell& shell);

// Points the network gate (common/offline_gate) at the stored switch, read afresh for every connection.
void install_gate();

}  // namespace offline_lock_switch
