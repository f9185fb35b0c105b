// The runtime's bounded shutdown: the exit may stop waiting for a stuck task, and a worker left behind still
// finishes safely once the runtime itself is gone. And a worker that waits outside lends its place.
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

// Calls waiting on a slow server once held every worker, and every other call queued behind them. Workers that
// wait outside lend their places: the tasks queued behind them run meanwhile, on every size of runtime, and the
// stand-ins are gone once the runtime shuts down.
TEST(Runtime, TasksQueuedBehindWorkersWaitingOutsideRunMeanwhile) {
  for (const unsigned workers : {1u, 2u, 8u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting{0}, ran{0};
    vx::Runtime runtime(workers);
    for (unsigned i = 0; i < 3 * workers; ++i)
      runtime.spawn([&waiting, released] {
        vx::Runtime::WaitingOutside outside;
        ++waiting;
        released.wait();
      });
    for (int i = 0; i < 20; ++i) runtime.spawn([&ran] { ++ran; });
    for (int i = 0; i < 1000 && ran < 20; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ran, 20) << waiting << " tasks waiting outside";
    EXPECT_EQ(waiting, int(3 * workers));
    release.set_value();
    runtime.shutdown();
  }
}

// Outside a worker, and within a wait already held, the guard does nothing.
TEST(Runtime, AWaitOutsideAWorkerOrWithinAnotherLendsNothing) {
  { vx::Runtime::WaitingOutside outside; }
  vx::Runtime runtime(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first_ran{false}, second_ran{false};
  runtime.spawn([released] {
    vx::Runtime::WaitingOutside outer;
    vx::Runtime::WaitingOutside inner;  // still one place lent
    released.wait();
  });
  runtime.spawn([&first_ran, released] {
    first_ran = true;
    released.wait();  // holds the one stand-in: it does not wait outside
  });
  runtime.spawn([&second_ran] { second_ran = true; });
  for (int i = 0; i < 300 && !first_ran; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(first_ran);
  EXPECT_FALSE(second_ran) << "a second stand-in for a single wait";
  release.set_value();
  runtime.shutdown();
  EXPECT_TRUE(second_ran);
}

}  // namespace
