/*
 * Applies the stored order and hidden list to the fixed button table, then measures the icon
 * window and builds the JSON that describes it. Rows pass through a chain: `arranged` orders them,
 * `resolve` drops the hidden ones, `shown` drops those whose feature is off, and `window_size`
 * counts what is left. Rows travel as pointers into `ACTIONS`, so they are never owned by a caller
 * and can be compared by address. The only state read outside the arguments is the custom
 * picture's file on disk and, in the payload overload without arguments, the stored settings.
 */
#include "library/overlay_actions.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "library/overlay_look.hpp"

namespace overlay_actions {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The tolerance absorbs floating-point noise; values from the scale and opacity rules are whole
// hundredths, so the nearest other values, 0.69 and 0.71, are well outside it.
bool near_default(double v) { return std::abs(v - 0.7) <= 1e-9; }

}  // namespace

// The row order here is the default button order, and the payload's `is_default` compares against
// it position by position. The flags are, in order, fixed, needs_tasks, needs_assistant. The ids
// are what the settings store, so renaming one makes a stored order or hidden entry for it count
// as unknown.
const std::array<OverlayAction, 6> ACTIONS = {{
    {"mic", "Dictate",
     "Start a dictation, and click again to stop. This is what the floating icon itself is, so it always stays.",
     true, false, false},
    {"scratchpad", "Scratchpad",
     "Open the notes window and dictate straight into it, without needing anything else on screen to type into.",
     false, false, false},
    {"prompts", "Prompts", "Open the prompt palette: search your list and drop a prompt into whatever you are typing in.",
     false, false, false},
    {"keepawake", "Keep awake",
     "Hold the computer awake for the length you last chose, so a long task finishes while you are away.", false,
     false, false},
    {"addtask", "Add task",
     "Open a small box above the icon, type or say a task, and press Enter to add it. It shows only while Tasks is "
     "on.",
     false, true, false},
    {"assistant", "Ask the Assistant",
     "Open a small box above the icon, type or say a question, and press Enter to ask. The answer opens in the "
     "Assistant page. It shows only while the Assistant is on.",
     false, false, true},
}};

const OverlayAction* find(std::string_view id) {
  for (const auto& a : ACTIONS)
    if (id == a.id) return &a;
  return nullptr;
}

// Two passes: first the wanted rows, then the leftovers in table order. For {"prompts", "x",
// "prompts"} the first pass keeps only prompts, and the second adds mic, scratchpad, keepawake,
// addtask and assistant. A row missing from an older stored order therefore still turns up, at the
// end.
std::vector<const OverlayAction*> arranged(const std::vector<std::string>& order) {
  std::vector<const OverlayAction*> rows;
  for (const auto& id : order)
    if (const OverlayAction* a = find(id); a && std::find(rows.begin(), rows.end(), a) == rows.end()) rows.push_back(a);
  for (const auto& a : ACTIONS)
    if (std::find(rows.begin(), rows.end(), &a) == rows.end()) rows.push_back(&a);
  return rows;
}

std::vector<const OverlayAction*> resolve(const std::vector<std::string>& order,
                                          const std::vector<std::string>& hidden) {
  std::vector<const OverlayAction*> rows;
  for (const OverlayAction* a : arranged(order))
    if (a->fixed || !contains(hidden, a->id)) rows.push_back(a);
  return rows;
}

// Unlike `resolve`, this keeps hidden rows and marks them false, so a hidden button can still be
// listed and switched back on. The flag ignores whether the row's feature is on; that is a
// separate question for `available`.
std::vector<std::pair<const OverlayAction*, bool>> resolve_all(const std::vector<std::string>& order,
                                                               const std::vector<std::string>& hidden) {
  std::vector<std::pair<const OverlayAction*, bool>> rows;
  for (const OverlayAction* a : arranged(order)) rows.emplace_back(a, a->fixed || !contains(hidden, a->id));
  return rows;
}

// An unknown id comes back as its own label, so the caller always has some text to show.
std::string label_for(std::string_view id) {
  const OverlayAction* a = find(id);
  return a ? a->label : std::string(id);
}

// Unlike `arranged`, this does not add the missing rows: an empty order stays empty and goes on
// meaning the table's order.
std::vector<std::string> clean_order(const std::vector<std::string>& order) {
  std::vector<std::string> kept;
  for (const auto& id : order)
    if (find(id) && !contains(kept, id)) kept.push_back(id);
  return kept;
}

std::vector<std::string> clean_hidden(const std::vector<std::string>& hidden) {
  std::vector<std::string> kept;
  for (const auto& id : hidden)
    if (const OverlayAction* a = find(id); a && !a->fixed && !contains(kept, id)) kept.push_back(id);
  return kept;
}

// A row with neither flag set is available whatever the settings, which is why mic, being fixed as
// well, is in every result of `shown`.
bool available(const OverlayAction& action, const settings::AppSettings& s) {
  return !(action.needs_tasks && !s.tasks_enabled) && !(action.needs_assistant && !s.assistant_enabled);
}

std::vector<const OverlayAction*> shown(const settings::AppSettings& s) {
  std::vector<const OverlayAction*> rows;
  for (const OverlayAction* a : resolve(s.overlay_order, s.overlay_hidden))
    if (available(*a, s)) rows.push_back(a);
  return rows;
}

