// The day plan: picks ranked and placed in free time, overdue tasks carried, and its JSON forms.
#include <gtest/gtest.h>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/drafts/resolver_fixture.hpp"

namespace {

using assistant_proposals::DayPlan;
using assistant_proposals::PlanPick;

// Builds a day's plan from stored tasks and compares its picks, carried tasks and summary line,
// then checks the plan's JSON forms. The database tests insert rows with add, sometimes change
// them with raw SQL, and then call plan with a clock time. The order matters: plan reads the
// fixture's database when it is called, so rows and updates must be in place first. Dates are read
// against Monday 2025-12-15, the day at() stands for. The JSON test at the end needs neither
// database nor clock.
class DayPlanTest : public resolver_fixture::Dialogue {
 protected:
  // Rows get one fixed creation stamp, so only the order of the add calls makes one task older
  // than another. Tests that expect the older task first depend on that order.
  std::int64_t add(const std::string& title, std::optional<std::string> due, std::optional<std::string> time = {},
                   std::optional<std::int64_t> minutes = {}, std::optional<std::int64_t> parent = {},
                   std::optional<std::string> deadline = {}) {
    tasks::NewTask record;
    record.title = title;
    record.due_date = due;
    record.due_time = time;
    record.timebox_min = minutes;
    record.parent_id = parent;
    record.deadline_date = deadline;
    return tasks::create_task_with(db.get(), record, "2025-12-14 08:00:00", 0, false).id;
  }
  DayPlan plan(const std::string& hm) { return assistant_proposals::plan_day(db.get(), at(hm)); }
  // Keeps an empty entry for a pick without a start, so {nullopt} means one task was picked but
  // found no room, while an empty list means nothing was picked.
  static std::vector<std::optional<std::string>> starts(const DayPlan& p) {
    std::vector<std::optional<std::string>> out;
    for (const auto& pick : p.picks) out.push_back(pick.start);
    return out;
  }
};

TEST_F(DayPlanTest, NothingToPlan) {
  EXPECT_EQ(plan("09:00"), DayPlan{});
}

TEST_F(DayPlanTest, StartsFollowTheClockAndTheLength) {
  add("Write the brief", "2025-12-15");
  // Before nine the plan waits for 09:00, and 10:07 goes up to the next quarter hour. A task
  // without a length counts as 30 minutes, so 17:30 still ends by 18:00, while 17:50 rounds up to
  // 18:00 and leaves no room.
  EXPECT_EQ(starts(plan("08:00")), (std::vector<std::optional<std::string>>{"09:00"}));
  EXPECT_EQ(starts(plan("10:07")), (std::vector<std::optional<std::string>>{"10:15"}));
  EXPECT_EQ(starts(plan("17:30")), (std::vector<std::optional<std::string>>{"17:30"}));
  EXPECT_EQ(starts(plan("17:50")), (std::vector<std::optional<std::string>>{std::nullopt}));
  exec("UPDATE task SET timebox_min = 45");
  // 17:30 plus 45 minutes ends at 18:15, past the 18:00 limit, so the task stays picked but loses
  // its start.
  EXPECT_EQ(starts(plan("17:30")), (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(plan("09:00").line, "You have 1 task today. These look like the three.");
}

TEST_F(DayPlanTest, ThreePicksOneAfterAnother) {
  add("A", "2025-12-15");
  add("B", "2025-12-15", {}, 45);
  add("C", "2025-12-15");  // the store keeps no zero time box: absent stands for it
  const auto p = plan("09:00");
  // The first task takes 30 minutes by default, 09:00 to 09:30, and the second takes its own 45,
  // to 10:15. The default serves only the placing: the minutes of the first and third picks stay
  // empty.
  EXPECT_EQ(starts(p), (std::vector<std::optional<std::string>>{"09:00", "09:30", "10:15"}));
  EXPECT_EQ(p.picks[0].minutes, std::nullopt);
  EXPECT_EQ(p.picks[1].minutes, 45);
  EXPECT_EQ(p.picks[2].minutes, std::nullopt);
}

TEST_F(DayPlanTest, AnOwnTimeTodayIsKeptAndTakesNoGap) {
  add("Dentist", "2025-12-15", "14:00", 60);
  add("Lunch prep", "2025-12-15", "13:30", 60);  // busy 13:30 to 14:30
  add("Untimed", "2025-12-15");
  const auto p = plan("13:30");
  ASSERT_EQ(p.picks.size(), 3u);
  // Added second yet picked first: with both tasks due today, 13:30 ranks before 14:00.
  EXPECT_EQ(p.picks[0].title, "Lunch prep");
  EXPECT_EQ(p.picks[1].start, "14:00");  // inside another busy block, still its own time
  EXPECT_EQ(p.picks[2].start, "15:00");  // after both blocks merged to 15:00
}

TEST_F(DayPlanTest, RankingCarryingAndTheLine) {
  const auto waiting = add("Waiting on Sam", "2025-12-15");
  exec("UPDATE task SET status = 'waiting' WHERE id = " + std::to_string(waiting));
  const auto parent = add("Parent", std::nullopt);
  // Due today, but it must not take a place among the picks, and neither must the waiting task.
  // The three reasons checked below leave no room for them.
  add("Sub-task today", "2025-12-15", {}, {}, parent);
  // Overdue since 12 December, but being in progress puts it first among the picks, which also
  // keeps it out of the carried list.
  const auto progress = add("Half done", "2025-12-12");
  exec("UPDATE task SET status = 'in_progress' WHERE id = " + std::to_string(progress));
  add("Deadline today", std::nullopt, {}, {}, {}, "2025-12-15");
  add("Late one", "2025-12-10");
  const auto fourth = add("Late two", "2025-12-11");
  add("Past deadline", std::nullopt, {}, {}, {}, "2025-12-13");
  const auto p = plan("09:00");
  ASSERT_EQ(p.picks.size(), 3u);
  EXPECT_EQ(p.picks[0].why, "In progress");
  // Same tier and day (no due date counts as today): the older task first.
  EXPECT_EQ(p.picks[1].why, "Deadline today");
  EXPECT_EQ(p.picks[2].why, "Past its deadline");
  std::vector<std::string> carried;
  for (const auto& c : p.carry) carried.push_back(c.title + " / " + c.was);
  // Overdue tasks not picked are carried when dated; the one past its deadline has no due date.
  EXPECT_EQ(carried, (std::vector<std::string>{"Late one / Wed 10 Dec", "Late two / Thu 11 Dec"}));
  EXPECT_EQ(p.carry[1].task_id, fourth);
  // Only the tail is compared here, so the counts at the front of the sentence are not fixed by
  // this test.
  EXPECT_NE(p.line.find(" from earlier. These look like the three."), std::string::npos);

  // Three picks and two carried tasks make five steps, picks first. Picks are dated on the day
  // passed in, carried tasks on the day after and without a time.
  const auto steps = assistant_proposals::plan_steps(p, at("09:00").day);
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].due_date, "2025-12-15");
  EXPECT_EQ(steps[4].due_date, "2025-12-16");
  EXPECT_FALSE(steps[4].due_time);
}

TEST_F(DayPlanTest, OverdueOnly) {
  add("Old A", "2025-12-10");
  add("Old B", "2025-12-11");
  // A zero for today is still written out when there are overdue tasks, and those are counted in a
  // part of their own.
  EXPECT_EQ(plan("09:00").line, "You have 0 tasks today and 2 from earlier. These look like the three.");
}

TEST(DayPlanJson, ReadingAndTicking) {
  const PlanPick empty = assistant_proposals::plan_pick_from_json(vx::json::object());
  EXPECT_EQ(empty, PlanPick{});
  EXPECT_TRUE(empty.included);
  EXPECT_EQ(assistant_proposals::to_json(empty).dump(),
            R"({"taskId":0,"title":"","start":null,"minutes":null,"why":null,"included":true})");
  // A row may be an array in the order the keys are written, or an object with keys left out. The
  // second pick names only its id, so it keeps included as true.
  const auto plan = assistant_proposals::day_plan_from_json(vx::json::parse(
      R"({"picks":[[4,"A","09:00",30,"In progress",false],{"taskId":5}],"carry":[[6,"B","Mon 8 Dec"]],"line":"x"})"));
  EXPECT_EQ(plan.picks[0].start, "09:00");
  EXPECT_FALSE(plan.picks[0].included);
  EXPECT_EQ(plan.carry[0].was, "Mon 8 Dec");
  EXPECT_EQ(assistant_proposals::day_plan_from_json(vx::json::parse(assistant_proposals::to_json(plan).dump())), plan);
  // The unticked pick 4 drops out and pick 5 stays. The carried row gave three values and no tick,
  // so it counts as ticked.
  const auto ticked = assistant_proposals::ticked_lines(plan);
  EXPECT_EQ(ticked.picks.size(), 1u);
  EXPECT_EQ(ticked.carry.size(), 1u);
  EXPECT_EQ(ticked.line, "x");
  // A key may be missing but not null where a plain value is expected. The second row has seven
  // values for six fields, and the last gives an object where a list belongs.
  for (const char* bad : {R"({"picks":[{"included":null}]})", R"({"picks":[[1,"a",null,null,null,true,7]]})",
                          R"({"line":null})", R"({"carry":{}})"})
    EXPECT_THROW(assistant_proposals::day_plan_from_json(vx::json::parse(bad)), json_read::Error) << bad;
}

}  // namespace
