#pragma once
// The keyboard of the test's X display as a person sets it: layouts (setxkbmap, as a desktop's keyboard settings
// do), the group a person leaves locked after typing in one of them, and the window that has the focus. Include it after the C++ headers: it
// brings Xlib in.
#include <optional>
#include <string>

#include "support/shell_command.hpp"

#include <X11/XKBlib.h>

namespace test_support {

// Layouts as setxkbmap names them ("us,ru"), with their variants ("dvorak", or "" for each layout's own).
inline bool set_layouts(const std::string& display, const std::string& layouts, const std::string& variants) {
  std::string command = "setxkbmap -display " + display + " -layout '" + layouts + "'";
  if (!variants.empty()) command += " -variant '" + variants + "'";
  return run_shell(command + " 2>&1").status == 0;
}

// The group in use (XkbGetState), or none when the display cannot tell.
inline std::optional<int> group_in_use(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return std::nullopt;
  XkbStateRec state;
  std::optional<int> group;
  if (XkbGetState(x, XkbUseCoreKbd, &state) == Success) group = state.group;
  XCloseDisplay(x);
  return group;
}

inline bool lock_group(const std::string& display, int group) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const bool sent = XkbLockGroup(x, XkbUseCoreKbd, unsigned(group));
  XSync(x, False);
  XCloseDisplay(x);
  return sent && group_in_use(display) == group;
}

// Gives a window the keyboard focus, as a program does for the popup it opens; whether the window has it then.
inline bool focus_window(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  XSync(x, False);
  ::Window focus = None;
  int revert;
  XGetInputFocus(x, &focus, &revert);
  XCloseDisplay(x);
  return focus == window;
}

}  // namespace test_support
