// The follow-up commands through the real command table.
#include <gtest/gtest.h>

#include "support/command_harness.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_services.hpp"

namespace {

using window_shell::Answer;

class ReminderCommands : public test_support::CommandHarnessWithData {
 protected:
  static std::string in_order(const Answer& answer) { return answer.in_order ? answer.in_order->dump() : "unordered"; }
};

TEST_F(ReminderCommands, QuietHoursSetAndGetAnswerThePairInOrder) {
  Answer answer = call("followups_quiet_hours_get");
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(in_order(answer), R"({"start":null,"end":null})");

  answer = call("followups_quiet_hours_set", {{"start", " 21:00 "}, {"end", "08:00"}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(in_order(answer), R"({"start":"21:00","end":"08:00"})");
  EXPECT_EQ(in_order(call("followups_quiet_hours_get")), R"({"start":"21:00","end":"08:00"})");

  for (const vx::json& refused : {vx::json{{"start", "21:00"}, {"end", nullptr}}, vx::json{{"start", "9:00"}, {"end", "08:00"}}}) {
    answer = call("followups_quiet_hours_set", refused);
    EXPECT_EQ(answer.kind, Answer::Kind::Failure) << refused.dump();
    EXPECT_EQ(answer.failure, "Quiet hours need a start time and an end time, like 21:00 and 08:00.");
  }
  EXPECT_EQ(in_order(call("followups_quiet_hours_get")), R"({"start":"21:00","end":"08:00"})");

  answer = call("followups_quiet_hours_set", {{"start", ""}, {"end", ""}});
  EXPECT_EQ(in_order(answer), R"({"start":null,"end":null})");
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(ReminderCommands, WaitingAnswersTheListAndRefusesABadOffset) {
  Answer answer = call("reminders_waiting", {{"tzOffsetMinutes", 60}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(in_order(answer), "[]");
  answer = call("reminders_waiting", {{"tzOffsetMinutes", 961}});
  EXPECT_EQ(answer.failure, "The computer's time zone was not understood.");
}

}  // namespace
