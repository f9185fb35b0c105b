// The live card queue: one worker for as long as there is work, hold-back in 400 ms steps on a driven clock, the
// 300-second drop, ids merged into a waiting job (and a new job once the front one has read its ids), and the
// choice of reminders for one card.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/failure.hpp"
#include "library/floating_icon.hpp"
#include "library/nudge_card.hpp"
#include "library/floating_fixture.hpp"
#include "platform/memory_shell.hpp"

namespace {

using floating_fixture::add_window;
using floating_fixture::eventually;

using floating_icon::Pending;
using floating_icon::WaitingEntry;
namespace live = floating_icon::live;

// A clock that moves only when the worker sleeps; each pause is recorded and may run a test's hook.
struct DrivenSleeper : live::Sleeper {
  std::mutex mutex;
  std::int64_t now = 0;
  std::vector<int> pauses;
  std::function<void(int count)> on_pause;
  void sleep_ms(int ms) override {
    std::function<void(int)> hook;
    int count;
    {
      std::lock_guard lock(mutex);
      now += ms;
      pauses.push_back(ms);
      count = int(pauses.size());
      hook = on_pause;
    }
    if (hook) hook(count);
  }
  std::int64_t monotonic_ms() override {
    std::lock_guard lock(mutex);
    return now;
  }
  int count(int ms) {
    std::lock_guard lock(mutex);
    return int(std::count(pauses.begin(), pauses.end(), ms));
  }
};

// Reminders that are waiting, a context whose busy flag the test turns, and a note of what the worker read.
struct LiveSide : floating_icon::TaskSide {
  std::mutex mutex;
  bool busy = false;
  std::vector<WaitingEntry> list;
  std::atomic<int> waiting_reads{0};
  std::function<void()> on_waiting;
  std::atomic<int> task_reads{0};

  data_lock::Connection open_tasks_db() override { return data_lock::Connection(nullptr); }
  std::optional<floating_icon::TaskFacts> get_task(sqlite3*, std::int64_t) override {
    ++task_reads;
    return std::nullopt;
  }
  std::optional<std::int64_t> stamp_minutes(std::string_view s) override { return std::stoll(std::string(s)); }
  std::optional<std::int64_t> local_offset_minutes() override { return 0; }
  floating_icon::Outcome<floating_icon::ReminderContext> reminder_ctx(std::int64_t, bool) override {
    floating_icon::ReminderContext ctx;
    ctx.now_minutes = 1000;
    std::lock_guard lock(mutex);
    ctx.dictation_live = busy;
    return ctx;
  }
  floating_icon::Outcome<std::vector<WaitingEntry>> waiting(sqlite3*, const floating_icon::ReminderContext&) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex);
      hook = on_waiting;
    }
    ++waiting_reads;
    if (hook) hook();
    std::lock_guard lock(mutex);
    return list;
  }

  void set_busy(bool on) {
    std::lock_guard lock(mutex);
    busy = on;
  }
};

WaitingEntry entry(std::int64_t id, std::int64_t fired_minute) {
  WaitingEntry e;
  e.reminder_id = id;
  e.task_id = id * 10;
  e.title = "task " + std::to_string(id);
  e.fired_at = std::to_string(fired_minute);
  return e;
}

class LiveQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    side = std::make_shared<LiveSide>();
    clock = std::make_shared<DrivenSleeper>();
    floating_icon::bind_task_side(side);
    live::use_sleeper(clock);
    shell.start();
  }
  void TearDown() override {
    EXPECT_TRUE(eventually([] { return !live::worker_running(); }));
    nudge_card::reset_for_tests();
    live::reset_for_tests();
    live::use_sleeper(nullptr);
    floating_icon::bind_task_side(nullptr);
    shell.stop();
  }
  bool idle() { return !live::worker_running() && live::queued().empty(); }

  std::shared_ptr<LiveSide> side;
  std::shared_ptr<DrivenSleeper> clock;
  memory_shell::MemoryShell shell;  // no card window: a presented card is retired at once
};

TEST_F(LiveQueue, JobsQueuedWhileTheWorkerEndsAreAllHandled) {
  constexpr int kThreads = 8, kJobs = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kJobs; ++i) {
        live::enqueue(shell, live::Slot{"slot", t * 1000 + i});
        if (i % 7 == 0) std::this_thread::yield();
      }
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(eventually([&] { return idle(); }));
  EXPECT_EQ(side->task_reads.load(), kThreads * kJobs);
}

TEST_F(LiveQueue, ABusyMomentHoldsTheCardAndLaterIdsJoinIt) {
  side->list = {entry(1, 995), entry(2, 996), entry(3, 999)};
  side->set_busy(true);
  clock->on_pause = [&](int count) {
    if (count == 3) live::offer_reminders(shell, {3});  // fired while the first batch waits
    if (count == 5) side->set_busy(false);
  };
  live::offer_reminders(shell, {2, 1});
  live::offer_reminders(shell, {});  // nothing to queue
  ASSERT_TRUE(eventually([&] { return idle(); }));
  EXPECT_EQ(clock->count(400), 5);
  EXPECT_EQ(clock->count(1200), 1);  // one card
  auto last = live::last_card();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->ids, (std::vector<std::int64_t>{1, 2, 3}));  // oldest firing first
}

