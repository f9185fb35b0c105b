#include "assistant/runtime/assistant_runtime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "assistant/store/assistant_store.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"

namespace {

class ResumeOpensTheStore : public ::testing::Test {
 protected:
  void SetUp() override {
    data_lock::set_state({});
    data_folder::set_data_dir_override(dir / "data");
    assistant_store::SWEPT = false;
  }
  void TearDown() override {
    data_folder::set_data_dir_override({});
    assistant_store::SWEPT = false;
  }
  std::filesystem::path file() const { return dir / "data" / assistant_store::kFileName; }
  test_support::TempDir dir;
  int sleeps = 0;
  assistant_runtime::Sleep counting = [this](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, std::chrono::seconds(10));
    ++sleeps;
    return true;
  };
};

// A start after a crash: the folder and the file are made when missing, and a reply cut off is repaired.
TEST_F(ResumeOpensTheStore, RepairsWhatACrashLeft) {
  EXPECT_TRUE(assistant_runtime::open_store_after_restart(counting));
  EXPECT_EQ(sleeps, 0);
  {
    auto db = assistant_store::open(file());
    const auto c = assistant_store::create_conversation(db.get(), "plain", "2024-05-06 14:02:30");
    assistant_store::NewMessage reply;
    reply.role = "assistant";
    reply.status = "streaming";
    reply.text = "Half";
    assistant_store::add_message(db.get(), c.id, reply, "2024-05-06 14:02:30");
  }
  assistant_store::SWEPT = false;  // a new process
  EXPECT_TRUE(assistant_runtime::open_store_after_restart(counting));
  auto db = data_lock::open(file());
  EXPECT_EQ(sql_support::scalar(db.get(), "SELECT status FROM message"), "partial");
}

TEST_F(ResumeOpensTheStore, TriesThirteenTimesQuietlyThenGivesUp) {
  std::filesystem::create_directories(file());  // a folder where the file should be: it cannot open
  EXPECT_FALSE(assistant_runtime::open_store_after_restart(counting));
  EXPECT_EQ(sleeps, 12);
  sleeps = 0;
  EXPECT_FALSE(assistant_runtime::open_store_after_restart([&](std::chrono::milliseconds) { return ++sleeps < 3; }));
  EXPECT_EQ(sleeps, 3);  // stops as soon as the application is stopping
}

}  // namespace

namespace {

using assistant_brain::StepOutput;
using namespace std::chrono_literals;

// Interrupts running work.
TEST(StepWatchdog, CancelsAStepThatTakesTooLong) {
  std::mutex mutex;
  std::condition_variable cancelled;
  bool was_cancelled = false;
  auto cancel = [&] {
    std::lock_guard lock(mutex);
    was_cancelled = true;
    cancelled.notify_all();
  };
  auto slow = [&]() -> assistant_brain::StepResult {
    std::unique_lock lock(mutex);
    cancelled.wait_for(lock, 10s, [&] { return was_cancelled; });
    StepOutput late;
    late.say = "late";
    return late;  // the lane would answer a cancelled step early; its result still counts as too slow
  };
  auto timed = assistant_runtime::with_timeout(cancel, 50ms, slow);
  EXPECT_TRUE(was_cancelled);
  EXPECT_TRUE(timed.timed_out);

  int cancels = 0;
  auto quick = assistant_runtime::with_timeout([&] { ++cancels; }, 5s, [] {
    StepOutput output;
    output.done = true;
    return assistant_brain::StepResult(output);
  });
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(cancels, 0);
  EXPECT_TRUE(std::get<StepOutput>(quick.result).done);
}

}  // namespace
