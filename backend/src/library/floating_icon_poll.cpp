// The pointer poll of the floating icon: every 40 ms a step on the main thread reads the pointer, reports hover
// changes ("overlay-hover"), lets clicks through the window away from the icon, and closes the quick-add window
// or the prompt palette on a click elsewhere. Everything is in the shell's physical top-left screen space; the
// margins (3 points for hover, 20 for taking clicks) are points, scaled by the window's factor.
#include <memory>
#include <mutex>
#include <thread>

#include "common/log.hpp"
#include "common/threads.hpp"
#include "library/floating_icon.hpp"
#include "library/prompt_palette.hpp"

namespace floating_icon {

// While this is set, the icon counts as hovered and takes clicks wherever the pointer is, so a
// fast drag that outruns the window does not lose it.
std::atomic<bool> OVERLAY_DRAGGING{false};

namespace {

std::mutex hit_mutex;
// Empty until a first area is set; until then the whole window counts as the icon.
std::optional<HitArea> OVERLAY_HIT;

constexpr double kHoverMargin = 3, kClickMargin = 20;
constexpr std::int64_t kShownGraceMs = 300, kDragGraceMs = 700, kMoveGraceMs = 700;

struct Frame {
  double x, y, w, h;
  // Edges count as inside, and the margin widens every side: x 100, width 50 and margin 6 hold 94
  // to 156.
  bool holds(double px, double py, double margin = 0) const {
    return x - margin <= px && px <= x + w + margin && y - margin <= py && py <= y + h + margin;
  }
};

// The position is already physical but the size is logical, so only the size is scaled: 44 points
// at factor 2 span 88 pixels.
std::optional<Frame> frame_of(window_shell::WindowShell& shell, const std::string& label) {
  if (!shell.has_window(label)) return std::nullopt;
  auto at = shell.window_position(label);
  auto size = shell.window_size(label);
  if (!at || !size) return std::nullopt;
  double f = shell.window_scale(label);
  return Frame{double(at->x), double(at->y), size->width * f, size->height * f};
}

// A clock set back gives a negative age, which is taken as 0 and so as too recent.
bool long_enough_since(std::int64_t now, std::int64_t then, std::int64_t grace, bool zero_means_never) {
  if (zero_means_never && then == 0) return true;
  return std::max<std::int64_t>(now - then, 0) >= grace;
}

// Leaves the window open just after it was shown, dragged or moved, so the click that opened or
// moved it does not close it too. A window whose frame cannot be read counts as clicked outside.
void quick_add_click_away(window_shell::WindowShell& shell, double px, double py, bool in_icon_near,
                          std::int64_t now_ms) {
  TaskSide& side = task_side();
  QuickAdd quick = side.quick_add();
  if (!quick.visible) return;
  auto frame = frame_of(shell, quick.label);
  if ((frame && frame->holds(px, py)) || in_icon_near) return;
  if (!long_enough_since(now_ms, quick.shown_at_ms, kShownGraceMs, false)) return;
  if (!long_enough_since(now_ms, quick.drag_armed_ms, kDragGraceMs, true)) return;
  if (!long_enough_since(now_ms, quick.last_move_ms, kMoveGraceMs, true)) return;
  side.close_quick_add(shell);
}

void palette_click_away(window_shell::WindowShell& shell, double px, double py, bool in_icon) {
  if (in_icon || !shell.has_window(prompt_palette::kLabel) || !shell.window_visible(prompt_palette::kLabel)) return;
  auto frame = frame_of(shell, prompt_palette::kLabel);
  if (frame && frame->holds(px, py)) return;
  prompt_palette::hide_prompt_palette_impl(shell);
}

}  // namespace

void set_overlay_hit_area(double x, double y, double w, double h) {
  // A refused area leaves the previous one in force.
  if (!(w > 0) || !(h > 0)) return;  // NaN fails both
  std::lock_guard lock(hit_mutex);
  OVERLAY_HIT = HitArea{x, y, w, h};
}

std::optional<HitArea> overlay_hit_area() {
  std::lock_guard lock(hit_mutex);
  return OVERLAY_HIT;
}

// Without a pointer or a window frame the step ends before touching the cells, so no change is
// reported on a guess.
void poll_step(window_shell::WindowShell& shell, PollCells& cells, std::int64_t now_ms) {
  auto pointer = shell.pointer_state();
  auto frame = frame_of(shell, kLabel);
  if (!pointer || !frame) return;
  double px = pointer->position.x, py = pointer->position.y;
  double f = shell.window_scale(kLabel);
  bool in_frame = frame->holds(px, py);

  bool inside = in_frame, near = true;
  if (auto hit = overlay_hit_area()) {
    // Turns the area from window points into screen pixels: a window at 200, area x 10 and factor
    // 2 give 220.
    Frame area{frame->x + hit->x * f, frame->y + hit->y * f, hit->w * f, hit->h * f};
    inside = area.holds(px, py, kHoverMargin * f);
    near = area.holds(px, py, kClickMargin * f);
  }
  bool dragging = OVERLAY_DRAGGING.load();

  bool hover = inside || dragging;
  // The exchange compares with the last step, so an event goes out only on a change and not every
  // 40 ms.
  if (cells.hover.exchange(hover) != hover) shell.emit("overlay-hover", hover);
  bool clickable = near || dragging;
  if (cells.clickable.exchange(clickable) != clickable) overlay_set_clickable(shell, clickable);

  bool held = pointer->buttons != 0;
  std::uint32_t presses = shell.press_count();
  // The counter catches a press that began and ended between two steps, which the button state
  // alone would miss.
  bool counted = cells.presses.exchange(presses) != presses;
  // True only in the first step of a held press; the latch clears once the buttons are seen up.
  bool new_press = held && !cells.latch.load();
  if (held) cells.latch = true;

  if (counted || new_press) quick_add_click_away(shell, px, py, in_frame && near, now_ms);
  if (new_press) palette_click_away(shell, px, py, in_frame);
  if (!held) cells.latch = false;
}

void install_overlay_hover_monitor(window_shell::WindowShell& shell, Sleep sleep) {
  if (!shell.has_window(kLabel)) {
    vx::log("overlay", "hover: no ns_window");
    return;
  }
  auto cells = std::make_shared<PollCells>();
  // Starts from the current count, so presses made before the poll do not look new in its first
  // step.
  cells->presses = shell.press_count();
  vx::spawn_background("overlay-hover", [&shell, cells, sleep = std::move(sleep)] {
    while (sleep(std::chrono::milliseconds(40))) {
      // The posted step shares ownership of the cells, so one still waiting on the main thread
      // after the loop ends finds them alive.
      shell.post_main([&shell, cells] {
        // Wall-clock time, because the quick-add timings it is compared with are milliseconds
        // since 1970.
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        poll_step(shell, *cells, std::max<std::int64_t>(now, 0));
      });
    }
  });
  vx::log("overlay", "hover poll installed");
}

}  // namespace floating_icon
