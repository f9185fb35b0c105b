// The trigger keys on a clock the test moves: the one key's hold, quick tap, double tap and debounce; the
// shortcut's hold and hands-free; the click; and the shortcut choice that picks the key.
#include "dictation/trigger_keys.hpp"

#include <gtest/gtest.h>

#include "dictation/dictation_fixture.hpp"
#include "dictation/dictation_worker.hpp"
#include "dictation/shortcut_choice.hpp"
#include "platform/process_runner.hpp"

namespace {

using std::chrono::milliseconds;
using test_support::eventually;

// Drives the hotkey handlers through a test shell and a clock that only the tests advance, then
// judges them by the recording state, the events sent and the lines logged. One-key presses enter
// through the listener that SetUp installs, while the shortcut and click tests call the
// trigger_keys functions directly. The quick-tap timer sleeps on the same clock in another thread,
// so a test waits for that sleeper before it moves time. The later tests check how a choice
// becomes a key, a label, a tooltip and a saved setting, and how the system's answer about the Fn
// key is read.
class TriggerKeys : public test_support::DictationFixture {
 protected:
  void SetUp() override {
    DictationFixture::SetUp();
    add_microphone();
    shortcut_choice::apply_hotkey_choice(shell, "right_cmd");
    // Super_R is the key that right_cmd selects. The code must match the choice, or the listener
    // would ignore the presses below as another key's.
    key = *shell.key_code_of("Super_R");
    trigger_keys::install_single_key_listener(shell);
  }

  // The lambda borrows `down` by reference and the tests check the state right after, so this
  // relies on on_main having run it by the time it returns.
  void press(bool down) {
    shell.on_main([&] { shell.press_lone_key(key, down); });
  }
  void tap(milliseconds held) {
    press(true);
    clock.advance(held);
    press(false);
  }
  // Catches only what is written before `act` returns, and `act` must not capture stderr itself,
  // since gtest allows one capture at a time.
  std::string logged(const std::function<void()>& act) {
    testing::internal::CaptureStderr();
    act();
    return testing::internal::GetCapturedStderr();
  }

