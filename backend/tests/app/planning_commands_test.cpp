// The plan-row and weekly-target commands through the bridge of the real executable.
#include <gtest/gtest.h>

#include <chrono>

#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

// Plan, goal and planning requests go as raw JSON text to a bridge process, and many answers are
// compared as text, because key order, nulls and trimming are part of what is tested. Every test
// gets its own temporary folder and bridge, so nothing carries over between tests, while the steps
// inside a test build on one another: a task's id is read from one answer and spliced into later
// bodies. Each test also runs a table of refused requests, which must give status 400 and the
// expected sentence.
TEST(PlanningCommands, PlanAndGoalRowsRoundTripInTheirKeyOrder) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const auto created = bridge.invoke("task_create", R"({"input":{"title":"Call the bank"},"tzOffsetMinutes":0})");
  ASSERT_EQ(created.status, 200) << created.body;
  // The id stays text because it is spliced into raw JSON bodies below and compared with a dumped
  // value.
  const std::string id = std::to_string(vx::json::parse(created.body)["id"].get<std::int64_t>());

  // Nothing is saved yet, so these two reads have to come before the first save; an absent row is
  // the literal null and not an error.
  EXPECT_EQ(bridge.invoke("plan_get", R"({"kind":"week","startsOn":"2024-05-06"})").body, "null");
  EXPECT_EQ(bridge.invoke("goal_get").body, "null");

  const auto saved = bridge.invoke(
      "plan_set", R"({"plan":{"kind":"week","startsOn":"2024-05-06","top2":)" + id + R"(,"ifthenWhen":"it rains",)"
                  R"("ifthenThen":"I call from home"}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The kind is sent with a space on either side, yet the body must equal the saved one, so the
  // lookup trims it.
  const auto read = bridge.invoke("plan_get", R"({"kind":" week ","startsOn":"2024-05-06"})");
  EXPECT_EQ(read.body, saved.body);
  const auto plan = vx::ordered_json::parse(read.body);
  std::vector<std::string> keys;
  for (const auto& item : plan.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "startsOn", "top1", "top2", "top3", "ifthenWhen", "ifthenThen",
                                            "createdAt", "updatedAt"}));
  // top1 was left out of the save and still comes back as a key holding null.
  EXPECT_EQ(plan["top1"], nullptr);
  EXPECT_EQ(plan["top2"].dump(), id);

  const auto goal = bridge.invoke("goal_set", R"({"target":12,"active":false})");
  ASSERT_EQ(goal.status, 200) << goal.body;
  // The first 51 characters end with the quote that opens the next key, so nothing after active is
  // pinned here. The kind was not sent and is filled in by the command.
  EXPECT_EQ(goal.body.substr(0, 51), R"({"kind":"weekly_count","target":12,"active":false,")");
  EXPECT_EQ(bridge.invoke("goal_get").body, goal.body);

  struct Case {
    const char* name;
    const char* body;
    const char* error;
  } const cases[] = {
      {"plan_get", R"({"kind":"month","startsOn":"2024-05-06"})", "A plan is for a week or a day."},
      {"plan_set", R"({"plan":["day","2024-05-06",null,null,null,"","",1]})",
       "invalid args `plan` for command `plan_set`: invalid length 8, expected fewer elements in array"},
      {"plan_set", R"({"plan":{"kind":"day","kind":"day","startsOn":"2024-05-06"}})",
       "invalid args `plan` for command `plan_set`: duplicate field `kind`"},
      {"plan_set", R"({"plan":{"kind":"day","startsOn":"2024-05-06","top1":999}})", "That task no longer exists."},
      {"goal_set", R"({"target":0,"active":true})", "A weekly goal is between 1 and 1000 tasks."},
  };
  for (const auto& c : cases) {
    const auto refused = bridge.invoke(c.name, c.body);
    EXPECT_EQ(refused.status, 400) << c.body;
    EXPECT_EQ(vx::json::parse(refused.body).value("error", ""), c.error) << c.body;
  }
  // The refused plan_set rows aimed at this date as a day, so null shows that none of them left a
  // row. The week plan saved for the same date does not answer for a day either.
  EXPECT_EQ(bridge.invoke("plan_get", R"({"kind":"day","startsOn":"2024-05-06"})").body, "null");
}

