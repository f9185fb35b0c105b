// The task commands through the bridge of the real executable.
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/time_text.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

// Each refused body but the last two breaks several rules at once, so the message that comes back
// shows which check runs first: the offset, the date, the form of the time, its absence, then the
// length.
TEST(TaskCommands, SuggestStartAnswersAndRefusesInCheckOrder) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());

  // The start is the deadline less the length: 12:00 minus 90 minutes is 10:30 on the same day.
  // The year 2999 keeps the deadline ahead of the clock whenever the test runs.
  const auto reply = bridge.invoke(
      "task_suggest_start", R"({"deadlineDate":"2999-01-01","deadlineTime":"12:00","lengthMin":90,"tzOffsetMinutes":60})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto answer = vx::json::parse(reply.body);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["startDate"], "2999-01-01");
  EXPECT_EQ(answer["startTime"], "10:30");
  EXPECT_EQ(answer["endTime"], "12:00");
  // The bridge names the times on the clock of the locale it inherits from this test.
  EXPECT_EQ(answer["text"], time_text::locale_uses_24_hours()
                                ? "To finish by Tue 1 Jan at 12:00, start Tue 1 Jan at 10:30. Remind me then?"
                                : "To finish by Tue 1 Jan at 12:00 PM, start Tue 1 Jan at 10:30 AM. Remind me then?");

  struct Case { const char* body; const char* error; };
  for (const Case& c : {
           // The offset of 961, the date "x", the missing time and the length of 0 are all wrong
           // here, and only the offset is named. Each later row mends the fault just reported and
           // keeps the length of 0 until its own turn.
           Case{R"({"deadlineDate":"x","lengthMin":0,"tzOffsetMinutes":961})",
                "The computer's time zone was not understood."},
           Case{R"({"deadlineDate":"2999-02-29","lengthMin":0,"tzOffsetMinutes":0})", "That date is not a real date."},
           Case{R"({"deadlineDate":"2999-01-01","deadlineTime":"25:00","lengthMin":0,"tzOffsetMinutes":0})",
                "That time is not a real time."},
           Case{R"({"deadlineDate":"2999-01-01","deadlineTime":null,"lengthMin":0,"tzOffsetMinutes":0})",
                "Give the deadline a time first."},
           Case{R"({"deadlineDate":"2999-01-01","deadlineTime":"12:00","lengthMin":1441,"tzOffsetMinutes":0})",
                "A time box is between 1 minute and 24 hours."},
           Case{R"({"deadlineDate":"2999-01-01","deadlineTime":"12:00","tzOffsetMinutes":0})",
                "invalid args `lengthMin` for command `task_suggest_start`: command task_suggest_start missing "
                "required key lengthMin"},
       }) {
    const auto refused = bridge.invoke("task_suggest_start", c.body);
    EXPECT_EQ(refused.status, 400) << c.body;
    // A reply without an error key reads as an empty string, so it fails the comparison with the
    // body shown instead of throwing.
    EXPECT_EQ(vx::json::parse(refused.body).value("error", ""), c.error) << c.body;
  }
}

}  // namespace

namespace {

// A new temporary folder means an empty store, so the count is 0 and no task has id 5.
TEST(TaskCommands, GetAndUnhandledCountReadTheStore) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  EXPECT_EQ(bridge.invoke("tasks_unhandled_count").body, "0");
  const auto missing = bridge.invoke("task_get", R"({"id":5})");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"({"error":"That task no longer exists."})");
}

}  // namespace

namespace {

TEST(TaskCommands, CreateListAndCategoriesThroughTheBridge) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const auto category = bridge.invoke("category_create", R"({"name":"Home","colour":"teal"})");
  ASSERT_EQ(category.status, 200) << category.body;
  // The new id is read from the reply and spliced into later bodies, so the test does not depend
  // on how ids are given out.
  const auto home = vx::json::parse(category.body)["id"].get<std::int64_t>();

  const auto created = bridge.invoke(
      "task_create", R"({"input":{"title":"Water ferns","timeboxMin":30,"categoryId":)" + std::to_string(home) +
                         R"(},"tzOffsetMinutes":60})");
  ASSERT_EQ(created.status, 200) << created.body;
  const auto task = vx::json::parse(created.body);
  EXPECT_EQ(task["title"], "Water ferns");
  EXPECT_EQ(task["category"], "Home");
  EXPECT_EQ(task["endCheckin"], true);  // the setting's default for a timed task

  const auto listed = bridge.invoke("task_list", R"({"filter":{},"today":"2024-05-06"})");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const auto list = vx::json::parse(listed.body);
  EXPECT_EQ(list["rows"].size(), 1u);
  EXPECT_EQ(list["counts"]["open"], 1);
  // The category reports the task made above, which shows that the id in the input linked the two
  // and not just the name in the reply.
  EXPECT_EQ(vx::json::parse(bridge.invoke("category_list").body)[0]["taskCount"], 1);

  // The body is a std::string here because the last row is built at run time from the category's
  // id.
  struct Case { const char* name; std::string body; const char* error; };
  for (const Case& c : {
           // A null title fails while the arguments are read, and the message names the argument;
           // the blank title in the next row is a valid string and is refused by the task rule
           // instead. The last row needs the task created above to be still in Home.
           Case{"task_create", R"({"input":{"title":null},"tzOffsetMinutes":0})",
                "invalid args `input` for command `task_create`: invalid type: null, expected a string"},
           Case{"task_create", R"({"input":{"title":" "},"tzOffsetMinutes":0})", "A task needs a title."},
           Case{"task_list", R"({"filter":{"limit":-1},"today":"2024-05-06"})",
                "invalid args `filter` for command `task_list`: invalid value: integer `-1`, expected u32"},
           Case{"category_delete", R"({"id":)" + std::to_string(home) + "}",
                "Home has 1 task, completed ones included. Move them to another category first."},
       }) {
    const auto refused = bridge.invoke(c.name, c.body);
    EXPECT_EQ(refused.status, 400) << c.body;
    EXPECT_EQ(vx::json::parse(refused.body).value("error", ""), c.error) << c.body;
  }
}

}  // namespace
