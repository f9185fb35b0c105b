// The floating icon's commands through the real command table: each answers the fresh payload, failures are
// sentences, and the card window's report reaches the gate.
#include <gtest/gtest.h>

#include "library/nudge_card.hpp"
#include "support/command_harness.hpp"

namespace {

class OverlayCommands : public test_support::CommandHarnessWithData {
 protected:
  // The gate is reached through a free function and so is not part of the fixture. It is reset
  // here, before the base teardown, so that a card one test leaves up does not carry over into the
  // next.
  void TearDown() override {
    nudge_card::reset_for_tests();
    CommandHarnessWithData::TearDown();
  }
};

TEST_F(OverlayCommands, SettersAnswerThePayloadAndRefuseWithSentences) {
  // An out-of-range scale is not refused: 7 is answered as 2, and the getter then gives the same
  // 2. An unknown progress mode, by contrast, fails with a sentence.
  auto answer = call("set_overlay_scale", {{"scale", 7}});
  ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(answer.value["scale"], 2);
  EXPECT_EQ(call("get_overlay_actions").value["scale"], 2);
  EXPECT_EQ(call("set_overlay_progress", {{"mode", "sometimes"}}).failure, "That is not one of the choices.");
  EXPECT_EQ(call("save_overlay_position", {{"x", 10}, {"y", 20}}).value, nullptr);
  EXPECT_EQ(call("get_overlay_custom_icon").value, nullptr);
  EXPECT_EQ(call("set_overlay_hit_area", {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}).kind,
            window_shell::Answer::Kind::Json);
  EXPECT_EQ(call("icon_progress", {{"tzOffsetMinutes", 0}}).value["total"], 0);
  EXPECT_EQ(call("slot_still_going", {{"id", 1}, {"tzOffsetMinutes", 0}}).kind, window_shell::Answer::Kind::Failure);
}

TEST_F(OverlayCommands, TheCardWindowsReportsReachTheGate) {
  window_shell::WindowOptions card;
  card.label = "note-popup";
  shell.on_main([&] { shell.create_window(card); });
  // The token returned here must go back with card_ready, which is how the report is matched to
  // this card.
  auto token = nudge_card::present(shell, "no-target-result", "note", {{"text", "later"}});
  call("card_ready", {{"token", token}, {"width", 300}, {"height", 90}, {"inset", 0}});
  // An empty job on the main thread lets work queued there earlier finish before the gate is read.
  shell.on_main([] {});
  EXPECT_TRUE(nudge_card::gate().visible);
  call("dismiss_note_popup");
  EXPECT_FALSE(nudge_card::gate().up());
  EXPECT_FALSE(shell.window("note-popup")->visible);
}

}  // namespace
