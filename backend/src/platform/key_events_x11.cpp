// XTest key events. Each character is a press and release of the key that carries it at level 0 or 1 (Shift) of
// the group in use, else of another group, which is locked for that key and given back to the person when the
// connection closes; any other character is typed through a spare key code (one without symbols) mapped to it.
//
// A program translates a key event by the key map as it stands when it reads the event, not as it stood when the
// key was sent, so a spare code keeps its character after the job: one restored as the job ended typed nothing in
// a program that read its keys late, as a busy machine makes it. Every spare code a Voxmere has mapped on the
// display is listed with its character, least recently used first, in a property of the root window, and every
// choice of a code reads the key map and that list afresh with the server grabbed: two processes never give one
// code two characters, a code that a new layout or another tool changed is seen at once, and the codes of a
// process that was killed are used again. A code is remapped only when no free one is left, and the keyboard
// restores the codes it mapped when it goes.
//
// A remapped code is not safe: a program that has not yet read the keys sent through it reads them by the new
// character, and a program may keep reading it by the old one after the change (a Tk entry did both). The
// keyboard therefore promises a text only when each of its characters that the layout lacks is already carried
// by a spare code or can take a free one; a remap while typing is answered as a failure.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "common/utf8.hpp"
#include "platform/key_events.hpp"

// X11 last: its macros must not reach the C++ headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace key_events {
namespace {

constexpr const char* kSpareCodesProperty = "_VOXMERE_SPARE_KEY_CODES";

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
    case Key::Insert: return XK_Insert;
  }
  return NoSymbol;
}

// The keysyms this program gives spare codes: those of characters (keysym_of).
bool character_keysym(KeySym sym) {
  return (sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF) || (sym >= 0x01000000 && sym <= 0x0110FFFF);
}

// Where the layouts carry a character: its key, the group it is in and whether Shift reaches it.
struct LayoutKey {
  KeyCode code = 0;
  int group = 0;
  bool shifted = false;
};

// The keys of every layout (group) as the server holds them when a connection opens, and the group in use. A
// character is typed in the group in use when that carries it, else in the first group that does: a person
// with two layouts who left the second on still gets the text as said. Only the first two levels count, the
// second one where Shift alone reaches it. A spare code is never taken for a key of the layout: its character is
// looked up afresh, as another process may have remapped it.
class Layouts {
 public:
  explicit Layouts(Display* display) {
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
      in_use_ = state.group;
      locked_ = state.locked_group;
    }
    XkbDescPtr desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!desc) return;
    // A map whose Shift key lost its symbol has no key to shift with: second levels go through spare codes.
    with_shift_ = XKeysymToKeycode(display, XK_Shift_L) != 0;
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code)
      groups_ = std::max<int>(groups_, XkbKeyNumGroups(desc, code));
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code)
      for (int group = 0; group < groups_; ++group) note_key(desc, KeyCode(code), group);
    if (XkbGetNames(display, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys)
      for (int code = desc->min_key_code; code <= desc->max_key_code && !v_position_; ++code)
        if (std::string_view(desc->names->keys[code].name, 4) == "AB04") v_position_ = KeyCode(code);
    XkbFreeKeyboard(desc, 0, True);
  }

  std::optional<LayoutKey> find(KeySym sym, const std::vector<KeyCode>& spare_codes) const {
    std::optional<LayoutKey> found;
    auto [first, last] = keys_.equal_range(sym);
    for (auto it = first; it != last; ++it) {
      const LayoutKey& key = it->second;
      if (std::ranges::find(spare_codes, key.code) != spare_codes.end()) continue;
      if (key.group == in_use_) return key;
      if (!found || key.group < found->group) found = key;
    }
    return found;
  }

  int in_use() const { return in_use_; }
  int groups() const { return groups_; }
  // The key in the place of V on a US keyboard, whatever the layout puts on it (0: the keyboard names no keys).
  KeyCode v_position() const { return v_position_; }
  // The locked group that makes `group` the group in use (a latched or held group adds to the locked one).
  int lock_for(int group) const { return group - (in_use_ - locked_); }

 private:
  // The symbols a key gives in `group`, as the server reads a group the key lacks (wrapped, clamped or
  // redirected).
  void note_key(XkbDescPtr desc, KeyCode code, int group) {
    const int count = XkbKeyNumGroups(desc, code);
    if (count == 0) return;
    int index = group;
    if (index >= count) {
      const unsigned char info = XkbKeyGroupInfo(desc, code);
      switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange: index = count - 1; break;
        case XkbRedirectIntoRange: 
          index = XkbOutOfRangeGroupNumber(info) < count ? XkbOutOfRangeGroupNumber(info) : 0;
          break;
        default: index = group % count;
      }
    }
    const int width = XkbKeyGroupWidth(desc, code, index);
    for (int level = 0; level < std::min(width, 2); ++level) {
      KeySym sym = XkbKeySymEntry(desc, code, level, index);
      if (sym == NoSymbol ||
          (level == 1 && (!with_shift_ || !shift_reaches_second_level(XkbKeyKeyType(desc, code, index)))))
        continue;
      keys_.emplace(sym, LayoutKey{code, group, level == 1});
    }
  }

  static bool shift_reaches_second_level(const XkbKeyTypeRec* type) {
    for (int k = 0; k < type->map_count; ++k) {
      const XkbKTMapEntryRec& entry = type->map[k];
      if (entry.active && entry.level == 1 && entry.mods.mask == ShiftMask) return true;
    }
    return false;
  }

  std::unordered_multimap<KeySym, LayoutKey> keys_;
  bool with_shift_ = true;
  KeyCode v_position_ = 0;
  int groups_ = 1;
  int in_use_ = 0;
  int locked_ = 0;
};

