// XTest key events. Each character is a press and release of the key that carries it at level 0 or 1 (Shift) of
// the group in use, else of another group, which is locked for that key and given back to the person when the
// connection closes; any other character is typed through a spare key code (one without symbols) mapped to it.
// The person's locked and latched modifiers are off for the same while (PersonsLocks), so that a key gives the
// level chosen for it.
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
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "common/utf8.hpp"
#include "platform/key_events.hpp"

// X11 last: its macros must not reach the C++ headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace key_events {
namespace {

constexpr const char* kSpareCodesProperty = "_VOXMERE_SPARE_KEY_CODES";

KeySym keysym_of(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return KeySym(c);
  return KeySym(0x01000000 | c);
}

// The modifier a key gives, 0 for a key that is none.
unsigned modifier_mask(Key key) {
  switch (key) {
    case Key::Shift: return ShiftMask;
    case Key::Command: return ControlMask;
    default: return 0;
  }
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

// The group of its own symbols a key gives in `group`, as the server reads a group the key lacks (wrapped,
// clamped or redirected); -1 for a key without symbols.
int group_index(XkbDescPtr desc, KeyCode code, int group) {
  const int count = XkbKeyNumGroups(desc, code);
  if (count == 0) return -1;
  if (group < count) return group;
  const unsigned char info = XkbKeyGroupInfo(desc, code);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange: return count - 1;
    case XkbRedirectIntoRange: return XkbOutOfRangeGroupNumber(info) < count ? XkbOutOfRangeGroupNumber(info) : 0;
    default: return group % count;
  }
}

// Locks the first group when another one is locked.
void lock_first_group(Display* display) {
  XkbStateRec state;
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success && state.locked_group != 0)
    XkbLockGroup(display, XkbUseCoreKbd, 0);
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
    if (XkbGetState(display, XkbUseCoreKbd, &state_) == Success) {
      in_use_ = state_.group;
      locked_ = state_.locked_group;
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
  // The locks and latches as the connection found them.
  const XkbStateRec& state() const { return state_; }
  // The person switched their group by `delta` while a job typed: theirs is that one now.
  void person_switched(int delta) {
    in_use_ = ((in_use_ + delta) % groups_ + groups_) % groups_;
    locked_ = ((locked_ + delta) % groups_ + groups_) % groups_;
  }

 private:
  // The symbols a key gives in `group`.
  void note_key(XkbDescPtr desc, KeyCode code, int group) {
    const int index = group_index(desc, code, group);
    if (index < 0) return;
    // A keypad key is read by its place and the Num Lock state (a browser dropped a shifted "." typed there): its
    // characters go by the main keys, or by a spare code.
    if (IsKeypadKey(XkbKeySymEntry(desc, code, 0, 0))) return;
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
  XkbStateRec state_{};
};

// The person's locks and latches, taken off while a job types and given back after it. A key sent with Caps
// Lock, Shift Lock or Num Lock on, or a Shift or Level 5 latched, comes out at another level than the one chosen
// for it (and the first key uses up the latch); the server stamps every key with the state it was sent in, so
// the state can be the person's again as soon as the keys have gone. What the person changes by a key while the
// job types (a group switched, a lock pressed) is theirs: it is kept when the state is given back, and the text
// typed across it is answered as a failure, as some of its keys went out in the state the person made.
class PersonsLocks {
 public:
  // Before the layouts read the state: a change after that read comes as an event.
  explicit PersonsLocks(Display* display) : display_(display) {
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &opcode, &event_base_, &error_base, &major, &minor)) return;
    constexpr unsigned long kWatched =
        XkbGroupLockMask | XkbModifierLockMask | XkbModifierLatchMask | XkbGroupLatchMask;
    watching_ = XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, kWatched, kWatched);
    first_serial_ = NextRequest(display_);
  }

  // Takes the locked and latched modifiers off, from the state the layouts read.
  void take_off(const XkbStateRec& state) {
    seen_ = {state.locked_group, state.locked_mods, state.latched_mods};
    locks_ = state.locked_mods;
    latches_ = state.latched_mods;
    clear(seen_);
  }

  // Reads what changed since (the requests sent are answered first). True when a key of the person's changed
  // the group, a lock or a latch; `group_delta` says how far their group moved. Their new locks and latches are
  // taken off again for the keys still to come.
  bool person_changed(int& group_delta) {
    group_delta = 0;
    if (!watching_) return false;
    XSync(display_, False);
    bool changed = false;
    XEvent event;
    while (XCheckTypedEvent(display_, event_base_, &event)) {
      const auto& notify = reinterpret_cast<const XkbStateNotifyEvent&>(event);
      if (notify.xkb_type != XkbStateNotify || notify.serial < first_serial_) continue;
      const Seen was = seen_;
      seen_ = {notify.locked_group, unsigned(notify.locked_mods), unsigned(notify.latched_mods)};
      // A key of ours only uses latches up; the person's key is one that set a group, a lock or a latch.
      const unsigned latched = seen_.latched_mods & ~was.latched_mods;
      if (notify.keycode == 0 || (seen_.locked_group == was.locked_group && seen_.locked_mods == was.locked_mods &&
                                  latched == 0))
        continue;
      changed = true;
      group_delta += seen_.locked_group - was.locked_group;
      locks_ ^= seen_.locked_mods ^ was.locked_mods;
      latches_ |= latched;
    }
    if (changed) clear(seen_);
    return changed;
  }

  bool anything_taken() const { return locks_ != 0 || latches_ != 0 || taken_locks_ != 0; }

  // The person's locks and latches again, with what they changed while the job typed.
  void give_back() {
    if (locks_ != 0 || taken_locks_ != 0) XkbLockModifiers(display_, XkbUseCoreKbd, taken_locks_ | locks_, locks_);
    if (latches_ != 0) XkbLatchModifiers(display_, XkbUseCoreKbd, latches_, latches_);
  }

 private:
  struct Seen {
    int locked_group = 0;
    unsigned locked_mods = 0, latched_mods = 0;
  };

  void clear(const Seen& now) {
    if (now.locked_mods) XkbLockModifiers(display_, XkbUseCoreKbd, now.locked_mods, 0);
    if (now.latched_mods) XkbLatchModifiers(display_, XkbUseCoreKbd, now.latched_mods, 0);
    taken_locks_ |= now.locked_mods;
  }

  Display* display_;
  int event_base_ = 0;
  bool watching_ = false;
  unsigned long first_serial_ = 0;
  Seen seen_;                // the state as the last change left it
  unsigned locks_ = 0;       // the person's locked modifiers
  unsigned latches_ = 0;     // the person's latched modifiers
  unsigned taken_locks_ = 0; // the locks this job took off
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

