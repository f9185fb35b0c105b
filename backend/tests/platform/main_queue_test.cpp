// The main-thread queue of the windowless shells and how its run ends.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/main_queue.hpp"

namespace {

// Work that keeps coming (callers of a quick command, each posting the next as the last is answered) once kept
// the loop running after its exit was asked, for as long as the work came: a stop signal then waited out its own
// limit. The loop now ends once it has run what was queued when the exit came; what is posted later never runs.
TEST(MainQueue, AnExitEndsTheRunWhileWorkKeepsComing) {
  constexpr int kEndless = 200000;  // a bound for the test only: the work stands for work that never ends
  main_queue::MainQueue queue;
  std::vector<std::string> ran;
  int repeats = 0;
  std::function<void()> again = [&] {
    if (++repeats < kEndless) queue.post(again);
  };
  std::vector<std::string> events;
  const int code = queue.run(
      [&] {
        queue.post(again);
        queue.post([&] { ran.push_back("before"); });
        queue.post([&] {
          ran.push_back("exit");
          queue.exit(3);
        });
        queue.post([&] { ran.push_back("queued with the exit"); });
      },
      [&](window_shell::RunEvent& event) {
        events.push_back(event.kind == window_shell::RunEvent::Kind::Exit ? "exit" : "requested");
      });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "exit", "queued with the exit"}));
  EXPECT_LT(repeats, 10);
  EXPECT_EQ(events, (std::vector<std::string>{"requested", "exit"}));
}

// An exit asked from another thread ends the run as well, and the tasks queued before it still run.
TEST(MainQueue, AnExitFromAnotherThreadRunsWhatWasQueuedFirst) {
  main_queue::MainQueue queue;
  std::vector<int> ran;
  std::thread asker;
  const int code = queue.run(
      [&] {
        for (int i = 0; i < 3; ++i) queue.post([&ran, i] { ran.push_back(i); });
        asker = std::thread([&] { queue.exit(0); });
        asker.join();
      },
      nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

}  // namespace
