// Modifier state through XKB on a connection of its own; press counts from XInput2 raw events on the root
// window, read by a listener thread with a second connection. Raw events from the XTEST devices (our own typing
// and any other program's synthetic keys) are not counted, as the person did not press them.
#include <poll.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "common/log.hpp"
#include "platform/input_state.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace input_state {
namespace {

// Shared with the listener thread, which outlives any one state object.
struct Tally {
  std::atomic<std::uint32_t> left{0}, right{0}, other{0}, keys{0};
  std::atomic<bool> stop{false};
};

// What a key of the modifier map is: a lock key sets no held flag, a key the four named flags do not name is a
// level shift.
std::uint32_t flag_of(KeySym sym) {
  switch (sym) {
    case NoSymbol:
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_Scroll_Lock: return 0;
    case XK_Shift_L:
    case XK_Shift_R: return kShift;
    case XK_Control_L:
    case XK_Control_R: return kControl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return kOption;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R: return kCommand;
    default: return kLevelShift;
  }
}

// Read from the server each time: this connection reads no events, so Xlib's copy of the map would keep a layout
// that has changed since.
KeySym first_symbol(Display* display, KeyCode code) {
  int per_code = 0;
  KeySym* row = XGetKeyboardMapping(display, code, 1, &per_code);
  const KeySym sym = row && per_code > 0 ? row[0] : NoSymbol;
  if (row) XFree(row);
  return sym;
}

// The flags of the held real modifiers, by the keys the modifier map binds to each (a layout may put AltGr, a
// Level 5 shift or Num Lock on any of Mod1 to Mod5).
std::uint32_t held_flags(Display* display, unsigned held) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  std::uint32_t flags = 0;
  for (int mod = 0; mod < 8; ++mod) {
    if (!(held & (1u << mod))) continue;
    for (int k = 0; k < map->max_keypermod; ++k) {
      const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (code) flags |= flag_of(first_symbol(display, code));
    }
  }
  XFreeModifiermap(map);
  return flags;
}

class X11InputState : public InputState {
 public:
  X11InputState() { start_listener(); }
  ~X11InputState() override {
    tally_->stop = true;
    if (listener_.joinable()) listener_.join();
    if (display_) XCloseDisplay(display_);
  }

  std::uint32_t modifier_flags() override {
    std::lock_guard lock(mutex_);
    if (!display_) display_ = XOpenDisplay(nullptr);
    if (!display_) return 0;
    XkbStateRec state;
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return 0;
    // Held keys only: a locked or latched modifier is the keyboard's to take off while it types.
    if (state.base_mods == 0) return 0;
    return held_flags(display_, state.base_mods);
  }

  Counters counters() override {
    return {tally_->left.load(), tally_->right.load(), tally_->other.load(), tally_->keys.load()};
  }

 private:
  void start_listener() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    int opcode, event, error, major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
      vx::log("input", "the X display has no XInput2: clicks and key presses cannot be counted");
      XCloseDisplay(display);
      return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    listener_ = std::thread([tally = tally_, display, opcode] {
      listen(display, opcode, *tally);
      XCloseDisplay(display);
    });
  }

  static std::set<int> synthetic_devices(Display* display) {
    std::set<int> ids;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int k = 0; k < count; ++k)
      if (devices[k].name && std::strstr(devices[k].name, "XTEST")) ids.insert(devices[k].deviceid);
    if (devices) XIFreeDeviceInfo(devices);
    return ids;
  }

  static void listen(Display* display, int opcode, Tally& tally) {
    std::set<int> synthetic = synthetic_devices(display);
    pollfd wait_for{ConnectionNumber(display), POLLIN, 0};
    while (!tally.stop) {
      if (!XPending(display)) {
        poll(&wait_for, 1, 100);
        continue;
      }
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != GenericEvent || event.xcookie.extension != opcode) continue;
      if (!XGetEventData(display, &event.xcookie)) continue;
      auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
      if (!synthetic.count(raw->sourceid)) {
        if (event.xcookie.evtype == XI_RawKeyPress) {
          ++tally.keys;
        } else if (raw->detail == 1) {
          ++tally.left;
        } else if (raw->detail == 3) {
          ++tally.right;
        } else if (raw->detail < 4 || raw->detail > 7) {  // 4 to 7 are the scroll wheel's steps
          ++tally.other;
        }
      }
      XFreeEventData(display, &event.xcookie);
    }
  }

  std::mutex mutex_;
  Display* display_ = nullptr;
  std::shared_ptr<Tally> tally_ = std::make_shared<Tally>();
  std::thread listener_;
};

}  // namespace

std::shared_ptr<InputState> make_x11_input_state() { return std::make_shared<X11InputState>(); }

}  // namespace input_state
