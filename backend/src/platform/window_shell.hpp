#pragma once
// The window shell: the application's windows and their web views, the command channel from the pages, events
// to them, the main-thread queue and the event loop with its run events; the menu-bar icon and menus, global
// shortcuts, notifications, file and message dialogs and the URL opener. Implemented by the GTK shell (the
// application), the bridge shell (loopback HTTP, for browser tests) and the memory shell (unit tests).
//
// Windows are named by label. Positions are physical pixels, sizes logical points (physical = logical × the
// monitor's scale). Every window, menu and dialog call is made on the main thread; `emit` and `post_main` may be
// called from any thread.
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/audio_capture.hpp"

#include "platform/power.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "common/json_read.hpp"

namespace window_shell {

// An event's payload as the shells send it: keys in the order the payload was built, invalid UTF-8 replaced,
// non-ASCII escaped when `ascii`.
inline std::string payload_text(const vx::ordered_json& payload, bool ascii) {
  return payload.dump(-1, ' ', ascii, vx::ordered_json::error_handler_t::replace);
}

// One answer to one call: a JSON value, raw bytes, or a failure sentence.
struct Answer {
  enum class Kind { Json, Bytes, Failure } kind = Kind::Json;
  vx::json value;
  vx::Bytes bytes;
  std::string failure;

  static Answer of_json(vx::json v) { return {Kind::Json, std::move(v), {}, {}, {}}; }

