// Delivery of a finished dictation through scripted fake editors: the target checks, the correction written by
// the field itself, typed over a selection, or by key presses, the no-target card, and the cancel path.
#include <gtest/gtest.h>

#include "delivery_fixture.hpp"
#include "dictation/delivery_roads.hpp"

namespace {

using delivery_test::DeliveryDesk;
using delivery_test::FakeEditor;
using delivery_test::kEditorPid;

// The prefix is 7 characters long, so live text in these tests begins at offset 7. The caret
// positions and field lengths in the expected log lines count it in.
constexpr const char* kPrefix = "Notes: ";

// A test sets up the screen with typed_live, changes whatever it wants to examine, then calls
// deliver and compares four things: the returned text, the editor's text, the events and the log.
// The returned text and the editor's text are checked apart because they may differ when the live
// text is left alone.
class DeliveryRoads : public DeliveryDesk {
 protected:
  // An editor holding the prefix and the live text, caret at the end, and the watch of its dictation.
  std::shared_ptr<FakeEditor> typed_live(const std::string& live, FakeEditor::Options options = {}) {
    auto editor = focus_editor(kPrefix + live, std::move(options));
    finished.live = live;
    finished.watch.pid = kEditorPid;
    // This is where the live text starts, not where the caret stands now. With 17 live characters
    // the end is expected at 7 + 17 = 24.
    finished.watch.caret = std::string(kPrefix).size();
    // Has to equal the fixture's generation, otherwise the delivery takes the dictation for an
    // older one and leaves the text as typed.
    finished.watch.generation = 7;
    return editor;
  }

  // The returned string is the text History is to keep. GoogleTest allows one stderr capture at a
  // time, so a test must not have its own capture open when it calls this.
  std::string deliver(const std::string& final_text) {
    finished.final_text = final_text;
    testing::internal::CaptureStderr();
    std::string delivered = delivery_roads::deliver(shell, finished, cells);
    // Comes before the capture is closed, so that what is logged up to its return still lands in
    // log.
    drain();
    log = testing::internal::GetCapturedStderr();
    return delivered;
  }

  // Counts only the "down" entries of the journal, so a press with its release counts once.
  std::size_t presses_of(const std::string& key) {
    auto journal = keyboard->journal();
    return std::size_t(std::count(journal.begin(), journal.end(), key + " down"));
  }