// A spare code and the character's keysym it was given.
struct SpareCode {
  KeyCode code;
  KeySym sym;
  bool operator==(const SpareCode&) const = default;
};

// A key of the layout given a second group: its row of the core map as it was and as it was made.
struct LentKey {
  KeyCode code;
  std::vector<KeySym> row;
  std::vector<KeySym> lent;
};

// The codes this process mapped, kept for the keyboard's life so that it can restore them when it goes.
struct MappedHere {
  std::mutex lock;
  std::vector<SpareCode> codes;
  std::vector<LentKey> lent;
};

// The key map as the server holds it now, a row of symbols per code.
class KeyMap {
 public:
  explicit KeyMap(Display* display) {
    XDisplayKeycodes(display, &min_code_, &max_code_);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(min_code_), max_code_ - min_code_ + 1, &per_code_);
    if (map) symbols_.assign(map, map + (max_code_ - min_code_ + 1) * per_code_);
    if (map) XFree(map);
    if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
      for (int k = 0; k < 8 * modifiers->max_keypermod; ++k)
        if (modifiers->modifiermap[k]) modifier_codes_.push_back(modifiers->modifiermap[k]);
      XFreeModifiermap(modifiers);
    }
  }
  bool read() const { return !symbols_.empty(); }
  // Whether the code's row starts with `row` and holds nothing after it (a new layout changed it otherwise).
  bool row_is(int code, const std::vector<KeySym>& row) const {
    for (int k = 0; k < per_code_; ++k)
      if (at(code, k) != (k < int(row.size()) ? row[k] : NoSymbol)) return false;
    return per_code_ >= int(row.size());
  }
  int min_code() const { return min_code_; }
  int max_code() const { return max_code_; }
  KeySym at(int code, int column) const { return symbols_[(code - min_code_) * per_code_ + column]; }
  // A code without symbols that is no modifier: a Shift key whose symbol was taken away still shifts.
  bool free(int code) const {
    for (int k = 0; k < per_code_; ++k)
      if (at(code, k) != NoSymbol) return false;
    return std::ranges::find(modifier_codes_, KeyCode(code)) == modifier_codes_.end();
  }
  // Whether the code holds a character's keysym as a spare code given it does: on both levels of the first
  // group (the server repeats it over the levels and groups it derives from those two) and nothing else. A key
  // of the layout with one symbol (space, Shift, Return) has nothing on its second level, so a list that names
  // one is never taken for a spare code.
  bool holds_spare(int code, KeySym sym) const {
    if (code < min_code_ || code > max_code_ || !character_keysym(sym)) return false;
    if (at(code, 0) != sym || (per_code_ > 1 && at(code, 1) != sym)) return false;
    for (int k = 2; k < per_code_; ++k)
      if (at(code, k) != sym && at(code, k) != NoSymbol) return false;
    return true;
  }

 private:
  int min_code_ = 8, max_code_ = 255, per_code_ = 0;
  std::vector<KeySym> symbols_;
  std::vector<KeyCode> modifier_codes_;
};

