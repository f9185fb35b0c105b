// The question picker, the answer reader and whole scripted dialogues per job.
#include <gtest/gtest.h>

#include "assistant/drafts/resolver_fixture.hpp"

namespace {

using assistant_resolver::Answer;
using assistant_resolver::Draft;
using assistant_resolver::Next;
using assistant_tools::Form;
using resolver_fixture::chip_ids;
using resolver_fixture::chip_labels;
using resolver_fixture::Dialogue;

// Drives the dialogue that turns a request into a finished draft, with a fixture database and a
// fixed clock. The Draft carries the state between turns: next_step fills in what it can and
// reports either a question or that the draft is ready, and reply reads a chip id or typed text
// into the field being asked. The first group presets a draft and checks a single step, the second
// sets the field by hand and checks single replies, and the last runs whole conversations. In
// those, a question has to come before its reply, since the reply is read by the field the
// question left open.
class NextStep : public Dialogue {};

TEST_F(NextStep, DeadlineChipNeedsTheWorkToEndBeforeFive) {
  Draft d;
  d.tool = "create_task";
  d.title = "Send the invoice";
  d.due_date = resolver_fixture::kToday;
  d.due_time = "16:30";
  d.length = 45;
  d.cut_off = true;
  auto ask = assistant_resolver::deadline_ask(d, at("10:00").day);
  // 16:30 plus 45 minutes ends at 17:15, so a five o'clock deadline cannot be met and its chip is
  // left out. Starting at 16:00 ends at 16:45 and brings it back.
  EXPECT_EQ(chip_ids(ask), (std::vector<std::string>{"none", "pick"}));
  d.due_time = "16:00";
  ask = assistant_resolver::deadline_ask(d, at("10:00").day);
  EXPECT_EQ(chip_labels(ask), (std::vector<std::string>{"No deadline", "By 5:00 PM today", "Pick a time"}));
  EXPECT_EQ(ask.chips[1].id, "dt:2025-12-15 17:00");
}

TEST_F(NextStep, DeadlineHalfSettledFromTheStart) {
  // A deadline has to come after the start. From 10:00, 05:00 is too early, so it must mean 17:00;
  // from 18:00, 07:00 becomes 19:00. From 20:00 neither 07:00 nor 19:00 comes later, so the user
  // is asked.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> rows = {
      {"10:00", "05:00", "17:00"}, {"18:00", "07:00", "19:00"}, {"20:00", "07:00", std::nullopt}};
  for (const auto& [start, deadline, settled] : rows) {
    Draft d;
    d.tool = "create_task";
    d.title = "Fix the roof";
    d.due_date = d.deadline_date = resolver_fixture::kToday;
    d.due_time = start;
    d.length = 30;
    // Length and reminder are preset so that no other question comes before the one about the
    // deadline.
    d.reminder = "none";
    d.deadline_time = deadline;
    d.deadline_half = true;
    const auto next = assistant_resolver::next_step(db.get(), d, at("09:00"), std::nullopt);
    if (settled) {
      EXPECT_EQ(next.kind, Next::Kind::Ready) << start;
      EXPECT_EQ(d.deadline_time, settled);
      EXPECT_FALSE(d.deadline_half);
    } else {
      EXPECT_EQ(next.ask.text, "Is the deadline 7:00 in the morning or the evening?");
    }
  }
}

TEST_F(NextStep, GoalStepsSpreadToTheFinishDay) {
  Draft d;
  d.tool = "create_goal";
  d.title = "Landing page";
  d.finish_by = "2025-12-25";  // ten days on
  for (const char* t : {"Draft", "Review", "Ship"}) d.steps.push_back({t, std::nullopt, std::nullopt, false, true, {}});
  EXPECT_EQ(assistant_resolver::next_step(db.get(), d, at("10:00"), std::nullopt).kind, Next::Kind::Ready);
  // Steps run from tomorrow, day 1, to the finish day, day 10. The middle one falls halfway, at
  // 5.5, taken down to day 5, which is 20 December.
  EXPECT_EQ(d.steps[0].due_date, "2025-12-16");
  EXPECT_EQ(d.steps[1].due_date, "2025-12-20");
  EXPECT_EQ(d.steps[2].due_date, "2025-12-25");

  Draft late = d;
  late.finish_by = "2025-12-14";
  // The copy was made after next_step had dated the steps, so the dates are cleared first.
  // Otherwise old dates would hide whether spread_steps leaves the steps undated when the finish
  // day has passed.
  for (auto& s : late.steps) s.due_date.reset();
  assistant_resolver::spread_steps(late, at("10:00").day);
  EXPECT_FALSE(late.finish_by);
  EXPECT_FALSE(late.steps[0].due_date);
  EXPECT_EQ(late.warnings, (std::vector<std::string>{"The finish-by date has passed, so none is set."}));
}