  std::uint64_t generation = 7;
  // The first callback reads the member at the time of the call, so a test can change generation
  // after typed_live and the delivery sees the new value. The other three stay empty until a test
  // fills them.
  delivery_roads::Cells cells{[this] { return generation; }, {}, {}, {}};
  delivery_roads::Finished finished;
  std::string log;
};

TEST_F(DeliveryRoads, AnEditorThatFollowsTheCaretTakesTheEditsThroughItsTextAccess) {
  auto editor = typed_live("I think we should meet at noon on friday ok");
  std::string final_text = "I think we must meet at ten on Friday ok";
  std::string delivered = deliver(final_text);
  // "friday" against "Friday" is the same on screen: it stays as typed, and History keeps what is on screen.
  EXPECT_EQ(delivered, "I think we must meet at ten on friday ok");
  EXPECT_EQ(editor->text(), kPrefix + delivered);
  // The two stretches are "should" to "must" and "noon" to "ten"; the case change in "friday" is
  // not counted as an edit.
  EXPECT_NE(log.find("in place: 2 stretch(es) replaced by the field, 0 typed over a selection"), std::string::npos) << log;
  EXPECT_TRUE(keyboard->journal().empty());
  EXPECT_EQ(event_names(), std::vector<std::string>{"inserted"});
}

TEST_F(DeliveryRoads, AnEditorWithItsOwnCaretIsCorrectedByKeyPresses) {
  auto editor = typed_live("send the report by noon", {.follows_caret = false, .write = FakeEditor::Write::Unchanged});
  std::string delivered = deliver("send the reports by noon.");
  EXPECT_NE(log.find("in place not possible here (the editor keeps its own caret and does not follow a selection set "
                     "through Accessibility); using key presses"),
            std::string::npos)
      << log;
  // The fallback has to reach the whole final text, both the added "s" and the closing period.
  EXPECT_EQ(delivered, "send the reports by noon.");
  EXPECT_EQ(editor->text(), kPrefix + delivered);
}

TEST_F(DeliveryRoads, AnEditContextEditorIsNeverWrittenThroughItsTextAccess) {
  auto editor = typed_live("open the file", {.classes = std::vector<std::string>{"monaco", "native-edit-context"}});
  std::string delivered = deliver("open the files");
  // Apart from the class list the editor has the default options, with which the first test is
  // corrected through text access. So it is the class list that keeps the count of writes at 0.
  EXPECT_EQ(editor->writes(), 0);
  EXPECT_NE(log.find("this editor keeps its own caret (Monaco, EditContext text path)"), std::string::npos) << log;
  EXPECT_EQ(editor->text(), kPrefix + delivered);
  EXPECT_EQ(delivered, "open the files");
}

TEST_F(DeliveryRoads, ATypedEditThatTheEditorRewritesLeavesTheScreenUncertain) {
  auto editor = typed_live("we meet at noon today",
                           {.write = FakeEditor::Write::Unchanged, .rewrite_after_reads = 1, .rewrite_to = "Ten"});
  std::string final_text = "we meet at ten today";
  std::string delivered = deliver(final_text);
  // The single edit, "noon" to "ten", was typed and then changed by the editor, so it does not
  // count as done and the log says 0.
  EXPECT_NE(log.find("in place: stopped after 0 edit(s): the editor rewrote a typed edit after it was read back. "
                     "The rest is left as typed; what is on screen is not certain."),
            std::string::npos)
      << log;
  EXPECT_EQ(delivered, final_text);  // History keeps the final text, not a guess at the screen
  EXPECT_EQ(presses_of("Backspace"), 0u);  // no rewrite over a text whose state is not known
}

TEST_F(DeliveryRoads, EveryReasonToLeaveTheLiveTextAlone) {
  // 17 characters; with the prefix the field holds 24. Each case below disturbs one thing. Caret
  // 20 has enough text before it, but the 17 characters there start at 3 and are not the live
  // text. Caret 5 has fewer than 17 before it. Caret 19 is in a field whose text cannot be read,
  // so only the position can be compared with 24.
  const std::string live = "hello there world";
  struct Case {
    std::function<void(FakeEditor&)> arrange;
    FakeEditor::Options options;
    std::string reason;
  } cases[] = {
      {[this](FakeEditor&) { generation = 8; }, {}, "the next dictation has already started"},
      {[this](FakeEditor&) { stack->set_active(999); }, {},
       "another application is in front now (pid 999; the dictation went to pid 4242)"},
      {[this](FakeEditor&) { input->click(1), input->click(3); }, {},
       "the mouse was clicked 2 time(s) after speaking stopped"},
      {[this](FakeEditor&) { input->press_key(); }, {}, "1 key(s) were pressed after speaking stopped"},
      {[](FakeEditor& e) { e.place_caret(10, 3); }, {}, "3 characters are selected in the field"},
      {[](FakeEditor& e) { e.place_caret(20); }, {},
       "the text before the caret is not the live text (caret at 20, Some(24) characters in the field, 17 typed live)"},
      {[](FakeEditor& e) { e.place_caret(5); }, {},
       "the caret is at 5, before the end of the 17 characters typed live"},
      {[](FakeEditor& e) { e.place_caret(19); }, {.answers_ranges = false, .readable_value = false},
       "the caret is at 19, not at 24 where the live text ended"},
  };
  for (auto& c : cases) {
    // The first case moves the generation and the second the active application, so both are put
    // back before each case.
    generation = 7;
    stack->set_active(kEditorPid);
    // A fresh input state starts without the clicks and keys of the case before. It must be
    // installed too: assigning the member alone would leave the earlier object in use.
    input = std::make_shared<input_state::MemoryInputState>();
    input_state::set_input_state(input);
    auto editor = typed_live(live, c.options);
    // Runs after typed_live, which would otherwise replace the editor that the case has just
    // disturbed.
    c.arrange(*editor);
    std::string before = editor->text();
    std::string delivered = deliver("Hello there, world.");
    EXPECT_NE(log.find("[reconcile] left the live text as typed: " + c.reason + ". The corrected text is in History."),
              std::string::npos)
        << c.reason << "\n" << log;
    EXPECT_EQ(editor->text(), before);
    // The screen keeps the live text, yet the corrected text is returned, so the correction is not
    // lost.
    EXPECT_EQ(delivered, "Hello there, world.");
  }
}

TEST_F(DeliveryRoads, KeyPressPatchOnlyWhenARewriteWouldDeleteMoreThanForty) {
  // The fixed words take 26 characters and the "x" run fills up to the length. At 40 the whole
  // live text is deleted and typed again, with 40 Backspaces. At 41 only the first word and its
  // space go, with 6.
  for (std::size_t length : {40u, 41u}) {
    // The journal adds up over both rounds, and presses_of would count the Backspaces of the first
    // one again.
    keyboard->clear();
    std::string live = "alpha bravo charlie delta " + std::string(length - 26, 'x');
    std::string final_text = "alfa" + live.substr(5);
    auto editor = typed_live(live);
    // Must follow typed_live, which sets the caret anew in each round.
    finished.watch.caret.reset();  // no field: the key road
    std::string delivered = deliver(final_text);
    EXPECT_EQ(delivered, final_text);
    EXPECT_EQ(editor->text(), kPrefix + final_text) << length;
    EXPECT_EQ(presses_of("Backspace"), length == 40 ? 40u : 6u) << length;  // the patch deletes "alpha "
  }
}

TEST_F(DeliveryRoads, NoTargetHoldsTheTextForANoteAndShowsTheCard) {
  std::vector<float> samples(1600, 0.25f);
  std::optional<std::pair<std::string, std::optional<vx::Bytes>>> held;
  vx::json shown;
  cells.hold_for_note = [&](std::string text, std::optional<vx::Bytes> wav) { held.emplace(text, wav); };
  cells.present_note = [&](const vx::json& payload) { shown = payload; };
  cells.wav_of = [](const std::vector<float>& s) { return std::optional<vx::Bytes>(vx::Bytes(s.size() * 2)); };
  finished.has_target = false;
  // Only a pointer is handed over, so the vector has to outlive the delivery.
  finished.samples16 = &samples;
  focus_editor("untouched");
  EXPECT_EQ(deliver("A thought for later."), "A thought for later.");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->first, "A thought for later.");
  EXPECT_EQ(held->second->size(), 3200u);
  EXPECT_EQ(shown, (vx::json{{"text", "A thought for later."}}));
  EXPECT_TRUE(keyboard->journal().empty());
  // Holding the text for a note does not count as an insertion, so no "inserted" is sent.
  EXPECT_TRUE(event_names().empty());
}