// The list of spare codes on the root window, least recently used first.
std::vector<SpareCode> read_spare_list(Display* display, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<SpareCode> list;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_INTEGER, &type, &format,
                         &count, &after, &data) == Success &&
      type == XA_INTEGER && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    for (unsigned long k = 0; k + 1 < count; k += 2)
      if (values[k] > 0 && values[k] < 256) list.push_back({KeyCode(values[k]), KeySym(values[k + 1])});
  }
  if (data) XFree(data);
  return list;
}

// The codes without symbols that the list does not name.
std::vector<KeyCode> free_codes(const KeyMap& map, const std::vector<SpareCode>& list) {
  std::vector<KeyCode> codes;
  for (int code = map.min_code(); map.read() && code <= map.max_code(); ++code)
    if (map.free(code) && std::ranges::find(list, KeyCode(code), &SpareCode::code) == list.end())
      codes.push_back(KeyCode(code));
  return codes;
}

void write_spare_list(Display* display, Atom property, const std::vector<SpareCode>& list) {
  std::vector<long> values;
  for (const auto& spare : list) {
    values.push_back(spare.code);
    values.push_back(long(spare.sym));
  }
  XChangeProperty(display, DefaultRootWindow(display), property, XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

// Holds the server for the length of a read, choice and change of the key map.
class ServerGrab {
 public:
  explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
  ~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};

void map_code(Display* display, KeyCode code, KeySym sym) {
  KeySym both[2] = {sym, sym};
  XChangeKeyboardMapping(display, code, 2, both, 1);
}

class X11Connection : public Connection {
 public:
  X11Connection(Display* display, std::shared_ptr<MappedHere> mapped_here)
      : display_(display),
        spare_property_(XInternAtom(display, kSpareCodesProperty, False)),
        mapped_here_(std::move(mapped_here)),
        layouts_(display),
        group_(layouts_.in_use()) {
    KeyMap map(display_);
    for (const auto& spare : read_spare_list(display_, spare_property_))
      if (map.read() && map.holds_spare(spare.code, spare.sym)) spare_codes_.push_back(spare.code);
  }

  ~X11Connection() override {
    for (KeyCode code : held_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // The group is the person's again; the keys sent before carry the group they were sent in.
    use_group(layouts_.in_use());
    XSync(display_, False);
    XCloseDisplay(display_);
  }

  Outcome press(Key key) override { return send_key(keysym_of(key), true); }
  Outcome release(Key key) override { return send_key(keysym_of(key), false); }

  TextEntry text(std::string_view utf8) override {
    map_ahead(utf8);
    Outcome first;
    for (std::size_t at = 0; at < utf8.size();) {
      char32_t c = utf8::decode(utf8, at);
      Outcome result = c == U'\t' ? click(Key::Tab) : character(c);
      if (result && !first) first = result;
    }
    return {true, first};
  }

  Outcome character(char32_t c) override {
    // "v" with Control held is the paste shortcut, which programs read by the key's place as well as its symbol.
    if (c == U'v' && std::ranges::find(held_, XKeysymToKeycode(display_, XK_Control_L)) != held_.end())
      return click_v();
    return type_character(c);
  }

  Outcome close_text() override { return std::nullopt; }

  Outcome click_code(int code) override {
    if (code != 9) return "key code " + std::to_string(code) + " has no key here";
    return click_v();
  }

 private:
  Outcome type_character(char32_t c) {
    KeySym sym = keysym_of(c);
    auto key = layouts_.find(sym, spare_codes_);
    const bool shifted = key && key->shifted;
    KeyCode code = 0;
    bool remapped = false;
    if (key) {
      use_group(key->group);
      code = key->code;
    } else {
      auto spare = spare_for(sym, remapped);
      if (auto* failure = std::get_if<std::string>(&spare)) return *failure;
      code = std::get<KeyCode>(spare);
    }
    KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XFlush(display_);
    if (remapped) return std::string(kRemappedSentence);
    return std::nullopt;
  }

  // The V key of a shortcut. A key of the layout that carries "v" goes in the group that has it, which every
  // program reads as V. A layout of one group without "v" (Russian alone) has none, and a browser reads a
  // shortcut by the key's place under such a layout, which a spare code has not: the key in V's place gets a
  // second group with "v" and goes in that group, so that programs reading the symbol (Tk), the key across
  // groups (GTK) or the place (Chromium) all see V. The key keeps that group while the keyboard lives, as a
  // program may read the click late; the person's own group is the first and stays as it was.
  Outcome click_v() {
    KeyCode key = 0;
    if (auto found = layouts_.find(XK_v, spare_codes_); found && !found->shifted) {
      use_group(found->group);
      key = found->code;
    } else if (layouts_.groups() == 1 && (key = lend_v_position())) {
      use_group(1);
    } else {
      return type_character(U'v');
    }
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XFlush(display_);
    return std::nullopt;
  }

  // Gives the key in V's place a second group of "v" and "V" (the core map's third and fourth columns), its
  // first group as it was; 0 when the keyboard names no such key.
  KeyCode lend_v_position() {
    const KeyCode code = layouts_.v_position();
    if (code == 0) return 0;
    int per_code = 0;
    KeySym* row = XGetKeyboardMapping(display_, code, 1, &per_code);
    if (!row) return 0;
    std::vector<KeySym> was(row, row + per_code);
    XFree(row);
    std::vector<KeySym> lent = was;
    lent.resize(std::max(per_code, 4), NoSymbol);
    lent[2] = XK_v;
    lent[3] = XK_V;
    {
      std::lock_guard hold(mapped_here_->lock);
      if (std::ranges::find(mapped_here_->lent, code, &LentKey::code) == mapped_here_->lent.end())
        mapped_here_->lent.push_back({code, was, lent});
    }
    XChangeKeyboardMapping(display_, code, int(lent.size()), lent.data(), 1);
    XSync(display_, False);
    return code;
  }

  // Locks the group that carries the next key; the server stamps each key with the group it was sent in.
  void use_group(int group) {
    if (group == group_) return;
    XkbLockGroup(display_, XkbUseCoreKbd, unsigned(layouts_.lock_for(group)));
    group_ = group;
  }

  Outcome send_key(KeySym sym, bool down) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) return std::string("the keyboard map has no key for ") + XKeysymToString(sym);
    if (!XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime)) return std::string("XTest refused a key");
    if (down) held_.push_back(code);
    else std::erase(held_, code);
    XFlush(display_);
    return std::nullopt;
  }

  // The spare code that carries `sym`: the one that already does, else a free one, else the least recently used
  // of the list, given `sym` (`remapped` says so); the code moves to the end of the list.
  std::variant<KeyCode, std::string> spare_for(KeySym sym, bool& remapped) {
    for (;;) {
      auto chosen = choose_and_map(sym);
      if (auto* failure = std::get_if<std::string>(&chosen)) return *failure;
      if (auto* choice = std::get_if<Choice>(&chosen)) {
        XSync(display_, False);
        used_this_job_.push_back(choice->spare.code);
        if (std::ranges::find(spare_codes_, choice->spare.code) == spare_codes_.end())
          spare_codes_.push_back(choice->spare.code);
        if (choice->mapped) remember_mapped_here(choice->spare);
        remapped = choice->remapped;
        return choice->spare.code;
      }
      // Every spare code has served this job: let the clients read what was sent before one is given anew.
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      used_this_job_.clear();
    }
  }

  // Gives each character of the text that the layouts lack its spare code before the first key goes out. A
  // program that looks its keys up through Xlib's own copy of the key map (Tk) can miss a change that reaches it
  // while it is still fetching an earlier one, and then reads that key by the old map: with every change sent
  // ahead of the keys, the changes have all reached it before the key that makes it fetch them. A character
  // that would need a code remapped waits for its turn.
  void map_ahead(std::string_view utf8) {
    bool changed = false;
    std::vector<KeySym> done;
    for (std::size_t at = 0; at < utf8.size();) {
      const char32_t c = utf8::decode(utf8, at);
      const KeySym sym = keysym_of(c);
      if (c == U'\t' || std::ranges::find(done, sym) != done.end() || layouts_.find(sym, spare_codes_)) continue;
      auto chosen = choose_and_map(sym, true);
      auto* choice = std::get_if<Choice>(&chosen);
      if (!choice) break;
      if (std::ranges::find(spare_codes_, choice->spare.code) == spare_codes_.end())
        spare_codes_.push_back(choice->spare.code);
      if (choice->mapped) remember_mapped_here(choice->spare);
      changed = changed || choice->mapped;
      done.push_back(sym);
    }
    if (changed) XSync(display_, False);
  }

  // The code chosen, and whether this process mapped it (else it reuses one that already carried the character).
  struct Choice {
    SpareCode spare;
    bool mapped;
    bool remapped = false;  // the code carried another character
  };
  struct WaitFirst {};

  // With the server grabbed: the code for `sym`, mapped and listed; or WaitFirst when the code to remap is one
  // this job typed through, which the server must not be held for, or when `free_only` and no code is free.
  std::variant<Choice, WaitFirst, std::string> choose_and_map(KeySym sym, bool free_only = false) {
    ServerGrab grab(display_);
    KeyMap map(display_);
    if (!map.read()) return std::string("the key map could not be read");
    std::vector<SpareCode> list = read_spare_list(display_, spare_property_);
    // An entry whose code no longer carries its character was changed by a new layout or another program.
    std::erase_if(list, [&](const SpareCode& spare) { return !map.holds_spare(spare.code, spare.sym); });
    Choice chosen{{}, true};
    if (auto it = std::ranges::find(list, sym, &SpareCode::sym); it != list.end()) {
      chosen = {*it, false};
      list.erase(it);
    } else if (auto code = free_code(map, list)) {
      chosen.spare = {*code, sym};
    } else if (free_only) {
      return WaitFirst{};
    } else if (!list.empty()) {
      if (std::ranges::find(used_this_job_, list.front().code) != used_this_job_.end()) return WaitFirst{};
      chosen.spare = {list.front().code, sym};
      chosen.remapped = true;
      list.erase(list.begin());
    } else {
      return std::string("no free key code to type this character with");
    }
    if (chosen.mapped) map_code(display_, chosen.spare.code, sym);
    list.push_back(chosen.spare);
    write_spare_list(display_, spare_property_, list);
    return chosen;
  }

  static std::optional<KeyCode> free_code(const KeyMap& map, const std::vector<SpareCode>& list) {
    auto codes = free_codes(map, list);
    if (codes.empty()) return std::nullopt;
    return codes.front();
  }

  void remember_mapped_here(const SpareCode& spare) {
    std::lock_guard hold(mapped_here_->lock);
    std::erase_if(mapped_here_->codes, [&](const SpareCode& kept) { return kept.code == spare.code; });
    mapped_here_->codes.push_back(spare);
  }

  Display* display_;
  Atom spare_property_;
  std::shared_ptr<MappedHere> mapped_here_;
  std::vector<KeyCode> spare_codes_;    // codes of the list as this job knows them
  std::vector<KeyCode> used_this_job_;  // spare codes this job has typed through, in order
  std::vector<KeyCode> held_;
  Layouts layouts_;
  int group_;  // the group the keys go out in now
};

