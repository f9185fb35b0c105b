// The dictation commands through the real table and dispatcher, with the services the application fills.
#include <gtest/gtest.h>

#include "app/dictation_links.hpp"
#include "dictation/dictation_services.hpp"
#include "support/command_harness.hpp"

namespace {

class DictationCommands : public test_support::CommandHarnessWithData {
 protected:
  void SetUp() override {
    CommandHarnessWithData::SetUp();
    dictation_links::install(shell);
  }
};

TEST_F(DictationCommands, AnswerAsThePagesExpect) {
  EXPECT_EQ(call("get_hotkey").value, "right_option");  // a PC keyboard reports no Fn key
  auto refused = call("set_hotkey", {{"hotkey", "f9"}});
  EXPECT_EQ(refused.failure, "Unknown hotkey 'f9'.");
  EXPECT_EQ(call("set_hotkey", {{"hotkey", "right_shift"}}).value, nullptr);
  EXPECT_EQ(call("get_active_shortcut").value, (vx::json{{"label", "Right Shift"}, {"registered", true}}));
  EXPECT_EQ(call("fn_key_action").value, "default");
  EXPECT_EQ(call("get_live_typing_enabled").value, false);
  EXPECT_EQ(call("list_input_devices").value, vx::json::array());
  EXPECT_EQ(call("get_input_device").value, (vx::json{{"chosen", ""}, {"active", nullptr}, {"connected", true}}));
  EXPECT_EQ(call("request_microphone").value, nullptr);
  EXPECT_EQ(call("cancel_dictation").value, nullptr);
  EXPECT_EQ(shell.events().back().name, "dictation-cancelled");
}

TEST_F(DictationCommands, WithoutAcceptedTermsTheClickOnlyTellsThePerson) {
  // No accepted terms in a fresh folder: the click tells the person and starts nothing.
  EXPECT_EQ(call("toggle_dictation_click").value, nullptr);
  EXPECT_EQ(shell.events().back().name, "agreement-required");
  EXPECT_FALSE(dictation_services::of(shell).state->recording->load());

}

}  // namespace