TEST_F(DeliveryRoads, NothingTypedLiveInsertsTheFinalTextWhole) {
  // typed_live is not called here, so finished.live is still empty and there is nothing to correct
  // or delete.
  auto editor = focus_editor("");
  EXPECT_EQ(deliver("Line one\nline two"), "Line one\nline two");
  EXPECT_EQ(editor->text(), "Line one\nline two");
  EXPECT_EQ(event_names(), std::vector<std::string>{"inserted"});
}

// Interrupts running work.
TEST_F(DeliveryRoads, ACancelAfterAClickIntoAnotherWindowSendsNoBackspace) {
  auto editor = typed_live("cancel me");
  // Both the application in front and the click speak against a Backspace. The expected line names
  // the application, so that check comes first.
  stack->set_active(31337);
  input->click();
  testing::internal::CaptureStderr();
  // Answers the same generation as the watch, so a newer dictation is not the reason for leaving
  // the text.
  delivery_roads::take_back_live_text(shell, finished.watch, finished.live, [] { return std::uint64_t(7); });
  drain();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[cancel] left the live text as typed: another application is in front now (pid 31337; the "
                     "dictation went to pid 4242)"),
            std::string::npos)
      << out;
  EXPECT_EQ(presses_of("Backspace"), 0u);
  EXPECT_EQ(editor->text(), std::string(kPrefix) + "cancel me");

  // The same cancel with the target still in place takes the live text back.
  stack->set_active(kEditorPid);
  // The click count at the stop has to fit the new input state, which has seen no click; a
  // difference would read as a click after speaking stopped.
  finished.watch.clicks_at_stop = 0;
  input = std::make_shared<input_state::MemoryInputState>();
  input_state::set_input_state(input);
  delivery_roads::take_back_live_text(shell, finished.watch, finished.live, [] { return std::uint64_t(7); });
  drain();
  // Only the dictated part is removed; what stood in the field before stays.
  EXPECT_EQ(editor->text(), kPrefix);
}

}  // namespace
