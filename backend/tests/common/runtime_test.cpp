// The runtime's bounded shutdown: the exit may stop waiting for a stuck task, and a worker left behind still
// finishes safely once the runtime itself is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "common/runtime.hpp"

namespace {

using namespace std::chrono_literals;

// Interrupts running work.
TEST(Runtime, ABoundedShutdownNamesWhatItStoppedWaitingFor) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> queued_ran{false};
  {
    vx::Runtime runtime(1);
    std::promise<void> started;
    runtime.spawn([&started, released] { started.set_value(); released.wait(); }, "backup_list");
    runtime.spawn([&queued_ran] { queued_ran = true; });
    started.get_future().wait();
    EXPECT_EQ(runtime.shutdown_within(100ms), (std::vector<std::string>{"backup_list", "a task"}));
    runtime.spawn([] { ADD_FAILURE() << "a task taken after the shutdown"; });
  }  // the runtime is gone while its worker still holds the stuck task
  release.set_value();
  for (int i = 0; i < 500 && !queued_ran; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(queued_ran);  // the queued task still ran on the worker that was left behind

  vx::Runtime quiet(2);
  std::atomic<int> done{0};
  for (int i = 0; i < 10; ++i) quiet.spawn([&done] { ++done; });
  EXPECT_TRUE(quiet.shutdown_within(10s).empty());
  EXPECT_EQ(done, 10);
}

// Calls queued behind slow ones were once left waiting while the stop waited out its limit for them, and the
// process then ended with them unanswered. A task that can be refused and has not begun when the runtime stops
// is refused at once, never run, and the stop waits only for what runs; one spawned after the stop is refused
// as it comes.
// Interrupts running work.
TEST(Runtime, AStopRefusesTheTasksNotBegunThatCanBeRefused) {
  std::promise<void> release, started;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> refused{0};
  std::atomic<bool> ran_refusable{false};
  vx::Runtime runtime(1);
  runtime.spawn([&started, released] { started.set_value(); released.wait(); }, "task_create");
  for (int i = 0; i < 3; ++i)
    runtime.spawn([&ran_refusable] { ran_refusable = true; }, "task_create", [&refused] { ++refused; });
  started.get_future().wait();
  EXPECT_EQ(runtime.shutdown_within(100ms), (std::vector<std::string>{"task_create"}));
  EXPECT_EQ(refused, 3);
  runtime.spawn([&ran_refusable] { ran_refusable = true; }, "task_create", [&refused] { ++refused; });
  EXPECT_EQ(refused, 4);
  release.set_value();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ran_refusable);
}

}  // namespace