// A key of the layout lent "v" and "V" on its first two levels of one of its groups: what those held.
struct LentLevels {
  KeyCode code;
  int group;  // the key's own group that was changed
  KeySym was[2];
};

// The codes this process mapped, kept for the keyboard's life so that it can restore them when it goes.
struct MappedHere {
  std::mutex lock;
  std::vector<SpareCode> codes;
  std::vector<LentKey> lent;
  std::vector<LentLevels> lent_levels;
};

// The key types and symbols: a key's group width is its type's, so a map without types cannot tell it.
XkbDescPtr read_key_map(Display* display) { return XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd); }

// Gives a key's first two levels of `group` (its own group) the given symbols, through the key's own XKB map so
// that its groups and types stay as they are; false when the key has no such levels.
bool set_first_levels(Display* display, KeyCode code, int group, const KeySym (&syms)[2], KeySym (*was)[2] = nullptr) {
  XkbDescPtr desc = read_key_map(display);
  if (!desc) return false;
  bool set = false;
  if (group < XkbKeyNumGroups(desc, code) && XkbKeyGroupWidth(desc, code, group) >= 1) {
    KeySym* row = XkbKeySymsPtr(desc, code) + group * XkbKeyGroupsWidth(desc, code);
    const int levels = std::min<int>(XkbKeyGroupWidth(desc, code, group), 2);
    for (int level = 0; level < 2; ++level) {
      if (was) (*was)[level] = level < levels ? row[level] : NoSymbol;
      if (level < levels) row[level] = syms[level];
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = code;
    changes.num_key_syms = 1;
    set = XkbChangeMap(display, desc, &changes);
  }
  XkbFreeKeyboard(desc, 0, True);
  XSync(display, False);
  return set;
}

// Whether a key's first two levels of `group` hold the given symbols now.
bool first_levels_are(Display* display, KeyCode code, int group, const KeySym (&syms)[2]) {
  XkbDescPtr desc = read_key_map(display);
  if (!desc) return false;
  bool same = group < XkbKeyNumGroups(desc, code);
  for (int level = 0; same && level < std::min<int>(XkbKeyGroupWidth(desc, code, group), 2); ++level)
    same = XkbKeySymEntry(desc, code, level, group) == syms[level];
  XkbFreeKeyboard(desc, 0, True);
  return same;
}

constexpr KeySym kLentV[2] = {XK_v, XK_V};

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
        persons_locks_(display),
        layouts_(display),
        group_(layouts_.in_use()) {
    persons_locks_.take_off(layouts_.state());
    KeyMap map(display_);
    for (const auto& spare : read_spare_list(display_, spare_property_))
      if (map.read() && map.holds_spare(spare.code, spare.sym)) spare_codes_.push_back(spare.code);
  }

  ~X11Connection() override {
    for (KeyCode code : held_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // The group, locks and latches are the person's again; the keys sent before carry the state they were sent in.
    // What the person changed since the last look is read first, when there is anything to give back over it.
    // Under a server grab, so that no key of the person's comes between that look and the state set after it.
    if (layouts_.in_use() != group_ || persons_locks_.anything_taken()) {
      ServerGrab grab(display_);
      person_changed();
      use_group(layouts_.in_use());
      persons_locks_.give_back();
      XSync(display_, False);
    }
    XCloseDisplay(display_);
  }

  // Under Sticky Keys a modifier is latched for the next key rather than held: a modifier held with another key
  // turns Sticky Keys off (the server's two-keys rule).
  Outcome press(Key key) override {
    // Control goes down only for a paste: its V key is lent what it needs before any key of the shortcut, as a
    // program that reads its key map at its first key (Tk) can miss a change that comes while it reads.
    if (key == Key::Command) v_key_ = v_key();
    if (const unsigned mask = modifier_mask(key); mask && sticky_keys()) {
      XkbLatchModifiers(display_, XkbUseCoreKbd, mask, mask);
      latched_ |= mask;
      return std::nullopt;
    }
    return send_key(keysym_of(key), true);
  }
  Outcome release(Key key) override {
    if (const unsigned mask = modifier_mask(key); mask && sticky_keys()) {
      // The key it was for used the latch up; one left (no key followed) is not left to the person.
      XkbLatchModifiers(display_, XkbUseCoreKbd, mask, 0);
      latched_ &= ~mask;
      return std::nullopt;
    }
    return send_key(keysym_of(key), false);
  }

  TextEntry text(std::string_view utf8) override {
    map_ahead(utf8);
    Outcome first;
    for (std::size_t at = 0; at < utf8.size();) {
      char32_t c = utf8::decode(utf8, at);
      Outcome result = c == U'\t' ? click(Key::Tab) : character(c);
      if (result && !first) first = result;
    }
    if (person_changed() && !first) first = std::string(kKeyboardChangedSentence);
    return {true, first};
  }

  Outcome character(char32_t c) override {
    // "v" with Control held is the paste shortcut, which programs read by the key's place as well as its symbol.
    if (c == U'v' && ((latched_ & ControlMask) ||
                      std::ranges::find(held_, XKeysymToKeycode(display_, XK_Control_L)) != held_.end()))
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
    if (shifted) shift_down();
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) shift_up();
    XFlush(display_);
    if (remapped) return std::string(kRemappedSentence);
    return std::nullopt;
  }

  // The V key of a shortcut. A key of the layout that carries "v" goes in the group that has it, which every
  // program reads as V. A layout of one group without "v" (Russian alone) has none, and a browser reads a
  // shortcut by the key's place under such a layout, which a spare code has not: the key in V's place gets a
  // second group with "v" and goes in that group, so that programs reading the symbol (Tk), the key across
  // groups (GTK) or the place (Chromium) all see V; the person's own group is the first and stays as it was.
  // Layouts of more groups, none with "v", lend the key "v" in the group in use instead. The key keeps what it
  // was lent until the paste is over (the field asked for the text or never will), as a program may read the
  // click late; the paste then gives it back (give_back_lent_keys).
  Outcome click_v() {
    if (!v_key_) v_key_ = v_key();
    if (!v_key_->code) return type_character(U'v');
    use_group(v_key_->group);
    const KeyCode key = v_key_->code;
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XFlush(display_);
    return std::nullopt;
  }

  // The key and group of a shortcut's V, lending it what it needs (code 0: none, "v" goes as a character).
  LayoutKey v_key() {
    if (auto found = layouts_.find(XK_v, spare_codes_); found && !found->shifted) return *found;
    if (layouts_.groups() == 1)
      if (KeyCode code = lend_v_position()) return {code, 1};
    if (KeyCode code = lend_v_in_group_in_use()) return {code, layouts_.in_use()};
    return {};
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

  // Shift for the next key. With Sticky Keys on, Shift held with another key turns Sticky Keys off (the server's
  // two-keys rule), so Shift is latched for that key instead, as the person with Sticky Keys types.
  void shift_down() {
    if (sticky_keys()) latch_shift();
    else XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), True, CurrentTime);
  }
  void shift_up() {
    if (!sticky_keys()) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), False, CurrentTime);
  }
  Outcome latch_shift() {
    XkbLatchModifiers(display_, XkbUseCoreKbd, ShiftMask, ShiftMask);
    return std::nullopt;
  }

  // Whether Sticky Keys is on, read when Shift is first needed.
  bool sticky_keys() {
    if (!sticky_keys_) {
      sticky_keys_ = false;
      if (XkbDescPtr desc = XkbAllocKeyboard()) {
        desc->device_spec = XkbUseCoreKbd;
        if (XkbGetControls(display_, XkbControlsEnabledMask, desc) == Success && desc->ctrls)
          sticky_keys_ = (desc->ctrls->enabled_ctrls & XkbStickyKeysMask) != 0;
        XkbFreeKeyboard(desc, 0, True);
      }
    }
    return *sticky_keys_;
  }

  // Whether the person changed the group, a lock or a latch by a key since the last look; their group is then
  // the one they switched to, and the next key locks its own group afresh.
  bool person_changed() {
    int delta = 0;
    if (!persons_locks_.person_changed(delta)) return false;
    if (delta != 0) layouts_.person_switched(delta);
    group_ = -1;
    return true;
  }

  // Layouts with more groups, none with "v", have no group to spare (four is the most a key has, and a key given
  // a group of its own beyond the keyboard's is a map some programs cannot read): the key in V's place carries
  // "v" and "V" in the group in use until the paste is over (give_back_lent_keys).
  KeyCode lend_v_in_group_in_use() {
    const KeyCode code = layouts_.v_position();
    if (code == 0) return 0;
    std::lock_guard hold(mapped_here_->lock);
    XkbDescPtr desc = read_key_map(display_);
    const int group = desc ? group_index(desc, code, layouts_.in_use()) : -1;
    if (desc) XkbFreeKeyboard(desc, 0, True);
    if (group < 0) return 0;
    const bool lent_already = std::ranges::any_of(
        mapped_here_->lent_levels, [&](const LentLevels& key) { return key.code == code && key.group == group; });
    if (lent_already) return first_levels_are(display_, code, group, kLentV) ? code : 0;
    LentLevels lent{code, group, {NoSymbol, NoSymbol}};
    if (!set_first_levels(display_, code, group, kLentV, &lent.was)) return 0;
    mapped_here_->lent_levels.push_back(lent);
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
  PersonsLocks persons_locks_;
  Layouts layouts_;
  int group_;  // the group the keys go out in now (-1: not known since the person switched it)
  std::optional<bool> sticky_keys_;
  unsigned latched_ = 0;  // the modifiers pressed under Sticky Keys, latched for the next key
  std::optional<LayoutKey> v_key_;  // the V key of this connection's shortcut, once chosen
};