// The built-in looks are tested first, so the disk is touched only for "custom". A missing
// picture, an unknown stored extension or an unknown look all fall back to "inspect"; the stored
// setting itself is left as it is.
std::string effective_look(const settings::AppSettings& s) {
  if (overlay_look::is_builtin_look(s.overlay_look)) return s.overlay_look;
  if (s.overlay_look == "custom" && overlay_look::overlay_custom_file(s.overlay_custom_ext)) return "custom";
  return "inspect";
}

std::string effective_progress(const settings::AppSettings& s) {
  return overlay_look::is_progress_mode(s.overlay_progress) ? s.overlay_progress : "off";
}

WindowSize window_size(const settings::AppSettings& s) {
  auto buttons = shown(s);
  // At least one button is counted, so the gap term n - 1 below cannot go negative.
  double n = double(std::max<std::size_t>(buttons.size(), 1));
  double scale = overlay_look::scale_rule(s.overlay_scale), tray = overlay_look::scale_rule(s.overlay_tray_scale);
  // The window grows with the larger of the two scales but never shrinks below its size at 1,
  // however small the icon is drawn.
  double k = std::max({scale, tray, 1.0});
  // Each button takes 38 points, each gap 2 and the ends 8 together. Six buttons at tray scale 0.7
  // give (228 + 10 + 8) * 0.7 = 172.2.
  double cluster = (38 * n + 2 * (n - 1) + 8) * tray;
  // The tray counts as at least 140 points wide before scaling. With both scales at 0.7, k is 1:
  // six buttons need 12 + 172.2 = 184.2, while a lone mic (cluster 32.2) gets 12 + 98 = 110.
  double width = std::max(96 * k, 12 * k + std::max(cluster, 140 * tray));
  bool keep_awake = std::any_of(buttons.begin(), buttons.end(),
                                [](const OverlayAction* a) { return std::string_view(a->id) == "keepawake"; });
  if (keep_awake) width = std::max(width, 140 * k);
  // These steps only ever widen. With a progress mode on, the 184.2 of the example above becomes
  // 240.
  if (s.tasks_enabled && effective_progress(s) != "off") width = std::max(width, 240 * k);
  return {cluster, width, 126 * k};
}

vx::ordered_json overlay_actions_payload(const settings::AppSettings& s) {
  std::string look = effective_look(s);
  double scale = overlay_look::scale_rule(s.overlay_scale), tray = overlay_look::scale_rule(s.overlay_tray_scale);
  double opacity = overlay_look::opacity_rule(s.overlay_opacity);

  vx::ordered_json catalogue = vx::ordered_json::array();
  for (const auto& [a, on] : resolve_all(s.overlay_order, s.overlay_hidden))
    catalogue.push_back({{"id", a->id},
                         {"label", a->label},
                         {"hint", a->hint},
                         {"fixed", a->fixed},
                         {"on", on},
                         {"available", available(*a, s)}});
  vx::ordered_json shown_rows = vx::ordered_json::array();
  for (const OverlayAction* a : shown(s)) shown_rows.push_back({{"id", a->id}, {"label", a->label}});
  vx::ordered_json modes = vx::ordered_json::array();
  for (const auto& m : overlay_look::PROGRESS_MODES) modes.push_back({{"id", m.id}, {"label", m.label}});
  vx::ordered_json looks = vx::ordered_json::array();
  for (const auto& l : overlay_look::LOOKS) looks.push_back({{"id", l.id}, {"label", l.label}, {"hint", l.hint}});
  // Looked up whichever look is chosen, so the page can tell that a picture is stored even while a
  // built-in look is in use.
  bool present = overlay_look::overlay_custom_file(s.overlay_custom_ext).has_value();

  // Compared before availability is applied, so switching Tasks or the Assistant off does not make
  // an untouched arrangement look changed. Hiding a button or moving one does.
  auto resolved = resolve(s.overlay_order, s.overlay_hidden);
  bool buttons_default = resolved.size() == ACTIONS.size();
  for (std::size_t i = 0; buttons_default && i < resolved.size(); ++i) buttons_default = resolved[i] == &ACTIONS[i];

  WindowSize size = window_size(s);
  return {
      {"catalogue", catalogue},
      {"shown", shown_rows},
      {"cluster_width", size.cluster_width},
      {"window_width", size.width},
      {"window_height", size.height},
      {"scale", scale},
      {"tray_scale", tray},
      {"scale_min", 0.5},
      {"scale_max", 2},
      {"scale_recommended_min", 0.7},
      {"opacity", opacity},
      {"opacity_min", 0.3},
      {"opacity_max", 1},
      {"progress", effective_progress(s)},
      {"progress_modes", modes},
      {"tasks_on", s.tasks_enabled},
      {"look", look},
      {"looks", looks},
      {"custom", {{"present", present}, {"ext", present ? s.overlay_custom_ext : ""}, {"rev", s.overlay_custom_rev}}},
      {"look_is_default", look == "inspect" && near_default(scale) && near_default(tray) && near_default(opacity)},
      {"is_default", buttons_default},
  };
}

vx::ordered_json overlay_actions_payload() { return overlay_actions_payload(settings::load_settings()); }

}  // namespace overlay_actions
