#pragma once
// The keyboard of the test's X display as a person sets it: layouts (setxkbmap, as a desktop's keyboard settings
// do), the group a person leaves locked after typing in one of them, and the window that has the focus. Include it after the C++ headers: it
// brings Xlib in.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_command.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace test_support {

// Layouts as setxkbmap names them ("us,ru"), with their variants ("dvorak", or "" for each layout's own) and
// options ("caps:shiftlock"; none but these).
inline bool set_layouts(const std::string& display, const std::string& layouts, const std::string& variants,
                        const std::string& options = "") {
  std::string command = "setxkbmap -display " + display + " -layout '" + layouts + "' -option ''";
  if (!variants.empty()) command += " -variant '" + variants + "'";
  if (!options.empty()) command += " -option '" + options + "'";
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

// What the person left on the keyboard: the locked group, the locked and latched modifiers, and whether Sticky
// Keys is on.
struct KeyboardState {
  int locked_group = 0;
  unsigned locked_mods = 0, latched_mods = 0;
  bool sticky_keys = false;
  bool operator==(const KeyboardState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const KeyboardState& s) {
  return out << "{group " << s.locked_group << ", locked mods 0x" << std::hex << s.locked_mods << ", latched mods 0x"
             << s.latched_mods << std::dec << (s.sticky_keys ? ", Sticky Keys on}" : "}");
}

inline std::optional<KeyboardState> keyboard_state(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return std::nullopt;
  std::optional<KeyboardState> kept;
  XkbStateRec state;
  XkbDescPtr desc = XkbGetMap(x, 0, XkbUseCoreKbd);
  if (XkbGetState(x, XkbUseCoreKbd, &state) == Success && desc &&
      XkbGetControls(x, XkbAllControlsMask, desc) == Success && desc->ctrls)
    kept = KeyboardState{state.locked_group, state.locked_mods, state.latched_mods,
                         (desc->ctrls->enabled_ctrls & XkbStickyKeysMask) != 0};
  if (desc) XkbFreeKeyboard(desc, 0, True);
  XCloseDisplay(x);
  return kept;
}

// A key pressed or let go as the person does, by the symbol it carries (the first key that does).
inline bool press_key(const std::string& display, KeySym sym, bool down) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const KeyCode code = XKeysymToKeycode(x, sym);
  const bool sent = code != 0 && XTestFakeKeyEvent(x, code, down ? True : False, CurrentTime);
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}

// The key pressed and let go `times` times, `gap` apart.
inline bool tap_key(const std::string& display, KeySym sym, int times = 1,
                    std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const KeyCode code = XKeysymToKeycode(x, sym);
  bool sent = code != 0;
  for (int k = 0; k < times && sent; ++k) {
    if (k > 0) std::this_thread::sleep_for(gap);
    sent = XTestFakeKeyEvent(x, code, True, CurrentTime) && XTestFakeKeyEvent(x, code, False, CurrentTime);
    XSync(x, False);
  }
  XCloseDisplay(x);
  return sent;
}

// Locks or latches real modifiers (a mask of ShiftMask, LockMask, Mod1Mask ...), as a lock key or a latch leaves
// them.
inline bool lock_modifiers(const std::string& display, unsigned mask, bool latch = false) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const bool sent = latch ? XkbLatchModifiers(x, XkbUseCoreKbd, mask, mask) : XkbLockModifiers(x, XkbUseCoreKbd, mask, mask);
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}

// No modifier locked or latched.
inline bool clear_modifiers(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const bool sent = XkbLockModifiers(x, XkbUseCoreKbd, 0xff, 0) && XkbLatchModifiers(x, XkbUseCoreKbd, 0xff, 0);
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}

inline bool set_sticky_keys(const std::string& display, bool on) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const bool sent = XkbChangeEnabledControls(x, XkbUseCoreKbd, XkbStickyKeysMask, on ? XkbStickyKeysMask : 0);
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}

// The person's key map: each key's symbols in every group it has (XKB), the groups' count first. The spare codes
// that a Voxmere lists on the root window are its own, not the person's, and are left out.
inline std::map<int, std::vector<unsigned long>> persons_key_map(const std::string& display) {
  std::map<int, std::vector<unsigned long>> rows;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return rows;
  std::vector<long> spare;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_VOXMERE_SPARE_KEY_CODES", False), 0, 1024, False,
                         XA_INTEGER, &type, &format, &count, &after, &data) == Success &&
      type == XA_INTEGER && format == 32)
    for (unsigned long k = 0; k < count; k += 2) spare.push_back(reinterpret_cast<const long*>(data)[k]);
  if (data) XFree(data);
  if (XkbDescPtr desc = XkbGetMap(x, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
      if (std::ranges::find(spare, long(code)) != spare.end()) continue;
      std::vector<unsigned long>& row = rows[code];
      row.push_back(XkbKeyNumGroups(desc, code));
      for (int k = 0; k < XkbKeyNumSyms(desc, code); ++k) row.push_back(XkbKeySymsPtr(desc, code)[k]);
    }
    XkbFreeKeyboard(desc, 0, True);
  }
  XCloseDisplay(x);
  return rows;
}

// The keys whose symbols differ between two readings ("key 55" each), empty when none: a code missing from one
// reading was a spare code then (a free code is given a character and listed while a text is typed).
inline std::string key_map_changes(const std::map<int, std::vector<unsigned long>>& before,
                                   const std::map<int, std::vector<unsigned long>>& after) {
  std::string changes;
  for (const auto& [code, row] : before)
    if (auto it = after.find(code); it != after.end() && it->second != row) changes += " key " + std::to_string(code);
  return changes;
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