TEST_F(NextStep, MondayChipsNameTheMondayAWeekLater) {
  task("Call the bank");
  Draft move;
  move.tool = "move_task";
  move.target_words = "the bank call";
  // The this-> is required: the new variable ask already hides the fixture's method of the same
  // name inside its own initializer.
  auto ask = this->ask(move, at("10:00"));
  EXPECT_EQ(ask.text, "When should it move to?");
  // Today is itself a Monday, so the Monday chip goes a full week on, to 22 December, and never
  // offers today.
  EXPECT_EQ(chip_ids(ask), (std::vector<std::string>{"date:2025-12-16", "date:2025-12-22", "pick"}));
  EXPECT_EQ(ask.chips[1].label, "Next Mon 22 Dec");

  Draft pause;
  pause.tool = "pause_followups";
  ask = this->ask(pause, at("23:30"));
  // One hour after 23:30 crosses midnight, so the first chip must carry the next day's date along
  // with 00:30.
  EXPECT_EQ(chip_ids(ask), (std::vector<std::string>{"dt:2025-12-16 00:30", "dt:2025-12-16 09:00",
                                                     "dt:2025-12-22 09:00", "pick"}));
  EXPECT_EQ(ask.chips[2].label, "Until Mon 22 Dec 9:00 AM");
}

TEST_F(NextStep, FinishingSomethingThatIsNotATaskLogsItInstead) {
  Draft d;
  d.tool = "complete_task";
  d.target_words = "the gym class";
  // No stored task matches, yet nothing is asked: the job itself changes to log_done, and the
  // words become the title with the article dropped and a capital added.
  EXPECT_EQ(assistant_resolver::next_step(db.get(), d, at("10:00"), std::nullopt).kind, Next::Kind::Ready);
  EXPECT_EQ(d.tool, "log_done");
  EXPECT_EQ(d.title, "Gym class");
}

TEST_F(NextStep, PointingWordsUseTheLatestCardsTask) {
  const auto open = task("Call the bank");
  const auto done = task("Pay rent", "done");
  // The last argument of next_step is the task of the latest card. A finished task cannot be
  // completed again, so the words stay unsettled and a question follows, but asking for
  // information about it is fine.
  for (const auto& [id, tool, settled] : std::vector<std::tuple<std::int64_t, std::string, bool>>{
           {open, "complete_task", true}, {done, "complete_task", false}, {done, "task_info", true}}) {
    Draft d;
    d.tool = tool;
    d.target_words = "that one";
    const auto next = assistant_resolver::next_step(db.get(), d, at("10:00"), id);
    EXPECT_EQ(d.target_id.has_value(), settled) << tool << id;
    if (!settled) EXPECT_EQ(next.ask.text, "Which task do you mean?");
  }
}

class AnswerReader : public Dialogue {};

