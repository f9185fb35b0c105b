#pragma once
// The windows on screen and the focus: which application is in front, the normal windows front to back with
// their owners and bounds, the main display, and handing the front to another application.
// Two implementations: the X display (the window manager's stacking list and active window, else the root's
// mapped children; "normal" = mapped, not override-redirect, window type NORMAL or unset; the main display is
// the RandR primary output, else the screen) and a memory one that tests arrange.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace window_stack {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Window {
  std::uint64_t id = 0;
  std::optional<std::int32_t> pid;  // none: the window does not say (another program's)
  bool normal = true;               // a normal application window ("layer 0")
  std::optional<Rect> bounds;
};

// A window's WM_CLASS: the program's instance and class names ("xterm", "XTerm"), by which a terminal is told
// from an editor.
struct WindowClass {
  std::string instance, name;
  bool operator==(const WindowClass&) const = default;
};

class WindowStack {
 public:
  virtual ~WindowStack() = default;
  // Front to back; none when the list cannot be read.
  virtual std::optional<std::vector<Window>> windows() = 0;
  // The process of the active window.
  virtual std::optional<std::int32_t> active_pid() = 0;
  virtual std::optional<Rect> main_display() = 0;
  // Asks for the front-most window of that process to become active; false when it has none or the request
  // could not be sent.
  virtual bool activate(std::int32_t pid) = 0;
  // The class of the window that has the keyboard focus (or of the first of its ancestors that names one).
  virtual std::optional<WindowClass> focused_class() = 0;
};

// The stack in use: the X display's unless a test installed another.
std::shared_ptr<WindowStack> window_stack();
void set_window_stack(std::shared_ptr<WindowStack> replacement);
std::shared_ptr<WindowStack> make_x11_window_stack();

class MemoryWindowStack : public WindowStack {
 public:
  std::optional<std::vector<Window>> windows() override;
  std::optional<std::int32_t> active_pid() override;
  std::optional<Rect> main_display() override;
  bool activate(std::int32_t pid) override;
  std::optional<WindowClass> focused_class() override;

  void set_windows(std::optional<std::vector<Window>> windows);
  void set_active(std::optional<std::int32_t> pid);
  void set_display(std::optional<Rect> display);
  void set_focused_class(std::optional<WindowClass> focused);
  std::vector<std::int32_t> activations() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<Window>> windows_ = std::vector<Window>{};
  std::optional<std::int32_t> active_;
  std::optional<Rect> display_ = Rect{0, 0, 1920, 1080};
  std::vector<std::int32_t> activations_;
  std::optional<WindowClass> focused_class_;
};

}  // namespace window_stack
