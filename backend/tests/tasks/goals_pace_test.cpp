// A goal's pace as one table over (status, finish-by, open tasks' days) and the capital of a text.
#include <gtest/gtest.h>

#include "support/computer_zone.hpp"
#include "tasks/goals.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using Days = std::vector<std::optional<std::int64_t>>;
// Days are plain day numbers here, and the rows use offsets from this one, so daysLeft is
// finish_by minus kToday: kToday + 5 gives 5 and kToday - 1 gives -1.
constexpr std::int64_t kToday = 20000;

// The rows also fix which rule wins. A done or paused status decides the kind before the dates are
// looked at, then a lacking finish-by gives no_date, and after that on_pace or tight is chosen.
// The counts are still worked out for done and paused goals.
TEST(GoalPace, KindSentenceAndCountsFromTheOpenTasks) {
  const std::optional<std::int64_t> none;
  struct Row {
    const char* name;
    const char* status;
    std::optional<std::int64_t> finish_by;
    Days days;
    // The whole serialised text is compared, so the order of the keys and the wording of the
    // sentence are part of the contract, not just the values.
    const char* json;
  } const rows[] = {
      {"done, past and open", "done", kToday - 1, {kToday - 3},
       R"({"kind":"finished","text":"Finished.","daysLeft":-1,"open":1,"overdueOpen":1,"afterFinishBy":0,)"
       R"("unscheduledOpen":0,"finishByPassed":true})"},
      {"paused, past and open", "paused", kToday - 1, {kToday - 3},
       R"({"kind":"paused","text":"Paused. The pace line is off.","daysLeft":-1,"open":1,"overdueOpen":1,)"
       R"("afterFinishBy":0,"unscheduledOpen":0,"finishByPassed":true})"},
      {"no finish-by", "active", none, {kToday - 1, none},
       R"({"kind":"no_date","text":"No finish-by date, so there is no pace.","daysLeft":null,"open":2,)"
       R"("overdueOpen":1,"afterFinishBy":0,"unscheduledOpen":1,"finishByPassed":false})"},
      {"nothing open, past", "active", kToday - 2, {},
       R"({"kind":"on_pace","text":"On the planned pace.","daysLeft":-2,"open":0,"overdueOpen":0,)"
       R"("afterFinishBy":0,"unscheduledOpen":0,"finishByPassed":true})"},
      {"within the span or unscheduled, finish-by today", "active", kToday, {kToday, none},
       R"({"kind":"on_pace","text":"On the planned pace.","daysLeft":0,"open":2,"overdueOpen":0,)"
       R"("afterFinishBy":0,"unscheduledOpen":1,"finishByPassed":false})"},
      {"passed, one overdue, two unscheduled", "active", kToday - 1, {kToday - 2, none, none},
       R"({"kind":"tight","text":"Running tight. The finish-by date has passed and 3 tasks are open. 1 task is still )"
       R"(open from an earlier day.","daysLeft":-1,"open":3,"overdueOpen":1,"afterFinishBy":0,"unscheduledOpen":2,)"
       R"("finishByPassed":true})"},
      {"passed, both planned today", "active", kToday - 1, {kToday, kToday},
       R"({"kind":"tight","text":"Running tight. The finish-by date has passed and 2 tasks are open. 2 tasks have a )"
       R"(day after the finish-by date.","daysLeft":-1,"open":2,"overdueOpen":0,"afterFinishBy":2,)"
       R"("unscheduledOpen":0,"finishByPassed":true})"},
      {"one after the finish-by", "active", kToday + 5, {kToday + 6},
       R"({"kind":"tight","text":"Running tight. 1 task has a day after the finish-by date.","daysLeft":5,"open":1,)"
       R"("overdueOpen":0,"afterFinishBy":1,"unscheduledOpen":0,"finishByPassed":false})"},
  };
  // An open task planned for today is not overdue, yet it is after the finish-by when that was
  // yesterday. With finish_by at kToday - 1 and two tasks on kToday, overdueOpen is 0 and
  // afterFinishBy is 2.
  for (const auto& row : rows) {
    EXPECT_EQ(goals::pace_to_json(goals::pace_status(row.status, row.finish_by, kToday, row.days)).dump(), row.json)
        << row.name;
  }
}

TEST(GoalPace, CapUpperCasesTheFirstLetterOnly) {
  // The second é stays small, and as é takes two bytes in UTF-8, upper-casing single bytes would
  // not pass.
  EXPECT_EQ(goals::cap("\u00e9t\u00e9 fini"), "\u00c9t\u00e9 fini");
  EXPECT_EQ(goals::cap("\u00dfe"), "SSe");  // a full mapping may be two letters
  EXPECT_EQ(goals::cap(""), "");
}

class GoalPaceDb : public tasks_fixture::TasksDb {
 protected:
  // The date must be a real one, because the result of day_number is dereferenced unchecked. The
  // offset is in minutes east of UTC.
  std::optional<goals::GoalPaceFacts> pace_on(const char* date, std::int64_t offset = 0) {
    return goals::pace_goal(db.get(), *tasks::day_number(date), offset);
  }
};

TEST_F(GoalPaceDb, TheNearestActiveGoalNotYetPastWithItsSpan) {
  // With no goals in the table there is no pace, not a row of zeros.
  EXPECT_EQ(pace_on("2024-05-06"), std::nullopt);
  // Goals 3 and 4 tie on the finish-by day, and 4 is inserted first and created earlier, so a win
  // for 3 can come only from its lower id. Goal 1 has the same day but is paused. The reminder t3
  // must not be counted, which leaves two tasks, one of them done.
  exec("INSERT INTO goal_tag (id, uid, name, status, finish_by, created_at, updated_at, finished_at) VALUES "
       "(1, 'a', 'Paused', 'paused', '2024-05-07', '2024-05-06 09:00:00', 'u', NULL),"
       "(2, 'b', 'Past', 'active', '2024-05-05', '2024-05-01 09:00:00', 'u', NULL),"
       "(4, 'd', 'Later id', 'active', '2024-05-07', '2024-05-06 09:00:00', 'u', NULL),"
       "(3, 'c', 'Lower id', 'active', '2024-05-07', '2024-05-06 23:30:00', 'u', NULL);"
       "INSERT INTO task (uid, title, status, goal_id, kind, created_at, updated_at, done_at) VALUES "
       "('t1', 'x', 'done', 3, 'task', 'c', 'u', 'd'), ('t2', 'x', 'todo', 3, 'task', 'c', 'u', NULL),"
       "('t3', 'x', 'todo', 3, 'reminder', 'c', 'u', NULL)");
  // Created today (UTC), finish-by tomorrow: two days, none elapsed; on the finish-by day one.
  EXPECT_EQ(pace_on("2024-05-06"), (goals::GoalPaceFacts{3, 2, 1, 2, 0}));
  EXPECT_EQ(pace_on("2024-05-07"), (goals::GoalPaceFacts{3, 2, 1, 2, 1}));
  // At UTC+1 the goal was made on the 7th, its finish-by day: a span of one day.
  {
    // 23:30 UTC on the 6th is 00:30 on the 7th at UTC+1. The zone is set along with the offset
    // argument so that both agree, and only for this block.
    test_support::ComputerZone zone(60);
    EXPECT_EQ(pace_on("2024-05-07", 60), (goals::GoalPaceFacts{3, 2, 1, 1, 0}));
  }
  // A goal counts through its finish-by day and drops out the day after, so nothing is left here.
  EXPECT_EQ(pace_on("2024-05-08"), std::nullopt);
}

}  // namespace