  // An ordered body (a record in its own key order) is sent as built; `value` holds the same answer for look-ups.
  std::optional<vx::ordered_json> in_order;
  template <std::same_as<vx::ordered_json> Ordered>
  static Answer of_json(Ordered v) {
    Answer answer{Kind::Json, vx::json(v), {}, {}, {}};
    answer.in_order = std::move(v);
    return answer;
  }
  std::string json_text(bool ascii) const {  // invalid UTF-8 replaced; non-ASCII escaped when `ascii`
    if (in_order) return in_order->dump(-1, ' ', ascii, vx::ordered_json::error_handler_t::replace);
    return value.dump(-1, ' ', ascii, vx::json::error_handler_t::replace);
  }
  static Answer of_bytes(vx::Bytes b) { return {Kind::Bytes, {}, std::move(b), {}, {}}; }
  static Answer of_failure(std::string text) { return {Kind::Failure, {}, {}, std::move(text), {}}; }
};

// A named command from a page, as the shell hands it to the application. Names starting with "plugin:" are the
// shell's own operations ("plugin:window|set_position"); the application checks them against its access list.
struct Call {
  std::string name;
  vx::json payload;                // the argument object (null when none was sent)
  std::optional<vx::Bytes> bytes;  // a raw byte body instead of JSON
  std::string window = "main";     // label of the calling window
  bool local_page = true;          // the calling page was served by the shell itself (not a remote address)
  std::function<void(Answer)> respond;  // answers exactly once
  // A key given twice in the arguments: the argument it sits under (or the key itself at the top) and the
  // reader's text. The payload then holds the later value; the handler refuses the call in its own form.
  struct Refusal {
    std::string key;
    std::string text;
  };
  std::optional<Refusal> refused;
};

// Returns false when the name is not a command; the shell then answers "Command NAME not found".
using CommandHandler = std::function<bool(Call&)>;

// No command's name is longer.
inline constexpr std::size_t kLongestCommandName = 33;

// What a shell answers a call whose name is not a command: "Command NAME not found", or, for a name longer than
// any command's, that it is too long (a long name is never echoed).
inline std::string not_found_sentence(const std::string& name) {
  if (name.size() > kLongestCommandName)
    return "That command name is too long: no command has a name of more than " +
           std::to_string(kLongestCommandName) + " characters.";
  return "Command " + json_read::quoted_part(name) + " not found";
}

// What a shell answers a call whose arguments do not read as JSON (or nest deeper than any record does).
inline std::string not_json_sentence(const std::string& command) {
  return "The arguments of " + json_read::quoted_part(command) + " are not valid JSON.";
}

struct RunEvent {
  enum class Kind { Exit, ExitRequested, Reopen } kind;
  std::optional<int> code;  // with ExitRequested: present when the application asked for the exit itself
  bool prevented = false;   // the callback sets it to keep running
};
using RunEventHandler = std::function<void(RunEvent&)>;

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The primary monitor in physical pixels, with its scale factor.
struct Monitor {
  double width = 0, height = 0, scale = 1;
};

// A monitor's whole area (not its work area) in physical pixels of the global screen space (origin at the top-left
// of the primary monitor, y growing downwards), with its scale factor.
struct MonitorFrame {
  double x = 0, y = 0, width = 0, height = 0, scale = 1;
  bool operator==(const MonitorFrame&) const = default;
};
// A rectangle in physical pixels.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The pointer in the global screen space (physical pixels) and the mouse buttons held down.
namespace mouse_buttons {
inline constexpr std::uint32_t kLeft = 1, kRight = 2, kOther = 4;
}
struct PointerState {
  Point position;
  std::uint32_t buttons = 0;  // mouse_buttons flags
  bool operator==(const PointerState&) const = default;
};

struct WindowOptions {
  std::string label;
  std::string page;  // relative to the embedded assets, e.g. "index.html?overlay=1"
  std::string title;
  Size size;                          // inner size, logical points
  std::optional<Size> min_size;       // logical points
  std::optional<double> x, y;         // logical points; none lets the system place the window
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;  // window and page background
  bool always_on_top = false;
  bool focused = true;        // takes the focus when shown at creation
  bool focusable = true;
  bool all_workspaces = false;
  bool shadow = true;
  bool taskbar = true;  // listed in the taskbar and the pager
};

struct WindowEvent {
  enum class Kind { CloseRequested, Moved, Focused, Blurred } kind;
  bool prevent_close = false;  // a CloseRequested handler sets it to keep the window
};
using WindowEventHandler = std::function<void(WindowEvent&)>;

// A menu entry. Submenus carry their entries; predefined entries ("hide", "undo", "redo", "cut", "copy",
// "paste", "select_all") keep the shell's own text and shortcut.
struct MenuItem {
  enum class Kind { Item, Check, Submenu, Separator, Predefined } kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  bool visible = true;
  std::string accelerator;  // e.g. "Cmd+Q"; empty for none
  std::string predefined;
  std::vector<MenuItem> items;
};
using MenuHandler = std::function<void(const std::string& id)>;

// A change to one entry of a menu that is in place; absent fields stay.
struct MenuChange {
  std::optional<std::string> text;
  std::optional<bool> enabled, checked, visible;
};

struct TrayIcon {
  std::string id;
  std::string tooltip;
  int width = 0, height = 0;
  vx::Bytes rgba;  // width × height × 4
  bool template_image = false;
  std::vector<MenuItem> menu;
  MenuHandler on_menu;
};

// A global shortcut: a modifier set and a key, with the identifier the shell derives from both.
namespace modifiers {
inline constexpr std::uint32_t kShift = 1, kControl = 2, kAlt = 4, kSuper = 8;
}
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::uint8_t key = 0;  // a lower-case letter, ' ' for Space, '`' for the grave accent
  std::uint32_t id = 0;
  bool operator==(const Shortcut&) const = default;
};
inline Shortcut make_shortcut(std::uint32_t mods, std::uint8_t key) { return {mods, key, (mods << 8) | key}; }
enum class ShortcutState { Pressed, Released };
inline const char* state_name(ShortcutState s) { return s == ShortcutState::Pressed ? "Pressed" : "Released"; }
using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

// A lone key seen wherever the focus is (a modifier such as the right Super key, pressed by itself): its key
// code and whether it went down or up.
using LoneKeyHandler = std::function<void(std::uint32_t key_code, bool down)>;

