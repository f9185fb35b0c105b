// The X11 seams of delivery on a private X server: real typing into a GTK text view of the test (characters
// outside the keymap included), the window stack, the modifier state and press counters (synthetic keys not
// counted), and the CLIPBOARD selection saved, served and put back against another X client. Where the
// accessibility bus can run on the test's own session bus, the text field is read back through it too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>

#include "common/utf8.hpp"
#include "dictation/ax_text.hpp"
#include "dictation/typing.hpp"
#include "platform/accessibility.hpp"
#include "platform/clipboard.hpp"
#include "platform/input_state.hpp"
#include "platform/key_events.hpp"
#include "platform/window_stack.hpp"
#include "support/gtk_text.hpp"
#include "support/reporting_child.hpp"
#include "support/xvfb.hpp"

#include <gtk/gtk.h>
// X11 last: it defines macros that C++ headers must not see.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include "support/x_clipboard_owner.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using test_support::buffer_text;

// A private session bus (for the accessibility bus, which it starts on demand); empty address when none runs.
class SessionBus {
 public:
  const std::string& address() const { return daemon_.line(); }

 private:
  test_support::ReportingChild daemon_{"/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address={fd}"}};
};

class DesktopSeams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x = new test_support::Xvfb;
    if (x->display().empty()) return;
    setenv("DISPLAY", x->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    bus = new SessionBus;
    if (!bus->address().empty()) {
      setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
      unsetenv("NO_AT_BRIDGE");
      setenv("GTK_A11Y", "atspi", 1);
    }
    gdk_set_allowed_backends("x11");
    ready = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete bus;
    delete x;
    bus = nullptr;
    x = nullptr;
  }
  void SetUp() override {
    if (!ready) GTEST_SKIP() << "no X server could be started";
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
    window = nullptr;
    pump_for(milliseconds(50));
  }

  static void pump_for(milliseconds time) {
    auto until = steady_clock::now() + time;
    while (steady_clock::now() < until) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  template <typename Done>
  static bool pump_until(Done done, milliseconds limit = milliseconds(8000)) {
    auto until = steady_clock::now() + limit;
    while (!done()) {
      if (steady_clock::now() > until) return false;
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
  }

  // A window of this test with a focused text view, holding the X input focus.
  GtkTextBuffer* focused_text_view() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view = gtk_text_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(view);
    pump_until([&] { return gtk_widget_get_mapped(window); });
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XSetInputFocus(display, gdk_x11_window_get_xid(gtk_widget_get_window(window)), RevertToParent, CurrentTime);
    XSync(display, False);
    pump_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window)); }, milliseconds(3000));
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  }

  static inline test_support::Xvfb* x = nullptr;
  static inline SessionBus* bus = nullptr;
  static inline bool ready = false;
  GtkWidget* window = nullptr;
};

const std::string kTyped = "Grüße – 3 > 2\n\tnext";

TEST_F(DesktopSeams, TextTypedThroughXTestReadsBackExactly) {
  GtkTextBuffer* buffer = focused_text_view();
  auto keyboard = key_events::make_x11_keyboard();
  ASSERT_TRUE(keyboard->available());
  auto counted_before = input_state::make_x11_input_state();
  pump_for(milliseconds(100));
  auto typist = std::async(std::launch::async, [&] {
    auto opened = keyboard->open();
    return typing::type_unicode(*std::get<std::unique_ptr<key_events::Connection>>(opened), kTyped);
  });
  EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == kTyped; })) << buffer_text(buffer);
  EXPECT_EQ(typist.get(), std::nullopt);
  pump_for(milliseconds(100));
  EXPECT_EQ(buffer_text(buffer), kTyped);  // nothing arrives late under a restored key map
  // Our own synthetic keys are not the person's key presses.
  EXPECT_EQ(counted_before->counters().keys, 0u);
}

// The key map, each code's symbols in a row.
std::vector<std::vector<KeySym>> key_map(Display* display) {
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  KeySym* map = XGetKeyboardMapping(display, KeyCode(min_code), max_code - min_code + 1, &per_code);
  std::vector<std::vector<KeySym>> codes;
  for (int code = 0; code <= max_code - min_code; ++code)
    codes.emplace_back(map + code * per_code, map + (code + 1) * per_code);
  XFree(map);
  return codes;
}

