// What reaches the screen is what History holds: finished dictations go through the real delivery road (text
// insertion, the keys through XTest, the clipboard paste) into fields of other programs on a private X server, at
// rest and beside one busy process per core. Every round, each field reads exactly the History text, one
// "inserted" is sent, and the person's clipboard is as it was. The texts hold more distinct characters outside the
// key map than there are spare key codes (a Japanese sentence, a European line), a few emoji, and plain ASCII. A
// pasted text also leaves a copied screenshot or an empty clipboard as it was, and is taken by the field in front
// even when a clipboard tool reads every copy first. With live typing on, the same texts go out in live chunks
// first: what the keys cannot promise is never typed live, and the field still ends on the History text.
//
// The standing check on every keyboard is a table of five tables: layouts (kLayouts) x programs (kPrograms) x
// clipboard states (kClipboards) x texts (kTexts) x the keyboard's state as the person leaves it
// (kKeyboardStates). Each layout and program pair is a test of its own (CTest runs them side by side, each on
// its own X server) that dictates every text beside every clipboard state with the keyboard as it starts, and
// each text of each other keyboard state, so a row added to any of the five joins every run. Each dictation goes
// through the focus check as a dictation does; it ends with the field holding History's text and "inserted", or
// with an "insert-error" that says where the text is; the person's clipboard is as it was, the layout group in
// use is the person's, and so are the locked and latched modifiers and the key map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/utf8.hpp"
#include "dictation/ax_text.hpp"
#include "dictation/delivery.hpp"
#include "dictation/live_loop.hpp"
#include "dictation/text_insertion.hpp"
#include "dictation/typing.hpp"
#include "dictation/x_desktop_fixture.hpp"
#include "support/browser_net_log.hpp"
#include "support/cpu_load.hpp"
#include "support/field_window.hpp"
#include "support/terminal_field.hpp"

// X11 last: it defines macros that C++ headers must not see.
#include "support/x_clipboard_owner.hpp"
#include "support/x_keyboard.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FieldWindow;

struct Said {
  const char* name;
  std::string text;
};

const std::vector<Said> kTexts = {
    // 18 distinct letters, none on the key map: they fit the free spare key codes, so the keys carry them. First,
    // so that it meets the codes free.
    {"Hebrew", "שלום לכולם, מה שלומכם היום? נתראה מחר בבוקר ליד הגן"},
    // 31 characters, 24 of them distinct and none on the key map.
    {"Japanese", "日本語の文章を入力します。明日の朝は駅の前で友達の友達に会う。"},
    // 25 distinct characters outside the key map: accents, Danish, Polish, Greek, Cyrillic.
    {"European", "Crème brûlée, naïve façade, Straße; Ærøskøbing, Łódź żółć, Ελλάδα, Москва!"},
    {"emoji", "Great work 🎉👍, see you soon 🙂☕"},
    {"ASCII", "Meet me at 10:30 (room B-4), bring the Q3 report & coffee!"},
    {"Cyrillic", "Привет, как дела? Встретимся завтра в 10:30 у входа."},
    // Joined families and flags, a skin tone, a variation selector.
    {"emoji with joiners", "Family 👨‍👩‍👧‍👦 at the 🏳️‍🌈 parade, well done 👍🏽❤️"},
    // Each accent a combining mark after its letter (NFD).
    {"decomposed accent", "Cafe\u0301 au lait, nai\u0308ve re\u0301sume\u0301, Ma\u0303e"},
    // 25 distinct syllables, none on the key map.
    {"Korean", "안녕하세요, 내일 아침 아홉 시에 역 앞에서 친구의 친구를 만나기로 했어요."},
};

// A program with one field: the command that starts it ("{folder}" becomes a fresh folder of its own), and
// whether its "ready" can come before it takes keys (a browser shows its page focused while the keys of its first
// few tenths of a second are still dropped, in some releases).
struct Program {
  const char* name;
  std::vector<std::string> argv;
  bool ready_before_keys = false;
};

#define VX_SUPPORT VX_SOURCE_DIR "/backend/tests/support/"
const std::vector<Program> kPrograms = {
    {"GTK text view", {VX_TEXT_FIELD_WINDOW, "view"}},
    {"GTK entry", {VX_TEXT_FIELD_WINDOW}},
    {"Tk entry", {"/usr/bin/wish", VX_SUPPORT "tk_field_window.tcl"}},
    {"Tk text", {"/usr/bin/wish", VX_SUPPORT "tk_field_window.tcl", "text"}},
    {"Chromium textarea", {"/usr/bin/tclsh", VX_SUPPORT "chromium_field_window.tcl", "{folder}"}, true},
    // Their input lines show every control character the terminal sends; the second terminal is drawn by the
    // graphics card and reads the clipboard through an X connection of its own.
    {"xterm", test_support::xterm_field_argv()},
    {"alacritty", test_support::alacritty_field_argv()},
};
#undef VX_SUPPORT

