#pragma once
// The memory shell: a window shell without windows for tests. It keeps every emitted event, runs a main-thread
// queue on a thread of its own, and lets a test send calls as a page would.
//
// `RecordingShell` is the windowless half shared with the bridge shell: windows, menus, the menu-bar icon,
// shortcuts, notifications and dialogs are kept as plain records, every operation is written to a journal in
// the order made, and a test can refuse a window, a shortcut or a menu to see how the application takes it.
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/main_queue.hpp"
#include "platform/window_shell.hpp"

namespace memory_shell {

struct Event {
  std::string name;
  vx::json payload;
  std::optional<std::string> window;  // the one window it was sent to (`emit_to`); none: every window
  std::string text;                   // the payload as the shells send it, keys in the order built
};

struct WindowRecord {
  window_shell::WindowOptions options;
  bool visible = false;
  bool focused = false;
  window_shell::Point position;
  window_shell::Size size;
  int level = 0;
  bool all_workspaces = false;
  bool fullscreen = false;
  bool keeps_fullscreen = false;
  bool pointer_passthrough = false;
  std::optional<std::string> theme;
  int drags = 0;
  window_shell::WindowEventHandler handler;
};

class RecordingShell : public window_shell::WindowShell {
 public:
  std::optional<std::string> create_window(const window_shell::WindowOptions& options) override;
  bool has_window(const std::string& label) const override;
  void show_window(const std::string& label, bool focus) override;
  void hide_window(const std::string& label) override;
  bool window_visible(const std::string& label) const override;
  void set_window_position(const std::string& label, window_shell::Point physical) override;
  std::optional<window_shell::Point> window_position(const std::string& label) const override;
  void set_window_size(const std::string& label, window_shell::Size logical) override;
  std::optional<window_shell::Size> window_size(const std::string& label) const override;
  double window_scale(const std::string& label) const override;
  void set_window_level(const std::string& label, int level) override;
  std::optional<int> window_level(const std::string& label) const override;
  void set_all_workspaces(const std::string& label, bool on) override;
  void set_window_theme(const std::string& label, std::optional<std::string> theme) override;
  bool window_fullscreen(const std::string& label) const override;
  void set_window_fullscreen(const std::string& label, bool on) override;
  void start_dragging(const std::string& label) override;
  void set_window_event_handler(const std::string& label, window_shell::WindowEventHandler handler) override;
  std::optional<window_shell::Monitor> primary_monitor() const override;
  std::vector<window_shell::MonitorFrame> monitors() const override;
  std::optional<window_shell::Rect> tray_rect(const std::string& tray_id) const override;

  // Floating windows. A window is on the monitor that holds its centre, else on the first one.
  std::optional<window_shell::MonitorFrame> window_monitor(const std::string& label) const override;
  void set_pointer_passthrough(const std::string& label, bool passthrough) override;
  std::optional<window_shell::PointerState> pointer_state() const override;
  std::uint32_t press_count() const override;

  std::optional<std::string> set_tray(window_shell::TrayIcon icon) override;
  std::optional<std::string> set_app_menu(std::vector<window_shell::MenuItem> menu,
                                          window_shell::MenuHandler handler) override;
  void change_menu_item(const std::string& id, const window_shell::MenuChange& change) override;
  void replace_submenu(const std::string& id, std::vector<window_shell::MenuItem> items) override;
  void set_tray_tooltip(const std::string& text) override;

  std::optional<std::string> set_shortcut_handler(window_shell::ShortcutHandler handler) override;
  std::optional<std::string> register_shortcut(const window_shell::Shortcut& shortcut) override;
  void unregister_shortcut(const window_shell::Shortcut& shortcut) override;

  void set_activation_policy(window_shell::ActivationPolicy policy) override;
  window_shell::ActivationPolicy activation_policy() const override;
  bool notify(const std::string& title, const std::string& body) override;
  std::optional<std::string> open_url(const std::string& url) override;
  void file_dialog(const window_shell::FileDialog& dialog, window_shell::FileDialogDone done) override;
  void message_dialog(const window_shell::MessageDialog& dialog, window_shell::MessageDialogDone done) override;
  // Every key symbol has a key here (a code of its own, from 200 on), unless a test takes it out of the map.
  std::optional<std::uint32_t> key_code_of(const std::string& keysym) override;
  std::optional<std::string> set_lone_key_watch(window_shell::LoneKeyHandler handler) override;
  audio_capture::Host& audio_capture() override { return capture_; }
  power::PowerService& power() override;

  // The keyboard focus. Each focus request takes the next answer scripted for its window (granted once none is
  // left); a granted one moves the focus from every other window. Showing a window with focus false does not
  // give it the focus.
  bool window_has_focus(const std::string& label) const override;
  void focus_window(const std::string& label, bool forced) override;
  void script_focus(const std::string& label, std::vector<bool> answers);
  // The focus goes to another program (a click elsewhere): no window of this shell holds it.
  void lose_focus();

  // What a test reads back; `mark` adds a test's own line, so that its stand-ins share one timeline.
  std::vector<std::string> journal() const;
  void mark(std::string line);  // "create_window overlay", "set_tray", "register_shortcut 2312" …
  std::optional<WindowRecord> window(const std::string& label) const;
  std::optional<window_shell::TrayIcon> tray() const;
  std::vector<window_shell::MenuItem> app_menu() const;
  std::vector<window_shell::Shortcut> shortcuts() const;
  std::vector<std::pair<std::string, std::string>> notifications() const;
  std::vector<std::string> opened_urls() const;