enum class ActivationPolicy { Regular = 0, Accessory = 1, Prohibited = 2 };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};
struct FileDialog {
  enum class Kind { Open, Save } kind = Kind::Open;
  std::string title;
  std::string default_path;
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
};
// The chosen paths; none when the person cancelled.
using FileDialogDone = std::function<void(std::optional<std::vector<std::string>>)>;

struct MessageDialog {
  std::string title, message;
  std::string kind = "info";  // "info", "warning" or "error"
  std::string ok_label = "OK";
  std::optional<std::string> cancel_label;  // present: a question with two buttons
};
using MessageDialogDone = std::function<void(bool ok)>;

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  virtual void set_command_handler(CommandHandler handler) = 0;
  // Sends an event to every window's listeners.
  virtual void emit(const std::string& event, const vx::ordered_json& payload) = 0;
  // Runs the task on the main thread, after the tasks posted before it.
  virtual void post_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  // Runs the event loop on the calling thread (which becomes the main thread): setup first, then the posted
  // work and the run events, until the loop ends. Returns the exit status.
  virtual int run(std::function<void()> setup, RunEventHandler on_run_event) = 0;
  // An exit the application asks for: an ExitRequested event with the code, then Exit, then the loop ends.
  virtual void exit(int code) = 0;

  // Windows by label. `create_window` answers the shell's error when the window cannot be made (or the label is
  // taken); the other calls do nothing for an unknown label.
  virtual std::optional<std::string> create_window(const WindowOptions& options) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual void show_window(const std::string& label, bool focus) = 0;
  virtual void hide_window(const std::string& label) = 0;
  virtual bool window_visible(const std::string& label) const = 0;
  virtual void set_window_position(const std::string& label, Point physical) = 0;
  virtual std::optional<Point> window_position(const std::string& label) const = 0;
  virtual void set_window_size(const std::string& label, Size logical) = 0;
  virtual std::optional<Size> window_size(const std::string& label) const = 0;
  virtual double window_scale(const std::string& label) const = 0;
  // The window level as the application sets it (0 normal; 101 the floating icon's).
  virtual void set_window_level(const std::string& label, int level) = 0;
  virtual std::optional<int> window_level(const std::string& label) const = 0;
  virtual void set_all_workspaces(const std::string& label, bool on) = 0;
  virtual void set_window_theme(const std::string& label, std::optional<std::string> theme) = 0;
  virtual bool window_fullscreen(const std::string& label) const = 0;
  virtual void set_window_fullscreen(const std::string& label, bool on) = 0;
  virtual void start_dragging(const std::string& label) = 0;
  virtual void set_window_event_handler(const std::string& label, WindowEventHandler handler) = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;

  // Floating windows: the monitor a window is on, pointer events passing through it, the pointer and presses
  // anywhere on the screen, and events to one window.
  // The monitor that holds most of the window; none for an unknown label or when the system cannot tell.
  virtual std::optional<MonitorFrame> window_monitor(const std::string& label) const = 0;
  // True: pointer events pass through the window to whatever lies below; false: the window takes them again.
  virtual void set_pointer_passthrough(const std::string& label, bool passthrough) = 0;
  // The pointer's global position and held buttons; none when the system cannot tell.
  virtual std::optional<PointerState> pointer_state() const = 0;
  // A wrapping count of the person's mouse-button presses anywhere on the screen (left, right and others); a
  // change between two reads means at least one press in between, however short.
  virtual std::uint32_t press_count() const = 0;
  // Sends an event to one window's listeners only (any thread); it reaches nobody when no such window is open.
  virtual void emit_to(const std::string& label, const std::string& event, const vx::ordered_json& payload) = 0;

  // Placement beside the tray icon: every monitor with its frame and scale, the one holding a physical point,
  // and the tray icon's rectangle (none where the system gives none).
  virtual std::vector<MonitorFrame> monitors() const {
    auto primary = primary_monitor();
    if (!primary) return {};
    return {{0, 0, primary->width, primary->height, primary->scale}};
  }
  virtual std::optional<MonitorFrame> monitor_at(Point physical) const {
    for (const MonitorFrame& m : monitors())
      if (physical.x >= m.x && physical.x < m.x + m.width && physical.y >= m.y && physical.y < m.y + m.height) return m;
    return std::nullopt;
  }
  virtual std::optional<Rect> tray_rect(const std::string& /*tray_id*/) const { return std::nullopt; }

  // The menu-bar icon and its menu; answers the shell's error when a menu cannot be made. An icon the system
  // cannot show is not an error.
  virtual std::optional<std::string> set_tray(TrayIcon icon) = 0;
  virtual std::optional<std::string> set_app_menu(std::vector<MenuItem> menu, MenuHandler handler) = 0;
  // Changes one entry of the menu-bar menu or the application menu by identifier.
  virtual void change_menu_item(const std::string& id, const MenuChange& change) = 0;
  // Replaces the entries of a submenu, found by its identifier.
  virtual void replace_submenu(const std::string& id, std::vector<MenuItem> items) = 0;
  virtual void set_tray_tooltip(const std::string& text) = 0;

  // Global shortcuts: one handler for every press and release of every registered shortcut. Registering
  // answers the system's refusal (for example a combination another program holds).
  virtual std::optional<std::string> set_shortcut_handler(ShortcutHandler handler) = 0;
  virtual std::optional<std::string> register_shortcut(const Shortcut& shortcut) = 0;
  virtual void unregister_shortcut(const Shortcut& shortcut) = 0;

  virtual void set_activation_policy(ActivationPolicy policy) = 0;
  virtual ActivationPolicy activation_policy() const = 0;
  // A system notification; false when the system would not show it.
  virtual bool notify(const std::string& title, const std::string& body) = 0;
  // Opens an address with the person's browser or mail program. The caller has checked its scheme.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
  virtual void file_dialog(const FileDialog& dialog, FileDialogDone done) = 0;
  virtual void message_dialog(const MessageDialog& dialog, MessageDialogDone done) = 0;
  // Holds that keep the computer awake, and the battery's state.
  virtual power::PowerService& power() = 0;

  // Lone keys: the key code of a key symbol's name in the keyboard map ("Super_R"), none when no key has it; one
  // watch for every press and release of any key, the handler called on the main thread. Setting the watch
  // answers the system's refusal.
  virtual std::optional<std::uint32_t> key_code_of(const std::string& keysym) = 0;
  virtual std::optional<std::string> set_lone_key_watch(LoneKeyHandler handler) = 0;

  // The prompt palette's keyboard focus: whether a window holds it now, and asking for it. A plain request
  // raises and focuses the window as of the X server's current time; a forced one asks the window manager to
  // activate it, as a pager does. Either focuses the window's web view with it.
  virtual bool window_has_focus(const std::string& label) const = 0;
  virtual void focus_window(const std::string& label, bool forced) = 0;

  // The microphones.
  virtual audio_capture::Host& audio_capture() = 0;
  // A test input of the bridge shell: the text that the final speech pass answers for every clip.
  virtual std::optional<std::string> test_transcript() const { return std::nullopt; }

  // Managed state: records that start-up hands over once, one per type, which commands, hooks and threads find
  // by their type for the whole run.
  template <typename T>
  void manage(std::shared_ptr<T> record) {
    std::lock_guard lock(managed_mutex_);
    managed_[std::type_index(typeid(T))] = std::move(record);
  }
  template <typename T>
  std::shared_ptr<T> managed() const {
    std::lock_guard lock(managed_mutex_);
    auto found = managed_.find(std::type_index(typeid(T)));
    return found == managed_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex managed_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> managed_;
};

}  // namespace window_shell