template <typename Row>
const Row& row_named(const std::vector<Row>& table, const std::string& name) {
  for (const auto& row : table)
    if (row.name == name) return row;
  throw std::logic_error("no row " + name);
}
const Program& program(const std::string& name) { return row_named(kPrograms, name); }

// The two fields of the rounds below.
const std::vector<const Program*> kBothFields = {&program("GTK text view"), &program("Tk entry")};

// A keyboard as a person sets it: layouts and variants as setxkbmap names them, and the group left locked.
struct Layout {
  const char* name;
  const char* layouts;
  const char* variants;
  int group;
};

const std::vector<Layout> kLayouts = {
    {"us", "us", "", 0},
    {"de", "de", "", 0},
    {"fr", "fr", "", 0},
    {"us dvorak", "us", "dvorak", 0},
    {"ru", "ru", "", 0},
    // Russian on, as a person leaves it after typing in their own script.
    {"us,ru with ru locked", "us,ru", "", 1},
    // Four layouts, the most a keyboard holds, with the Greek one on: Latin, Cyrillic and Greek letters each
    // have a group of their own.
    {"us,de,ru,gr with gr locked", "us,de,ru,gr", "", 3},
    // Two Cyrillic layouts and no Latin one: no group has "v" for the paste's Control+V.
    {"ru,ua with ua locked", "ru,ua", "", 1},
    // Four groups, none with "v": the key map has no group to spare.
    {"ru,ua,by,bg with by locked", "ru,ua,by,bg", "", 2},
};

// The number of layouts (groups) a row sets.
int groups_of(const Layout& layout) { return 1 + int(std::ranges::count(std::string_view(layout.layouts), ',')); }

// Lines for the keyboard states: letters of both cases, digits and signs whose keys a lock or a level shift
// changes, and a character only the keypad carries (with the keypad option of the Num Lock rows).
const Said kMixedCase = {"mixed case", "Meet ME at 10:30, OK? Bring Q3 and the XML file."};
const Said kDigits = {"digits", "Dial 0180 55 12 34, then 7.9 or 42,5 \u2196 and #8*"};

// The keyboard as the person leaves it when the dictation starts: the options its keys need (setxkbmap's), how
// it is made on the display, the texts dictated with it, and what the person does meanwhile (`beside`, kept for
// the dictation; it may switch the layout group by a key `switches` times). A live row types the text live
// first, as a dictation with live typing on does.
struct KeyboardStateRow {
  const char* name;
  const char* options = "";
  std::function<bool(const std::string& display)> set = [](const std::string&) { return true; };
  std::vector<const Said*> texts;
  bool live = false;
  std::function<std::shared_ptr<void>(const std::string& display)> beside = [](const std::string&) { return nullptr; };
  int switches = 0;
};

// A thread of the person's, joined when the row's dictation ends.
std::shared_ptr<void> persons_hand(std::function<void()> act) {
  return std::shared_ptr<std::thread>(new std::thread(std::move(act)), [](std::thread* t) {
    t->join();
    delete t;
  });
}

const std::vector<KeyboardStateRow> kKeyboardStates = {
    // The everyday road: every text beside every clipboard state (the table's dictations before this table).
    {.name = "none"},
    {.name = "Caps Lock locked",
     .set = [](const std::string& d) { return test_support::lock_modifiers(d, LockMask); },
     .texts = {&kMixedCase, &row_named(kTexts, "European")}},
    {.name = "Caps Lock pressed as a key",
     .set = [](const std::string& d) { return test_support::tap_key(d, XK_Caps_Lock); },
     .texts = {&kMixedCase, &row_named(kTexts, "Cyrillic")}},
    {.name = "Shift Lock on",
     .options = "caps:shiftlock",
     .set = [](const std::string& d) { return test_support::tap_key(d, XK_Shift_Lock); },
     .texts = {&kMixedCase, &kDigits}},
    {.name = "Num Lock on",
     .options = "keypad:oss",
     .set = [](const std::string& d) { return test_support::tap_key(d, XK_Num_Lock); },
     .texts = {&kDigits}},
    {.name = "Num Lock off",
     .options = "keypad:oss",
     .set = [](const std::string& d) { return test_support::tap_key(d, XK_Num_Lock) && test_support::tap_key(d, XK_Num_Lock); },
     .texts = {&kDigits}},
    // Let go a second after the dictation ends, while the text waits for it.
    {.name = "AltGr held",
     .set = [](const std::string& d) { return test_support::press_key(d, XK_ISO_Level3_Shift, true); },
     .texts = {&kMixedCase},
     .beside =
         [](const std::string& d) {
           return persons_hand([d] {
             std::this_thread::sleep_for(1s);
             test_support::press_key(d, XK_ISO_Level3_Shift, false);
           });
         }},
    {.name = "Level 5 latched",
     .options = "lv5:ralt_switch",
     .set = [](const std::string& d) { return test_support::lock_modifiers(d, Mod3Mask, true); },
     .texts = {&kMixedCase}},
    {.name = "Sticky Keys with Shift latched",
     .set = [](const std::string& d) { return test_support::set_sticky_keys(d, true) && test_support::tap_key(d, XK_Shift_L); },
     .texts = {&kMixedCase}},
    // Scroll Lock switches to the next group, seven times while the live chunks go out.
    {.name = "group switched by a key while typing live",
     .options = "grp:sclk_toggle",
     .texts = {&row_named(kTexts, "ASCII"), &row_named(kTexts, "Cyrillic")},
     .live = true,
     .beside =
         [](const std::string& d) {
           return persons_hand([d] { test_support::tap_key(d, XK_ISO_Next_Group, 7, 4ms); });
         },
     .switches = 7},
};

