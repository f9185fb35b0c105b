#pragma once
// The GTK shell: the application's real windows, each a GTK 3 window holding one WebKitGTK view.
//
// Pages come from the embedded assets through the "voxmere" URI scheme ("voxmere://localhost/index.html?overlay=1")
// with the content-security policy as a header. Each view gets one user script at document start that defines
// `window.__voxmereShell`:
//   invoke(name, args, body?) → Promise of the JSON result (an ArrayBuffer for byte answers; `body`, an
//                               ArrayBuffer, is sent as the raw request body); a failure rejects with its sentence
//   listen(event, handler)    → Promise of an unlisten function; the handler gets {event, payload}
//   setTheme(theme), openUrl(url) → the shell operations "plugin:window|set_theme" and "plugin:opener|open_url"
// Calls travel over a WebKit script message handler carrying this run's invoke key; a message with another
// key is dropped with one line on standard error. Answers and events come back as evaluated script. The
// window's own moves reach its page as the event "window-moved" {x, y} (physical pixels).
//
// The GLib main loop is the main thread. The menu-bar icon is an Ayatana application indicator; global
// shortcuts are X11 key grabs on the root window; notifications go through libnotify. Window levels, the
// activation policy and the application menu's bar have no counterpart here: the shell keeps the values it is
// given, answers them back and says so once in the log.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include "platform/window_shell.hpp"

namespace gtk_shell {

// Opens the display; false when there is none (no X server to talk to).
bool display_available();

struct Options {
  std::function<std::optional<vx::Bytes>(std::string_view path)> asset;
  std::function<std::string(std::string_view path)> mime_type;
  std::function<std::string()> policy;
  // A stored prompt picture by its name, with its content type, served as "asset://localhost/prompt-images/NAME";
  // nothing for any other name.
  std::function<std::optional<std::pair<vx::Bytes, std::string>>(std::string_view name)> prompt_image;
  window_shell::WindowOptions main_window;  // created before setup runs
};

class GtkShell : public window_shell::WindowShell {
 public:
  explicit GtkShell(Options options);
  ~GtkShell() override;

  void set_command_handler(window_shell::CommandHandler handler) override;
  void emit(const std::string& event, const vx::ordered_json& payload) override;
  void post_main(std::function<void()> task) override;
  bool on_main_thread() const override;
  int run(std::function<void()> setup, window_shell::RunEventHandler on_run_event) override;
  void exit(int code) override;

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

  // Floating windows: the monitor from GDK, pass-through as an empty input shape, the pointer from the X root
  // window, presses from the XInput2 counters of input_state.
  std::optional<window_shell::MonitorFrame> window_monitor(const std::string& label) const override;
  void set_pointer_passthrough(const std::string& label, bool passthrough) override;
  std::optional<window_shell::PointerState> pointer_state() const override;
  std::uint32_t press_count() const override;
  void emit_to(const std::string& label, const std::string& event, const vx::ordered_json& payload) override;

  std::optional<std::string> set_tray(window_shell::TrayIcon icon) override;
  std::optional<std::string> set_app_menu(std::vector<window_shell::MenuItem> menu,
                                          window_shell::MenuHandler handler) override;
  void change_menu_item(const std::string& id, const window_shell::MenuChange& change) override;
  void replace_submenu(const std::string& id, std::vector<window_shell::MenuItem> items) override;
  void set_tray_tooltip(const std::string& text) override;
  // For tests, on the main thread: the tray menu's top-level entries in order, each as its id ("" for an entry
  // without one) and whether it is shown.
  std::vector<std::pair<std::string, bool>> tray_entries_shown() const;
  // For tests, on the main thread: whether the entry with this id is shown, or nothing when no live entry has it.
  std::optional<bool> menu_entry_shown(const std::string& id) const;

  std::optional<std::string> set_shortcut_handler(window_shell::ShortcutHandler handler) override;
  std::optional<std::string> register_shortcut(const window_shell::Shortcut& shortcut) override;
  void unregister_shortcut(const window_shell::Shortcut& shortcut) override;

  void set_activation_policy(window_shell::ActivationPolicy policy) override;
  window_shell::ActivationPolicy activation_policy() const override;
  bool notify(const std::string& title, const std::string& body) override;
  std::optional<std::string> open_url(const std::string& url) override;
  void file_dialog(const window_shell::FileDialog& dialog, window_shell::FileDialogDone done) override;
  void message_dialog(const window_shell::MessageDialog& dialog, window_shell::MessageDialogDone done) override;
  std::optional<std::uint32_t> key_code_of(const std::string& keysym) override;
  std::optional<std::string> set_lone_key_watch(window_shell::LoneKeyHandler handler) override;
  audio_capture::Host& audio_capture() override;
  power::PowerService& power() override;

  // The keyboard focus: the X input focus on the window (or inside it); a forced request sends the window
  // manager _NET_ACTIVE_WINDOW as a pager would, and without a window manager sets the input focus itself.
  bool window_has_focus(const std::string& label) const override;
  void focus_window(const std::string& label, bool forced) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The page script that defines `window.__voxmereShell` for one window and one invoke key.
std::string shell_script(const std::string& invoke_key, const std::string& label);

// The local paths of the files in a drop's URI list; anything that is not a local file is left out.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

}  // namespace gtk_shell