// How many codes carry `sym` first, and how many carry nothing.
std::size_t codes_carrying(Display* display, KeySym sym) {
  auto map = key_map(display);
  return std::ranges::count_if(map, [&](const std::vector<KeySym>& code) { return code.at(0) == sym; });
}
std::size_t free_codes(Display* display) {
  auto map = key_map(display);
  return std::ranges::count_if(map, [](const std::vector<KeySym>& code) {
    return std::ranges::all_of(code, [](KeySym sym) { return sym == NoSymbol; });
  });
}

std::optional<std::string> type_with(key_events::Keyboard& keyboard, const std::string& text) {
  auto opened = keyboard.open();
  if (auto* why = std::get_if<std::string>(&opened)) return *why;
  return typing::type_unicode(*std::get<std::unique_ptr<key_events::Connection>>(opened), text);
}

std::u32string sorted_characters(const std::string& text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) out += utf8::decode(text, at);
  std::ranges::sort(out);
  return out;
}

// `count` CJK characters from `first` on, none of them on the test's key map.
std::string cjk(char32_t first, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) utf8::append(out, first + k);
  return out;
}

constexpr KeySym kEnDash = 0x1002013;

// A program reads a key event by the key map as it stands when it reads it. The spare codes of the characters
// the key map lacks were once restored as the job ended, so a program that read its keys only then, as a busy
// machine makes it, got none of those characters ("Gre  3 > 2"). The keyboard leaves the key map as it found it
// when it goes.
TEST_F(DesktopSeams, AProgramThatReadsItsKeysOnlyAfterTheJobStillReadsEveryCharacter) {
  GtkTextBuffer* buffer = focused_text_view();
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const auto map_before = key_map(display);
  {
    auto keyboard = key_events::make_x11_keyboard();
    // This program has read none of the keys when each job ends: it reads them on this thread, afterwards.
    ASSERT_EQ(type_with(*keyboard, kTyped), std::nullopt);
    EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == kTyped; })) << buffer_text(buffer);
    std::string dashes;
    for (int i = 0; i < 300; ++i) dashes += "–";
    ASSERT_EQ(type_with(*keyboard, kTyped + dashes), std::nullopt);
    EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == kTyped + kTyped + dashes; })) << buffer_text(buffer);
    // However often a character comes, it takes one spare code.
    EXPECT_EQ(codes_carrying(display, kEnDash), 1u);
  }
  EXPECT_EQ(key_map(display), map_before);
}

// Several typists on one display (other Voxmere processes are other keyboards) choose their spare codes from what
// the display holds at that moment: two at once never give one code two characters, a code another program
// emptied is given again, and the codes of a typist that was killed before it could restore them are used again.
TEST_F(DesktopSeams, TypistsOnOneDisplayShareItsSpareCodesRight) {
  GtkTextBuffer* buffer = focused_text_view();
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const auto map_before = key_map(display);
  auto first = key_events::make_x11_keyboard();
  auto second = key_events::make_x11_keyboard();

  const std::string one = "–—…‘’“”", other = "€£¥©®°±";
  auto typed_one = std::async(std::launch::async, [&] { return type_with(*first, one + one); });
  auto typed_other = std::async(std::launch::async, [&] { return type_with(*second, other + other); });
  EXPECT_EQ(typed_one.get(), std::nullopt);
  EXPECT_EQ(typed_other.get(), std::nullopt);
  const auto both = sorted_characters(one + one + other + other);
  EXPECT_TRUE(pump_until([&] { return sorted_characters(buffer_text(buffer)) == both; })) << buffer_text(buffer);
  EXPECT_EQ(codes_carrying(display, kEnDash), 1u);

  // One that only reused a code another mapped leaves it to that one when it goes.
  gtk_text_buffer_set_text(buffer, "", -1);
  {
    auto borrower = key_events::make_x11_keyboard();
    EXPECT_EQ(type_with(*borrower, "–"), std::nullopt);
  }
  EXPECT_EQ(codes_carrying(display, kEnDash), 1u);
  EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == "–"; })) << buffer_text(buffer);

  // Another program (a new layout, say) empties the code of the dash.
  gtk_text_buffer_set_text(buffer, "", -1);
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  const auto map = key_map(display);
  for (int code = min_code; code <= max_code; ++code) {
    if (map[code - min_code].at(0) != kEnDash) continue;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display, code, 2, none, 1);
  }
  XSync(display, False);
  EXPECT_EQ(type_with(*second, "a–b"), std::nullopt);
  EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == "a–b"; })) << buffer_text(buffer);

  // A typist takes every free code and is killed: it never goes, so it never gives them back. The others still
  // type, through the codes used least recently, and say that they could not promise such characters.
  auto* killed = new std::shared_ptr<key_events::Keyboard>(key_events::make_x11_keyboard());
  const int left_free = int(free_codes(display));
  const std::string many = cjk(U'\u4E00', left_free);
  gtk_text_buffer_set_text(buffer, "", -1);
  EXPECT_EQ(type_with(**killed, many), std::nullopt);
  EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == many; })) << buffer_text(buffer);
  EXPECT_EQ(free_codes(display), 0u);
  gtk_text_buffer_set_text(buffer, "", -1);
  EXPECT_EQ(type_with(*first, "ÆØÅ"), key_events::kRemappedSentence);
  EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == "ÆØÅ"; })) << buffer_text(buffer);

  // The two that go restore what they mapped; the killed one's codes stay until another typist needs them.
  first.reset();
  second.reset();
  const auto after = key_map(display);
  std::size_t changed = 0;
  for (std::size_t code = 0; code < after.size(); ++code) changed += after[code] != map_before[code];
  EXPECT_EQ(changed, std::size_t(left_free));
  auto third = key_events::make_x11_keyboard();
  const std::string more = cjk(U'\u4F00', int(free_codes(display)) + 2);
  gtk_text_buffer_set_text(buffer, "", -1);
  EXPECT_EQ(type_with(*third, more), key_events::kRemappedSentence);
  EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == more; })) << buffer_text(buffer);
  EXPECT_EQ(codes_carrying(display, 0x1004E00), 0u);
  EXPECT_EQ(codes_carrying(display, 0x1004E01), 0u);
  EXPECT_EQ(codes_carrying(display, 0x1004E02), std::size_t(left_free > 2));
}

