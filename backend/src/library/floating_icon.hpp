#pragma once
// The floating icon window ("overlay"): a borderless panel above every window on every workspace, sized from
// the settings and its visible buttons, kept on its monitor, put back on top when its level drops; the pointer
// poll that decides hover, click-through and click-away; today's task progress; and the live card queue that
// turns fired reminders and ended time slots into cards (`live`).
//
// The task store and the reminder and plan services live above this library: everything of theirs is reached
// through one interface, `TaskSide`, which start-up binds (tests bind a fake).
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "platform/window_shell.hpp"
#include "protection/data_lock.hpp"

namespace floating_icon {

inline constexpr const char* kLabel = "overlay";
inline constexpr int kOverlayLevel = 101;

// ---- What the icon needs of tasks, reminders, plans and the quick-add window ----

template <typename T>
using Outcome = std::variant<T, std::string>;  // a value or an error text

struct QuickAdd {
  std::string label;  // the quick-add window's label
  bool visible = false;
  std::int64_t shown_at_ms = 0, drag_armed_ms = 0, last_move_ms = 0;  // ms since 1970; 0: never
};
struct Plan {
  std::optional<std::int64_t> top1, top2, top3;
};
struct QuietHours {
  std::string start, end;  // "HH:MM"
};
// The reminder context: clock facts, and with the live flags what the person is doing.
struct ReminderContext {
  bool tasks_enabled = true;
  std::int64_t now_minutes = 0;   // UTC minutes since 1970
  std::string local_day;          // "YYYY-MM-DD"
  std::int64_t local_minute = 0;  // 0..1439
  bool dictation_live = false;
  std::optional<double> secs_since_dictation;
  bool full_screen_in_front = false;
};
struct WaitingEntry {
  std::int64_t reminder_id = 0, task_id = 0;
  std::string title, time, moment, status, kind, fired_at;
  std::optional<std::int64_t> length_min;
  bool missed = false;
  std::optional<std::string> start_date;
};
struct TaskFacts {
  std::string status;
  std::optional<std::int64_t> timebox_min;
  std::optional<std::string> timebox_start, due_time, due_date;
};

// Every call answers "nothing of tasks here" until a binding overrides it: no database, no dates, no plan, no
// quiet hours, no reminders waiting, no quick-add window.
class TaskSide {
 public:
  virtual ~TaskSide() = default;
  // The task store.
  virtual std::filesystem::path tasks_db_path() { return {}; }
  virtual data_lock::Connection open_tasks_db();  // throws vx::Failure
  virtual std::optional<TaskFacts> get_task(sqlite3*, std::int64_t) { return std::nullopt; }  // may throw
  // Dates and clock text.
  virtual std::optional<std::int64_t> day_number(std::string_view) { return std::nullopt; }
  virtual std::optional<std::int64_t> minute_of_day(std::string_view) { return std::nullopt; }
  virtual std::optional<std::int64_t> stamp_minutes(std::string_view) { return std::nullopt; }
  virtual std::string clock_text(std::int64_t) { return ""; }
  // Plans and reminders.
  virtual Outcome<Plan> get_plan(sqlite3*, const std::string&) { return Plan{}; }
  virtual Outcome<std::optional<QuietHours>> quiet_hours(sqlite3*) { return std::optional<QuietHours>(); }
  virtual std::optional<std::int64_t> local_offset_minutes() { return std::nullopt; }
  virtual Outcome<ReminderContext> reminder_ctx(std::int64_t offset_minutes, bool live_flags);
  virtual Outcome<std::vector<WaitingEntry>> waiting(sqlite3*, const ReminderContext&) {
    return std::vector<WaitingEntry>{};
  }
  virtual std::vector<std::pair<std::string, std::string>> later_choices(std::int64_t) { return {}; }
  virtual std::optional<std::string> extend_slot(sqlite3* db, const ReminderContext& ctx, std::int64_t task_id,
                                                 int minutes);
  // The quick-add window.
  virtual QuickAdd quick_add() { return {}; }
  virtual void close_quick_add(window_shell::WindowShell&) {}
};

// The side in use; until one is bound, the plain `TaskSide`.
TaskSide& task_side();
void bind_task_side(std::shared_ptr<TaskSide> side);

// ---- The window ----

// A physical coordinate as a 32-bit integer: truncated, saturating at the limits, 0 for a value that is not a number.
int saturate(double v);

// The window's logical width and height for the current settings.
double overlay_window_width();
double overlay_window_height();

// The floating-panel treatment: level 101, every workspace, shown in front without the focus. Main thread.
void elevate_window(window_shell::WindowShell& shell, const std::string& label);
void elevate_overlay_window(window_shell::WindowShell& shell);
// One re-raise step (main thread): restores level 101 when the level fell below it.
void overlay_drift_check(window_shell::WindowShell& shell, bool first);

// Resizes the icon window to the settings keeping its centre line and bottom edge, clamps it to its monitor,
// saves the place when asked, and sends "overlay-actions" to every window.
void apply_overlay_layout_with(window_shell::WindowShell& shell, bool save);
// False: pointer events pass through the icon window.
void overlay_set_clickable(window_shell::WindowShell& shell, bool clickable);

// ---- The setting commands: each answers the fresh overlay payload or a sentence ----

Outcome<vx::ordered_json> set_overlay_actions(window_shell::WindowShell& shell, const std::vector<std::string>& order,
                                      const std::vector<std::string>& hidden);
Outcome<vx::ordered_json> set_overlay_look(window_shell::WindowShell& shell, const std::string& look);
Outcome<vx::ordered_json> reset_overlay_look(window_shell::WindowShell& shell);
Outcome<vx::ordered_json> set_overlay_scale(window_shell::WindowShell& shell, double scale);
Outcome<vx::ordered_json> set_overlay_tray_scale(window_shell::WindowShell& shell, double scale);
Outcome<vx::ordered_json> set_overlay_opacity(window_shell::WindowShell& shell, double opacity);
Outcome<vx::ordered_json> set_overlay_progress(window_shell::WindowShell& shell, const std::string& mode);
std::optional<std::string> save_overlay_position(double x, double y);
Outcome<vx::ordered_json> set_overlay_custom_icon(window_shell::WindowShell& shell, const std::filesystem::path& path);
Outcome<vx::ordered_json> remove_overlay_custom_icon(window_shell::WindowShell& shell);
std::optional<std::string> get_overlay_custom_icon();

// ---- The pointer poll ----

struct HitArea {
  double x, y, w, h;  // logical points in the window's content
  bool operator==(const HitArea&) const = default;
};
void set_overlay_hit_area(double x, double y, double w, double h);
std::optional<HitArea> overlay_hit_area();
extern std::atomic<bool> OVERLAY_DRAGGING;

// The poll's cells, written by the main-thread steps.
struct PollCells {
  std::atomic<bool> hover{false}, clickable{true}, latch{false};
  std::atomic<std::uint32_t> presses{0};
};
// One step of the poll, on the main thread; `now_ms` is the clock for the quick-add timings.
void poll_step(window_shell::WindowShell& shell, PollCells& cells, std::int64_t now_ms);
// Starts the poll thread: a step every 40 ms while `sleep` gives true (for the whole run; tests end it).
using Sleep = std::function<bool(std::chrono::milliseconds)>;
void install_overlay_hover_monitor(window_shell::WindowShell& shell, Sleep sleep);

// ---- Today's progress ----

struct Row {
  std::optional<std::int64_t> due_minute;
  std::optional<unsigned> pick;
  std::string title;
  std::int64_t id = 0, sort = 0;
  bool done = false;
};
// The open rows in the order the next task is chosen from.
std::vector<const Row*> progress_of(const std::vector<Row>& rows, std::int64_t minute);
Outcome<vx::ordered_json> icon_progress_at(sqlite3* db, const std::string& day, std::int64_t minute);
Outcome<vx::ordered_json> icon_progress(std::int64_t offset_minutes);
vx::ordered_json empty_progress();
// Hides any card, brings the application to the front (the caller's way) and opens the tasks page.
void open_tasks_page(window_shell::WindowShell& shell, const std::function<void()>& bring_app_to_front);
std::optional<std::string> slot_still_going(std::int64_t task_id, std::int64_t offset_minutes);

// ---- Cards ----

struct Pending {
  std::int64_t id = 0, at = 0;  // reminder id, UTC minute it fired
};
struct LastCard {
  std::vector<std::int64_t> ids;
  std::int64_t at = 0;
};
// The reminder ids of the next card in card order, or none when no card is due.
std::optional<std::vector<std::int64_t>> plan_card(const std::vector<std::int64_t>& fired,
                                                   const std::vector<Pending>& pending,
                                                   const std::optional<LastCard>& last, std::int64_t now);
vx::ordered_json reminder_card_payload(const std::vector<WaitingEntry>& entries, std::int64_t local_minute);

namespace live {

struct Reminders {
  std::vector<std::int64_t> ids;
};
struct Slot {
  std::string title;
  std::int64_t task_id = 0;
};
using Job = std::variant<Reminders, Slot>;

void offer_reminders(window_shell::WindowShell& shell, std::vector<std::int64_t> ids);
void enqueue(window_shell::WindowShell& shell, Job job);
void worker(window_shell::WindowShell& shell);

// What the queue holds now, and whether its worker runs (for tests and diagnostics).
std::deque<Job> queued();
bool worker_running();
std::optional<LastCard> last_card();

// The worker's pauses; tests drive them.
struct Sleeper {
  virtual ~Sleeper() = default;
  virtual void sleep_ms(int ms) = 0;
  virtual std::int64_t monotonic_ms() = 0;
};
void use_sleeper(std::shared_ptr<Sleeper> sleeper);
void reset_for_tests();

}  // namespace live

vx::ordered_json slot_card_payload_for(const live::Slot& job, const std::optional<TaskFacts>& task);

}  // namespace floating_icon