class X11Keyboard : public Keyboard {
 public:
  ~X11Keyboard() override {
    give_back_lent_keys();
    restore_mapped_here();
  }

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

  // A key lent "v" gets its row or the symbols of its group back, unless something changed them since.
  void give_back_lent_keys() override {
    std::lock_guard hold(mapped_here_->lock);
    if (mapped_here_->lent.empty() && mapped_here_->lent_levels.empty()) return;
    if (Display* display = XOpenDisplay(nullptr)) {
      {
        ServerGrab grab(display);
        KeyMap map(display);
        for (auto& key : mapped_here_->lent)
          if (map.read() && map.row_is(key.code, key.lent))
            XChangeKeyboardMapping(display, key.code, int(key.row.size()), key.row.data(), 1);
      }
      for (const auto& key : mapped_here_->lent_levels)
        if (first_levels_are(display, key.code, key.group, kLentV))
          set_first_levels(display, key.code, key.group, key.was);
      // A second group is lent only to a keyboard of one layout: a group key the person pressed meanwhile moved
      // them into our group, and their one group is the first.
      if (!mapped_here_->lent.empty()) lock_first_group(display);
      XSync(display, False);
      XCloseDisplay(display);
    }
    mapped_here_->lent.clear();
    mapped_here_->lent_levels.clear();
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

  // Gives back the codes this process mapped that still carry what it gave them, and takes them off the list.
  void restore_mapped_here() {
    std::lock_guard hold(mapped_here_->lock);
    if (mapped_here_->codes.empty()) return;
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