  // What a test arranges before the application runs.
  void refuse_window(const std::string& label);
  void refuse_shortcut(const window_shell::Shortcut& shortcut, std::string why = "the combination is taken");
  void refuse_shortcut_service(std::string why);
  void refuse_tray_menu(std::string why);
  void refuse_app_menu(std::string why);
  void set_monitor(std::optional<window_shell::Monitor> monitor);
  // The monitors windows are on (physical frames); by default one, the primary monitor at the origin. An empty
  // list: the system cannot tell which monitor a window is on.
  void set_monitor_frames(std::vector<window_shell::MonitorFrame> frames);
  // The pointer as the system reports it (none: it cannot tell), and presses anywhere on the screen.
  void set_pointer(std::optional<window_shell::PointerState> pointer);
  void count_presses(std::uint32_t n = 1);
  // The tray icon's rectangle (none by default).
  void set_tray_rect(std::optional<window_shell::Rect> rect);
  // The window stays in full screen when asked to leave it (a system that never finishes the animation).
  void keep_fullscreen(const std::string& label);
  void answer_file_dialogs(std::optional<std::vector<std::string>> paths);
  void remove_key(const std::string& keysym);
  // The scripted microphones.
  audio_capture::MemoryHost& microphones() { return capture_; }
  // Every Save dialog answers this path (the other dialogs keep their answer).
  void answer_save_dialogs(std::optional<std::string> path);
  // The power service: holds in memory unless another is put in its place.
  power::MemoryPower& memory_power();
  void use_power(std::unique_ptr<power::PowerService> service);

  // What the system does, delivered on the calling thread (a test calls them on the main thread).
  // A close request: true when the window stayed.
  bool request_close(const std::string& label);
  // The person drags the window to a place; the window loses the focus.
  void move_by_person(const std::string& label, window_shell::Point physical);
  void lose_focus(const std::string& label);
  void press_shortcut(const window_shell::Shortcut& shortcut, window_shell::ShortcutState state);
  // A click on an entry of the menu-bar menu (or, with `app_menu`, the application menu).
  void click_menu(const std::string& id, bool app_menu = false);
  // A press or release of a key, as the lone-key watch sees it; false when no watch is set.
  bool press_lone_key(std::uint32_t key_code, bool down);

 private:
  void note(std::string line);
  // Changes the window's record, then hands its handler an event of that kind (on the calling thread).
  void window_event(const std::string& label, window_shell::WindowEvent::Kind kind,
                    const std::function<void(WindowRecord&)>& change);
  mutable std::mutex records_mutex_;
  std::vector<std::string> journal_;
  std::map<std::string, WindowRecord> windows_;
  std::set<std::string> refused_windows_;
  std::optional<window_shell::TrayIcon> tray_;
  std::vector<window_shell::MenuItem> app_menu_;
  window_shell::MenuHandler app_menu_handler_;
  window_shell::ShortcutHandler shortcut_handler_;
  std::vector<window_shell::Shortcut> shortcuts_;
  std::map<std::uint32_t, std::string> refused_shortcuts_;
  std::optional<std::string> refused_service_, refused_tray_, refused_app_menu_;
  std::optional<window_shell::Monitor> monitor_ = window_shell::Monitor{2880, 1800, 2};
  std::optional<std::vector<window_shell::MonitorFrame>> monitor_frames_;  // none: the primary monitor alone
  std::optional<window_shell::PointerState> pointer_ = window_shell::PointerState{};
  std::atomic<std::uint32_t> presses_{0};
  std::optional<window_shell::Rect> tray_rect_;
  window_shell::ActivationPolicy policy_ = window_shell::ActivationPolicy::Regular;
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::vector<std::string> urls_;
  std::optional<std::vector<std::string>> file_answer_;
  std::map<std::string, std::uint32_t> key_codes_;
  std::set<std::string> removed_keys_;
  window_shell::LoneKeyHandler lone_key_handler_;
  audio_capture::MemoryHost capture_;
  std::optional<std::string> save_answer_;
  power::MemoryPower memory_power_;
  std::unique_ptr<power::PowerService> power_;
  std::map<std::string, std::vector<bool>> focus_answers_;
};

// Finds an entry by identifier in a menu tree; nothing when absent.
const window_shell::MenuItem* find_item(const std::vector<window_shell::MenuItem>& menu, const std::string& id);

class MemoryShell : public RecordingShell {
 public:
  ~MemoryShell() override;

  void set_command_handler(window_shell::CommandHandler handler) override { handler_ = std::move(handler); }
  void emit(const std::string& event, const vx::ordered_json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const vx::ordered_json& payload) override;
  void post_main(std::function<void()> task) override { main_.post(std::move(task)); }
  bool on_main_thread() const override { return main_.on_main_thread(); }
  int run(std::function<void()> setup, window_shell::RunEventHandler on_run_event) override;
  void exit(int code) override { main_.exit(code); }

  // Starts the event loop on a thread of its own (the test's "main thread").
  void start(std::function<void()> setup = {}, window_shell::RunEventHandler on_run_event = {});
  // Stops the loop started by `start` and returns its exit status.
  int stop(int code = 0);
  // Waits until the loop started by `start` ends by itself (an exit the application asked for).
  int wait();
  // Runs a task on the main thread and waits for it.
  void on_main(std::function<void()> task);

  // Sends a call as a page would, entering on the main thread; the future settles with the answer.
  std::future<window_shell::Answer> invoke(const std::string& name, vx::json payload = nullptr,
                                           std::optional<vx::Bytes> bytes = std::nullopt,
                                           const std::string& window = "main", bool local_page = true);
  std::vector<Event> events() const;

 private:
  main_queue::MainQueue main_;
  window_shell::CommandHandler handler_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::thread loop_;
  int exit_status_ = 0;
};

}  // namespace memory_shell
