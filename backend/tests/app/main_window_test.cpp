// Hiding the main window: at once, or after it has left full screen.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/main_window.hpp"
#include "platform/memory_shell.hpp"

namespace {

using namespace std::chrono_literals;

// Runs hide_main_window against an in-memory shell and compares the pauses it asks for with the
// journal lines it leaves. A test may first put the window into full screen, then calls hide(),
// and reads hiding_steps() last, once the window has gone. Calls that change the window go through
// on_main.
class HideMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.start();
    window_shell::WindowOptions main;
    main.label = "main";
    shell.on_main([&] { shell.create_window(main); });
  }

  // Hides the window with a clock that only records its pauses, and waits until the window is hidden.
  std::vector<long long> hide() {
    // The callback holds the list and its mutex by shared pointer, so a hide still running when
    // the wait below gives up can record into them after this function has returned.
    auto pauses = std::make_shared<std::vector<long long>>();
    auto mutex = std::make_shared<std::mutex>();
    shell.on_main([&] {
      main_window::hide_main_window(shell, [pauses, mutex](std::chrono::milliseconds pause) {
        std::lock_guard lock(*mutex);
        pauses->push_back(pause.count());
      });
    });
    // Gives up after 500 rounds of 10 ms, about five seconds, without failing; the tests therefore
    // check window_visible themselves.
    for (int i = 0; i < 500 && shell.window_visible("main"); ++i) std::this_thread::sleep_for(10ms);
    std::lock_guard lock(*mutex);
    return *pauses;
  }

  std::vector<std::string> hiding_steps() {
    std::vector<std::string> out;
    // The create_window line from SetUp is left out, but a full-screen switch made by the test
    // itself stays in the list.
    for (const auto& line : shell.journal())
      if (line.find(" main") != std::string::npos && line.rfind("create_window", 0) != 0) out.push_back(line);
    return out;
  }

  memory_shell::MemoryShell shell;
};

TEST_F(HideMainWindow, AWindowOutOfFullScreenIsHiddenAtOnce) {
  EXPECT_TRUE(hide().empty());
  EXPECT_FALSE(shell.window_visible("main"));
  EXPECT_EQ(hiding_steps(), (std::vector<std::string>{"hide_window main"}));
}

TEST_F(HideMainWindow, AFullScreenWindowLeavesFullScreenFirst) {
  shell.on_main([&] { shell.set_window_fullscreen("main", true); });
  EXPECT_EQ(hide(), (std::vector<long long>{100, 700}));
  EXPECT_FALSE(shell.window_visible("main"));
  EXPECT_EQ(hiding_steps(), (std::vector<std::string>{"set_window_fullscreen main true",
                                                      "set_window_fullscreen main false", "hide_window main"}));
}

TEST_F(HideMainWindow, AWindowThatNeverLeavesFullScreenIsHiddenAfterThirtyChecks) {
  shell.on_main([&] {
    shell.set_window_fullscreen("main", true);
    shell.keep_fullscreen("main");
  });
  // Thirty checks of 100 ms and the final 700 ms add up to 3.7 seconds asked for, none of it
  // slept.
  std::vector<long long> expected(30, 100);
  expected.push_back(700);
  EXPECT_EQ(hide(), expected);
  EXPECT_FALSE(shell.window_visible("main"));
}

}  // namespace