TEST_F(LiveQueue, ACardThatFindsNoQuietMomentIn300SecondsIsDropped) {
  side->list = {entry(1, 999)};
  side->set_busy(true);
  testing::internal::CaptureStderr();
  live::offer_reminders(shell, {1});
  ASSERT_TRUE(eventually([&] { return idle(); }));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[floating-icon] a card waited 300 seconds for a quiet moment and was dropped"), std::string::npos);
  EXPECT_EQ(clock->count(400), 751);  // 300 s and one step more
  EXPECT_EQ(clock->count(1200), 0);
  EXPECT_FALSE(live::last_card());
}

TEST_F(LiveQueue, IdsOfferedAfterTheFrontJobReadItsIdsStartANewJob) {
  side->list = {entry(1, 999), entry(2, 999)};
  bool offered = false;
  side->on_waiting = [&] {
    if (!offered) {
      offered = true;
      live::offer_reminders(shell, {2});
    }
  };
  live::offer_reminders(shell, {1});
  ASSERT_TRUE(eventually([&] { return idle(); }));
  // The late id made a job of its own, which read the waiting list again, instead of leaving unseen with the
  // job that had already read its ids. (That job then finds the first card too recent: no second card.)
  EXPECT_EQ(side->waiting_reads.load(), 2);
  EXPECT_EQ(clock->count(1200), 1);
}

TEST(PlanCard, ChoosesTheRemindersOfOneCard) {
  std::vector<Pending> pending = {{1, 100}, {2, 95}, {3, 80}, {4, 95}};
  struct Case {
    const char* what;
    std::vector<std::int64_t> fired;
    std::optional<floating_icon::LastCard> last;
    std::int64_t now;
    std::optional<std::vector<std::int64_t>> card;
  } cases[] = {
      {"nothing fired is waiting", {9}, std::nullopt, 100, std::nullopt},
      {"fresh and recent, oldest first", {1}, std::nullopt, 100, std::vector<std::int64_t>{2, 4, 1}},
      {"an old one only when it fired", {3, 1}, std::nullopt, 100, std::vector<std::int64_t>{3, 2, 4, 1}},
      {"last card 5 minutes ago still open", {1}, floating_icon::LastCard{{2}, 95}, 100, std::nullopt},
      {"last card 10 minutes ago", {1}, floating_icon::LastCard{{2}, 90}, 100, std::vector<std::int64_t>{2, 4, 1}},
      {"last card answered", {1}, floating_icon::LastCard{{7}, 99}, 100, std::vector<std::int64_t>{2, 4, 1}},
      {"fired again on the last card", {2}, floating_icon::LastCard{{2}, 99}, 100, std::vector<std::int64_t>{2, 4, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(floating_icon::plan_card(c.fired, pending, c.last, c.now), c.card);
  }
}

TEST(CardPayloads, AtMostFiftyItemsAndTheSlotStartTime) {
  std::vector<WaitingEntry> many;
  for (int i = 0; i < 60; ++i) many.push_back(entry(i, 1));
  auto payload = floating_icon::reminder_card_payload(many, 600);
  EXPECT_EQ(payload["count"], 60);
  EXPECT_EQ(payload["items"].size(), 50u);
  EXPECT_EQ(payload["ms"], 8000);
  EXPECT_EQ(payload["items"][0]["lengthMin"], nullptr);

  floating_icon::TaskFacts task{"in_progress", 30, std::nullopt, "09:00"};
  auto slot = floating_icon::slot_card_payload_for({"Write", 7}, task);
  EXPECT_EQ(slot["startTime"], "09:00");
  EXPECT_EQ(slot["startDate"], nullptr);
  task.timebox_start = "10:15";
  task.due_date = "2026-12-30";  // the card reads the span on that day's clock
  slot = floating_icon::slot_card_payload_for({"Write", 7}, task);
  // The cards' records reach the page in their own key order.
  EXPECT_EQ(slot.dump(), R"({"taskId":7,"title":"Write","ms":15000,"extendMin":15,"moment":"at_end",)"
                         R"("status":"in_progress","lengthMin":30,"kind":"task","startTime":"10:15",)"
                         R"("startDate":"2026-12-30"})");
  std::vector<std::string> item_keys;
  for (const auto& [key, value] : payload["items"][0].items()) item_keys.push_back(key);
  EXPECT_EQ(item_keys, (std::vector<std::string>{"reminderId", "taskId", "title", "time", "moment", "status",
                                                 "lengthMin", "kind", "startDate"}));
  EXPECT_EQ(payload["items"][0]["startDate"], nullptr);
  many[0].start_date = "2026-12-30";  // the card reads its time box on that day's clock
  EXPECT_EQ(floating_icon::reminder_card_payload(many, 600)["items"][0]["startDate"], "2026-12-30");
}

}  // namespace