using Copied = std::vector<std::pair<std::string, std::string>>;

// What the person had copied before dictating: a text and an image.
const Copied kPersonsClipboard = {
    {"UTF8_STRING", "the person's own words"}, {"image/png", std::string("\x89PNG\0\x01\xff", 7)}};

// The clipboard as the person left it before dictating: what they copied (nothing: the program that copied last
// has gone), and what else watches the clipboard meanwhile (nothing, or a tool of the test's own, kept while the
// dictation runs).
struct ClipboardState {
  const char* name;
  Copied copied;
  std::function<std::shared_ptr<void>()> beside = [] { return nullptr; };
};

// A clipboard history of the test's own, as the usual ones: it takes what is on the clipboard, then every copy.
std::shared_ptr<void> clipboard_history() {
  auto history = std::make_shared<FieldWindow>(std::getenv("DISPLAY"), std::vector<std::string>{VX_CLIPBOARD_MANAGER});
  EXPECT_TRUE(history->wait_for("ready")) << "the clipboard history did not start:\n" << history->lines();
  return history;
}

const std::vector<ClipboardState> kClipboards = {
    {"the person's text", {{"UTF8_STRING", "the person's own words"}}},
    {"an image", {{"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}}},
    {"none", {}},
    {"the person's text beside a clipboard history", {{"UTF8_STRING", "the person's own words"}}, clipboard_history},
};

// A screenshot of 3 MiB: more than one transfer of the display carries.
std::string screenshot() {
  std::string image(3 * 1024 * 1024, '\0');
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = char((k * 131 + k / 7) & 0xff);
  return image;
}

constexpr int kRounds = 3;
// Only a bound that keeps a broken run from hanging: nothing here measures how fast the text comes.
constexpr auto kArrival = 60s;

class TypedText : public test_support::XDesktopFixture {
 protected:
  // A test that started a browser ends with its network log read: the field's page reaches only the loopback.
  void TearDown() override {
    if (browser_started_) EXPECT_EQ(net_log_.faults(), "");
    XDesktopFixture::TearDown();
  }

  std::vector<std::string> argv_of(const Program& program) {
    browser_started_ |= &program == &row_named(kPrograms, "Chromium textarea");
    std::vector<std::string> argv = program.argv;
    for (auto& arg : argv)
      if (arg == "{folder}") arg = (dir / "program").string();
    return argv;
  }

  // The field has said "ready" and takes keys: a program whose "ready" can come first is sent spaces until one
  // shows, then a digit key (never a space under any layout here), so that no space still on its way lands after
  // the field is emptied.
  ::testing::AssertionResult takes_keys(FieldWindow& field, const Program& program) {
    if (!field.wait_for("ready", 1, kArrival))
      return ::testing::AssertionFailure() << program.name << " never said \"ready\":\n" << field.lines();
    if (!program.ready_before_keys) return ::testing::AssertionSuccess();
    const auto refused = [&] {
      return ::testing::AssertionFailure() << program.name << " took no key:\n" << field.lines();
    };
    const auto shown = [](const std::string& text) { return !text.empty(); };
    for (const auto deadline = std::chrono::steady_clock::now() + kArrival;;) {
      if (!test_support::tap_key(x->display(), XK_space) || std::chrono::steady_clock::now() > deadline)
        return refused();
      if (shown(field.wait_for_text(shown, 250ms))) break;
    }
    const auto after_the_digit = [](const std::string& text) { return !text.empty() && text.back() != ' '; };
    if (!test_support::tap_key(x->display(), XK_1) || !after_the_digit(field.wait_for_text(after_the_digit, kArrival)) ||
        !field.clear(kArrival))
      return refused();
    return ::testing::AssertionSuccess();
  }

  // One finished dictation, nothing typed live, into the field in front; checks the field, History, the events
  // and the clipboard.
  void dictate(FieldWindow& field, const std::string& where, const Said& said, const Copied& copied = kPersonsClipboard,
               const std::function<void()>& just_before = [] {}) {
    SCOPED_TRACE(where + ", " + said.name);
    ASSERT_TRUE(field.clear(kArrival)) << "the field was not emptied";
    std::optional<test_support::OtherOwner> person;
    if (copied.empty()) leave_without_owner();
    else person.emplace(copied);
    const int answered = count_of("inserted") + count_of("insert-error");

    just_before();
    delivery::Delivery d;
    if (live_) type_live_first(field, said.text, d);
    d.final_text = said.text;
    d.raw_text = said.text;
    d.details = {"whisper", "base", "off", 1, 2, std::nullopt};
    EXPECT_EQ(delivery::deliver_and_save(shell, d).kind, history_row::SaveOutcome::Kind::Saved);
    const std::string history = last_history_text();
    EXPECT_EQ(history, said.text);

    ASSERT_TRUE(test_support::eventually([&] { return count_of("inserted") + count_of("insert-error") > answered; },
                                         kArrival));
    EXPECT_EQ(event_names().back(), "inserted") << last_payload("insert-error").value_or("").dump();
    const std::size_t length = utf8::length(history);
    const std::string shown =
        field.wait_for_text([&](const std::string& text) { return utf8::length(text) >= length; }, kArrival);
    EXPECT_EQ(shown, history);
    expect_as_the_person_had_it(copied);
  }

  // Nothing copied: the last program that copied something has gone, which leaves the clipboard without owner
  // (whatever a paste before put back).
  static void leave_without_owner() {
    test_support::leave_without_owner();
    ASSERT_EQ(test_support::selection_owner(), None) << "the clipboard kept an owner";
  }

  // The clipboard holds what the person had copied; a clipboard they never had is still held by nobody.
  static void expect_as_the_person_had_it(const Copied& copied) {
    for (const auto& [type, data] : copied) EXPECT_TRUE(test_support::request_clipboard(type.c_str()) == data) << type;
    if (copied.empty()) EXPECT_EQ(test_support::selection_owner(), None) << "the paste left the clipboard owned";
  }

  // Live typing on: the text goes out first in chunks of whole words up to 12 characters (a longer word in
  // pieces of 12), as the live engine hands them on; the delivery then makes the live text the final text.
  void type_live_first(FieldWindow& field, const std::string& text, delivery::Delivery& d) {
    live_loop::LiveContext live;
    std::string chunk;
    auto flush = [&] {
      if (!chunk.empty()) live_loop::type_live(shell, live, chunk);
      chunk.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
      const char32_t c = utf8::decode(text, at);
      if (c == U' ' && !chunk.empty() && utf8::length(chunk) + utf8::length(text.substr(at, text.find(' ', at) - at)) >= 12)
        flush();
      utf8::append(chunk, c);
      if (utf8::length(chunk) == 12) flush();
    }
    flush();
    const std::size_t typed = utf8::length(live.typed_text);
    field.wait_for_text([&](const std::string& shown) { return utf8::length(shown) >= typed; }, kArrival);
    target_watch::TargetWatch::note_stop(d.watch, shell);
    d.typed_text = live.typed_text;
    d.live_stopped = live.stopped;
    d.live_faults = live.faults;
  }

  void every_text_into_both_fields(int rounds) {
    for (const Program* kind : kBothFields) {
      FieldWindow field(x->display(), kind->argv);
      ASSERT_TRUE(field.wait_for("ready")) << kind->name << ":\n" << field.lines();
      for (int round = 1; round <= rounds; ++round)
        for (const auto& said : kTexts) dictate(field, std::string(kind->name) + ", round " + std::to_string(round), said);
    }
  }

  bool live_ = false;
  const test_support::BrowserNetLog net_log_;
  bool browser_started_ = false;
};

// Types into another program.
TEST_F(TypedText, EveryTextReachesBothFieldsAsHistoryHoldsIt) { every_text_into_both_fields(kRounds); }

// Types into another program.
TEST_F(TypedText, EveryTextTypedLiveReachesBothFieldsAsHistoryHoldsIt) {
  live_ = true;
  every_text_into_both_fields(kRounds);
}

// The paste of a text the keys cannot promise leaves the clipboard as the person had it, whatever that was.
// Types into another program.
TEST_F(TypedText, ThePersonsClipboardIsAsItWasAfterAPastedText) {
  const std::vector<std::pair<const char*, Copied>> kClipboards = {
      {"a caption and a screenshot", {{"UTF8_STRING", "caption"}, {"image/png", screenshot()}}},
      {"nothing", {}},
  };
  FieldWindow field(x->display(), kBothFields[0]->argv);
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  for (const auto& [name, copied] : kClipboards)
    dictate(field, std::string("the clipboard holding ") + name, row_named(kTexts, "Japanese"), copied);
}

// A clipboard tool that reads every copy at once is not the field: the person's clipboard goes back only once the
// field in front has read the pasted text, here a field that reads its keys a second late (a busy program).
// Types into another program.
TEST_F(TypedText, AClipboardToolReadingEveryCopyLeavesThePasteToTheField) {
  FieldWindow field(x->display(), kBothFields[0]->argv);
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  test_support::ClipboardReader tool;
  std::thread waking;
  dictate(field, "a clipboard tool beside a late field", row_named(kTexts, "Japanese"), kPersonsClipboard, [&] {
    kill(field.pid(), SIGSTOP);
    waking = std::thread([pid = field.pid()] {
      std::this_thread::sleep_for(1200ms);
      kill(pid, SIGCONT);
    });
  });
  if (waking.joinable()) waking.join();
  EXPECT_GE(tool.reads(), 1);
}

// The person's clipboard is never lost: when the program that owns it does not answer (it hangs, or was stopped),
// its contents cannot be saved, so the clipboard is not taken; the text the keys cannot promise is not typed
// either, and one "insert-error" says so. Once the program answers again, its clipboard is as it was.
// Types into another program.
TEST_F(TypedText, AClipboardOwnerThatDoesNotAnswerKeepsItsClipboard) {
  FieldWindow field(x->display(), kBothFields[0]->argv);
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  test_support::OtherOwner person(kPersonsClipboard);
  person.hang(true);
  const int answered = count_of("inserted") + count_of("insert-error");
  delivery::Delivery d;
  d.final_text = d.raw_text = row_named(kTexts, "Japanese").text;
  d.details = {"whisper", "base", "off", 1, 2, std::nullopt};
  delivery::deliver_and_save(shell, d);
  ASSERT_TRUE(test_support::eventually([&] { return count_of("inserted") + count_of("insert-error") > answered; },
                                       kArrival));
  EXPECT_EQ(event_names().back(), "insert-error");
  EXPECT_EQ(field.wait_for_text([](const std::string& text) { return !text.empty(); }, 2s), "");
  person.hang(false);
  for (const auto& [type, data] : kPersonsClipboard)
    EXPECT_TRUE(test_support::request_clipboard(type.c_str()) == data) << type;
}

// A text whose characters the layout lacks but the free spare codes can all take reaches a Tk entry exactly every
// time: Tk reads a changed key map late (on a busy machine some keys by the map from before) and shows no sign of
// having read it, so such a text goes to it by the paste. Each round starts from free codes: a new keyboard gives
// back the codes the last one mapped, so every round would change the key map again.
// Types into another program.
TEST_F(TypedText, ALineByTheSpareKeysReachesATkEntryExactlyEveryTime) {
  FieldWindow field(x->display(), program("Tk entry").argv);
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  const Said& hebrew = row_named(kTexts, "Hebrew");
  for (int round = 1; round <= 20; ++round) {
    key_events::set_keyboard(key_events::make_x11_keyboard());
    ASSERT_TRUE(key_events::keyboard()->promises(hebrew.text));
    dictate(field, "round " + std::to_string(round), hebrew);
  }
}

// A field that reads its keys late (stopped for a second, as a busy program is) still reads a text typed through
// spare codes given their characters just now as given: the key map changes reach it before the keys do. Each
// round starts from free codes, so that each changes the key map again.
// Types into another program.
TEST_F(TypedText, ALineByTheSpareKeysReachesALateFieldAsSaid) {
  for (const char* name : {"GTK text view", "GTK entry", "Tk entry", "Tk text"}) {
    FieldWindow field(x->display(), program(name).argv);
    ASSERT_TRUE(field.wait_for("ready")) << field.lines();
    for (int round = 1; round <= 5; ++round) {
      key_events::set_keyboard(key_events::make_x11_keyboard());
      std::thread waking;
      const std::string where = std::string("a late ") + name + ", round " + std::to_string(round);
      dictate(field, where, row_named(kTexts, "Hebrew"), kPersonsClipboard, [&] {
        kill(field.pid(), SIGSTOP);
        waking = std::thread([pid = field.pid()] {
          std::this_thread::sleep_for(1200ms);
          kill(pid, SIGCONT);
        });
      });
      if (waking.joinable()) waking.join();
    }
  }
}

// The program in front is the one whose window has the keyboard focus, also when its toolkit names no process on
// its windows (Tk) and a window of another program that does stands behind it.
// Types into another program.
TEST_F(TypedText, TheFocusCheckNamesTheProgramWhoseWindowHasTheFocus) {
  FieldWindow behind(x->display(), program("GTK text view").argv);
  ASSERT_TRUE(behind.wait_for("ready")) << behind.lines();
  FieldWindow front(x->display(), program("Tk entry").argv);
  ASSERT_TRUE(front.wait_for("ready")) << front.lines();
  EXPECT_EQ(ax_text::frontmost_pid(), front.pid());
  auto windows = window_stack::window_stack()->windows();
  ASSERT_TRUE(windows);
  EXPECT_TRUE(std::ranges::any_of(*windows, [&](const window_stack::Window& w) { return w.pid == front.pid(); }));
  dictate(front, "a Tk entry in front of a GTK view", row_named(kTexts, "ASCII"));
  EXPECT_EQ(behind.wait_for_text([](const std::string& text) { return !text.empty(); }, 1s), "");
}

// A popup that holds the focus (an override-redirect window, as a run box or a completion popup is) is its own
// program's window: the focus check judges that program's field, alone and with a window of another program
// behind it, and the text goes into the popup's field, never to the note card nor to the program behind.
// Types into another program.
TEST_F(TypedText, AFocusedPopupIsTheProgramInFront) {
  const std::vector<std::string> popup_argv = {"/usr/bin/wish", VX_SOURCE_DIR "/backend/tests/support/tk_field_window.tcl",
                                               "popup"};
  for (const bool behind_too : {false, true}) {
    SCOPED_TRACE(behind_too ? "a GTK view behind the popup" : "the popup alone");
    std::optional<FieldWindow> behind;
    if (behind_too) {
      behind.emplace(x->display(), program("GTK text view").argv);
      ASSERT_TRUE(behind->wait_for("ready")) << behind->lines();
    }
    FieldWindow popup(x->display(), popup_argv);
    ASSERT_TRUE(popup.wait_for("ready")) << popup.lines();
    const std::string lines = popup.lines();
    const auto frame = lines.find("frame ");
    ASSERT_NE(frame, std::string::npos) << lines;
    ASSERT_TRUE(test_support::focus_window(x->display(), std::stoul(lines.substr(frame + 6), nullptr, 0)));
    EXPECT_EQ(ax_text::frontmost_pid(), popup.pid());
    EXPECT_NE(ax_text::probe_focused_text_target(false), ax_text::FocusProbe::NotEditable);
    dictate(popup, "a focused popup", row_named(kTexts, "ASCII"));
    EXPECT_EQ(count_of("no-target-result"), 0);
    if (behind) EXPECT_EQ(behind->wait_for_text([](const std::string& text) { return !text.empty(); }, 1s), "");
  }
}

// Two layouts with the second one left on (Russian, after typing in it): an English line comes out in English,
// not as the Cyrillic letters on the same keys, in every kind of program, and the person's layout is on after.
// Types into another program.
TEST_F(TypedText, ALineUnderASecondLayoutLeftOnIsTypedAsSaid) {
  const Layout& layout = row_named(kLayouts, "us,ru with ru locked");
  ASSERT_TRUE(test_support::set_layouts(x->display(), layout.layouts, layout.variants));
  ASSERT_TRUE(test_support::lock_group(x->display(), layout.group));
  for (const char* name : {"GTK text view", "Tk entry", "Chromium textarea"}) {
    FieldWindow field(x->display(), argv_of(program(name)));
    ASSERT_TRUE(takes_keys(field, program(name)));
    for (int round = 1; round <= 10; ++round) {
      dictate(field, std::string(name) + ", round " + std::to_string(round), row_named(kTexts, "ASCII"));
      EXPECT_EQ(test_support::group_in_use(x->display()), layout.group) << name << ", round " << round;
    }
  }
  test_support::set_layouts(x->display(), "us", "");
}

// Caps Lock left on, as a person leaves it: a line of both cases comes out as said, into every kind of program,
// under one layout and under two with the second on, and Caps Lock is still on after.
TEST_F(TypedText, ALineUnderCapsLockIsTypedAsSaid) {
  for (const char* name : {"us", "us,ru with ru locked"}) {
    const Layout& layout = row_named(kLayouts, name);
    ASSERT_TRUE(test_support::set_layouts(x->display(), layout.layouts, layout.variants));
    ASSERT_TRUE(test_support::lock_group(x->display(), layout.group));
    ASSERT_TRUE(test_support::tap_key(x->display(), XK_Caps_Lock));
    const auto caps_on = test_support::keyboard_state(x->display());
    ASSERT_TRUE(caps_on && caps_on->locked_mods == LockMask) << *caps_on;
    for (const char* program_name : {"GTK text view", "Tk entry", "xterm", "Chromium textarea"}) {
      FieldWindow field(x->display(), argv_of(program(program_name)));
      ASSERT_TRUE(takes_keys(field, program(program_name)));
      for (int round = 1; round <= 10; ++round) {
        const std::string where = std::string(name) + ", " + program_name + ", round " + std::to_string(round);
        dictate(field, where, kMixedCase);
        EXPECT_EQ(test_support::keyboard_state(x->display()), caps_on) << where;
      }
    }
    ASSERT_TRUE(test_support::clear_modifiers(x->display()));
  }
  test_support::set_layouts(x->display(), "us", "");
}

// AltGr held as the dictation ends (under German, where it gives every letter key a third symbol): the text
// waits for it to be let go and comes out as said, or, held on, nothing is typed and the answer says so.
TEST_F(TypedText, ALineWithAltGrHeldIsTypedAsSaidAfterItsReleaseOrNotAtAll) {
  ASSERT_TRUE(test_support::set_layouts(x->display(), "de", ""));
  FieldWindow field(x->display(), program("GTK text view").argv);
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  const Said& line = row_named(kTexts, "ASCII");
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Odd rounds let go within the wait, even ones only after it.
    const auto held_for = round % 2 ? 700ms : 3s;
    ASSERT_TRUE(field.clear(kArrival));
    ASSERT_TRUE(test_support::press_key(x->display(), XK_ISO_Level3_Shift, true));
    std::thread letting_go([&] {
      std::this_thread::sleep_for(held_for);
      test_support::press_key(x->display(), XK_ISO_Level3_Shift, false);
    });
    const int answered = count_of("inserted") + count_of("insert-error");
    delivery::Delivery d;
    d.final_text = d.raw_text = line.text;
    d.details = {"whisper", "base", "off", 1, 2, std::nullopt};
    delivery::deliver_and_save(shell, d);
    ASSERT_TRUE(test_support::eventually([&] { return count_of("inserted") + count_of("insert-error") > answered; },
                                         kArrival));
    letting_go.join();
    if (round % 2) {
      EXPECT_EQ(event_names().back(), "inserted");
      EXPECT_EQ(field.wait_for_text([&](const std::string& text) { return text.size() >= line.text.size(); }, kArrival),
                line.text);
    } else {
      EXPECT_EQ(event_names().back(), "insert-error");
      EXPECT_EQ(last_payload("insert-error").value_or("").get<std::string>(), typing::kModifierHeldSentence);
      EXPECT_EQ(field.wait_for_text([](const std::string& text) { return !text.empty(); }, 1s), "");
    }
  }
  test_support::set_layouts(x->display(), "us", "");
}

class TypedTextBesideALoadAlone : public TypedText {};

TEST_F(TypedTextBesideALoadAlone, EveryTextReachesBothFieldsAsHistoryHoldsIt) {
  test_support::CpuLoad load;
  every_text_into_both_fields(kRounds);
}

TEST_F(TypedTextBesideALoadAlone, EveryTextTypedLiveReachesBothFieldsAsHistoryHoldsIt) {
  live_ = true;
  test_support::CpuLoad load;
  every_text_into_both_fields(kRounds);
}

// One layout and one program from the tables; every text beside every clipboard state, and the texts of every
// keyboard state.
class TypedTextOnEveryKeyboard : public TypedText,
                                 public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {
 protected:
  const Layout& layout() const { return kLayouts[std::get<0>(GetParam())]; }
  const Program& program() const { return kPrograms[std::get<1>(GetParam())]; }

  void SetUp() override {
    TypedText::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test_support::set_layouts(x->display(), layout().layouts, layout().variants)) << layout().name;
    ASSERT_TRUE(test_support::lock_group(x->display(), layout().group)) << layout().name;
  }
  void TearDown() override {
    test_support::set_layouts(x->display(), "us", "");
    TypedText::TearDown();
  }

  // One finished dictation after the focus check as a dictation makes it, nothing typed live unless `live`;
  // `keyboard` is what the person does meanwhile.
  void dictate_and_judge(FieldWindow& field, const Said& said, const ClipboardState& clipboard,
                         const KeyboardStateRow& keyboard = kKeyboardStates.front()) {
    SCOPED_TRACE(std::string(layout().name) + ", " + program().name + ", " + said.name + ", clipboard holding " +
                 clipboard.name + ", keyboard: " + keyboard.name);
    ASSERT_TRUE(field.clear(kArrival)) << "the field was not emptied";
    std::optional<test_support::OtherOwner> person;
    if (clipboard.copied.empty()) leave_without_owner();
    else person.emplace(clipboard.copied);
    std::shared_ptr<void> beside = clipboard.beside();
    const std::size_t answered = shell.events().size();
    const auto before = test_support::keyboard_state(x->display());
    ASSERT_TRUE(before);
    const auto key_map = test_support::persons_key_map(x->display());

    delivery::Delivery d;
    d.details = {"whisper", "base", "off", 1, 2, std::nullopt};
    d.has_target = ax_text::probe_focused_text_target(false) != ax_text::FocusProbe::NotEditable;
    EXPECT_TRUE(d.has_target) << "the focus check found no field in front";
    {
      std::shared_ptr<void> persons_hand = keyboard.beside(x->display());
      if (keyboard.live) type_live_first(field, said.text, d);
      d.final_text = d.raw_text = said.text;
      EXPECT_EQ(delivery::deliver_and_save(shell, d).kind, history_row::SaveOutcome::Kind::Saved);
    }
    const std::string history = last_history_text();
    EXPECT_EQ(history, said.text);

    std::optional<std::pair<std::string, std::string>> answer;
    test_support::eventually(
        [&] {
          const auto events = shell.events();
          for (std::size_t k = answered; k < events.size() && !answer; ++k) {
            const auto& event = events[k];
            if (event.name == "inserted") answer = {event.name, ""};
            if (event.name == "insert-error") answer = {event.name, event.payload.get<std::string>()};
          }
          return answer.has_value();
        },
        kArrival);
    ASSERT_TRUE(answer) << "neither \"inserted\" nor \"insert-error\" was sent";
    if (answer->first == "inserted") {
      const std::string shown = field.wait_for_text(
          [&](const std::string& text) { return utf8::length(text) >= utf8::length(history); }, kFieldWait);
      EXPECT_EQ(shown, history) << "\"inserted\" was sent";
    } else {
      EXPECT_NE(answer->second.find("The text is in History."), std::string::npos) << answer->second;
    }
    if (answer->second == text_insertion::kNotTakenSentence) {
      // Nothing here keeps a field from reading the clipboard: a paste not taken is a paste key the program did
      // not take as one under this layout.
      ADD_FAILURE() << "the field did not take the paste key";
      // The answer says the text waits on the clipboard for the person to paste: it must.
      EXPECT_EQ(test_support::request_clipboard("UTF8_STRING"), history);
    } else {
      expect_as_the_person_had_it(clipboard.copied);
    }
    test_support::KeyboardState expected = *before;
    expected.locked_group = (before->locked_group + keyboard.switches) % groups_of(layout());
    EXPECT_EQ(test_support::keyboard_state(x->display()), expected) << "the person's keyboard";
    EXPECT_EQ(test_support::key_map_changes(key_map, test_support::persons_key_map(x->display())), "")
        << "the person's key map changed";
  }

  // The row's keyboard state made for each of its texts, and undone after each: no lock, latch or held key, the
  // layout's group locked again.
  void dictate_with_keyboard(FieldWindow& field, const KeyboardStateRow& keyboard) {
    if (*keyboard.options) {
      ASSERT_TRUE(test_support::set_layouts(x->display(), layout().layouts, layout().variants, keyboard.options))
          << keyboard.options;
      ASSERT_TRUE(test_support::lock_group(x->display(), layout().group));
    }
    for (const Said* said : keyboard.texts) {
      ASSERT_TRUE(keyboard.set(x->display())) << keyboard.name;
      dictate_and_judge(field, *said, kClipboards.front(), keyboard);
      test_support::press_key(x->display(), XK_ISO_Level3_Shift, false);
      test_support::set_sticky_keys(x->display(), false);
      test_support::clear_modifiers(x->display());
      test_support::lock_group(x->display(), layout().group);
    }
    if (*keyboard.options) {
      ASSERT_TRUE(test_support::set_layouts(x->display(), layout().layouts, layout().variants));
      ASSERT_TRUE(test_support::lock_group(x->display(), layout().group));
    }
  }

  // A field that lost characters is never waited for longer than this.
  static constexpr auto kFieldWait = 15s;
};

TEST_P(TypedTextOnEveryKeyboard, EveryTextBesideEveryClipboardIsTheTextSaid) {
  FieldWindow field(x->display(), argv_of(program()));
  ASSERT_TRUE(takes_keys(field, program()));
  for (const auto& said : kTexts)
    for (const auto& clipboard : kClipboards) dictate_and_judge(field, said, clipboard);
  for (const auto& keyboard : kKeyboardStates)
    if (!keyboard.texts.empty()) dictate_with_keyboard(field, keyboard);
}

// "us_dvorak_Tk_entry": the rows' names, every character but letters and digits made an underscore.
std::string row_names(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
  std::string name = std::string(kLayouts[std::get<0>(info.param)].name) + "_" + kPrograms[std::get<1>(info.param)].name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, TypedTextOnEveryKeyboard,
                         ::testing::Combine(::testing::Range(std::size_t(0), kLayouts.size()),
                                            ::testing::Range(std::size_t(0), kPrograms.size())),
                         row_names);

}  // namespace
