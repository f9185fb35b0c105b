#pragma once
// The "Ask the Assistant..." entry of the menu-bar menu.
#include <optional>
#include <string>

namespace tray_assistant {

struct Stash {
  std::string id;
  bool enabled = false;
};
void remember(const std::string& entry_id, bool enabled);
std::optional<Stash> stash();

}  // namespace tray_assistant
