// The runtime's bounded shutdown: the exit may stop waiting for a stuck task, and a worker left behind still
// finishes safely once the runtime itself is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "common/runtime.hpp"

namespace {

using namespace std::chrono_literals;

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

}  // namespace