// Any program on the display can write the list of spare codes. Entries that name keys of the layout (space and
// Shift with their own symbols, a letter's code with none), a free code or a code past the map are never taken
// for spare codes: those keys stay as they are when the spare codes run out, and the text reads right.
TEST_F(DesktopSeams, AListOfSpareCodesThatNamesKeysOfTheLayoutLeavesThemAlone) {
  GtkTextBuffer* buffer = focused_text_view();
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const auto map_before = key_map(display);
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  long free_one = 0;
  for (int code = max_code; code >= min_code && !free_one; --code)
    if (std::ranges::all_of(map_before[code - min_code], [](KeySym sym) { return sym == NoSymbol; })) free_one = code;
  const std::vector<long> entries = {XKeysymToKeycode(display, XK_space), XK_space, XKeysymToKeycode(display, XK_Shift_L),
                                     XK_Shift_L, XKeysymToKeycode(display, XK_a), 0, free_one, 0, 300, long(kEnDash)};
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_VOXMERE_SPARE_KEY_CODES", False),
                  XA_INTEGER, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(entries.data()),
                  int(entries.size()));
  XSync(display, False);
  {
    auto keyboard = key_events::make_x11_keyboard();
    // The first job takes every free code; the second remaps three of them while the text field reads late, and
    // says that it could not promise those characters.
    const std::string filling = cjk(U'\u5000', int(free_codes(display)));
    EXPECT_EQ(type_with(*keyboard, filling), std::nullopt);
    EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == filling; })) << buffer_text(buffer);
    const std::string more = "Ab " + cjk(U'\u5100', 3) + " Cd a";
    EXPECT_EQ(type_with(*keyboard, more), key_events::kRemappedSentence);
    EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == filling + more; })) << buffer_text(buffer);
  }
  EXPECT_EQ(key_map(display), map_before);
}

// A key map whose Shift key has no symbol once ended the program at the first capital (XTest refused key code 0).
// Capitals then go through spare codes, none of them the Shift key's own, which still shifts.
TEST_F(DesktopSeams, AKeyMapWithoutAShiftSymbolTypesCapitalsThroughSpareCodes) {
  GtkTextBuffer* buffer = focused_text_view();
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  ASSERT_NE(shift, 0);
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(display, shift, 2, none, 1);
  XSync(display, False);
  auto keyboard = key_events::make_x11_keyboard();
  EXPECT_EQ(type_with(*keyboard, "Hello World!"), std::nullopt);
  EXPECT_TRUE(pump_until([&] { return buffer_text(buffer) == "Hello World!"; })) << buffer_text(buffer);
  const auto shift_row = key_map(display).at(shift - min_code);
  EXPECT_TRUE(std::ranges::all_of(shift_row, [](KeySym sym) { return sym == NoSymbol; }));
}

