// An undo that a caller names what to take back with (a planning receipt, a round's record id) takes back only what
// the app did: a receipt it never gave out, or a round it completed earlier than an undo reaches, leaves every task
// as it is and the answer says so. A made-up receipt naming any task as "created" once erased it for good.
#include <gtest/gtest.h>

#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "support/command_harness.hpp"
#include "tasks/tasks.hpp"

namespace {

using window_shell::Answer;

class CallerReceipts : public test_support::CommandHarnessWithData {
 protected:
  vx::json ok(const std::string& name, const vx::json& args) {
    const Answer answer = call(name, args);
    EXPECT_EQ(answer.kind, Answer::Kind::Json) << name << ": " << answer.failure;
    return answer.kind == Answer::Kind::Json ? answer.value : vx::json();
  }
  std::int64_t task(const vx::json& input) {
    return ok("task_create", {{"input", input}, {"tzOffsetMinutes", 0}}).value("id", std::int64_t{0});
  }
  static std::string today() { return retention::now_utc().substr(0, 10); }
  // Each task's row, its repeat rule and its journal, and every round of every series: what an undo may not touch.
  std::string tasks_as_stored() {
    auto db = tasks::open_tasks_db();
    std::string out;
    sql::Statement rows(db.get(),
                        "SELECT t.id || ' ' || t.title || ' ' || t.status || ' ' || COALESCE(r.kind, '-') || ' ' || "
                        "(SELECT COUNT(*) FROM task_event e WHERE e.task_id = t.id) FROM task t LEFT JOIN repeat_rule r ON "
                        "r.id = t.repeat_id ORDER BY t.id");
    while (rows.step()) out += rows.text(0) + "\n";
    return out;
  }
};

TEST_F(CallerReceipts, AReceiptNoSaveGaveOutLeavesATypedAndARepeatingTaskAsTheyAre) {
  const std::int64_t typed = task({{"title", "Call the bank"}});
  const std::int64_t repeating =
      task({{"title", "Feed the cat"}, {"dueDate", today()}, {"repeat", {{"kind", "daily"}, {"every", 1}}}});
  ok("task_complete", {{"id", repeating}, {"input", vx::json::object()}, {"today", today()}, {"tzOffsetMinutes", 0}});
  // A real save's receipt, as a caller may send it back with more in it.
  const vx::json saved = ok("planning_save_day", {{"input", {{"three", {{{"taskId", typed}}}}}}, {"tzOffsetMinutes", 0}});
  const std::string before = tasks_as_stored();

  vx::json widened = saved;
  widened["created"] = {repeating};
  const struct {
    const char* label;
    vx::json receipt;
  } made_up[] = {
      {"both named as created", {{"created", {repeating, typed}}}},
      {"a real receipt with a task added to it", widened},
      {"the repeating task's round named as completed",
       {{"completed",
         {{{"before", {{"id", repeating}, {"status", "todo"}, {"starred", false}}}, {"recordId", repeating + 1},
           {"repeating", true}}}}}},
  };
  for (const auto& c : made_up) {
    const Answer answer = call("planning_undo", {{"receipt", c.receipt}, {"tzOffsetMinutes", 0}});
    EXPECT_EQ(answer.kind, Answer::Kind::Failure) << c.label;
    EXPECT_EQ(answer.failure, "That is not a receipt of a planning save.") << c.label;
    EXPECT_EQ(tasks_as_stored(), before) << c.label;
  }
  const vx::json task_now = ok("task_get", {{"id", repeating}});
  EXPECT_FALSE(task_now.at("repeat").is_null()) << task_now.dump();

  // The receipt as the save gave it is taken back.
  EXPECT_EQ(call("planning_undo", {{"receipt", saved}, {"tzOffsetMinutes", 0}}).kind, Answer::Kind::Json);
}

// A task a week save added is taken back while it stands as the save made it; once the person changed it, it stays.
TEST_F(CallerReceipts, ATaskTheWeekAddedIsKeptOnceThePersonChangedIt) {
  const auto week = [&](const char* title) {
    return ok("planning_save_week",
              {{"input", {{"items", {{{"title", title}, {"bucket", "week"}}}}}}, {"tzOffsetMinutes", 0}});
  };
  const vx::json untouched = week("Paint the shed");
  const vx::json edited = week("Mend the fence");
  ASSERT_EQ(untouched["created"].size(), 1u);
  ASSERT_EQ(edited["created"].size(), 1u);
  const std::int64_t kept = edited["created"][0];
  ok("task_update", {{"id", kept}, {"patch", {{"title", "Mend the fence and the gate"}}}, {"tzOffsetMinutes", 0}});

  EXPECT_EQ(call("planning_undo", {{"receipt", untouched}, {"tzOffsetMinutes", 0}}).kind, Answer::Kind::Json);
  EXPECT_EQ(call("task_get", {{"id", untouched["created"][0]}}).kind, Answer::Kind::Failure) << "erased as the save made it";

  const Answer answer = call("planning_undo", {{"receipt", edited}, {"tzOffsetMinutes", 0}});
  EXPECT_EQ(answer.failure, "A task this plan added was changed since, so it was kept.");
  const vx::json still = ok("task_get", {{"id", kept}});
  EXPECT_EQ(still["task"]["title"], "Mend the fence and the gate");
  EXPECT_EQ(still["task"]["status"], "todo");
}

// The Undo of a completion names the round it was shown; one completed longer ago than an undo reaches, or a row
// that is no round, stays as it is.
TEST_F(CallerReceipts, ARoundUndoTakesOnlyTheRoundJustCompleted) {
  const auto complete = [&](std::int64_t id) {
    return ok("task_complete", {{"id", id}, {"input", vx::json::object()}, {"today", today()}, {"tzOffsetMinutes", 0}})
        .value("recordId", std::int64_t{0});
  };
  const auto daily = [&](const char* title) {
    return task({{"title", title}, {"dueDate", today()}, {"repeat", {{"kind", "daily"}, {"every", 1}}}});
  };
  const std::int64_t walk = daily("Walk the dog");
  const std::int64_t old_round = complete(walk);
  {
    auto db = tasks::open_tasks_db();
    sql::Statement(db.get(), "UPDATE task SET done_at = '2020-01-01 08:00:00' WHERE id = ?1").bind(1, old_round).run();
  }
  const std::string before = tasks_as_stored();
  for (const std::int64_t named : {old_round, walk}) {
    const Answer answer = call("task_undo_round", {{"recordId", named}, {"dueDate", today()}, {"tzOffsetMinutes", 0}});
    EXPECT_EQ(answer.kind, Answer::Kind::Failure) << named;
    EXPECT_EQ(tasks_as_stored(), before) << named;
  }
  const std::int64_t new_round = complete(daily("Water the plants"));
  EXPECT_EQ(call("task_undo_round", {{"recordId", new_round}, {"dueDate", today()}, {"tzOffsetMinutes", 0}}).kind,
            Answer::Kind::Json);
  EXPECT_EQ(call("task_get", {{"id", new_round}}).kind, Answer::Kind::Failure) << "the round just made is taken back";
}

}  // namespace
