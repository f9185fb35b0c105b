// The focus probe's verdicts, the text field wrapper's fallbacks and the focus services, on the memory desktop.
#include <gtest/gtest.h>

#include <unistd.h>

#include "delivery_fixture.hpp"
#include "dictation/ax_text.hpp"
#include "dictation/focus_services.hpp"

namespace {

using ax_text::FocusProbe;
using delivery_test::DeliveryDesk;
using delivery_test::FakeEditor;
using delivery_test::kEditorPid;

// An element with a role and nothing else to read.
class Plain : public FakeEditor {
 public:
  Plain(std::string role, bool settable, bool has_selection)
      : FakeEditor("", {.role = std::move(role)}), settable_(settable), has_selection_(has_selection) {}
  std::variant<bool, std::string> value_settable() override { return settable_; }
  std::optional<accessibility::Range> selection() override {
    return has_selection_ ? FakeEditor::selection() : std::nullopt;
  }

 private:
  bool settable_, has_selection_;
};

class FocusProbeTest : public DeliveryDesk {};

TEST_F(FocusProbeTest, VerdictsByRoleSettableValueAndSelection) {
  struct Case {
    std::string role;
    bool settable, selection;
    FocusProbe verdict;
  } cases[] = {
      {"AXTextField", false, false, FocusProbe::Editable},  // by role alone
      {"AXWebArea", true, false, FocusProbe::Editable},
      {"AXWebArea", false, true, FocusProbe::NotEditable},  // a container's selection is not consulted
      {"paragraph", false, true, FocusProbe::Editable},     // an unlisted role with a selection
      {"push button", false, false, FocusProbe::NotEditable},
  };
  for (const auto& c : cases) {
    desktop->focus(kEditorPid, std::make_shared<Plain>(c.role, c.settable, c.selection));
    EXPECT_EQ(ax_text::probe_focused_text_target(false), c.verdict) << c.role;
  }
}

TEST_F(FocusProbeTest, WindowsAndTheDesktopDecideBeforeTheElement) {
  desktop->focus(kEditorPid, std::make_shared<Plain>("AXTextField", false, false));
  // The focused window's program is judged, whatever kind of window has the focus (a popup of it here).
  stack->set_windows(std::vector<window_stack::Window>{{9, kEditorPid, false, {}}, {1, 77, true, {}}});
  EXPECT_EQ(ax_text::probe_focused_text_target(false), FocusProbe::Editable);
  // Where the focus names no program, windows that are not normal are passed over and the first normal one behind
  // them is used.
  stack->set_active(std::nullopt);
  stack->set_windows(std::vector<window_stack::Window>{{9, 77, false, {}}, {1, kEditorPid, true, {}}});
  EXPECT_EQ(ax_text::probe_focused_text_target(false), FocusProbe::Editable);
  stack->set_windows(std::vector<window_stack::Window>{{9, 77, false, {}}});
  EXPECT_EQ(ax_text::probe_focused_text_target(false), FocusProbe::NotEditable);
  stack->set_windows(std::nullopt);
  EXPECT_EQ(ax_text::probe_focused_text_target(false), FocusProbe::NotEditable);
  stack->set_active(kEditorPid);
  stack->set_windows(std::vector<window_stack::Window>{{1, kEditorPid, true, {}}});
  desktop->set_available(false);
  EXPECT_EQ(ax_text::probe_focused_text_target(false), FocusProbe::Unknown);
  desktop->set_available(true);
  keyboard->set_available(false);
  EXPECT_EQ(ax_text::probe_focused_text_target(false), FocusProbe::Unknown);
}

TEST_F(FocusProbeTest, ALazyTreeIsAskedForOnceAndThenCountsAsNoField) {
  desktop->focus(kEditorPid, nullptr);
  EXPECT_EQ(ax_text::probe_focused_text_target(false), FocusProbe::Unknown);
  EXPECT_TRUE(desktop->tree_requests().empty());
  EXPECT_EQ(ax_text::probe_focused_text_target(true), FocusProbe::Unknown);   // first time: not ready yet
  EXPECT_EQ(ax_text::probe_focused_text_target(true), FocusProbe::NotEditable);  // still nothing
  EXPECT_EQ(desktop->tree_requests().size(), 2u);

  // A tree that appears on request is judged at once.
  stack->set_windows(std::vector<window_stack::Window>{{2, 5151, true, {}}});
  stack->set_active(5151);
  desktop->focus(5151, nullptr);
  desktop->focus_after_request(5151, std::make_shared<Plain>("AXTextArea", true, true));
  EXPECT_EQ(ax_text::probe_focused_text_target(true), FocusProbe::Editable);
}

// A field that reports a new selection a little after it accepted it.
class SlowCaret : public FakeEditor {
 public:
  SlowCaret() : FakeEditor("0123456789") {}
  std::optional<accessibility::Range> selection() override {
    if (++reads_ < 4) return accessibility::Range{10, 0};
    return FakeEditor::selection();
  }