// A control character has no key of the layout, so typing it takes a spare code like any character the layout
// lacks; only tabs and line breaks are keys of their own. The promise counts what typing will take.
TEST_F(DesktopSeams, ThePromiseCountsEveryCharacterThatTakesASpareCode) {
  auto keyboard = key_events::make_x11_keyboard();
  auto distinct = [](std::size_t n) {
    std::string text;
    for (std::size_t k = 0; k < n; ++k) utf8::append(text, char32_t(0x4E00 + k));
    return text;
  };
  std::size_t free = 0;
  while (free < 256 && keyboard->promises(distinct(free + 1))) ++free;
  ASSERT_LT(free, 256u);
  const std::string filling = distinct(free);
  const std::vector<std::tuple<const char*, const char*, bool>> kCases = {
      {"a tab", "\t", true},     {"a line feed", "\n", true}, {"a CR LF", "\r\n", true},
      {"U+0001", "\x01", false}, {"escape", "\x1b", false},   {"delete", "\x7f", false}};
  for (const auto& [name, added, promised] : kCases)
    EXPECT_EQ(keyboard->promises(filling + added), promised) << "with " << name;
}

// A promise reads the key map and the list of spare codes as one state. Read in pieces while another typist gave a
// code to one of the text's own characters, it once took that character for a key of the layout and its code for
// a free one: a text with one character more than the free codes was promised, and typing it then remapped a code
// (a live dictation beside a load stopped half typed, "Some characters may have come out wrong"). Beside a typist
// that gives the text's characters their codes one by one, such a text is never promised.
TEST_F(DesktopSeams, APromiseIsNeverMoreThanTheCodesLeftWhileAnotherTypistTakesThem) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  auto judge = key_events::make_x11_keyboard();
  for (int round = 0; round < 10; ++round) {
    auto typist = key_events::make_x11_keyboard();
    const std::string theirs = cjk(U'\u6000' + char32_t(round * 64), int(free_codes(display)));
    const std::string text = theirs + cjk(U'\u7000', 1);
    std::atomic<bool> typed{false};
    std::atomic<int> asked{0}, promised{0};
    std::thread judging([&] {
      while (!typed) {
        ++asked;
        if (judge->promises(text)) ++promised;
      }
    });
    for (std::size_t at = 0; at < theirs.size();) {
      std::string one;
      utf8::append(one, utf8::decode(theirs, at));
      EXPECT_EQ(type_with(*typist, one), std::nullopt);
    }
    typed = true;
    judging.join();
    EXPECT_EQ(promised, 0) << "round " << round << ": promised " << promised << " times of " << asked;
  }
}

TEST_F(DesktopSeams, TheAccessibilityBusReadsTheSameTextAndCaret) {
  if (bus->address().empty()) GTEST_SKIP() << "no session bus for the accessibility bus";
  GtkTextBuffer* buffer = focused_text_view();
  gtk_text_buffer_set_text(buffer, kTyped.c_str(), -1);
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_offset(buffer, &at, 5);
  gtk_text_buffer_place_cursor(buffer, &at);
  pump_for(milliseconds(200));
  auto desktop = accessibility::make_atspi_desktop();
  accessibility::set_desktop(desktop);
  auto reading = std::async(std::launch::async, [&]() -> std::optional<std::pair<std::string, ax_text::Range>> {
    if (!desktop->available()) return std::nullopt;
    auto found = ax_text::Field::focused_in(getpid());
    auto* field = std::get_if<ax_text::Field>(&found);
    if (!field) return std::nullopt;
    auto caret = field->caret();
    auto text = field->text_at(0, 19);
    if (!caret || !text) return std::nullopt;
    return std::make_pair(*text, *caret);
  });
  pump_until([&] { return reading.wait_for(milliseconds(0)) == std::future_status::ready; }, milliseconds(15000));
  accessibility::set_desktop(nullptr);
  auto read = reading.get();
  if (!read) GTEST_SKIP() << "the accessibility bus did not answer here";
  EXPECT_EQ(read->first, kTyped);
  EXPECT_EQ(read->second, (ax_text::Range{5, 0}));
}