TEST_F(AnswerReader, HalfOfAClockTime) {
  // The columns are the time as first read, the chip, the typed text and the expected time. Twelve
  // is the special case: 12:30 pm stays 12:30 while 12:30 am becomes 00:30. The change also works
  // downwards, from 21:00 to 09:00. Text naming both halves chooses neither.
  const std::vector<std::tuple<std::string, std::string, std::string, std::optional<std::string>>> rows = {
      {"12:30", "pm", "", "12:30"},
      {"12:30", "am", "", "00:30"},
      {"09:00", "", "9 in the evening", "21:00"},
      {"21:00", "", "a.m.", "09:00"},
      {"12:00", "", "12 midnight", "00:00"},
      {"09:00", "", "9pm", "21:00"},
      {"09:00", "", "morning or evening", std::nullopt},
      {"09:00", "", "early", std::nullopt},
      {"09:00", "", "at the campsite", std::nullopt},  // letters "pm" inside another word choose no half
  };
  for (const auto& [time, chip, text, result] : rows) {
    Draft d;
    d.tool = "create_task";
    d.field = "half";
    d.due_time = time;
    d.start_half = true;
    const auto kind = reply(d, chip, text, at("08:00"));
    if (result) {
      EXPECT_EQ(kind, Answer::Kind::Taken) << text;
      EXPECT_EQ(d.due_time, result) << text;
      // A taken answer moves the field into the list of asked ones and closes it. An unread answer
      // leaves it open, so the next reply is still read as a half of the day, and adds one to
      // tries.
      EXPECT_EQ(d.asked, (std::vector<std::string>{"half"}));
      EXPECT_FALSE(d.field);
    } else {
      EXPECT_EQ(kind, Answer::Kind::NotRead) << text;
      EXPECT_EQ(d.tries, 1u);
      EXPECT_EQ(d.field, "half");
    }
  }
}

TEST_F(AnswerReader, SlotsReadByTheirField) {
  Draft d;
  d.tool = "create_snippet";
  d.field = "snippetTrigger";
  // A trigger of 81 characters is refused and the same draft can be answered again. The next reply
  // has its outer and repeated spaces removed, is stored in title, and keeps its small first
  // letter, unlike a task title.
  EXPECT_EQ(reply(d, "", std::string(81, 'a'), at("10:00")), Answer::Kind::NotRead);
  EXPECT_EQ(reply(d, "", "  my   address ", at("10:00")), Answer::Kind::Taken);
  EXPECT_EQ(d.title, "my address");

  Draft length;
  length.field = "length";
  // Declining counts as an answer: the question is settled and length stays empty. The field has
  // to be set again below because a taken answer closes it.
  EXPECT_EQ(reply(length, "", "Not sure.", at("10:00")), Answer::Kind::Taken);
  EXPECT_FALSE(length.length);
  length.field = "length";
  EXPECT_EQ(reply(length, "", "90min", at("10:00")), Answer::Kind::Taken);
  EXPECT_EQ(length.length, 90);

  Draft title;
  title.field = "title";
  // One reply can fill several slots: the words for day and time are taken out of the title and
  // stored as the due date and time.
  EXPECT_EQ(reply(title, "", "call mum tomorrow at 5pm", at("10:00")), Answer::Kind::Taken);
  EXPECT_EQ(title.title, "Call mum");
  EXPECT_EQ(title.due_date, "2025-12-16");
  EXPECT_EQ(title.due_time, "17:00");

  Draft none;
  // With no question open there is nothing to read the text into, but it still counts as a try.
  EXPECT_EQ(reply(none, "", "hello", at("10:00")), Answer::Kind::NotRead);
  EXPECT_EQ(none.tries, 1u);

  Draft task_choice;
  task_choice.field = "task";
  task_choice.choices = {{4, "Call the bank"}};
  // Calls answer directly because the sentence is needed as well as the kind. Turning down the
  // offered tasks ends the job, whereas turning down the goals below only drops the goal and the
  // dialogue goes on.
  const auto declined = assistant_resolver::answer(db.get(), task_choice, {"none", ""}, at("10:00"));
  EXPECT_EQ(declined.kind, Answer::Kind::Failed);
  EXPECT_EQ(declined.sentence, "Okay, I have left it.");
  EXPECT_FALSE(task_choice.field);

  Draft goal_choice;
  goal_choice.field = "goal";
  goal_choice.goal_said = "fitness";
  goal_choice.choices = {{4, "Fitness"}, {5, "Fitness club"}};
  EXPECT_EQ(reply(goal_choice, "", "none of these", at("10:00")), Answer::Kind::Taken);
  EXPECT_FALSE(goal_choice.goal_said);
  EXPECT_TRUE(goal_choice.choices.empty());
}

