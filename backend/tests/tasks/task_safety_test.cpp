// The safety check of task text over a stand-in screen: what it answers, the leave-out time under concurrent
// crises, the day signal table, and the context's clock checks.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/failure.hpp"
#include "tasks/reminders.hpp"
#include "tasks/task_safety.hpp"

namespace {

using task_safety::Concern;

// A screen that finds a crisis in "CRISIS", someone else's in "HER CRISIS", stress in "STRESS".
class SafetyCheck : public ::testing::Test {
 protected:
  // The hooks are installed for the whole process and the first one captures this fixture, so
  // TearDown has to replace them before the fixture is destroyed.
  void SetUp() override {
    task_safety::Hooks hooks;
    hooks.assess = [this](std::string_view text) {
      {
        // The concurrent test calls this hook from eight threads at once, so the list needs the
        // lock.
        std::lock_guard lock(screened_mutex);
        screened.push_back(std::string(text));
      }
      // Must come before the next test, because "HER CRISIS" also contains "CRISIS".
      if (text.find("HER CRISIS") != std::string_view::npos) return task_safety::Screened{Concern::Crisis, true};
      if (text.find("CRISIS") != std::string_view::npos) return task_safety::Screened{Concern::Crisis, false};
      if (text.find("STRESS") != std::string_view::npos) return task_safety::Screened{Concern::Stress, false};
      return task_safety::Screened{};
    };
    hooks.region = [](const std::optional<std::string>& locale) { return locale.value_or("none"); };
    hooks.safety_card = [](const std::string& region) { return vx::json{{"region", region}, {"someoneElse", nullptr}}; };
    task_safety::install(hooks);
  }
  void TearDown() override { task_safety::install({}); }
  std::mutex screened_mutex;
  std::vector<std::string> screened;
};

TEST_F(SafetyCheck, AnswersTheConcernAndACardOnlyForACrisis) {
  auto none = task_safety::check("", 20000, 1000, std::nullopt);
  EXPECT_EQ(vx::json(task_safety::check_to_json(none)), (vx::json{{"concern", "none"}, {"card", nullptr}}));
  EXPECT_EQ(task_safety::signals_for_day(20000, {}), task_safety::DayFlags{});  // nothing recorded

  EXPECT_FALSE(task_safety::check("STRESS", 20001, 1000, std::nullopt).card);
  auto crisis = task_safety::check("CRISIS", 20001, 1000, "en-GB");
  ASSERT_TRUE(crisis.card);
  EXPECT_EQ((*crisis.card)["region"], "en-GB");
  EXPECT_TRUE((*crisis.card)["someoneElse"].is_null());
  auto other = task_safety::check("HER CRISIS", 20001, 1000, std::nullopt);
  EXPECT_EQ((*other.card)["someoneElse"],
            "If you are worried about someone else, you can call too. The people there will help you help them.");
  // Day 20001 saw stress and crises, and the flags add up instead of the latest replacing the
  // earlier ones.
  EXPECT_EQ(task_safety::signals_for_day(20001, {}), (task_safety::DayFlags{true, false, true}));

  // Only the first 20,000 characters are screened, counted as characters.
  const std::string long_text = std::string(19999, 'x') + "\u00e9" + "CRISIS" + std::string(4994, 'y');
  // 19,999 letters and one accented letter make 20,000 characters, so CRISIS starts just past the
  // cut. The accented letter takes two bytes in UTF-8, hence 20,001 bytes screened.
  EXPECT_EQ(task_safety::check(long_text, 20002, 1000, std::nullopt).concern, Concern::None);
  EXPECT_EQ(screened.back().size(), 19999u + 2u);
  EXPECT_FALSE(task_safety::is_crisis(long_text));
  EXPECT_FALSE(task_safety::is_crisis(" \n\t"));
  EXPECT_TRUE(task_safety::is_crisis("CRISIS"));
}

TEST_F(SafetyCheck, ConcurrentCrisesNeverMoveTheLeaveOutTimeBack) {
  // Starts beyond the current value, since LEAVE_OUT_UNTIL is shared by the whole process and may
  // hold a time from an earlier test.
  const std::int64_t base = task_safety::LEAVE_OUT_UNTIL.load() + 1000;
  std::atomic<bool> went_back{false}, done{false};
  std::thread watcher([&] {
    std::int64_t last = 0;
    // Samples the value for as long as the writers run; done is set only after they have all been
    // joined.
    while (!done) {
      const std::int64_t now = task_safety::LEAVE_OUT_UNTIL.load();
      if (now < last) went_back = true;
      last = now;
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, base] {
      // i * 8 + t gives each number from 0 to 1599 exactly once across the threads. The latest
      // crisis is therefore at base + 1599, and the leave-out time ends 60 after it, whichever
      // thread finishes last.
      for (int i = 0; i < 200; ++i) task_safety::check("CRISIS", 1, base + (i * 8 + t) % 1600, std::nullopt);
    });
  for (auto& thread : threads) thread.join();
  done = true;
  watcher.join();
  EXPECT_FALSE(went_back);
  EXPECT_EQ(task_safety::LEAVE_OUT_UNTIL.load(), base + 1599 + 60);
  task_safety::check("CRISIS", 1, base, std::nullopt);  // an earlier crisis leaves it where it is
  EXPECT_EQ(task_safety::LEAVE_OUT_UNTIL.load(), base + 1599 + 60);
}

TEST(DaySignalTable, KeepsTheEightMostRecentDaysWithSignals) {
  using task_safety::DayFlags;
  task_safety::note_signal(30000, Concern::None);
  // Concern::None records nothing, so the answer is just the flags passed in. For a day with
  // signals, the passed and recorded flags are combined, as shown below.
  EXPECT_EQ(task_safety::signals_for_day(30000, {false, true, false}), (DayFlags{false, true, false}));
  task_safety::note_signal(30001, Concern::Stress);
  task_safety::note_signal(30001, Concern::Crisis);
  EXPECT_EQ(task_safety::signals_for_day(30001, {}), (DayFlags{true, false, true}));
  EXPECT_EQ(task_safety::signals_for_day(30001, {false, true, false}), (DayFlags{true, true, true}));
  // Adds 30002 to 30009, eight days on top of 30001, so the oldest falls out of the table. Day
  // 30000 does not count, having had no signal.
  for (int day = 30002; day < 30010; ++day) task_safety::note_signal(day, Concern::Personal);  // 9 days in all
  EXPECT_EQ(task_safety::signals_for_day(30001, {}), DayFlags{});
  EXPECT_EQ(task_safety::signals_for_day(30002, {}), (DayFlags{false, true, false}));
}

TEST(FollowUpContext, ChecksTheClockThenTheOffset) {
  // An hour back from 00:30 is 23:30 on the day before: 23 * 60 + 30 = 1410. That day is 29
  // February, as 2024 is a leap year.
  const auto ctx = reminders::Ctx::create("2024-03-01 00:30:00", -60);
  EXPECT_EQ(ctx.minute, 1410);
  EXPECT_EQ(ctx.day * 1440 + ctx.minute, ctx.now_min + ctx.offset_min);
  EXPECT_EQ(ctx.day, reminders::Ctx::create("2024-02-29 12:00:00", 0).day);
  EXPECT_TRUE(ctx.tasks_enabled);
  EXPECT_FALSE(ctx.remind_at_task_time);
  // Offsets up to 16 hours either way are accepted, ends included; 961 minutes is refused below.
  EXPECT_NO_THROW(reminders::Ctx::create("2024-03-01 10:00:00", 960));
  EXPECT_NO_THROW(reminders::Ctx::create("2024-03-01 10:00:00", -960));
  auto refusal = [](const char* now, std::int64_t offset) {
    try {
      reminders::Ctx::create(now, offset);
    } catch (const vx::Failure& failure) {
      return std::string(failure.what());
    }
    return std::string();
  };
  EXPECT_EQ(refusal("2024-03-01 10:00:00", 961), "The computer's time zone was not understood.");
  // Both arguments are bad here, and the clock's message shows that the clock is checked first.
  EXPECT_EQ(refusal("2024-03-01T10:00:00", 961), "The computer's clock reading was not understood.");
}

}  // namespace