TEST_F(DesktopSeams, TheWindowStackSeesTheTestWindow) {
  focused_text_view();
  // A window kept above the others (as the floating icon is) is on a raised level, not a normal window.
  GtkWidget* above = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_keep_above(GTK_WINDOW(above), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(above), 50, 50);
  gtk_widget_show_all(above);
  pump_until([&] { return gtk_widget_get_mapped(above); });
  pump_for(milliseconds(100));
  auto stack = window_stack::make_x11_window_stack();
  auto windows = stack->windows();
  ASSERT_TRUE(windows);
  ::Window above_id = gdk_x11_window_get_xid(gtk_widget_get_window(above));
  auto raised = std::find_if(windows->begin(), windows->end(), [&](const auto& w) { return w.id == above_id; });
  ASSERT_NE(raised, windows->end());
  EXPECT_FALSE(raised->normal);
  gtk_widget_destroy(above);
  auto ours = std::find_if(windows->begin(), windows->end(), [](const auto& w) { return w.pid == getpid() && w.normal; });
  ASSERT_NE(ours, windows->end());
  EXPECT_TRUE(ours->normal);
  ASSERT_TRUE(ours->bounds);
  EXPECT_EQ(ours->bounds->width, 400);
  EXPECT_EQ(stack->active_pid(), getpid());  // no window manager: the input focus tells
  EXPECT_EQ(stack->main_display(), (window_stack::Rect{0, 0, 1280, 800}));
  EXPECT_TRUE(stack->activate(getpid()));
  EXPECT_FALSE(stack->activate(1));
}

// Every modifier key the key map binds is seen held by what it is, AltGr among them; a lock is not a held key.
// (The right Shift: a test before takes the left one's symbol away.)
TEST_F(DesktopSeams, ModifiersHeldThroughXTestAreSeen) {
  const std::vector<std::pair<KeySym, std::uint32_t>> kHeld = {
      {XK_Control_L, input_state::kControl}, {XK_Shift_R, input_state::kShift},
      {XK_Alt_L, input_state::kOption},      {XK_Super_L, input_state::kCommand},
      {XK_ISO_Level3_Shift, input_state::kLevelShift},
  };
  auto state = input_state::make_x11_input_state();
  Display* display = XOpenDisplay(nullptr);
  for (const auto& [sym, flag] : kHeld) {
    SCOPED_TRACE(XKeysymToString(sym));
    KeyCode code = XKeysymToKeycode(display, sym);
    ASSERT_NE(code, 0);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(state->modifier_flags(), flag);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(state->modifier_flags(), 0u);
  }
  // Shift and Caps locked, as Shift Lock and Caps Lock leave them: no key is held.
  XkbLockModifiers(display, XkbUseCoreKbd, ShiftMask | LockMask, ShiftMask | LockMask);
  XSync(display, False);
  EXPECT_EQ(state->modifier_flags(), 0u);
  XkbLockModifiers(display, XkbUseCoreKbd, ShiftMask | LockMask, 0);
  XSync(display, False);
  XCloseDisplay(display);
}

TEST_F(DesktopSeams, TheClipboardIsSavedServedAndPutBackByteForByte) {
  const std::vector<std::pair<std::string, std::string>> theirs{
      {"UTF8_STRING", "their words"}, {"image/png", std::string("\x89PNG\0\x01\xff", 7)}, {"text/html", "<i>x</i>"}};
  auto owner = std::make_unique<test_support::OtherOwner>(theirs);
  auto board = clipboard::make_x11_clipboard();
  ASSERT_TRUE(board->available());
  auto snapshot = board->snapshot();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0].types, theirs);

  auto change = board->set_text("pasted", true);
  ASSERT_TRUE(std::holds_alternative<std::int64_t>(change));
  EXPECT_EQ(board->times_served(std::get<std::int64_t>(change)), 0u);
  EXPECT_EQ(test_support::request_clipboard("UTF8_STRING"), "pasted");
  EXPECT_EQ(test_support::request_clipboard(clipboard::kTransientType), "");
  EXPECT_GE(board->times_served(std::get<std::int64_t>(change)), 1u);
  EXPECT_EQ(board->change_count(), std::get<std::int64_t>(change));

  owner.reset();
  EXPECT_EQ(board->restore(snapshot), std::nullopt);
  for (const auto& [type, data] : theirs) EXPECT_EQ(test_support::request_clipboard(type.c_str()), data) << type;

  // Another program copying takes the selection: the change count moves and nothing of ours is served.
  auto before = board->change_count();
  test_support::OtherOwner again(std::vector<std::pair<std::string, std::string>>{{"UTF8_STRING", "newer"}});
  EXPECT_NE(board->change_count(), before);
  EXPECT_EQ(board->snapshot()[0].types[0].second, "newer");
}

