#pragma once
// Dictations delivered into other programs on a private X server: one Xvfb for the suite, and for each test the
// real desktop services (the XTest keyboard, the clipboard and the primary selection, the input state and the
// window stack) on connections of their own, with History in the test's data folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dictation/dictation_fixture.hpp"
#include "platform/clipboard.hpp"
#include "platform/input_state.hpp"
#include "platform/key_events.hpp"
#include "platform/window_stack.hpp"
#include "protection/data_lock.hpp"
#include "support/xvfb.hpp"

namespace test_support {

class XDesktopFixture : public DictationFixture {
 protected:
  static void SetUpTestSuite() { x = new Xvfb; }
  static void TearDownTestSuite() {
    delete x;
    x = nullptr;
  }

  void SetUp() override {
    data_lock::set_state({});
    dictation_services::services().open_history_db = [] { return history_db::open_history_db(); };
    DictationFixture::SetUp();
    if (x->display().empty()) GTEST_SKIP() << "no X server could be started";
    setenv("DISPLAY", x->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    key_events::set_keyboard(key_events::make_x11_keyboard());
    clipboard::set_clipboard(clipboard::make_x11_clipboard("CLIPBOARD"));
    clipboard::set_primary(clipboard::make_x11_clipboard("PRIMARY"));
    input_state::set_input_state(input_state::make_x11_input_state());
    window_stack::set_window_stack(window_stack::make_x11_window_stack());
  }
  void TearDown() override {
    DictationFixture::TearDown();
    key_events::set_keyboard(nullptr);
    clipboard::set_clipboard(nullptr);
    clipboard::set_primary(nullptr);
    input_state::set_input_state(nullptr);
    window_stack::set_window_stack(nullptr);
  }

  static inline Xvfb* x = nullptr;
};

}  // namespace test_support
