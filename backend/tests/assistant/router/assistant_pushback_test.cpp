// The push-back around moving a task: the "later" answers, the new moment and its words, the end of the ladder
// and the coach's closing line, over a real tasks database with a fixed clock (Monday 15 December 2025, UTC).
#include <gtest/gtest.h>

#include "assistant/router/assistant_pushback.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/drafts/resolver_fixture.hpp"

namespace {

using assistant_resolver::Draft;

// Case and closing punctuation are ignored, but the phrase must be the entire message. "later
// tonight" names a time of its own, so it is not taken as a plain "later".
TEST(Later, OnlyTheWholeMessageCounts) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"Not now please", true}, {"LATER!", true},          {"maybe later", true}, {"not right now", true},
      {"later tonight", false}, {"I'll do it later", false}, {"now", false},        {"", false}};
  for (const auto& [message, later] : rows) EXPECT_EQ(assistant_pushback::says_later(message), later) << message;
}

TEST(NewMoment, TheDraftsDayAndTimeOverTheTasks) {
  tasks::Task task;
  task.due_date = "2025-12-15";
  task.due_time = "09:00";
  Draft time_only;
  time_only.due_time = "14:00";
  Draft date_only;
  date_only.due_date = "2025-12-18";
  using Moment = std::pair<std::optional<std::string>, std::optional<std::string>>;
  EXPECT_EQ(assistant_pushback::new_moment(task, time_only), (Moment{"2025-12-15", "14:00"}));
  EXPECT_EQ(assistant_pushback::new_moment(task, date_only), (Moment{"2025-12-18", "09:00"}));
  // An empty draft keeps the task's day but gives no time. The task's 09:00 is carried over only
  // when the draft names a day, as in the row above.
  EXPECT_EQ(assistant_pushback::new_moment(task, Draft{}), (Moment{"2025-12-15", std::nullopt}));
}

TEST(NewMoment, WhenWords) {
  const reminders::Ctx ctx = reminders::Ctx::create("2025-12-15 08:00:00", 0);
  struct Row {
    std::optional<std::string> date, time;
    std::string words;
  };
  // A time that is not a valid HH:MM is dropped and the day word stands alone, as with "24:00" and
  // "9:5". Without a readable date the answer is "later", even when the time is good. Midnight and
  // noon are the 12-hour edge cases: 00:15 becomes 12:15 AM.
  const std::vector<Row> rows = {
      {"2025-12-15", "00:15", "today at 12:15 AM"}, {"2025-12-15", "12:00", "today at 12:00 PM"},
      {"2025-12-15", "18:40", "today at 6:40 PM"},  {"2025-12-15", "24:00", "today"},
      {"2025-12-15", "9:5", "today"},               {"2025-12-16", "09:30", "tomorrow at 9:30 AM"},
      {"2025-12-16", std::nullopt, "tomorrow"},     {std::nullopt, "09:30", "later"},
      {"someday", "09:30", "later"}};
  for (const Row& row : rows) {
    // The task stays blank, so the words can come only from the draft.
    tasks::Task task;
    Draft draft;
    draft.due_date = row.date;
    draft.due_time = row.time;
    EXPECT_EQ(assistant_pushback::when_words(task, draft, ctx), row.words) << row.date.value_or("-");
  }
}

class Pushback : public resolver_fixture::Dialogue {};

TEST_F(Pushback, TheLadderEndsWhenTheMoveIsCompleteOrAsksItsNewDay) {
  const std::int64_t id = task("Call the bank", "todo", resolver_fixture::kToday);
  using assistant_resolver::Next;
  struct Row {
    Next step;
    std::string tool;
    std::optional<std::int64_t> target;
    bool ended;
  };
  assistant_resolver::Ask move_to;
  move_to.field = "moveTo";
  assistant_resolver::Ask length;
  length.field = "length";
  // The ladder ends only for move_task on a task that exists, when the step is ready or asks for
  // moveTo. Spaces around the tool name do not matter. A question about length, another tool, no
  // target, or an id with no task (999) leaves it open.
  const std::vector<Row> rows = {
      {Next::ready(), "move_task", id, true},      {Next::question(move_to), " move_task ", id, true},
      {Next::question(length), "move_task", id, false}, {Next::ready(), "update_task", id, false},
      {Next::ready(), "move_task", std::nullopt, false}, {Next::ready(), "move_task", 999, false}};
  for (const Row& row : rows) {
    // Each row gets a new draft because push_back writes the result into it, and an ended ladder
    // would otherwise leak into the next row.
    Draft draft;
    draft.tool = row.tool;
    draft.target_id = row.target;
    assistant_router::push_back(row.step, db.get(), draft);
    EXPECT_EQ(draft.ladder.ended, row.ended) << row.tool << " " << row.step.ask.field;
  }
}

TEST_F(Pushback, TheClosingLineSpeaksInTheConversationsVoice) {
  const std::int64_t id = task("Call the bank", "todo", resolver_fixture::kToday);
  const auto called = *tasks::get_task(db.get(), id);
  const reminders::Ctx ctx = at("10:00");
  // The plain voice and an unknown one both give no line. The count of one at the end also shows
  // that these two calls noted nothing in the memory.
  EXPECT_FALSE(assistant_pushback::closing_line(db.get(), ctx, "plain", called, "tomorrow", 7));
  EXPECT_FALSE(assistant_pushback::closing_line(db.get(), ctx, "nobody", called, "tomorrow", 7));
  const auto line = assistant_pushback::closing_line(db.get(), ctx, "mother", called, "tomorrow", 7);
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->empty());
  // The line is noted in the coach's memory.
  EXPECT_EQ(reminders::Memory::load(db.get()).history.shown.size(), 1u);
}

}  // namespace
