// Typing through key events, the paced rewrite, text insertion and the clipboard paste, on the memory desktop:
// the key sequences, a stalled main thread, held modifiers, and the clipboard saved and put back.
#include <gtest/gtest.h>

#include <future>

#include "delivery_fixture.hpp"
#include "dictation/paste.hpp"
#include "dictation/paste_only_apps.hpp"
#include "dictation/target_watch.hpp"
#include "dictation/text_insertion.hpp"
#include "dictation/typing.hpp"

namespace {

using delivery_test::DeliveryDesk;
using std::chrono::milliseconds;

std::vector<std::string> typed(const std::string& text, key_events::MemoryKeyboard& keyboard) {
  keyboard.clear();
  auto opened = keyboard.open();
  typing::type_unicode(*std::get<std::unique_ptr<key_events::Connection>>(opened), text);
  return keyboard.journal();
}

TEST(TypeUnicode, LineBreaksAreShiftReturnAndEveryRunOfTextIsClosed) {
  key_events::MemoryKeyboard keyboard;
  const std::vector<std::string> a_break_b{"text 'a'", "keyup 0", "Shift down", "Return down", "Return up",
                                           "Shift up", "text 'b'", "keyup 0"};
  struct Case {
    std::string text;
    std::vector<std::string> keys;
  } cases[] = {
      {"a\r\nb", a_break_b},
      {"a\rb", a_break_b},
      {"a\nb", a_break_b},
      {"\n", {"Shift down", "Return down", "Return up", "Shift up"}},
      {"a\n", {"text 'a'", "keyup 0", "Shift down", "Return down", "Return up", "Shift up"}},
      {"a\n\nb",
       {"text 'a'", "keyup 0", "Shift down", "Return down", "Return up", "Shift up", "Shift down", "Return down",
        "Return up", "Shift up", "text 'b'", "keyup 0"}},
      {"x\ty", {"text 'x'", "Tab down", "Tab up", "text 'y'", "keyup 0"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(typed(c.text, keyboard), c.keys) << c.text;
}

TEST(TypeUnicode, AFailureIsReportedAndTypingGoesOn) {
  key_events::MemoryKeyboard keyboard;
  keyboard.fail_text_containing("two", "the second line failed");
  auto opened = keyboard.open();
  auto result = typing::type_unicode(*std::get<std::unique_ptr<key_events::Connection>>(opened), "one\ntwo\nthree");
  EXPECT_EQ(result, "the second line failed");
  auto journal = keyboard.journal();
  EXPECT_EQ(journal.back(), "keyup 0");
  EXPECT_NE(std::find(journal.begin(), journal.end(), "text 'three'"), journal.end());

  // Without the fast entry each character is clicked, stopping the run at the first that fails.
  key_events::MemoryKeyboard slow;
  slow.set_fast_entry(false);
  slow.fail_character(U'c', "no key for c");
  auto slow_open = slow.open();
  result = typing::type_unicode(*std::get<std::unique_ptr<key_events::Connection>>(slow_open), "abcd\nef");
  EXPECT_EQ(result, "no key for c");
  EXPECT_EQ(slow.journal(), (std::vector<std::string>{"char 'a'", "char 'b'", "keyup 0", "Shift down", "Return down",
                                                      "Return up", "Shift up", "char 'e'", "char 'f'", "keyup 0"}));
}

class Typing : public DeliveryDesk {};

TEST_F(Typing, SingleKeyStepsAndEmptyLiveChunks) {
  typing::arrow_now(shell, false, true);
  typing::arrow_now(shell, true, false);
  EXPECT_EQ(keyboard->journal(),
            (std::vector<std::string>{"Shift down", "Left down", "Left up", "Shift up", "Right down", "Right up"}));
  EXPECT_TRUE(typing::live_type(shell, ""));
  drain();
  EXPECT_EQ(keyboard->connections_opened(), 2u);
}

TEST_F(Typing, AStalledMainThreadDelaysTheTextButDoesNotHoldTheCallerPastThreeSeconds) {
  std::promise<void> release;
  auto released = release.get_future().share();
  shell.post_main([released] { released.wait_for(milliseconds(3500)); });
  typing::type_now(shell, "late");
  EXPECT_TRUE(keyboard->journal().empty());  // the caller went on before the job ran
  release.set_value();
  drain();
  EXPECT_EQ(keyboard->journal(), (std::vector<std::string>{"text 'late'", "keyup 0"}));
}

TEST_F(Typing, InsertWaitsForHeldModifiersAndGivesUpAfterTwoSeconds) {
  auto editor = focus_editor("");
  input->set_modifiers(input_state::kControl);
  std::thread releaser([this] {
    std::this_thread::sleep_for(milliseconds(1000));
    input->set_modifiers(0);
  });
  text_insertion::insert_text(shell, "after release");
  releaser.join();
  drain();
  EXPECT_EQ(editor->text(), "after release");
  EXPECT_EQ(shell.events().back().name, "inserted");

  input->set_modifiers(input_state::kCommand);
  text_insertion::insert_text(shell, "never typed");
  drain();
  EXPECT_EQ(editor->text(), "after release");
  EXPECT_EQ(shell.events().back().name, "insert-error");
  EXPECT_EQ(shell.events().back().payload, typing::kModifierHeldSentence);
}

TEST_F(Typing, InsertWithoutTrustTypesNothing) {
  keyboard->set_available(false);
  text_insertion::insert_text(shell, "hello");
  drain();
  EXPECT_TRUE(keyboard->journal().empty());
  ASSERT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.events()[0].payload, text_insertion::kNotTrustedSentence);
}

TEST(RewritePlan, BackspaceJobsOfSixTypingJobsOfAtMost34AndPacing) {
  struct Case {
    std::size_t back, characters;
    std::vector<std::size_t> backspaces;
    std::size_t chunks, chunk, last_chunk;
    unsigned pause;
  } cases[] = {
      {10, 20, {6, 4}, 10, 2, 2, 8},
      {100, 200, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 4}, 34, 6, 2, 3},
      {0, 1, {}, 1, 1, 1, 8},
      {0, 0, {}, 0, 0, 0, 8},
  };
  for (const auto& c : cases) {
    auto plan = target_watch::plan_rewrite(c.back, c.characters);
    EXPECT_EQ(plan.backspaces, c.backspaces) << c.back;
    ASSERT_EQ(plan.chunks.size(), c.chunks) << c.back;
    if (c.chunks) {
      EXPECT_EQ(plan.chunks.front(), c.chunk);
      EXPECT_EQ(plan.chunks.back(), c.last_chunk);
    }
    EXPECT_EQ(plan.pause_ms, c.pause) << c.back;
  }
}

TEST_F(Typing, TheRewriteDeletesBackAndTypesTheRest) {
  auto editor = focus_editor("hello wrold");
  target_watch::reconcile_replace(shell, 5, "world!");
  drain();
  EXPECT_EQ(editor->text(), "hello world!");
  EXPECT_EQ(shell.events().back().name, "inserted");

  keyboard->set_available(false);
  target_watch::reconcile_replace(shell, 3, "x");
  drain();
  EXPECT_EQ(editor->text(), "hello world!");
  EXPECT_EQ(shell.events().back().payload, target_watch::kNotTrustedSentence);
}

TEST_F(Typing, ModifiersStayHeldAnswersAfterTheWait) {
  EXPECT_FALSE(target_watch::modifiers_stay_held());
  input->set_modifiers(input_state::kShift);
  input->on_modifier_read([](input_state::MemoryInputState& state) {
    if (state.modifier_reads() == 6) state.set_modifiers(0);
  });
  EXPECT_FALSE(target_watch::modifiers_stay_held());
  input->on_modifier_read({});
  input->set_modifiers(input_state::kOption);
  EXPECT_TRUE(target_watch::modifiers_stay_held());
  // Caps Lock and the like are not in the mask.
  input->set_modifiers(0x10000);
  EXPECT_FALSE(target_watch::modifiers_stay_held());
}

class Paste : public DeliveryDesk {
 protected:
  const clipboard::Snapshot saved{clipboard::Item{{{"text/plain;charset=utf-8", "before"},
                                                   {"image/png", std::string("\x89PNG\0\x01", 6)},
                                                   {"text/html", "<b>before</b>"}}}};
  // A target that reads the clipboard `after` the text was put there.
  void target_reads_after(milliseconds after, std::optional<std::string>* got = nullptr) {
    board->on_set_text([this, after, got](clipboard::MemoryClipboard&) {
      reader = std::thread([this, after, got] {
        std::this_thread::sleep_for(after);
        auto text = board->request();
        if (got) *got = text;
      });
    });
  }
  void TearDown() override {
    if (reader.joinable()) reader.join();
    DeliveryDesk::TearDown();
  }
  std::thread reader;
};

TEST_F(Paste, TheSavedContentsComeBackByteForByteOnceTheTargetTookTheText) {
  board->copy_elsewhere(saved);
  std::optional<std::string> got;
  clipboard::Snapshot while_pasting;
  target_reads_after(milliseconds(1000), &got);
  testing::internal::CaptureStderr();
  EXPECT_EQ(paste::paste_text(shell, "pasted words"), std::nullopt);
  std::string log = testing::internal::GetCapturedStderr();
  reader.join();
  EXPECT_EQ(got, "pasted words");
  EXPECT_EQ(board->contents(), saved);
  EXPECT_NE(log.find("[paste] 12 chars via the clipboard; 1 item(s) were on it; previous contents restored"),
            std::string::npos)
      << log;
  EXPECT_EQ(keyboard->journal(), (std::vector<std::string>{"Command down", "char 'v'", "Command up"}));
}

TEST_F(Paste, WhatAnotherProgramCopiedMeanwhileIsLeftAlone) {
  board->copy_elsewhere(saved);
  const clipboard::Snapshot theirs{clipboard::Item{{{"text/plain;charset=utf-8", "theirs"}}}};
  board->on_set_text([this, theirs](clipboard::MemoryClipboard& b) {
    auto contents = b.contents();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].types.size(), 3u);  // the text and the two marker types
    reader = std::thread([this, theirs] {
      board->request();
      std::this_thread::sleep_for(milliseconds(100));
      board->copy_elsewhere(theirs);
    });
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(paste::paste_text(shell, "x"), std::nullopt);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(board->contents(), theirs);
  EXPECT_NE(log.find("clipboard changed meanwhile; left alone"), std::string::npos) << log;
}

TEST_F(Paste, ATextNobodyTookStaysOnTheClipboard) {
  board->copy_elsewhere(saved);
  testing::internal::CaptureStderr();
  EXPECT_EQ(paste::paste_text(shell, "unclaimed"), std::nullopt);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the pasted text was not taken; left on the clipboard"), std::string::npos) << log;
  EXPECT_EQ(board->contents()[0].types[0].second, "unclaimed");
  EXPECT_EQ(board->restores(), 0u);
}

TEST_F(Paste, AStalePasteJobTouchesNeitherClipboardNorKeys) {
  board->copy_elsewhere(saved);
  std::promise<void> release;
  auto released = release.get_future().share();
  shell.post_main([released] { released.wait_for(milliseconds(3500)); });
  EXPECT_EQ(paste::paste_text(shell, "too late"), "the main thread did not answer");
  release.set_value();
  drain();
  EXPECT_EQ(board->contents(), saved);
  EXPECT_TRUE(keyboard->journal().empty());
}

TEST_F(Paste, FailuresOfTheClipboardAndTheKeys) {
  board->refuse_text("the pasteboard refused the text");
  EXPECT_EQ(paste::paste_text(shell, "a"), "the pasteboard refused the text");
  board->refuse_text(std::nullopt);
  board->set_available(false);
  EXPECT_EQ(paste::paste_text(shell, "a"), "no general pasteboard");
  board->set_available(true);
  // The V key by its position when the character key fails.
  keyboard->fail_character(U'v', "no v");
  target_reads_after(milliseconds(0));
  EXPECT_EQ(paste::paste_text(shell, "a"), std::nullopt);
  EXPECT_EQ(keyboard->journal(), (std::vector<std::string>{"Command down", "code 9", "Command up"}));
}

// A text with more distinct characters outside the key map than the keys can promise goes by the paste, and the
// person's clipboard comes back; one that fits is typed; when that paste fails, the text is typed after all; when
// no program takes it, that is an error and the text stays on the clipboard.
TEST_F(Paste, ATextTheKeysCannotPromiseIsPastedAndTheClipboardComesBack) {
  keyboard->set_spare_codes(2);
  board->copy_elsewhere(saved);
  std::optional<std::string> got;
  target_reads_after(milliseconds(0), &got);
  text_insertion::insert_text(shell, "å é ü");
  reader.join();
  EXPECT_EQ(got, "å é ü");
  EXPECT_EQ(board->contents(), saved);
  EXPECT_EQ(keyboard->journal(), (std::vector<std::string>{"Command down", "char 'v'", "Command up"}));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"inserted"}));

  auto editor = focus_editor("");
  board->on_set_text({});
  text_insertion::insert_text(shell, "é ü é");
  drain();
  EXPECT_EQ(editor->text(), "é ü é");
  EXPECT_EQ(board->contents(), saved);

  board->refuse_text("the pasteboard refused the text");
  text_insertion::insert_text(shell, "å é ü");
  drain();
  EXPECT_EQ(editor->text(), "é ü éå é ü");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"inserted", "inserted", "inserted"}));

  board->refuse_text(std::nullopt);
  keyboard->clear();
  text_insertion::insert_text(shell, "ø æ å");
  drain();
  EXPECT_EQ(keyboard->journal(), (std::vector<std::string>{"Command down", "char 'v'", "Command up"}));
  EXPECT_EQ(board->contents()[0].types[0].second, "ø æ å");
  EXPECT_EQ(shell.events().back().name, "insert-error");
  EXPECT_EQ(shell.events().back().payload, text_insertion::kNotTakenSentence);
}