TEST_F(AnswerReader, PauseUntil) {
  Draft d;
  d.tool = "pause_followups";
  d.field = "pauseUntil";
  // Taken does not mean accepted: three weeks is understood, but it is over the two-week limit, so
  // the refusal is put in stop. Code that handles replies has to look there too.
  EXPECT_EQ(reply(d, "", "3 weeks", at("10:00")), Answer::Kind::Taken);
  EXPECT_EQ(d.stop, "I can pause follow-ups for up to 2 weeks at a time. Say a shorter time.");
  Draft two;
  two.tool = "pause_followups";
  two.field = "pauseUntil";
  EXPECT_EQ(reply(two, "", "2 hours", at("10:00")), Answer::Kind::Taken);
  EXPECT_EQ(two.due_time, "12:00");
}

class Dialogues : public Dialogue {};

TEST_F(Dialogues, NewTaskWithOnlyADeadline) {
  Form form;
  form.title = "renew the passport";
  // Counted from Monday 15 December, this Friday is the 19th. The one ctx is passed to each turn,
  // so the clock stands still during the conversation.
  form.deadline = "Friday 5pm";
  const auto ctx = at("10:00");
  Draft d = start("create_task", form, "renew the passport by Friday 5pm", ctx);
  auto ask = this->ask(d, ctx);
  EXPECT_EQ(ask.field, "length");
  // No length is given, so the latest start below is worked out with 30 minutes.
  EXPECT_EQ(reply(d, "none", "", ctx), Answer::Kind::Taken);
  ask = this->ask(d, ctx);
  EXPECT_EQ(ask.field, "start");
  // The latest start counts 30 minutes back from Friday 5 PM; Tuesday's morning is free too.
  EXPECT_EQ(ask.text,
            "When do you want to start? To finish in time, the latest start is Fri 19 Dec at 4:30 PM. "
            "Tomorrow at 9:00 AM is free too.");
  EXPECT_EQ(chip_ids(ask), (std::vector<std::string>{"dt:2025-12-16 09:00", "dt:2025-12-19 16:30", "none", "pick"}));
  EXPECT_EQ(reply(d, "dt:2025-12-16 09:00", "", ctx), Answer::Kind::Taken);
  ask = this->ask(d, ctx);
  EXPECT_EQ(ask.field, "reminder");  // the length was answered once already
  EXPECT_EQ(reply(d, "choice:15_min_before", "", ctx), Answer::Kind::Taken);
  EXPECT_EQ(assistant_resolver::next_step(db.get(), d, ctx, std::nullopt).kind, Next::Kind::Ready);
  // The chosen start goes into the due date and time, while the deadline keeps its own date.
  // Mixing up the two would move the task to Friday.
  EXPECT_EQ(d.due_date, "2025-12-16");
  EXPECT_EQ(d.due_time, "09:00");
  EXPECT_EQ(d.deadline_date, "2025-12-19");
  EXPECT_EQ(d.reminder, "15_min_before");
}

TEST_F(Dialogues, MoveByADateChip) {
  const auto id = task("Call the bank");
  const auto ctx = at("10:00");
  Form form;
  form.task = "bank call";
  Draft d = start("move_task", form, "move the bank call", ctx);
  const auto ask = this->ask(d, ctx);
  // The target is found while the question is prepared, even though the said words are in another
  // order than the title.
  EXPECT_EQ(d.target_id, id);
  // Sends back the id from the question just asked, so the test covers what the picker offers and
  // what the reader accepts together.
  EXPECT_EQ(reply(d, ask.chips[0].id, "", ctx), Answer::Kind::Taken);
  EXPECT_EQ(assistant_resolver::next_step(db.get(), d, ctx, std::nullopt).kind, Next::Kind::Ready);
  EXPECT_EQ(d.due_date, "2025-12-16");
  EXPECT_TRUE(d.when_said);
}

