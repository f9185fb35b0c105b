/*
 * Carries an open of the quick-add window from the caller's thread through a worker to the main
 * thread, and later back to hidden. open_with checks the settings and starts open_on_worker, which
 * prepares the window, issues a token and tells the page; ready or the fallback timer then goes
 * through answer, which decides on the main thread whether to place and show. Window events feed
 * moved and close. Plain state sits in file-level values, each behind its own mutex, while the
 * flags other code reads are atomics. Workers sleep and read the time through the replaceable
 * clock.
 */
#include "tasks/task_add_window.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "common/threads.hpp"
#include "library/floating_icon.hpp"
#include "library/nudge_card.hpp"
#include "library/prompt_palette.hpp"
#include "settings/settings.hpp"

namespace task_add_window {
namespace {

using window_shell::Point;
using window_shell::Rect;

// Logical pixels without the inset; cap_for only goes below it, and it stands in when no monitor
// is known.
constexpr double kDefaultCap = 520;
constexpr std::size_t kPlacedKept = 6;

// An open is pending while issued differs from answered, shown when they are equal and open is
// set, and closed when they are equal and open is not. Open number 3 gives issued 3, answered 2;
// its first report makes that 3, 3 and open; a close leaves 3, 3 and not open.
struct Gate {
  std::uint64_t issued = 0, answered = 0;
  bool open = false;
};

std::mutex gate_mutex;
Gate GATE;
std::mutex pending_mutex;
std::optional<OpenRequest> PENDING;
std::mutex size_mutex;
Reported SIZE;
std::mutex cap_mutex;
double CAP = kDefaultCap;
std::mutex anchor_mutex;
std::optional<Rect> ANCHOR;
std::mutex moved_mutex;
std::optional<Point> MOVED_TO;
std::mutex placed_mutex;
std::deque<Point> PLACED;
struct OpenTask {
  std::int64_t id;
  OpenHow how;
  std::uint64_t stamp;
};
std::mutex open_task_mutex;
std::optional<OpenTask> OPEN_TASK;

std::mutex clock_mutex;
// Callers hold clock_mutex while they use the reference.
Clock& clock_cell() {
  static Clock clock = real_clock();
  return clock;
}
// Hands out a copy so that a worker sleeps outside the lock; otherwise a 900 ms pause would block
// every now_ms call.
Clock current_clock() {
  std::lock_guard lock(clock_mutex);
  return clock_cell();
}

void pause(std::chrono::milliseconds time) { current_clock().sleep(time); }
void spawn(std::function<void()> body) {
  try {
    current_clock().spawn(std::move(body));
  } catch (const std::system_error& error) {
    vx::log("add-task", "could not start a worker: {}", error.what());
  }
}

// now − then, never below 0.
std::uint64_t since(std::uint64_t then, std::uint64_t now) { return now > then ? now - then : 0; }

// Truncation toward zero, saturating at the 32-bit bounds; not a number gives 0.
int to_i32(double value) {
  // Casting a double outside the range of int is undefined, so these cases are settled before the
  // cast.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

void remember_placed(Point point) {
  std::lock_guard lock(placed_mutex);
  PLACED.push_back(point);
  while (PLACED.size() > kPlacedKept) PLACED.pop_front();
}

// x and y are in the monitor's scaled pixels, width and height in logical ones.
void put_at(window_shell::WindowShell& shell, double x, double y, double width, double height) {
  const Point point{to_i32(x), to_i32(y)};
  // Remembered before the window moves, so that moved recognises the resulting event and does not
  // take it for a drag.
  remember_placed(point);
  shell.set_window_size(kLabel, {width, height});
  shell.set_window_position(kLabel, point);
}

// Both edges count as inside, so a point on a shared border belongs to two monitors and the first
// in the list wins.
bool holds(const window_shell::MonitorFrame& m, double x, double y) {
  return m.x <= x && x <= m.x + m.width && m.y <= y && y <= m.y + m.height;
}

// Where the person put it: kept, clamped so that the card stays on the monitor holding its top-left corner.
bool keep_corner(window_shell::WindowShell& shell, const std::vector<window_shell::MonitorFrame>& monitors,
                 double width, double height, double inset) {
  const auto at = shell.window_position(kLabel);
  if (!at) return false;
  for (const auto& m : monitors) {
    // The inset is the empty margin around the card; t is that margin in the monitor's pixels, and
    // one pixel beyond it lies just inside the card.
    const double t = inset * m.scale;
    if (!holds(m, at->x + t + 1, at->y + t + 1)) continue;
    // The margin may hang off the screen, the card may not: on a monitor from 0 to 1920 at scale
    // 1, a 500 wide window with inset 20 may start anywhere from -20 to 1440. The inner max keeps
    // the upper bound from dropping below the lower one, which std::clamp requires, so a window
    // larger than the monitor is pinned to its left or top edge.
    const double x = std::clamp<double>(at->x, m.x - t, std::max(m.x + m.width - width * m.scale + t, m.x - t));
    const double y = std::clamp<double>(at->y, m.y - t, std::max(m.y + m.height - height * m.scale + t, m.y - t));
    put_at(shell, x, y, width, height);
    return true;
  }
  return false;
}

// Where the person last dragged it, when the whole card still fits on one monitor.
bool reopen_where_dragged(window_shell::WindowShell& shell, const std::vector<window_shell::MonitorFrame>& monitors,
                          double width, double height, double inset) {
  std::lock_guard lock(moved_mutex);
  if (!MOVED_TO) return false;
  const double fx = MOVED_TO->x, fy = MOVED_TO->y;
  for (const auto& m : monitors) {
    const double a = inset * m.scale;
    const double card_w = std::max(width - 2 * inset, 0.0) * m.scale, card_h = std::max(height - 2 * inset, 0.0) * m.scale;
    if (m.x <= fx + a && m.y <= fy + a && m.x + m.width >= fx + a + card_w && m.y + m.height >= fy + a + card_h) {
      // Later reports of the same open then go through keep_corner, so a card that grows is
      // clamped in place instead of failing this fit test and jumping to the tray icon.
      KEEP_CORNER = true;
      put_at(shell, fx, fy, width, height);
      return true;
    }
  }
  // MOVED_TO is kept, so the position is tried again at a later open, for instance when its
  // monitor is back.
  return false;
}

// Next to the tray icon: below it when the icon is in the monitor's upper half, else above, 6 points apart.
bool beside_tray(window_shell::WindowShell& shell, double width, double height, double inset) {
  std::optional<Rect> anchor;
  {
    std::lock_guard lock(anchor_mutex);
    anchor = ANCHOR;
  }
  if (!anchor) return false;
  const double cx = anchor->x + anchor->width / 2, cy = anchor->y + anchor->height / 2;
  const auto m = shell.monitor_at({to_i32(cx), to_i32(cy)});
  if (!m) return false;
  const double s = m->scale, w = width * s, h = height * s, i = inset * s, gap = 6 * s;
  // The inset is taken off so that the 6 points are measured to the card and not to its margin.
  // With an icon from 0 to 24, inset 20 and scale 1, the window goes to 10 and the card begins at
  // 30. An icon exactly at half height gets the card above it.
  const double top = m->y + m->height / 2 > cy ? anchor->y + anchor->height + gap - i : anchor->y - gap - (h - i);
  const double x = std::clamp(cx - w / 2, m->x - i, std::max(m->x + m->width - w + i, m->x - i));
  const double y = std::clamp(top, m->y - i, std::max(m->y + m->height - h + i, m->y - i));
  put_at(shell, x, y, width, height);
  return true;
}

// The position is chosen by nudge_card, so it is read back afterwards and remembered as one of
// this window's own placements.
void beside_icon(window_shell::WindowShell& shell, double width, double height, double inset) {
  nudge_card::place(shell, kLabel, width, height, inset);
  if (auto at = shell.window_position(kLabel)) remember_placed(*at);
}

void on_window_event(window_shell::WindowShell& shell, window_shell::WindowEvent& event) {
  using Kind = window_shell::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::Moved:
      if (auto at = shell.window_position(kLabel)) moved(shell, *at);
      break;
    case Kind::CloseRequested:
      // The window is only hidden, so that ensure_window finds it again at the next open.
      event.prevent_close = true;
      close(shell);
      break;
    case Kind::Blurred:
      if (closes_on_focus_lost()) close(shell);
      break;
    case Kind::Focused:
      break;
  }
}

// Main thread. False when the window could not be built.
bool ensure_window(window_shell::WindowShell& shell) {
  if (shell.has_window(kLabel)) return true;
  window_shell::WindowOptions o;
  o.label = kLabel;
  o.page = "index.html?taskadd=1";
  o.title = "";
  o.size = {420, 236};
  o.decorations = false;
  o.transparent = true;
  o.resizable = false;
  o.always_on_top = true;
  o.all_workspaces = true;
  // Stays hidden until show_now, because the page has to report its size first; the size above is
  // just a start, equal to the defaults of Reported.
  o.visible = false;
  o.focused = false;
  if (auto error = shell.create_window(o)) {
    vx::log("add-task", "could not build the window: {}", *error);
    return false;
  }
  // The shell is captured by reference here and in the posted steps and workers, so it must
  // outlive the window and all of them.
  shell.set_window_event_handler(kLabel, [&shell](window_shell::WindowEvent& event) { on_window_event(shell, event); });
  vx::log("add-task", "window built");
  shell.post_main([&shell] { prompt_palette::prepare_palette_window(shell, kLabel); });
  return true;
}

// Runs the step on the main thread and waits for it; false when the main thread would not take it.
bool on_main_and_wait(window_shell::WindowShell& shell, const std::function<void()>& step) {
  // Waiting on the main thread for a step posted to that same thread would block until the
  // timeout.
  if (shell.on_main_thread()) {
    step();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  shell.post_main([done, step] {
    step();
    done->set_value();
  });
  return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// The pauses add up, so the attempts come about 90, 390, 800 and 1800 ms after the start, and the
// second one escalates. VISIBLE is checked on both sides of each pause so that a close in between
// ends the attempts.
void reassert_key_focus(window_shell::WindowShell& shell) {
  static constexpr int kSteps[] = {90, 300, 410, 1000};
  for (int step = 0; step < 4; ++step) {
    if (!VISIBLE) return;
    pause(std::chrono::milliseconds(kSteps[step]));
    if (!VISIBLE) return;
    const bool escalate = step == 1;
    shell.post_main([&shell, escalate] { prompt_palette::reassert_palette_key(shell, kLabel, escalate); });
  }
}

void show_now(window_shell::WindowShell& shell) {
  // Set before the window appears: a focus change during the show then finds a fresh SHOWN_AT_MS
  // and does not close the window, and the focus worker started below would stop at once if
  // VISIBLE were still false.
  VISIBLE = true;
  SHOWN_AT_MS = now_ms();
  shell.show_window(kLabel, false);
  nudge_card::announce(shell);
  prompt_palette::prepare_palette_window(shell, kLabel);  // the key panel: above the others, with the keyboard
  shell.focus_window(kLabel, false);
  shell.emit_to(kLabel, "task-add-shown", nullptr);
  spawn([&shell] { reassert_key_focus(shell); });
}

// The token is judged when the posted step runs, not when it is posted, so a close or a newer open
// in between still wins. When the page's report and the fallback both arrive for token 5, the
// first one shows the window and the second one merely places it again.
void answer(window_shell::WindowShell& shell, std::uint64_t token, Reported size) {
  shell.post_main([&shell, token, size] {
    enum class Decision { Nothing, Place, PlaceAndShow } decision = Decision::Nothing;
    {
      std::lock_guard lock(gate_mutex);
      if (token != 0 && token == GATE.issued) {
        if (GATE.answered != token) {
          GATE.answered = token;
          GATE.open = true;
          decision = Decision::PlaceAndShow;
        } else if (GATE.open) {
          decision = Decision::Place;
        }
      }
    }
    // The gate is already released here, since a window event handled while placing or showing can
    // call close, which locks it again.
    if (decision == Decision::Nothing || !shell.has_window(kLabel)) return;
    place(shell, size.width, size.height, size.inset);
    if (decision == Decision::PlaceAndShow) show_now(shell);
  });
}

// On X11 a window that takes the keyboard takes the active window from the application in front, so the front
// goes back whenever the box held the keyboard, not only after an escalated open.
void hide_and_hand_back(window_shell::WindowShell& shell, bool was_visible) {
  // Read before hiding, because a hidden window no longer holds the keyboard.
  const bool held = shell.has_window(kLabel) && shell.window_has_focus(kLabel);
  shell.hide_window(kLabel);
  // Cleared even when the window was not visible, so that the flag does not carry over to the next
  // close.
  const bool escalated = prompt_palette::PALETTE_ESCALATED.exchange(false);
  if (!was_visible) return;
  if (escalated) {
    vx::log("add-task", "closing after an escalated open; handing the front back");
    prompt_palette::hand_front_back();
  } else if (held) {
    vx::log("add-task", "closing while it held the keyboard; handing the front back");
    prompt_palette::hand_front_back();
  }
}

void open_on_worker(window_shell::WindowShell& shell, bool list, bool from_tray, bool assistant) {
  bool built = false;
  std::optional<Rect> anchor;
  double cap = kDefaultCap;
  const bool reached = on_main_and_wait(shell, [&] {
    prompt_palette::hide_prompt_palette_impl(shell);
    prompt_palette::remember_palette_target();
    built = ensure_window(shell);
    if (!built) return;
    anchor = from_tray ? tray_anchor(shell) : std::nullopt;
    cap = cap_for(shell, anchor);
  });
  if (!reached || !built) return;
  {
    std::lock_guard lock(anchor_mutex);
    // An open that does not come from the tray clears the anchor, which makes beside_tray step
    // aside.
    ANCHOR = anchor;
  }
  // Position and drag marks belong to one open; MOVED_TO stays, so the first placement can still
  // return to where the window was last dragged.
  KEEP_CORNER = false;
  DRAG_ARMED_MS = 0;
  LAST_MOVE_MS = 0;
  {
    std::lock_guard lock(cap_mutex);
    CAP = cap;
  }
  std::uint64_t token = 0;
  {
    std::lock_guard lock(gate_mutex);
    // Counting starts at 1, which leaves 0 to mean no token. From here on, reports for earlier
    // opens are stale.
    token = ++GATE.issued;
  }
  ASSISTANT_MODE = assistant;
  const OpenRequest request{token, list && !assistant, cap, assistant};
  {
    std::lock_guard lock(pending_mutex);
    // Stored before the event goes out, so the page finds the request as soon as it reacts, and a
    // page that missed the event can still fetch it.
    PENDING = request;
  }
  shell.emit_to(kLabel, "task-add-open", request_to_json(request));
  spawn([&shell, token] {
    pause(std::chrono::milliseconds(900));
    // The last clamped size, or the defaults of Reported when the page has never sent one.
    const Reported size = reported_size();
    bool newest = false;
    {
      std::lock_guard lock(gate_mutex);
      newest = GATE.issued == token;
    }
    if (newest) answer(shell, token, size);
  });
}

}  // namespace

Clock real_clock() {
  return {[] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            // A system clock set before 1970 would otherwise wrap to a huge unsigned number.
            return ms > 0 ? static_cast<std::uint64_t>(ms) : std::uint64_t(0);
          },
          [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); },
          [](std::function<void()> body) { vx::spawn_background("quick-add", std::move(body)); }};
}

// A worker already asleep finishes on the clock it copied; its next call takes the new one.
void use_clock(Clock clock) {
  std::lock_guard lock(clock_mutex);
  clock_cell() = std::move(clock);
}

std::uint64_t now_ms() { return current_clock().now_ms(); }

vx::ordered_json request_to_json(const OpenRequest& request) {
  vx::ordered_json out;
  out["token"] = request.token;
  out["list"] = request.list;
  out["cap"] = request.cap;
  out["assistant"] = request.assistant;
  return out;
}

const char* how_name(OpenHow how) {
  switch (how) {
    case OpenHow::EditStart: return "edit_start";
    case OpenHow::EditEnd: return "edit_end";
    case OpenHow::Show: break;
  }
  return "show";
}

// The inverse of how_name; a missing or unknown text counts as Show.
OpenHow how_of(const std::optional<std::string>& text) {
  if (text == "edit_start") return OpenHow::EditStart;
  if (text == "edit_end") return OpenHow::EditEnd;
  return OpenHow::Show;
}

void open_with(window_shell::WindowShell& shell, bool list, bool from_tray, bool assistant) {
  const auto settings = settings::load_settings();
  // Each kind has its own switch, so the assistant card opens even while tasks are off.
  if (assistant ? !settings.assistant_enabled : !settings.tasks_enabled) return;
  spawn([&shell, list, from_tray, assistant] { open_on_worker(shell, list, from_tray, assistant); });
}

void close(window_shell::WindowShell& shell) {
  {
    std::lock_guard lock(gate_mutex);
    // Also cancels an open that is not shown yet: with issued 7 and answered 6 both become 7, and
    // the report for 7 then finds a token that is neither new nor open.
    GATE.answered = GATE.issued;
    GATE.open = false;
  }
  {
    std::lock_guard lock(pending_mutex);
    PENDING.reset();
  }
  DRAG_ARMED_MS = 0;
  LAST_MOVE_MS = 0;
  // When two closes overlap, the exchange lets just one of them see true, so the front is handed
  // back once.
  const bool was_visible = VISIBLE.exchange(false);
  nudge_card::announce(shell);
  if (shell.on_main_thread()) {
    hide_and_hand_back(shell, was_visible);
  } else {
    shell.post_main([&shell, was_visible] { hide_and_hand_back(shell, was_visible); });
  }
}

bool open_or_opening() {
  if (VISIBLE) return true;
  std::lock_guard lock(gate_mutex);
  return GATE.issued != GATE.answered || GATE.open;
}

void toggle_task_add(window_shell::WindowShell& shell) {
  // With the assistant card up this opens without closing first: the new token takes over the same
  // window and makes the card's late reports stale.
  if (open_or_opening() && !ASSISTANT_MODE) {
    close(shell);
  } else {
    open_with(shell, false, false, false);
  }
}

void toggle_assistant_card(window_shell::WindowShell& shell) {
  if (open_or_opening() && ASSISTANT_MODE) {
    close(shell);
  } else {
    open_with(shell, false, false, true);
  }
}

// Returns a copy and leaves the request in place, so the page may ask repeatedly until a close
// clears it.
std::optional<OpenRequest> pending() {
  std::lock_guard lock(pending_mutex);
  return PENDING;
}

void ready(window_shell::WindowShell& shell, std::uint64_t token, double width, double height, double inset) {
  if (token == 0 || !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(inset)) return;
  {
    std::lock_guard lock(gate_mutex);
    // A stale report must not overwrite SIZE, which the fallback of the newest open may use.
    // Whether the token may still show anything is judged again in answer.
    if (token != GATE.issued) return;
  }
  double cap = kDefaultCap;
  {
    std::lock_guard lock(cap_mutex);
    cap = CAP;
  }
  inset = std::min(std::max(inset, 0.0), 40.0);
  // The inset is clamped first because both upper bounds depend on it. With inset 20 and cap 520,
  // a reported 700 by 600 becomes 560 by 560.
  const Reported size{std::clamp(width, 280.0, 520 + 2 * inset), std::clamp(height, 60.0, cap + 2 * inset), inset};
  {
    std::lock_guard lock(size_mutex);
    SIZE = size;
  }
  answer(shell, token, size);
}

// Marks the press before any move event arrives; closes_after then keeps the window open for 700
// ms.
void drag_begin() { DRAG_ARMED_MS = now_ms(); }

void created(window_shell::WindowShell& shell, bool reminder) { shell.emit("tasks-added", {{"reminder", reminder}}); }

void open_task(window_shell::WindowShell& shell, std::int64_t id, const std::optional<std::string>& how,
               const std::function<void()>& bring_app_to_front) {
  const OpenHow chosen = how_of(how);
  if (id <= 0) return;
  close(shell);
  {
    std::lock_guard lock(open_task_mutex);
    // Stored before the main window is called up and the event sent, because the event carries no
    // id and the receiver gets it from take_open_request.
    OPEN_TASK = OpenTask{id, chosen, now_ms()};
  }
  floating_icon::open_tasks_page(shell, bring_app_to_front);
  shell.emit("tasks-open-task", nullptr);
}

std::optional<std::pair<OpenHow, std::int64_t>> take_open_request() {
  std::optional<OpenTask> taken;
  {
    std::lock_guard lock(open_task_mutex);
    // Swapping under the lock gives the request to one caller only; one that is too old is dropped
    // as well.
    taken.swap(OPEN_TASK);
  }
  if (!taken || since(taken->stamp, now_ms()) > 30000) return std::nullopt;
  return std::pair{taken->how, taken->id};
}

namespace {
// Both drag marks use 0 for none. With since_show 800, a show at 1000 and a move at 1500, a focus
// loss at 1900 leaves the window open, as the move is only 400 ms old; at 2200 it closes.
bool closes_after(std::uint64_t since_show) {
  if (!VISIBLE) return false;
  const std::uint64_t now = now_ms();
  const std::uint64_t drag = DRAG_ARMED_MS, move = LAST_MOVE_MS;
  return since(SHOWN_AT_MS, now) >= since_show && (drag == 0 || since(drag, now) >= 700) &&
         (move == 0 || since(move, now) >= 700);
}
}  // namespace

bool closes_on_focus_lost() { return closes_after(800); }
bool closes_on_click_outside() { return closes_after(300); }

std::optional<Rect> tray_anchor(window_shell::WindowShell& shell) {
  auto rect = shell.tray_rect("main-tray");
  if (!rect) return std::nullopt;
  const bool finite = std::isfinite(rect->x) && std::isfinite(rect->y) && std::isfinite(rect->width) &&
                      std::isfinite(rect->height);
  // An icon without an area gives no usable anchor, so placement falls back to the other choices.
  if (!finite || rect->width <= 0 || rect->height <= 0) return std::nullopt;
  return rect;
}

double cap_for(window_shell::WindowShell& shell, const std::optional<Rect>& anchor) {
  std::optional<window_shell::MonitorFrame> monitor;
  // The monitor of the tray icon comes first, then the floating icon's, then the primary one.
  if (anchor) monitor = shell.monitor_at({to_i32(anchor->x + anchor->width / 2), to_i32(anchor->y + anchor->height / 2)});
  if (!monitor) monitor = shell.window_monitor(floating_icon::kLabel);
  if (!monitor) {
    if (auto primary = shell.primary_monitor()) monitor = window_shell::MonitorFrame{0, 0, primary->width, primary->height, primary->scale};
  }
  if (!monitor) return kDefaultCap;
  const double h = monitor->height / monitor->scale;
  if (!std::isfinite(h) || h <= 0) return kDefaultCap;
  // 70 percent of the logical height, held between 240 and 520: 1080 pixels at scale 1.5 are 720
  // and give 504, at scale 1 they give 520. The floor of 240 also keeps the bounds of the height
  // clamp in ready in order.
  return std::min(kDefaultCap, std::max(240.0, std::floor(h * 70 / 100)));
}

void place(window_shell::WindowShell& shell, double width, double height, double inset) {
  const auto monitors = shell.monitors();
  // KEEP_CORNER means the window's present position counts, so the remembered drag is tried only
  // without it. If the corner lies on no monitor, the tray icon and then the floating icon decide.
  if (KEEP_CORNER && keep_corner(shell, monitors, width, height, inset)) return;
  if (!KEEP_CORNER && reopen_where_dragged(shell, monitors, width, height, inset)) return;
  if (beside_tray(shell, width, height, inset)) return;
  beside_icon(shell, width, height, inset);
}

void moved(window_shell::WindowShell&, Point position) {
  // The window is placed before it is shown, and moves made while it is hidden are no drags.
  if (!VISIBLE) return;
  {
    std::lock_guard lock(placed_mutex);
    // A position within 3 pixels on both axes of a remembered placement counts as this code's own
    // move: after a placement at 100, 100 an event at 102, 99 is ignored, while 104, 100 is a
    // drag.
    for (const Point& p : PLACED)
      if (std::abs(position.x - p.x) <= 3 && std::abs(position.y - p.y) <= 3) return;
  }
  KEEP_CORNER = true;
  LAST_MOVE_MS = now_ms();
  // Taken only after placed_mutex is released: reopen_where_dragged locks placed_mutex while
  // holding moved_mutex, and the opposite nesting here could deadlock.
  std::lock_guard lock(moved_mutex);
  MOVED_TO = position;
}

Reported reported_size() {
  std::lock_guard lock(size_mutex);
  return SIZE;
}

// Takes the locks one at a time. Tokens start again at 1, and a clock set through use_clock stays
// in place.
void reset() {
  {
    std::lock_guard lock(gate_mutex);
    GATE = {};
  }
  {
    std::lock_guard lock(pending_mutex);
    PENDING.reset();
  }
  {
    std::lock_guard lock(size_mutex);
    SIZE = {};
  }
  {
    std::lock_guard lock(cap_mutex);
    CAP = kDefaultCap;
  }
  {
    std::lock_guard lock(anchor_mutex);
    ANCHOR.reset();
  }
  {
    std::lock_guard lock(moved_mutex);
    MOVED_TO.reset();
  }
  {
    std::lock_guard lock(placed_mutex);
    PLACED.clear();
  }
  {
    std::lock_guard lock(open_task_mutex);
    OPEN_TASK.reset();
  }
  VISIBLE = false;
  SHOWN_AT_MS = DRAG_ARMED_MS = LAST_MOVE_MS = 0;
  KEEP_CORNER = ASSISTANT_MODE = false;
}

}  // namespace task_add_window
