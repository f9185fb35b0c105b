#pragma once
// The quick-add window ("task-add"): a small floating panel in which the person types or dictates a task, looks at
// today's list or talks to the assistant card, without the main window coming forward.
//
// Every open hands out a token. The page fetches the open request, measures itself and reports its size with the
// token; the first report for the newest token places and shows the window, later ones re-place it while it is
// open, and a close disarms the token so that late reports do nothing. A fallback 900 ms after the open shows the
// window with the last known size when the page never reports. Placement keeps a window where the person dragged
// it, else puts it next to the tray icon, else beside the floating icon. The window is built once, hidden and
// shown, never destroyed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace task_add_window {

inline constexpr const char* kLabel = "task-add";

struct OpenRequest {
  std::uint64_t token = 0;
  bool list = false;
  double cap = 520;
  bool assistant = false;
};
vx::ordered_json request_to_json(const OpenRequest& request);

enum class OpenHow { Show, EditStart, EditEnd };
const char* how_name(OpenHow how);
OpenHow how_of(const std::optional<std::string>& text);

// Read without locks by the dictation worker and the floating icon. Times are wall-clock milliseconds since 1970.
inline std::atomic<bool> VISIBLE{false};
inline std::atomic<std::uint64_t> SHOWN_AT_MS{0};
inline std::atomic<std::uint64_t> DRAG_ARMED_MS{0};
inline std::atomic<std::uint64_t> LAST_MOVE_MS{0};
inline std::atomic<bool> KEEP_CORNER{false};
inline std::atomic<bool> ASSISTANT_MODE{false};

// The clock, the sleeper and the thread starter of the window's workers; tests put their own in place.
struct Clock {
  std::function<std::uint64_t()> now_ms;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(std::function<void()>)> spawn;
};
Clock real_clock();
void use_clock(Clock clock);
std::uint64_t now_ms();

// Starts an open on a worker of its own; nothing at all while the switch for it (tasks or the assistant) is off.
void open_with(window_shell::WindowShell& shell, bool list, bool from_tray, bool assistant);
// Closes at once, from any thread and in any state.
void close(window_shell::WindowShell& shell);
// Close when the form (or the card) is open or opening, else open on it: the form and the card switch places.
void toggle_task_add(window_shell::WindowShell& shell);
void toggle_assistant_card(window_shell::WindowShell& shell);
bool open_or_opening();

// The page's calls.
std::optional<OpenRequest> pending();
void ready(window_shell::WindowShell& shell, std::uint64_t token, double width, double height, double inset);
void drag_begin();
void created(window_shell::WindowShell& shell, bool reminder);
// `bring_app_to_front` is the caller's way of bringing the application and its main window forward.
void open_task(window_shell::WindowShell& shell, std::int64_t id, const std::optional<std::string>& how,
               const std::function<void()>& bring_app_to_front);
// Takes the task handed to the main window; none when there is none or it is older than 30 s.
std::optional<std::pair<OpenHow, std::int64_t>> take_open_request();

// Whether the focus leaving the window (800 ms after the show) or a click outside it (300 ms) closes it now.
bool closes_on_focus_lost();
bool closes_on_click_outside();

// Placement, on the main thread; sizes in logical pixels.
double cap_for(window_shell::WindowShell& shell, const std::optional<window_shell::Rect>& anchor);
std::optional<window_shell::Rect> tray_anchor(window_shell::WindowShell& shell);
void place(window_shell::WindowShell& shell, double width, double height, double inset);
void moved(window_shell::WindowShell& shell, window_shell::Point position);

// The size last reported (clamped): width, height, inset.
struct Reported {
  double width = 420, height = 236, inset = 0;
};
Reported reported_size();

// Everything back to how a new process starts (tests).
void reset();

}  // namespace task_add_window