  std::uint32_t key = 0;
};

TEST_F(TriggerKeys, AHoldOf350msStopsOnReleaseAndOneOf349msWaitsForADoubleTap) {
  std::string log = logged([&] { tap(milliseconds(350)); });
  EXPECT_NE(log.find("[hotkey] stop (hold released after 350ms)"), std::string::npos) << log;
  EXPECT_FALSE(recording());
  wait_for_workers();
  clock.advance(milliseconds(100));  // past the debounce

  log = logged([&] { tap(milliseconds(349)); });
  EXPECT_NE(log.find("[hotkey] quick tap (349ms) \u2014 450ms to double-tap for hands-free"), std::string::npos) << log;
  EXPECT_TRUE(recording());
  EXPECT_TRUE(dictation->state->quick_tap->load());
  // The timer must already be asleep on the clock. If time moved first, its 450 ms would count
  // from the later moment, and the 449 + 1 ms below would not end it.
  clock.wait_for_sleepers(1);
  clock.advance(milliseconds(449));
  // Real time, not the test clock: it gives the timer's thread a chance to stop the recording
  // wrongly before the check.
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_TRUE(recording()) << "the timer has not run out yet";
  testing::internal::CaptureStderr();
  clock.advance(milliseconds(1));
  EXPECT_TRUE(eventually([&] { return !recording(); }));
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[hotkey] stop (single tap canceled)"), std::string::npos) << log;
}

TEST_F(TriggerKeys, ASecondDownWithin60msIsIgnored) {
  press(true);
  auto first = dictation->state->last_key_down_at->get();
  clock.advance(milliseconds(30));
  press(true);  // no stop: the press is a bounce
  EXPECT_TRUE(recording());
  // An ignored press must not renew the time stamp. If it did, the press at 60 ms would count as
  // 30 ms after the last one and be ignored too.
  EXPECT_EQ(dictation->state->last_key_down_at->get(), first);
  clock.advance(milliseconds(30));
  press(true);  // 60 ms after the first: a press while recording stops
  EXPECT_FALSE(recording());
}

TEST_F(TriggerKeys, ATapThenAPressWithinTheWindowGoesHandsFreeAndTheNextPressStops) {
  tap(milliseconds(100));
  clock.wait_for_sleepers(1);  // the quick-tap timer
  // The key went up at 100 ms, so the window runs to 550 ms and the second press at 300 ms falls
  // inside it.
  clock.advance(milliseconds(200));
  press(true);
  EXPECT_EQ(count_of("dictation-hands-free"), 1);
  EXPECT_TRUE(dictation->state->hands_free->load());
  // Far beyond the 350 ms that ends an ordinary hold on release, so the recording goes on only
  // because it is hands-free.
  clock.advance(milliseconds(5000));
  press(false);  // the second press's release changes nothing
  clock.advance(milliseconds(500));  // the timer of the first tap finds its flag cleared
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_TRUE(recording());
  press(true);
  EXPECT_FALSE(recording());
  EXPECT_FALSE(dictation->state->hands_free->load());
}

TEST_F(TriggerKeys, OtherKeysAndTheShortcutChoiceLeaveTheOneKeyMachineAlone) {
  shell.on_main([&] { shell.press_lone_key(key + 1, true); });
  EXPECT_FALSE(recording());
  // Another key's press is dropped before the debounce stamp is set, so it cannot make the real
  // key's next press look like a bounce.
  EXPECT_TRUE(dictation->state->last_key_down_at->get() == std::nullopt);
  // The listener stays installed, but a choice with modifiers has no single key, so the same press
  // no longer matches anything.
  shortcut_choice::apply_hotkey_choice(shell, "cmd+shift+d");
  press(true);
  EXPECT_FALSE(recording());
}

TEST_F(TriggerKeys, TheShortcutHeldUnder400msGoesHandsFreeAnd400msStops) {
  struct Case {
    int held_ms;
    bool still_recording;
    const char* event;
  };
  for (Case c : {Case{399, true, "dictation-hands-free"}, Case{400, false, "dictation-stop"}}) {
    SCOPED_TRACE(c.held_ms);
    shell.on_main([&] { trigger_keys::on_trigger_pressed(shell); });
    shell.on_main([&] { trigger_keys::on_trigger_pressed(shell); });  // a key repeat does nothing
    EXPECT_TRUE(recording());
    // Both cases share one shell and its events add up, so each case compares with its own
    // starting count.
    int before = count_of(c.event);
    clock.advance(milliseconds(c.held_ms));
    shell.on_main([&] { trigger_keys::on_trigger_released(shell); });
    EXPECT_EQ(recording(), c.still_recording);
    EXPECT_EQ(count_of(c.event), before + 1);
    if (recording()) {
      shell.on_main([&] { trigger_keys::on_trigger_pressed(shell); });  // the next press stops
      EXPECT_FALSE(recording());
      // Lets the shortcut up again, so that the next case starts from a released one.
      shell.on_main([&] { trigger_keys::on_trigger_released(shell); });
    }
    wait_for_workers();
  }
}

TEST_F(TriggerKeys, TheClickStartsHandsFreeAndStopsAndTheTermsGateStopsEverything) {
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  EXPECT_TRUE(recording());
  EXPECT_EQ(event_names(), (std::vector<std::string>{"dictation-start", "dictation-hands-free"}));
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  EXPECT_FALSE(recording());
  wait_for_workers();

  dictation_services::services().blocked_by_agreement = [](window_shell::WindowShell&) { return true; };
  std::size_t before = shell.events().size();
  shell.on_main([&] {
    trigger_keys::toggle_dictation_click(shell);
    trigger_keys::on_trigger_pressed(shell);
    shell.press_lone_key(key, true);
  });
  EXPECT_FALSE(recording());
  EXPECT_EQ(shell.events().size(), before);
  // Still the value left by the one dictation the click made: none of the three blocked ways in
  // began another.
  EXPECT_EQ(dictation->state->generation->load(), 1u);
}

// ---- the shortcut choice ----

class ShortcutChoice : public test_support::DictationFixture {};

TEST_F(ShortcutChoice, SetHotkeyRefusesAnUnknownKeyAndChangesNothing) {
  // A valid choice goes in first, so that each refusal has a known state to leave untouched.
  ASSERT_EQ(shortcut_choice::set_hotkey(shell, "right_option"), std::nullopt);
  // Names are matched by case: "Fn" is refused although "fn" is a valid choice.
  for (std::string refused : {"f9", "Fn", ""}) {
    EXPECT_EQ(shortcut_choice::set_hotkey(shell, refused), "Unknown hotkey '" + refused + "'.");
    EXPECT_EQ(shortcut_choice::get_hotkey(), "right_option");
    EXPECT_EQ(shortcut_choice::active_shortcut().label, "Right Alt");
    EXPECT_EQ(shortcut_choice::single_key_trigger()->keysym, "Alt_R");
  }
}

TEST_F(ShortcutChoice, EachChoiceSetsItsKeyLabelAndTooltip) {
  // The tray must exist before the first choice, because each choice rewrites its tooltip, which
  // is read back below.
  shell.on_main([&] { shell.set_tray({"main-tray", "", 0, 0, {}, false, {}, {}}); });
  struct Case {
    const char* choice;
    // Empty for a choice that combines keys, which has no single-key trigger.
    std::optional<std::string> keysym;
    const char* label;
  };
  for (Case c : {Case{"fn", "XF86WakeUp", "Fn"}, Case{"right_cmd", "Super_R", "Right Super"},
                 Case{"right_option", "Alt_R", "Right Alt"}, Case{"right_shift", "Shift_R", "Right Shift"},
                 Case{"cmd+shift+d", std::nullopt, "Super+Shift+D"}}) {
    SCOPED_TRACE(c.choice);
    std::optional<std::string> error;
    shell.on_main([&] { error = shortcut_choice::set_hotkey(shell, c.choice); });
    EXPECT_EQ(error, std::nullopt);
    auto trigger = shortcut_choice::single_key_trigger();
    EXPECT_EQ(trigger ? std::optional<std::string>(trigger->keysym) : std::nullopt, c.keysym);
    EXPECT_EQ(shortcut_choice::active_shortcut().label, c.label);
    EXPECT_TRUE(shortcut_choice::active_shortcut().registered);
    EXPECT_EQ(shell.tray()->tooltip, std::string("Voxmere: hold ") + c.label + " to dictate");
    EXPECT_EQ(settings::load_settings().hotkey, c.choice);
  }
}

TEST_F(ShortcutChoice, AKeyTheKeyboardLacksLeavesTheTriggerEmptyAndNotRegistered) {
  shell.remove_key("XF86WakeUp");
  testing::internal::CaptureStderr();
  shortcut_choice::apply_hotkey_choice(shell, "fn");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shortcut_choice::single_key_trigger(), std::nullopt);
  // The label still names the chosen key, so only the empty trigger and `registered` show that it
  // cannot work.
  EXPECT_EQ(shortcut_choice::active_shortcut().label, "Fn");
  EXPECT_FALSE(shortcut_choice::active_shortcut().registered);
  EXPECT_NE(log.find("no XF86WakeUp key"), std::string::npos) << log;
}

TEST(FnKeyAction, ReadsTheSystemsAnswerAndFallsBackToDefault) {
  struct Case {
    process_runner::Result result;
    const char* action;
  };
  // Space around the answer is dropped, so " 2 " gives "emoji", but the rest must match whole:
  // "12" is not read as "1". A known answer is not enough either: "3" from a run that ended with 1
  // instead of 0 gives "default".
  for (Case c : {Case{{true, 0, "0\n", ""}, "nothing"}, Case{{true, 0, "1", ""}, "input_source"},
                 Case{{true, 0, " 2 ", ""}, "emoji"}, Case{{true, 0, "3\n", ""}, "dictation"},
                 Case{{true, 0, "12", ""}, "default"}, Case{{true, 1, "3", ""}, "default"},
                 Case{{false, -1, "", ""}, "default"}}) {
    process_runner::FakeRunner runner;
    runner.answer("/usr/bin/defaults", c.result);
    EXPECT_EQ(shortcut_choice::fn_key_action(runner), c.action) << c.result.out;
  }
  // This computer has no such program at all.
  EXPECT_EQ(shortcut_choice::fn_key_action(process_runner::system_runner()), "default");
}

}  // namespace