class X11Keyboard : public Keyboard {
 public:
  ~X11Keyboard() override { restore_mapped_here(); }

  std::variant<std::unique_ptr<Connection>, std::string> open() override {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::string("no X display to type into");
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(display);
      return std::string("the X display offers no XTEST extension");
    }
    return std::unique_ptr<Connection>(new X11Connection(display, mapped_here_));
  }

  bool available() override {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int event_base, error_base, major, minor;
    bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    XCloseDisplay(display);
    return ok;
  }

  bool promises(std::string_view utf8) override {
    const TextNeeds needs = needs_of(utf8);
    return needs.read && needs.new_codes <= needs.free_codes;
  }

  bool on_layout(std::string_view utf8) override {
    const TextNeeds needs = needs_of(utf8);
    return needs.read && !needs.spare_codes;
  }

 private:
  // What a text needs of the spare codes: the characters the layout lacks that no listed spare code carries yet,
  // against the free codes, and whether it needs any spare code at all. The key map, the list and the layout's
  // lookup are read in one state, with the server grabbed: read in pieces while another job gave one of these
  // characters a code, the character looked like a key of the layout and its code like a free one, and a text
  // one code too large was promised.
  struct TextNeeds {
    bool read = false;
    bool spare_codes = false;
    std::size_t new_codes = 0;
    std::size_t free_codes = 0;
  };
  static TextNeeds needs_of(std::string_view utf8) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    std::optional<ServerGrab> grab(std::in_place, display);
    KeyMap map(display);
    Layouts layouts(display);
    std::vector<SpareCode> list = read_spare_list(display, XInternAtom(display, kSpareCodesProperty, False));
    std::erase_if(list, [&](const SpareCode& spare) { return !map.read() || !map.holds_spare(spare.code, spare.sym); });
    std::vector<KeyCode> spare_codes;
    for (const auto& spare : list) spare_codes.push_back(spare.code);
    TextNeeds needs;
    std::vector<KeySym> wanting;
    for (std::size_t at = 0; at < utf8.size();) {
      char32_t c = utf8::decode(utf8, at);
      if (c == U'\t' || c == U'\n' || c == U'\r') continue;  // keys of their own; any other control takes a code
      KeySym sym = keysym_of(c);
      if (layouts.find(sym, spare_codes)) continue;
      needs.spare_codes = true;
      if (std::ranges::find(list, sym, &SpareCode::sym) != list.end()) continue;
      if (std::ranges::find(wanting, sym) == wanting.end()) wanting.push_back(sym);
    }
    needs.new_codes = wanting.size();
    needs.free_codes = free_codes(map, list).size();
    needs.read = map.read();
    grab.reset();
    XCloseDisplay(display);
    return needs;
  }

  // Gives back the codes this process mapped that still carry what it gave them, and takes them off the list; a
  // key given a second group of "v" gets its row back.
  void restore_mapped_here() {
    std::lock_guard hold(mapped_here_->lock);
    if (mapped_here_->codes.empty() && mapped_here_->lent.empty()) return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    {
      ServerGrab grab(display);
      KeyMap map(display);
      Atom property = XInternAtom(display, kSpareCodesProperty, False);
      std::vector<SpareCode> list = read_spare_list(display, property);
      for (const auto& spare : mapped_here_->codes) {
        if (!map.read() || !map.holds_spare(spare.code, spare.sym)) continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, spare.code, 2, none, 1);
        std::erase(list, spare);
      }
      for (auto& key : mapped_here_->lent)
        if (map.read() && map.row_is(key.code, key.lent))
          XChangeKeyboardMapping(display, key.code, int(key.row.size()), key.row.data(), 1);
      write_spare_list(display, property, list);
    }
    XSync(display, False);
    XCloseDisplay(display);
    mapped_here_->codes.clear();
    mapped_here_->lent.clear();
  }

  std::shared_ptr<MappedHere> mapped_here_ = std::make_shared<MappedHere>();
};

}  // namespace

std::shared_ptr<Keyboard> make_x11_keyboard() { return std::make_shared<X11Keyboard>(); }

}  // namespace key_events
