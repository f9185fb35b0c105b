// The X11 lone-key watch on a private X server: key symbols found in the keyboard map, and presses and releases
// of a modifier made by another client (XTest) seen as raw events wherever the focus is.
#include "platform/lone_keys.hpp"

#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool …) would clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "support/xvfb.hpp"

namespace {

TEST(LoneKeys, TheWatchSeesAModifierPressedAndReleasedByItself) {
  test_support::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", x.display().c_str(), 1);

  lone_keys::X11Watch watch;
  auto super_r = watch.key_code_of("Super_R");
  ASSERT_TRUE(super_r) << "the keyboard map has no Super_R";
  EXPECT_EQ(watch.key_code_of("NoSuchKeySymbol"), std::nullopt);

  std::mutex mutex;
  std::condition_variable seen;
  std::vector<std::pair<std::uint32_t, bool>> keys;
  ASSERT_EQ(watch.start([&](std::uint32_t code, bool down) {
    std::lock_guard lock(mutex);
    keys.emplace_back(code, down);
    seen.notify_all();
  }),
            std::nullopt);

  Display* other = XOpenDisplay(x.display().c_str());
  ASSERT_NE(other, nullptr);
  XSync(other, False);
  XTestFakeKeyEvent(other, *super_r, True, 0);
  XTestFakeKeyEvent(other, *super_r, False, 0);
  XFlush(other);
  {
    std::unique_lock lock(mutex);
    seen.wait_for(lock, std::chrono::seconds(5), [&] { return keys.size() >= 2; });
  }
  XCloseDisplay(other);
  std::lock_guard lock(mutex);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], std::make_pair(*super_r, true));
  EXPECT_EQ(keys[1], std::make_pair(*super_r, false));
}

}  // namespace