TEST_F(Dialogues, ReminderItemAtFiveAfterFive) {
  const auto ctx = at("17:05");
  Form form;
  form.title = "water the plants";
  Draft d = start("create_reminder_item", form, "remind me to water the plants", ctx);
  auto ask = this->ask(d, ctx);
  EXPECT_EQ(ask.field, "remindAt");
  // At 17:05 five o'clock today has passed, so the only ready-made time is tomorrow morning. A
  // typed 8 PM is still ahead and is taken for today.
  EXPECT_EQ(chip_labels(ask), (std::vector<std::string>{"Tomorrow 9:00 AM", "Pick a time"}));
  EXPECT_EQ(reply(d, "", "gibberish", ctx), Answer::Kind::NotRead);
  EXPECT_EQ(reply(d, "", "at 8pm", ctx), Answer::Kind::Taken);
  EXPECT_EQ(assistant_resolver::next_step(db.get(), d, ctx, std::nullopt).kind, Next::Kind::Ready);
  EXPECT_EQ(d.due_time, "20:00");
  // The unread reply raised the count, and it must be back at zero once the job is ready.
  EXPECT_EQ(d.tries, 0u);
}

TEST_F(Dialogues, PauseByADateTimeChip) {
  const auto ctx = at("10:00");
  Draft d = start("pause_followups", {}, "pause follow-ups", ctx);
  const auto ask = this->ask(d, ctx);
  // The second chip is tomorrow at nine; a chip with the dt: prefix fills both date and time.
  EXPECT_EQ(reply(d, ask.chips[1].id, "", ctx), Answer::Kind::Taken);
  EXPECT_EQ(assistant_resolver::next_step(db.get(), d, ctx, std::nullopt).kind, Next::Kind::Ready);
  EXPECT_EQ(d.due_date, "2025-12-16");
  EXPECT_EQ(d.due_time, "09:00");
}

TEST_F(Dialogues, Snippet) {
  const auto ctx = at("10:00");
  Draft d = start("create_snippet", {}, "make a snippet", ctx);
  EXPECT_EQ(this->ask(d, ctx).field, "snippetTrigger");
  EXPECT_EQ(reply(d, "", "my address", ctx), Answer::Kind::Taken);
  EXPECT_EQ(this->ask(d, ctx).field, "snippetText");
  EXPECT_EQ(reply(d, "", "", ctx), Answer::Kind::NotRead);
  // Marks the question as already put by hand, since the empty reply was not taken. With the text
  // still missing, next_step then gives up instead of asking a second time.
  d.asked.push_back("snippetText");
  const auto gave_up = assistant_resolver::next_step(db.get(), d, ctx, std::nullopt);
  EXPECT_EQ(gave_up.sentence, assistant_resolver::kCouldNotRead);
}

TEST_F(Dialogues, AddTasksToAGoalThatTies) {
  const auto club = goal("Fitness club");
  goal("Fitness class");
  const auto existing = task("Book the swim lesson");
  const auto ctx = at("10:00");
  Form form;
  form.goal = "fitness";
  // One phrase matches a stored task and the other matches none. The first step is linked by id
  // and takes the stored title, the second becomes a new step with its article removed.
  form.tasks = {"the swim lesson", "a new gym bag"};
  Draft d = start("add_tasks_to_goal", form, "put the swim lesson and a new gym bag under fitness", ctx);
  const auto ask = this->ask(d, ctx);
  // Both goals share the word fitness and neither fits better, so the tie goes to the user. Only
  // after that choice are the two phrases settled into steps.
  EXPECT_EQ(ask.text, "Which goal is it part of?");
  EXPECT_EQ(chip_labels(ask), (std::vector<std::string>{"Fitness club", "Fitness class", "None of these"}));
  EXPECT_EQ(reply(d, "id:" + std::to_string(club), "", ctx), Answer::Kind::Taken);
  EXPECT_EQ(assistant_resolver::next_step(db.get(), d, ctx, std::nullopt).kind, Next::Kind::Ready);
  EXPECT_EQ(d.goal_id, club);
  EXPECT_EQ(d.steps[0].task_id, existing);
  EXPECT_EQ(d.steps[0].title, "Book the swim lesson");
  EXPECT_FALSE(d.steps[1].task_id);
  EXPECT_EQ(d.steps[1].title, "New gym bag");
}

}  // namespace