// A screenshot the person copied, larger than one transfer of the display: the snapshot reads all of it (sent in
// one property by one program, in pieces by GTK) and the clipboard gives it back whole after the paste.
TEST_F(DesktopSeams, ALargeImageOnTheClipboardComesBackWhole) {
  std::string image(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = char((k * 131 + k / 7) & 0xff);
  const std::string big = image;
  struct Copier {
    const char* name;
    bool gtk;  // GTK sends a value this large in pieces
  };
  for (const Copier copier : {Copier{"one property", false}, Copier{"GTK, in pieces", true}}) {
    SCOPED_TRACE(copier.name);
    std::unique_ptr<test_support::OtherOwner> owner;
    GtkClipboard* gtk_board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (copier.gtk) {
      static const GtkTargetEntry targets[] = {{const_cast<gchar*>("image/png"), 0, 0}};
      gtk_clipboard_set_with_data(
          gtk_board, targets, 1,
          [](GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
            const auto* bytes = static_cast<const std::string*>(user);
            gtk_selection_data_set(data, gdk_atom_intern("image/png", FALSE), 8,
                                   reinterpret_cast<const guchar*>(bytes->data()), gint(bytes->size()));
          },
          nullptr, const_cast<std::string*>(&big));
      pump_for(milliseconds(100));
    } else {
      owner = std::make_unique<test_support::OtherOwner>(
          std::vector<std::pair<std::string, std::string>>{{"UTF8_STRING", "caption"}, {"image/png", big}});
    }
    auto board = clipboard::make_x11_clipboard();
    ASSERT_TRUE(board->available());
    auto taking = std::async(std::launch::async, [&] { return board->snapshot(); });
    ASSERT_TRUE(pump_until([&] { return taking.wait_for(milliseconds(0)) == std::future_status::ready; }));
    auto snapshot = taking.get();

    ASSERT_TRUE(std::holds_alternative<std::int64_t>(board->set_text("pasted", true)));
    pump_for(milliseconds(50));
    owner.reset();
    EXPECT_EQ(board->restore(snapshot), std::nullopt);
    GtkSelectionData* back = gtk_clipboard_wait_for_contents(gtk_board, gdk_atom_intern("image/png", FALSE));
    ASSERT_NE(back, nullptr) << "the image is gone from the clipboard";
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(back, &length);
    EXPECT_EQ(std::size_t(length), big.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes), std::size_t(std::max(length, 0))) == big);
    gtk_selection_data_free(back);
  }
}

// A program that sends its value in pieces without end (a byte every 50 ms) holds the snapshot only for a while:
// the paste's first job runs on the main thread, whose windows would stop answering.
TEST_F(DesktopSeams, AValueSentInPiecesWithoutEndDoesNotHoldTheSnapshot) {
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    Display* display = XOpenDisplay(nullptr);
    ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False), targets = XInternAtom(display, "TARGETS", False);
    Atom png = XInternAtom(display, "image/png", False), incremental = XInternAtom(display, "INCR", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
    ::Window requestor = None;
    Atom property = None;
    while (!stop) {
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
          auto& request = event.xselectionrequest;
          XSelectionEvent reply{SelectionNotify, 0, True, display, request.requestor, request.selection,
                                request.target, request.property, request.time};
          if (request.target == targets) {
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&png), 1);
          } else {
            long size = 1 << 20;
            XSelectInput(display, request.requestor, PropertyChangeMask);
            XChangeProperty(display, request.requestor, request.property, incremental, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            requestor = request.requestor;
            property = request.property;
          }
          XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        } else if (event.type == PropertyNotify && event.xproperty.window == requestor &&
                   event.xproperty.atom == property && event.xproperty.state == PropertyDelete) {
          std::this_thread::sleep_for(milliseconds(50));
          XChangeProperty(display, requestor, property, png, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>("x"), 1);
        }
        XFlush(display);
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    XCloseDisplay(display);
  });
  std::this_thread::sleep_for(milliseconds(100));
  auto board = clipboard::make_x11_clipboard();
  auto taking = std::async(std::launch::async, [&] { return board->snapshot(); });
  // Only a bound that keeps a broken run from hanging.
  const bool returned = taking.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stop = true;
  owner.join();
  ASSERT_TRUE(returned) << "the snapshot is still reading";
  EXPECT_TRUE(taking.get().empty());
}

}  // namespace
