#pragma once
// The floating icon's action buttons: the fixed table of six, the person's order and hidden list applied to it,
// and the overlay payload, the one JSON object that describes the icon to the windows (buttons, looks, sizes,
// opacity, progress mode, own picture, default flags). The payload is built afresh from the settings each time.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "settings/settings.hpp"

namespace overlay_actions {

struct OverlayAction {
  const char* id;
  const char* label;
  const char* hint;
  bool fixed, needs_tasks, needs_assistant;
};
extern const std::array<OverlayAction, 6> ACTIONS;

const OverlayAction* find(std::string_view id);
// The known ids of the order, each once, then the rest of the table: always all six rows.
std::vector<const OverlayAction*> arranged(const std::vector<std::string>& order);
// `arranged` without the hidden rows that may be hidden ("mic" always stays).
std::vector<const OverlayAction*> resolve(const std::vector<std::string>& order, const std::vector<std::string>& hidden);
std::vector<std::pair<const OverlayAction*, bool>> resolve_all(const std::vector<std::string>& order,
                                                               const std::vector<std::string>& hidden);
std::string label_for(std::string_view id);

// What `set_overlay_actions` stores: known ids without repeats; the hidden list without fixed rows.
std::vector<std::string> clean_order(const std::vector<std::string>& order);
std::vector<std::string> clean_hidden(const std::vector<std::string>& hidden);

// Whether a row is offered while these features are on or off.
bool available(const OverlayAction& action, const settings::AppSettings& s);
// The shown buttons: resolved and available.
std::vector<const OverlayAction*> shown(const settings::AppSettings& s);

struct WindowSize {
  double cluster_width, width, height;
};
// The icon window's size in logical points for these settings.
WindowSize window_size(const settings::AppSettings& s);

// The effective look ("custom" only while the picture file exists) and progress mode.
std::string effective_look(const settings::AppSettings& s);
std::string effective_progress(const settings::AppSettings& s);

vx::ordered_json overlay_actions_payload(const settings::AppSettings& s);
vx::ordered_json overlay_actions_payload();

}  // namespace overlay_actions
