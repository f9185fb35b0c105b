/*
 * Presents a card in its own window beside the floating icon and reports whether the pointer is
 * over it. Each card gets a token: `present` sends it to the page, then either the page's
 * measurement (`ready`) or a timed fallback comes back through `answer` to the main thread, where
 * `show_step` shows the window once. Only the newest token can show anything, so late answers for
 * replaced or hidden cards fall away. The shared state sits behind separate mutexes, and no
 * function holds two of them at once.
 */
#include "library/nudge_card.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "common/log.hpp"
#include "common/threads.hpp"
#include "library/floating_icon.hpp"

namespace nudge_card {
namespace {

std::mutex gate_mutex, kind_mutex, size_mutex, mark_mutex;
// `issued` is the newest token handed out, `shown` the last one shown or retired, and `visible`
// tells those two apart.
Gate GATE;
std::string KIND;
CardSize SIZE;
std::optional<Mark> MARK;
// True while a hover thread runs, so that a second one is not started.
std::atomic<bool> POLLING{false};

// The card's own threads (fallbacks, the hover thread), counted so that a test can wait until they are gone.
std::mutex threads_mutex;
std::condition_variable threads_done;
int threads_running = 0;

template <typename Body>
void start_thread(Body body) {
  {
    std::lock_guard lock(threads_mutex);
    // Counted before the thread exists, so that a waiter cannot see zero while one is starting.
    ++threads_running;
  }
  const bool started = vx::spawn_background("nudge-card", [body = std::move(body)]() mutable {
    body();
    std::lock_guard lock(threads_mutex);
    if (--threads_running == 0) threads_done.notify_all();
  });
  // The body never runs in this case, so its count is taken back here.
  if (!started) {
    std::lock_guard lock(threads_mutex);
    if (--threads_running == 0) threads_done.notify_all();
  }
}

constexpr auto kFallback = std::chrono::milliseconds(450);
constexpr auto kHoverStep = std::chrono::milliseconds(60);

// Retires the newest token by marking it shown but not visible. With issued 5 and shown 4, both
// become 5, and a late answer for 5 then gets `Nothing` from `decide`.
void forget() {
  {
    std::lock_guard lock(gate_mutex);
    GATE.shown = GATE.issued;
    GATE.visible = false;
  }
  std::lock_guard lock(kind_mutex);
  KIND.clear();
}

bool card_up() {
  std::lock_guard lock(gate_mutex);
  return GATE.up();
}

enum class Decision { Nothing, First, Again };

// Checks and marks the token under one lock, so only one answer gets `First`. If the fallback
// shows token 7 and the page's measurement comes later, that gets `Again` and merely resizes the
// card. Zero, an older token and a retired one get `Nothing`.
Decision decide(std::uint64_t token) {
  std::lock_guard lock(gate_mutex);
  if (token == 0 || token != GATE.issued) return Decision::Nothing;
  if (token == GATE.shown) return GATE.visible ? Decision::Again : Decision::Nothing;
  GATE.shown = token;
  GATE.visible = true;
  return Decision::First;
}

void show_step(window_shell::WindowShell& shell, std::uint64_t token, bool fallback, double width, double height,
               double inset) {
  Decision decision = decide(token);
  if (decision == Decision::Nothing) return;
  if (decision == Decision::First && fallback)
    vx::log("card", "the page did not measure token {} in time; showing at the last size", token);
  if (!shell.has_window(kLabel)) return;
  // Placed before it is shown, so that the card does not appear at its former place and then jump.
  place(shell, kLabel, width, height, inset);
  // A repeat answer only corrects size and place; the card is already raised, announced and
  // polled.
  if (decision != Decision::First) return;
  floating_icon::elevate_window(shell, kLabel);
  shell.show_window(kLabel, false);
  vx::log("card", "shown (token {}, {}x{}, show ok={})", token, width, height, shell.window_visible(kLabel));
  announce(shell);
  start_hover_poll(shell);
}

// One hover step on the main thread: whether the pointer is over the card (its transparent margin excluded).
void hover_step(window_shell::WindowShell& shell, const std::shared_ptr<std::atomic<bool>>& last) {
  if (!shell.has_window(kLabel)) return;
  auto pointer = shell.pointer_state();
  auto at = shell.window_position(kLabel);
  auto logical = shell.window_size(kLabel);
  if (!pointer || !at || !logical) return;
  double scale = shell.window_scale(kLabel);
  // Window sizes are logical, while the pointer and the window position are compared in physical
  // pixels, so size and margin are scaled first. An inset of 20 at scale 1.5 leaves out 30 pixels
  // on each side.
  double ww = logical->width * scale, wh = logical->height * scale;
  double m = size().inset * scale;
  double px = pointer->position.x, py = pointer->position.y;
  bool over = at->x + m <= px && px <= at->x + ww - m && at->y + m <= py && py <= at->y + wh - m;
  // The page hears of changes only, not of every step.
  if (over != last->exchange(over)) shell.emit_to(kLabel, "card-hover", over);
}

}  // namespace

Gate gate() {
  std::lock_guard lock(gate_mutex);
  return GATE;
}

CardSize size() {
  std::lock_guard lock(size_mutex);
  return SIZE;
}

std::optional<Mark> mark() {
  std::lock_guard lock(mark_mutex);
  return MARK;
}

// Issuing the token at once makes any answer still under way for an earlier card stale. The
// threads and posted steps hold `shell` by reference, so it must outlive them.
std::uint64_t present(window_shell::WindowShell& shell, const std::string& event, const std::string& kind,
                      vx::ordered_json payload) {
  std::uint64_t token;
  {
    std::lock_guard lock(gate_mutex);
    token = ++GATE.issued;
  }
  {
    std::lock_guard lock(kind_mutex);
    KIND = kind;
  }
  // The page needs the token to answer through `ready`; a payload that is not an object goes out
  // without one.
  if (payload.is_object()) payload["token"] = token;
  if (!shell.has_window(kLabel)) {
    vx::log("card", "ERROR: window '{}' not found", kLabel);
    // Nothing will ever answer this token: retire it, so that the card does not count as up for ever (holding
    // every later card back).
    forget();
    return token;
  }
  shell.emit_to(kLabel, event, payload);
  vx::log("card", "{} card sent (token {}, emit ok=true)", kind, token);
  start_thread([&shell, token] {
    std::this_thread::sleep_for(kFallback);
    // Read after the wait: if the page has answered by now, this is the size it gave, and placing
    // the card again changes nothing.
    CardSize last = size();
    bool newest;
    {
      std::lock_guard lock(gate_mutex);
      newest = GATE.issued == token;
    }
    if (newest) answer(shell, token, true, last.width, last.height, last.inset);
  });
  return token;
}

void ready(window_shell::WindowShell& shell, std::uint64_t token, double width, double height, double inset) {
  // NaN would slip through the limits below and reach the window's size, so such values are
  // dropped.
  if (token == 0 || !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(inset)) return;
  {
    std::lock_guard lock(gate_mutex);
    if (token != GATE.issued) return;
  }
  // The inset is limited first because the other limits build on it: with an inset of 20 the width
  // may reach 560 and the height 660.
  inset = std::min(std::max(inset, 0.0), 40.0);
  width = std::min(std::max(width, 240.0), 520 + 2 * inset);
  height = std::min(std::max(height, 40.0), 620 + 2 * inset);
  {
    // Kept for the hover margin and for the fallback of later cards.
    std::lock_guard lock(size_mutex);
    SIZE = {width, height, inset};
  }
  answer(shell, token, false, width, height, inset);
}

// Both routes pass through the main thread's queue, so window calls stay there and the two answers
// run one after the other.
void answer(window_shell::WindowShell& shell, std::uint64_t token, bool fallback, double width, double height,
            double inset) {
  shell.post_main([&shell, token, fallback, width, height, inset] {
    show_step(shell, token, fallback, width, height, inset);
  });
}

void place(window_shell::WindowShell& shell, const std::string& label, double width, double height, double inset) {
  const std::string icon = floating_icon::kLabel;
  // Without the icon there is nothing to stand beside, so only the size is set.
  if (!shell.has_window(icon)) {
    shell.set_window_size(label, {width, height});
    return;
  }
  auto origin = shell.window_position(icon);
  if (!origin) return;
  auto monitor = shell.window_monitor(icon);
  if (!monitor) {
    auto primary = shell.primary_monitor();
    if (!primary) return;
    monitor = window_shell::MonitorFrame{0, 0, primary->width, primary->height, primary->scale};
  }
  double s = monitor->scale, mx = monitor->x, my = monitor->y, mw = monitor->width, mh = monitor->height;
  double ox = origin->x, oy = origin->y;
  double ow = 96 * s, oh = 126 * s;
  if (auto logical = shell.window_size(icon)) {
    double icon_scale = shell.window_scale(icon);
    ow = logical->width * icon_scale;
    oh = logical->height * icon_scale;
  }
  double top = 0, bottom = std::max(oh / s, 0.0);
  // The mark is the part of the icon window to keep clear of, in logical pixels. It is used only
  // if it fits the window's present height, with one pixel of tolerance; otherwise the whole
  // window counts.
  if (auto m = mark(); m && m->top >= 0 && m->top < m->bottom && m->bottom <= oh / s + 1) {
    top = m->top;
    bottom = m->bottom;
  }
  double icon_top = oy + top * s, icon_bottom = icon_top + (bottom - top) * s;
  double card_h = height * s, inset_p = inset * s, seen = std::max(card_h - 2 * inset_p, 0.0), gap = 12 * s;
  double room_above = icon_top - my, room_below = my + mh - icon_bottom;
  // Above is preferred. Below is taken when the visible card and its gap do not fit above and
  // there is either enough room below or more than above.
  bool above = seen + gap <= room_above || (room_below < seen + gap && room_below <= room_above);
  // The inset is taken out so that the gap lies between visible edges. At scale 1 with icon top
  // 300, height 200 and inset 20, y is 108 and the visible card ends at 288, 12 above the icon.
  double y = above ? icon_top - gap - card_h + inset_p : icon_bottom + gap - inset_p;
  double x = ox + ow / 2 - width * s / 2;
  // The transparent margin may hang over the monitor's edge. The inner max keeps the upper bound
  // from falling below the lower when the card is larger than the monitor, which `std::clamp` does
  // not allow.
  x = std::clamp(x, mx - inset_p, std::max(mx + mw - width * s + inset_p, mx - inset_p));
  y = std::clamp(y, my - inset_p, std::max(my + mh - card_h + inset_p, my - inset_p));
  shell.set_window_size(label, {width, height});
  shell.set_window_position(label, {floating_icon::saturate(x), floating_icon::saturate(y)});
}

void hide(window_shell::WindowShell& shell) {
  // Retired before the window is hidden, so that a show step still in the queue cannot bring the
  // card back.
  forget();
  if (shell.has_window(kLabel)) {
    if (shell.on_main_thread()) {
      shell.hide_window(kLabel);
    } else {
      shell.post_main([&shell] { shell.hide_window(kLabel); });
    }
  }
  announce(shell);
}

// Brings the state into line without asking the shell to hide the window.
void closed_by_system(window_shell::WindowShell& shell) {
  forget();
  announce(shell);
}

void dismiss_note_popup(window_shell::WindowShell& shell) {
  vx::log("note-popup", "dismiss requested");
  hide(shell);
}

void announce(window_shell::WindowShell& shell) {
  bool up = card_up();
  // The icon gets one flag for both, so hiding the card does not report false while quick add is
  // still visible.
  if (!up) up = floating_icon::task_side().quick_add().visible;
  shell.emit_to(floating_icon::kLabel, "overlay-card", up);
}

bool set_mark(double top, double bottom) {
  // A refused mark leaves the previous one in force.
  if (!std::isfinite(top) || top < 0 || !std::isfinite(bottom) || !(top < bottom) || bottom > 4000) return false;
  std::lock_guard lock(mark_mutex);
  MARK = Mark{top + 0.0, bottom};  // + 0.0 turns −0 into 0
  return true;
}

void start_hover_poll(window_shell::WindowShell& shell) {
  if (POLLING.exchange(true)) return;
  start_thread([&shell] {
    // Shared with the posted steps, which may run after this thread has ended.
    auto last = std::make_shared<std::atomic<bool>>(false);
    while (card_up() && vx::sleep_unless_stopping(kHoverStep)) {
      if (!shell.has_window(kLabel)) break;
      shell.post_main([&shell, last] { hover_step(shell, last); });
    }
    // The last step posted may still report true: the final false goes after it, in the same queue.
    shell.post_main([&shell, last] {
      if (last->exchange(false) && shell.has_window(kLabel)) shell.emit_to(kLabel, "card-hover", false);
    });
    POLLING = false;
  });
}

std::string current_kind() {
  if (!card_up()) return "";
  std::lock_guard lock(kind_mutex);
  return KIND;
}

void reset_for_tests() {
  // Taking the card down first lets the hover loop end; the state is cleared only after the
  // threads are gone, since they still read it.
  forget();
  {
    std::unique_lock lock(threads_mutex);
    threads_done.wait(lock, [] { return threads_running == 0; });
  }
  {
    std::lock_guard lock(gate_mutex);
    GATE = {};
  }
  {
    std::lock_guard lock(kind_mutex);
    KIND.clear();
  }
  {
    std::lock_guard lock(size_mutex);
    SIZE = {};
  }
  std::lock_guard lock(mark_mutex);
  MARK.reset();
}

}  // namespace nudge_card
