#pragma once
// The card window ("note-popup"): one card at a time beside the floating icon. Every sender goes through
// `present`, which hands the card to the page with a fresh token; the page measures the card and reports its
// size (`ready`); only then is the window sized, placed next to the icon and shown. A page that does not report
// within 450 ms gets its card shown at the last size reported. The token makes every late message harmless:
// only the newest card can be shown or resized.
//
// The gate: `issued` is the newest card's token, `shown` the token last shown (or `issued` at the last hide),
// `visible` whether the window shows `shown`. A card is up while visible or while issued ≠ shown.
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace nudge_card {

inline constexpr const char* kLabel = "note-popup";

struct Gate {
  std::uint64_t issued = 0, shown = 0;
  bool visible = false;
  bool up() const { return visible || issued != shown; }
};
struct CardSize {
  double width = 368, height = 150, inset = 0;
  bool operator==(const CardSize&) const = default;
};
struct Mark {
  double top, bottom;
};

Gate gate();
CardSize size();
std::optional<Mark> mark();

// Hands the card to the card window with a fresh token (added to an object payload as "token"); answers it.
std::uint64_t present(window_shell::WindowShell& shell, const std::string& event, const std::string& kind,
                      vx::ordered_json payload);
// The page's measured size for a token (`card_ready`).
void ready(window_shell::WindowShell& shell, std::uint64_t token, double width, double height, double inset);
// Posts the showing step for a token to the main thread.
void answer(window_shell::WindowShell& shell, std::uint64_t token, bool fallback, double width, double height,
            double inset);
// Sizes a window (logical points) and places it above the icon, or below when there is no room above. Main thread.
void place(window_shell::WindowShell& shell, const std::string& label, double width, double height, double inset);
// Forgets the card and hides the window; `closed_by_system` leaves the window to the caller.
void hide(window_shell::WindowShell& shell);
void closed_by_system(window_shell::WindowShell& shell);
// `dismiss_note_popup`: logs the request and hides.
void dismiss_note_popup(window_shell::WindowShell& shell);
// Tells the icon window whether a card (or else the quick-add window) is up: "overlay-card".
void announce(window_shell::WindowShell& shell);
// The icon's own extent inside its window (logical points from the top); false when refused.
bool set_mark(double top, double bottom);
void start_hover_poll(window_shell::WindowShell& shell);
// The kind of the card that is up ("reminder", "slot", "note"), or the empty text.
std::string current_kind();

// For tests: forgets the card, waits until the card's threads have ended (their last main-thread steps are
// posted by then) and goes back to the state of a fresh process.
void reset_for_tests();

}  // namespace nudge_card