 private:
  int reads_ = 0;
};

TEST_F(FocusProbeTest, FieldSelectChecksAndTextAtFallsBack) {
  desktop->focus(kEditorPid, std::make_shared<SlowCaret>());
  auto found = ax_text::Field::focused_in(kEditorPid);
  ASSERT_TRUE(std::holds_alternative<ax_text::Field>(found));
  auto& field = std::get<ax_text::Field>(found);
  EXPECT_EQ(field.select(2, 3), std::nullopt);  // succeeds within the checks
  EXPECT_EQ(field.text_at(7, 8), "789");        // runs past the end: clamped
  EXPECT_EQ(field.select(42, 0), "selecting failed: illegal argument");

  // Without ranges the value is cut in UTF-16 units.
  auto by_value = std::make_shared<FakeEditor>("abcdef", delivery_test::EditorOptions{.answers_ranges = false});
  desktop->focus(kEditorPid, by_value);
  auto second = std::get<ax_text::Field>(ax_text::Field::focused_in(kEditorPid));
  EXPECT_EQ(second.text_at(4, 10), "ef");

  desktop->focus(kEditorPid, nullptr);
  EXPECT_EQ(std::get<std::string>(ax_text::Field::focused_in(kEditorPid)), "pid 4242: no focused element (no value)");
  EXPECT_EQ(std::get<std::string>(ax_text::Field::focused_in(99)), "pid 99: no accessibility element");
}

TEST_F(FocusProbeTest, FullScreenAndTheFront) {
  stack->set_display(window_stack::Rect{0, 0, 1920, 1080});
  const std::int32_t self = getpid();
  struct Case {
    std::vector<window_stack::Window> windows;
    bool full;
  } cases[] = {
      {{{1, 50, true, window_stack::Rect{0, 0, 1920, 1080}}}, true},
      {{{1, 50, true, window_stack::Rect{0, 28, 1920, 1052}}}, false},  // leaves the top bar showing
      {{{1, self, true, window_stack::Rect{0, 0, 1920, 1080}}}, false},  // our own window
      {{{1, 50, false, window_stack::Rect{0, 0, 1920, 1080}}, {2, 51, true, window_stack::Rect{5, 5, 10, 10}}}, false},
      {{{1, std::nullopt, true, window_stack::Rect{-1, -1, 1930, 1090}}}, true},  // a window that names no process
  };
  for (const auto& c : cases) {
    stack->set_windows(c.windows);
    EXPECT_EQ(focus_services::full_screen_app_in_front(), c.full);
  }
  stack->set_windows(std::nullopt);
  EXPECT_EQ(focus_services::full_screen_app_in_front(), std::nullopt);

  stack->set_windows(std::vector<window_stack::Window>{{1, self, true, {}}, {2, 77, true, {}}});
  EXPECT_EQ(focus_services::frontmost_window_owner_pid(), self);
  EXPECT_TRUE(focus_services::activate_app_pid(77));
  EXPECT_FALSE(focus_services::activate_app_pid(78));
  EXPECT_EQ(focus_services::frontmost_app_pid(), 77);
}

}  // namespace
