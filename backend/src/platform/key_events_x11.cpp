// XTest key events. Each character is a press and release of the key that carries it at level 0 or 1 (Shift)
// of the first group; any other character gets a spare key code (one without symbols) mapped to its keysym for
// this connection, restored when the connection closes. Spare codes are reused only after the events that
// used them have been flushed, so that clients read them under the right mapping.
#include <chrono>
#include <map>
#include <thread>

#include "common/utf8.hpp"
#include "platform/key_events.hpp"

// X11 last: its macros must not reach the C++ headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace key_events {
namespace {

KeySym keysym_of(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return KeySym(c);
  return KeySym(0x01000000 | c);
}

KeySym keysym_of(Key key) {
  switch (key) {
    case Key::Shift: return XK_Shift_L;
    case Key::Command: return XK_Control_L;
    case Key::Return: return XK_Return;
    case Key::Tab: return XK_Tab;
    case Key::Backspace: return XK_BackSpace;
    case Key::Left: return XK_Left;
    case Key::Right: return XK_Right;
  }
  return NoSymbol;
}

class X11Connection : public Connection {
 public:
  explicit X11Connection(Display* display) : display_(display) {
    XDisplayKeycodes(display_, &min_code_, &max_code_);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display_, KeyCode(min_code_), max_code_ - min_code_ + 1, &per_code);
    for (int code = min_code_; map && code <= max_code_; ++code) {
      bool empty = true;
      for (int k = 0; k < per_code; ++k) empty = empty && map[(code - min_code_) * per_code + k] == NoSymbol;
      if (empty) spare_.push_back(KeyCode(code));
    }
    if (map) XFree(map);
  }

  ~X11Connection() override {
    for (KeyCode code : held_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    restore_spares();
    XCloseDisplay(display_);
  }

  Outcome press(Key key) override { return send_key(keysym_of(key), true); }
  Outcome release(Key key) override { return send_key(keysym_of(key), false); }

  TextEntry text(std::string_view utf8) override {
    Outcome first;
    for (std::size_t at = 0; at < utf8.size();) {
      char32_t c = utf8::decode(utf8, at);
      Outcome result = c == U'\t' ? click(Key::Tab) : character(c);
      if (result && !first) first = result;
    }
    return {true, first};
  }

  Outcome character(char32_t c) override {
    KeySym sym = keysym_of(c);
    KeyCode code = XKeysymToKeycode(display_, sym);
    bool shifted = false;
    if (code != 0) {
      if (XkbKeycodeToKeysym(display_, code, 0, 0) == sym) {
        shifted = false;
      } else if (XkbKeycodeToKeysym(display_, code, 0, 1) == sym) {
        shifted = true;
      } else {
        code = 0;
      }
    }
    if (code == 0) code = spare_for(sym);
    if (code == 0) return std::string("no free key code to type this character with");
    KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XFlush(display_);
    return std::nullopt;
  }

  Outcome close_text() override { return std::nullopt; }

  Outcome click_code(int code) override {
    if (code != 9) return "key code " + std::to_string(code) + " has no key here";
    if (auto down = send_key(XK_v, true)) return down;
    return send_key(XK_v, false);
  }

 private:
  Outcome send_key(KeySym sym, bool down) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) return std::string("the keyboard map has no key for ") + XKeysymToString(sym);
    if (!XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime)) return std::string("XTest refused a key");
    if (down) held_.push_back(code);
    else std::erase(held_, code);
    XFlush(display_);
    return std::nullopt;
  }

  KeyCode spare_for(KeySym sym) {
    if (auto it = mapped_.find(sym); it != mapped_.end()) return it->second;
    if (spare_.empty()) return 0;
    if (next_spare_ >= spare_.size()) {
      // Every spare code is in use: let the clients read what was sent, then start over.
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      mapped_.clear();
      next_spare_ = 0;
    }
    KeyCode code = spare_[next_spare_++];
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(display_, code, 2, both, 1);
    XSync(display_, False);
    mapped_[sym] = code;
    return code;
  }

  void restore_spares() {
    if (next_spare_ == 0) return;
    for (std::size_t k = 0; k < next_spare_; ++k) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(display_, spare_[k], 2, none, 1);
    }
    XSync(display_, False);
  }

  Display* display_;
  int min_code_ = 8, max_code_ = 255;
  std::vector<KeyCode> spare_;
  std::size_t next_spare_ = 0;
  std::map<KeySym, KeyCode> mapped_;
  std::vector<KeyCode> held_;
};

class X11Keyboard : public Keyboard {
 public:
  std::variant<std::unique_ptr<Connection>, std::string> open() override {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::string("no X display to type into");
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(display);
      return std::string("the X display offers no XTEST extension");
    }
    return std::unique_ptr<Connection>(new X11Connection(display));
  }

  bool available() override {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int event_base, error_base, major, minor;
    bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    XCloseDisplay(display);
    return ok;
  }
};

}  // namespace

std::shared_ptr<Keyboard> make_x11_keyboard() { return std::make_shared<X11Keyboard>(); }

}  // namespace key_events