// Only the program in front asking for the text is the paste taken. A clipboard tool that takes over each copy
// before any program read it leaves the paste untaken (the text stays on the clipboard); one that copies the text
// after the target read it holds the pasted text, which is no copy of the person's: their contents come back.
TEST_F(Paste, AClipboardToolsCopyOfThePastedTextIsNeitherTheTargetNorThePersons) {
  board->copy_elsewhere(saved);
  board->on_set_text([](clipboard::MemoryClipboard& b) { b.copy_elsewhere(b.contents()); });
  EXPECT_FALSE(paste::paste_and_see(shell, "unclaimed").taken);
  EXPECT_EQ(clipboard::text_of(board->contents()), "unclaimed");

  board->copy_elsewhere(saved);
  board->on_set_text([this](clipboard::MemoryClipboard&) {
    reader = std::thread([this] {
      board->request();
      board->copy_elsewhere(board->contents());
    });
  });
  EXPECT_TRUE(paste::paste_and_see(shell, "pasted words").taken);
  EXPECT_EQ(board->contents(), saved);
  // Each paste let the other programs read once it was over.
  EXPECT_EQ(board->lets_go(), 2u);
}

// A terminal pastes with its own key, never with Control+V, which it sends on as a control character (^V). The
// Shift+Insert of the xterm and rxvt families pastes the primary selection, so that one holds the text as well and
// is put back too. A program that pastes on no key gets none: the paste fails with its sentence, the clipboard as
// it was.
TEST_F(Paste, EachTerminalPastesWithItsOwnKey) {
  const std::vector<std::string> control_v{"Command down", "char 'v'", "Command up"};
  const std::vector<std::string> shift_insert{"Shift down", "Insert down", "Insert up", "Shift up"};
  const std::vector<std::string> control_shift_v{"Command down", "Shift down", "char 'v'", "Shift up", "Command up"};
  struct Row {
    std::optional<window_stack::WindowClass> program;
    std::vector<std::string> keys;
    bool primary_too;
  };
  const std::vector<Row> rows = {
      {window_stack::WindowClass{"xterm", "XTerm"}, shift_insert, true},
      {window_stack::WindowClass{"uxterm", "UXTerm"}, shift_insert, true},
      {window_stack::WindowClass{"gnome-terminal-server", "Gnome-terminal-server"}, control_shift_v, false},
      {window_stack::WindowClass{"konsole", "konsole"}, control_shift_v, false},
      {window_stack::WindowClass{"xfce4-terminal", "Xfce4-terminal"}, control_shift_v, false},
      {window_stack::WindowClass{"urxvt", "URxvt"}, shift_insert, true},
      {window_stack::WindowClass{"mrxvt", "Mrxvt"}, shift_insert, true},
      {window_stack::WindowClass{"kitty", "kitty"}, control_shift_v, false},
      {window_stack::WindowClass{"Alacritty", "Alacritty"}, control_shift_v, false},
      {window_stack::WindowClass{"gedit", "Gedit"}, control_v, false},
      {std::nullopt, control_v, false},
      {window_stack::WindowClass{"xconsole", "XConsole"}, {}, false},
  };
  const clipboard::Snapshot selected{clipboard::Item{{{"text/plain;charset=utf-8", "selected"}}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program ? row.program->name : "no class");
    board->copy_elsewhere(saved);
    primary->copy_elsewhere(selected);
    stack->set_focused_class(row.program);
    keyboard->clear();
    std::optional<std::string> got;
    auto& read_from = row.primary_too ? primary : board;
    board->on_set_text({});
    primary->on_set_text({});
    read_from->on_set_text([&](clipboard::MemoryClipboard& b) { got = b.request(); });
    const auto pasted = paste::paste_and_see(shell, "pasted");
    if (row.keys.empty()) {
      EXPECT_EQ(pasted.failure, std::optional<std::string>(paste::kTakesNoPasteSentence));
      EXPECT_EQ(got, std::nullopt);
    } else {
      EXPECT_TRUE(pasted.taken);
      EXPECT_EQ(got, "pasted");
    }
    EXPECT_EQ(keyboard->journal(), row.keys);
    EXPECT_EQ(board->contents(), saved);
    EXPECT_EQ(primary->contents(), selected);
  }
}