TEST(PlanningCommands, CardsSettingsAndProgressAnswerThroughTheBridge) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  // A Monday offers the week card whatever is open: ask from an offset whose local day is not a Monday (of three
  // offsets 13 hours apart, at most two fall on one day).
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
  // Whole days since the epoch, which was a Thursday, are shifted so that Monday gives 0: day 0
  // gives 3, and day 4, the first Monday, gives (4 + 3) % 7 = 0.
  const auto on_monday = [now](std::int64_t offset) { return ((now + offset * 60) / 86400 + 3) % 7 == 0; };
  std::int64_t offset = 60;
  // If 60 falls on a Monday, -720 is tried, and 840 only if that is a Monday too. The outer two
  // are 26 hours apart, so they cannot share a day and the last choice holds.
  for (const std::int64_t other : {-720, 840})
    if (on_monday(offset)) offset = other;
  const auto state = vx::ordered_json::parse(
      bridge.invoke("planning_get", R"({"tzOffsetMinutes":)" + std::to_string(offset) + "}").body);
  std::vector<std::string> keys;
  for (const auto& item : state.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"style", "evening", "name", "card", "today", "weekStart", "weekEnd",
                                            "minute", "tomorrowFirst", "month"}));
  EXPECT_EQ(state["card"], "none");  // nothing open to plan

  EXPECT_EQ(bridge.invoke("planning_settings_get").body, R"({"style":"top3","evening":false})");
  // The style is trimmed but its case counts: " flow " is stored as flow, while "Flow" is refused
  // further down.
  EXPECT_EQ(bridge.invoke("planning_settings_set", R"({"style":" flow ","evening":true})").body,
            R"({"style":"flow","evening":true})");
  // An empty object is a partial update that changes neither setting.
  EXPECT_EQ(bridge.invoke("planning_settings_set", "{}").body, R"({"style":"flow","evening":true})");
  EXPECT_EQ(bridge.invoke("planning_answer", R"({"card":"week","outcome":"skipped","tzOffsetMinutes":0})").body,
            "null");
  const auto progress = vx::json::parse(bridge.invoke("planning_week_progress", R"({"tzOffsetMinutes":0})").body);
  EXPECT_EQ(progress["workingDaysInWeek"], 7);
  EXPECT_EQ(progress["goal"], nullptr);

  struct Case {
    const char* name;
    const char* body;
    const char* error;
  } const cases[] = {
      {"planning_get", R"({"tzOffsetMinutes":961})", "The computer's time zone was not understood."},
      {"planning_week_progress", R"({"tzOffsetMinutes":-961})", "The computer's time zone was not understood."},
      {"planning_settings_set", R"({"style":"Flow"})", "That planning style is not one the app knows."},
      {"planning_answer", R"({"card":"none","outcome":"skipped","tzOffsetMinutes":0})",
       "That card is not one the app knows."},
  };
  for (const auto& c : cases) {
    const auto refused = bridge.invoke(c.name, c.body);
    EXPECT_EQ(refused.status, 400) << c.body;
    EXPECT_EQ(vx::json::parse(refused.body).value("error", ""), c.error) << c.body;
  }
}

TEST(PlanningCommands, ADaySaveAndItsUndoThroughTheBridge) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const auto created = bridge.invoke("task_create", R"({"input":{"title":"Write the report"},"tzOffsetMinutes":0})");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = std::to_string(vx::json::parse(created.body)["id"].get<std::int64_t>());

  const auto saved =
      bridge.invoke("planning_save_day", R"({"input":{"three":[{"taskId":)" + id + R"(}]},"tzOffsetMinutes":0})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const auto receipt = vx::ordered_json::parse(saved.body);
  std::vector<std::string> keys;
  for (const auto& item : receipt.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"created", "changed", "completed", "plan", "notes", "skipsInRow",
                                            "skipsTotal", "tomorrowFirst", "tomorrowFor", "ownTimeKept",
                                            "reminderAdded", "goalsFinished"}));
  // Being one of the day's three stars the task, which gives the undo something visible to take
  // back.
  EXPECT_EQ(vx::json::parse(bridge.invoke("task_get", R"({"id":)" + id + "}").body)["task"]["starred"], true);

  // The receipt goes back exactly as the save answered it, so its text has to be acceptable as
  // input unchanged.
  const auto undone = bridge.invoke("planning_undo", R"({"receipt":)" + saved.body + R"(,"tzOffsetMinutes":0})");
  EXPECT_EQ(undone.body, "null");
  EXPECT_EQ(vx::json::parse(bridge.invoke("task_get", R"({"id":)" + id + "}").body)["task"]["starred"], false);

  struct Case {
    const char* name;
    std::string body;
    const char* error;
  } const cases[] = {
      {"planning_save_day", R"({"input":{"three":[],"three":[]},"tzOffsetMinutes":0})",
       "invalid args `input` for command `planning_save_day`: duplicate field `three`"},
      {"planning_save_day", R"({"input":{"carried":[{"taskId":)" + id + R"(,"action":"move"}]},"tzOffsetMinutes":0})",
       "Pick a later day."},
      {"planning_save_week", R"({"input":{"items":[{"title":"New","bucket":"soon"}]},"tzOffsetMinutes":0})",
       "That is not a place a task can go."},
      {"planning_save_evening", R"({"input":{"done":[)" + id + "," + id + R"(]},"tzOffsetMinutes":0})",
       "Each of the three is a different task."},
      {"planning_undo", R"({"receipt":{"notes":[{"key":"planning_style","value":null}]},"tzOffsetMinutes":0})",
       "That is not a receipt of a planning save."},
  };
  for (const auto& c : cases) {
    const auto refused = bridge.invoke(c.name, c.body);
    EXPECT_EQ(refused.status, 400) << c.body;
    // A sentence counts if it appears anywhere in the error, a looser match than the whole-text
    // comparison of the other tests.
    EXPECT_NE(vx::json::parse(refused.body).value("error", "").find(c.error), std::string::npos) << refused.body;
  }
}

}  // namespace
