// The owner of the background threads: the stop wakes every sleeping loop at once, waits for each thread, names
// the ones that did not end in time, and refuses new threads until it is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "common/threads.hpp"

namespace {

using namespace std::chrono_literals;

// Interrupts running work.
TEST(Threads, TheStopWakesSleepingLoopsWaitsForThemAndRefusesNewOnes) {
  vx::Threads owner;
  std::atomic<int> passes{0};
  std::atomic<bool> ended{false};
  ASSERT_TRUE(owner.spawn("loop", [&] {
    while (owner.sleep(1h)) ++passes;
    ended = true;
  }));
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_TRUE(owner.spawn("stuck", [released] { released.wait(); }));
  ASSERT_TRUE(owner.spawn("", [released] { released.wait(); }));

  const auto began = std::chrono::steady_clock::now();
  owner.begin_stop();
  EXPECT_FALSE(owner.spawn("late", [] {}));
  EXPECT_FALSE(owner.sleep(1h));
  auto unfinished = owner.wait_within(300ms);
  std::sort(unfinished.begin(), unfinished.end());
  EXPECT_EQ(unfinished, (std::vector<std::string>{"a thread", "stuck"}));
  EXPECT_TRUE(ended.load());  // the hour-long sleep ended with the stop
  EXPECT_EQ(passes.load(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);

  release.set_value();
  EXPECT_TRUE(owner.wait_within(5s).empty());
  owner.reopen();
  std::promise<int> answer;
  ASSERT_TRUE(owner.spawn("again", [&] { answer.set_value(7); }));
  EXPECT_EQ(answer.get_future().get(), 7);
}

// A thread's captures go before its end is counted, so whoever waits may then drop what they referred to.
TEST(Threads, WhatAThreadHoldsIsGoneWhenTheWaitAnswers) {
  vx::Threads owner;
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  ASSERT_TRUE(owner.spawn("holder", [held] { std::this_thread::sleep_for(20ms); }));
  held.reset();
  EXPECT_TRUE(owner.wait_within(5s).empty());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