// A terminal built on the VTE widget is known by the widget in its process, whatever its window is called; a
// window of a known family keeps its family's key.
TEST(PasteRoad, AVteTerminalOfAnyNamePastesWithControlShiftV) {
  const paste::PasteRoad control_shift_v{paste::PasteKey::ControlShiftV, false};
  EXPECT_EQ(paste::paste_road_for({window_stack::WindowClass{"lxterminal", "Lxterminal"}, true}), control_shift_v);
  EXPECT_EQ(paste::paste_road_for({window_stack::WindowClass{"guake", "Guake"}, true}), control_shift_v);
  EXPECT_EQ(paste::paste_road_for({std::nullopt, true}), control_shift_v);
  EXPECT_EQ(paste::paste_road_for({window_stack::WindowClass{"lxterminal", "Lxterminal"}, false}), paste::PasteRoad{});
  EXPECT_EQ(paste::paste_road_for({window_stack::WindowClass{"xterm", "XTerm"}, true}),
            (paste::PasteRoad{paste::PasteKey::ShiftInsert, true}));
}

// A toolkit's library is a file of that name in any folder, never a folder of that name or another library.
TEST(PasteOnlyApps, ALibraryIsKnownByItsFileName) {
  const std::string maps =
      "7f01-7f02 r-xp 00000000 08:01 1 /usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32\n"
      "7f03-7f04 r-xp 00000000 08:01 2 /usr/lib/x86_64-linux-gnu/libvte-2.91.so.0.7000.3\n"
      "7f05-7f06 r--p 00000000 08:01 3 /opt/libtk/share/words.dat\n";
  EXPECT_TRUE(paste_only_apps::maps_name_library(maps, "libvte"));
  EXPECT_FALSE(paste_only_apps::maps_name_library(maps, "libtk"));
  EXPECT_TRUE(paste_only_apps::maps_name_library(maps + "7f07-7f08 r-xp 0 08:01 4 /usr/lib/libtk8.6.so\n", "libtk"));
  EXPECT_FALSE(paste_only_apps::pid_uses_library(getpid(), "libtk"));
  EXPECT_FALSE(paste_only_apps::pid_uses_library(-5, "libtk"));
}

TEST(PasteOnlyApps, OnlyTheBundleFoldersCount) {
  EXPECT_TRUE(paste_only_apps::path_is_paste_only("/Applications/Microsoft Word.app/Contents/MacOS/Microsoft Word"));
  EXPECT_TRUE(paste_only_apps::path_is_paste_only("/opt/Microsoft PowerPoint.app/bin/pp"));
  EXPECT_FALSE(paste_only_apps::path_is_paste_only("/usr/bin/Microsoft Word"));
  EXPECT_FALSE(paste_only_apps::pid_is_paste_only(getpid()));
  EXPECT_FALSE(paste_only_apps::pid_is_paste_only(-5));
}

}  // namespace
