// Building cards from complete drafts: the frame, the task kinds' lines, warnings and values, and refusals.
#include <gtest/gtest.h>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/drafts/resolver_fixture.hpp"
#include "support/computer_zone.hpp"

namespace {

using assistant_resolver::Draft;

// Builds cards from hand-filled drafts over the fixture's database and compares the payload, from
// whole JSON down to single labels. The card helper goes through build_kept with the clock and the
// creation stamp both at 10:00 on Monday 15 December 2025 and with no day plan, so words such as
// Today and Tomorrow are measured from there. Rows a card refers to must be inserted before it is
// built, because the draft carries only their ids. Tests that need another clock or a plan call
// build_kept themselves, and the CardWords test calls the wording and time functions without a
// database.
class Cards : public resolver_fixture::Dialogue {
 protected:
  // The words come back twice in the payload, as values.sourceText and as words, so a test that
  // compares the whole payload passes its own.
  assistant_proposals::Card card(const Draft& d, const std::string& words = "add it") {
    return assistant_proposals::build_kept(db.get(), d, at("10:00"), "2025-12-15 10:00:00", words, std::nullopt);
  }
  static Draft draft(const std::string& tool) {
    Draft d;
    d.tool = tool;
    return d;
  }
  // Notes are left out, so they need a check of their own. A label or value that is not a string
  // makes get throw, which fails the test.
  static std::vector<std::string> labels(const vx::ordered_json& payload) {
    std::vector<std::string> out;
    for (const auto& l : payload["lines"]) out.push_back(l["label"].get<std::string>() + "=" + l["value"].get<std::string>());
    return out;
  }
};

TEST_F(Cards, NewTaskGolden) {
  // The blanks around the tool name must not matter: action comes out below as plain create_task.
  Draft d = draft(" create_task ");
  d.title = "Call the bank";
  d.due_date = "2025-12-16";
  d.due_time = "09:00";
  d.length = 30;
  d.reminder = "5_min_before";
  d.priority = "high";
  d.warnings = {"There is no goal called \"Money\", so none is set."};
  const auto c = card(d, "add call the bank tomorrow at 9");
  EXPECT_EQ(c.text, "Here it is. Nothing is saved until you press Create.");
  vx::ordered_json p = c.payload;
  // The draft is taken out so that the text below stays readable; only its size is checked, at the
  // end. ordered_json keeps insertion order, so the comparison also fixes the order of the keys.
  p.erase("draft");
  // The derived values follow from the draft: 09:00 plus 30 minutes gives 9:00 to 9:30, five
  // minutes before 09:00 gives 8:55, and expiresAt is createdAt plus 24 hours.
  EXPECT_EQ(p.dump(),
            R"({"action":"create_task","status":"pending","heading":"I will create:","title":"Call the bank",)"
            R"("lines":[{"label":"When","value":"Tomorrow, Tue 16 Dec, 9:00 to 9:30 AM","note":null},)"
            R"({"label":"Reminder","value":"5 minutes before, 8:55 AM","note":null},)"
            R"({"label":"Priority","value":"High","note":null}],"items":[],)"
            R"("warnings":["There is no goal called \"Money\", so none is set."],"button":"Create",)"
            R"("defaultButton":"apply","doneText":"Created. It is in Tomorrow on your Tasks page.",)"
            R"("cancelledText":"Canceled. Nothing was created.",)"
            R"("values":{"title":"Call the bank","parentId":null,"dueDate":"2025-12-16","dueTime":"09:00",)"
            R"("timeboxStart":"09:00","timeboxMin":30,"priority":"high","categoryId":null,"notes":"","repeat":null,)"
            R"("reminder":"5_min_before","source":"assistant","sourceText":"add call the bank tomorrow at 9",)"
            R"("status":null,"starred":false,"evening":false,"goalId":null,"planned":false,"deadlineDate":null,)"
            R"("deadlineTime":null,"reminderBase":null,"endCheckin":null,"kind":null},)"
            R"("createdAt":"2025-12-15 10:00:00","expiresAt":"2025-12-16 10:00:00","expired":false,"appliedAt":null,)"
            R"("result":null,"canUndo":false,"undoUntil":null,"error":null,"words":"add call the bank tomorrow at 9"})");
  // A field added to or dropped from the stored draft changes this count, so it has to be updated
  // together with the draft's JSON form.
  EXPECT_EQ(c.payload["draft"].size(), 40u);
}

TEST_F(Cards, NewTaskEdges) {
  Draft undated = draft("create_task");
  undated.title = "Read";
  auto p = card(undated).payload;
  EXPECT_EQ(p["lines"][0]["value"], "No date");
  EXPECT_EQ(p["lines"][0]["note"], "No time was said, so it waits in your list");
  EXPECT_EQ(p["doneText"], "Created. It is in your list on your Tasks page.");

  // The start, 14 December, is before today, and the deadline of the 13th is before the start, so
  // both warnings appear, in this order. The done text still says Today for a day that has gone
  // by.
  Draft late = undated;
  late.due_date = "2025-12-14";
  late.deadline_date = "2025-12-13";
  p = card(late).payload;
  EXPECT_EQ(p["warnings"], vx::json::array({"That time has passed.", "The start is after the deadline."}));
  EXPECT_EQ(p["doneText"], "Created. It is in Today on your Tasks page.");

  // The deadline has a day but no time, so a 16:00 start on that same day is not after it and no
  // warning is given.
  Draft timed = undated;
  timed.due_date = "2025-12-22";
  timed.due_time = "16:00";
  timed.deadline_date = "2025-12-22";
  timed.category_said = "job";
  timed.category_id = category("Work");
  p = card(timed).payload;
  EXPECT_EQ(p["warnings"], vx::json::array());
  EXPECT_EQ(p["doneText"], "Created. It is in Upcoming on your Tasks page.");
  EXPECT_EQ(labels(p)[2], "Reminder=Your usual setting");
  EXPECT_EQ(p["lines"][3]["note"], "From \"job\", one of your categories");
  // The spoken word is compared with the category's name without regard to case: "WORK" is Work
  // itself and gets the short note, while "job" had to be explained.
  timed.category_said = "WORK";
  EXPECT_EQ(card(timed).payload["lines"][3]["note"], "One of your categories");

  // A length of zero counts as no time box, so both timebox values are null instead of a box of no
  // minutes.
  Draft zero = undated;
  zero.length = 0;
  p = card(zero).payload;
  EXPECT_TRUE(p["values"]["timeboxMin"].is_null());
  EXPECT_TRUE(p["values"]["timeboxStart"].is_null());
}

// The draft is given more than a reminder item can hold. The extra values must appear neither as
// lines nor in values, so the card promises nothing that would not be written.
TEST_F(Cards, ReminderItemShowsOnlyWhatItWrites) {
  Draft d = draft("create_reminder_item");
  d.title = "Take the tablet";
  d.due_time = "08:00";
  d.repeat = tasks::Repeat{std::nullopt, "weekly", 1, "mon", std::nullopt, std::nullopt, "fixed", std::nullopt};
  d.deadline_date = "2025-12-20";
  d.category_id = category("Health");
  d.goal_id = goal("Fitness");
  d.priority = "high";
  const auto p = card(d).payload;
  for (const auto& l : labels(p)) EXPECT_TRUE(l.rfind("When=", 0) == 0 || l.rfind("Repeat=", 0) == 0) << l;
  // The draft names no day, and the card fills in today, although 08:00 is already past on the
  // 10:00 clock.
  EXPECT_EQ(p["values"]["dueDate"], "2025-12-15");
  EXPECT_EQ(p["values"]["reminder"], "at_time");
  EXPECT_EQ(p["values"]["kind"], "reminder");
  for (const char* key : {"priority", "categoryId", "goalId", "deadlineDate", "timeboxMin"})
    EXPECT_TRUE(p["values"][key].is_null()) << key;
}

TEST_F(Cards, ChangesMovesAndTheOtherTaskKinds) {
  const auto id = task("Call the bank", "todo", "2025-12-19", "15:00");
  // The blanks at the end of the old notes are there to show that they are dropped before new
  // notes are joined on.
  exec("UPDATE task SET notes = 'old notes  ' WHERE id = " + std::to_string(id));
  Draft move = draft("move_task");
  move.target_id = id;
  move.due_date = "2025-12-22";
  move.when_said = true;
  auto p = card(move).payload;
  // The move names only a day, so the patch takes 15:00 from the task's own row; without that the
  // task would lose its time.
  EXPECT_EQ(p["values"]["patch"]["dueTime"], "15:00");
  EXPECT_EQ(p["lines"][0]["note"], "Before: Fri 19 Dec, 3:00 PM");

  Draft today = draft("move_task");
  today.target_id = id;
  today.due_date = "2025-12-15";
  today.due_time = "17:00";
  today.when_said = true;
  EXPECT_EQ(card(today).payload["doneText"], "Moved to 5:00 PM.");

  Draft change = draft("update_task");
  change.target_id = id;
  change.priority = "high";
  change.notes = "bring the card";
  p = card(change).payload;
  EXPECT_EQ(labels(p), (std::vector<std::string>{"Priority=High", "Note=bring the card"}));
  EXPECT_EQ(p["lines"][0]["note"], "Before: none");
  // The patch holds the full text to store, old notes and new joined by a line break, while change
  // holds only what was asked for. The card's Note line shows the addition alone.
  EXPECT_EQ(p["values"]["patch"]["notes"], "old notes\nbring the card");
  EXPECT_EQ(p["values"]["change"]["notes"], "bring the card");
  // The key is absent, not null: a null would read as clearing the day, while an absent key leaves
  // it alone.
  EXPECT_FALSE(p["values"]["patch"].contains("dueDate"));

  // The step hangs on the task through parent_id and is created before the next two cards, since
  // both count the open steps when they are built.
  tasks::NewTask step;
  step.title = "Step";
  step.parent_id = id;
  tasks::create_task_with(db.get(), step, "2025-12-14 08:00:00", 0, false);
  Draft done = draft("complete_task");
  done.target_id = id;
  EXPECT_EQ(card(done).payload["warnings"], vx::json::array({"Its 1 open step will be marked done too."}));

  Draft remove = draft("remove_task");
  remove.target_id = id;
  p = card(remove).payload;
  // Removal makes cancel the default button, where a new task's card has apply.
  EXPECT_EQ(p["defaultButton"], "cancel");
  EXPECT_EQ(p["warnings"], vx::json::array({"Its 1 open step go with it."}));

  Draft log = draft("log_done");
  log.title = "Gym";
  log.length = 25;
  p = card(log).payload;
  EXPECT_EQ(labels(p), (std::vector<std::string>{"When=Today, 25 minutes"}));
  EXPECT_EQ(p["lines"][0]["note"], "No time was said, so none is set");
}

// A time box named on a card is read on the computer's clock: an hour from 01:30 on a spring-forward night ends
// at 03:30, whichever card names it.
TEST_F(Cards, TimeBoxesAcrossADaylightChange) {
  // In real time, 01:30 in New York is 06:30Z that night; 60 minutes later is 07:30Z, which the
  // clock shows as 03:30 because it jumped from 02:00 to 03:00.
  const test_support::ComputerZone zone("America/New_York");
  const reminders::Ctx spring = at("12:00", "2026-03-08");
  Draft log = draft("log_done");
  log.title = "Went for a run";
  log.log_time = "01:30";
  log.length = 60;
  // The shared card helper is fixed to December and passes no plan, so this one takes the plan and
  // uses the spring clock.
  auto built = [&](const Draft& d, const std::optional<assistant_proposals::DayPlan>& plan) {
    return assistant_proposals::build_kept(db.get(), d, spring, "2026-03-08 12:00:00", "words", plan).payload;
  };
  EXPECT_EQ(labels(built(log, std::nullopt)), (std::vector<std::string>{"When=Today, 1:30 to 3:30 AM"}));
  assistant_proposals::DayPlan plan;
  plan.picks = {{task("Call the bank", "todo", "2026-03-08", "01:30", 60), "Call the bank", "01:30", 60}};
  const auto items = built(draft("plan_day"), plan)["items"];
  // Stops the test here when there are no items, since indexing an empty const array on the next
  // line would be undefined behaviour.
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0]["lines"][0]["value"], "1:30 to 3:30 AM");
}

TEST_F(Cards, Refusals) {
  auto refusal = [&](const Draft& d) { return tasks_fixture::failure_of([&] { card(d); }); };
  // Case counts in a tool name, unlike blanks around it. list_tasks gets a different refusal from
  // a name that is not known at all.
  EXPECT_EQ(refusal(draft("Create_task")), "I did not understand that. Could you say it another way?");
  EXPECT_EQ(refusal(draft("list_tasks")), "That is not a card that can change anything.");
  // A draft with no target and one whose id matches no row are refused in the same words.
  EXPECT_EQ(refusal(draft("move_task")), "That task is not open any more.");
  Draft gone = draft("remove_task");
  gone.target_id = 999;
  EXPECT_EQ(refusal(gone), "That task is not open any more.");
}

TEST(CardWords, ReminderWordsPassedAndExpiry) {
  using assistant_proposals::reminder_words;
  const std::optional<std::string> undated;
  EXPECT_EQ(reminder_words("5_min_before", undated, "09:00", 0), "5 minutes before, 8:55 AM");
  // Without a date the lead time is taken on a plain clock that wraps at midnight: 00:02 less five
  // minutes is 11:57 PM.
  EXPECT_EQ(reminder_words("5_min_before", undated, "00:02", 0), "5 minutes before, 11:57 PM");
  EXPECT_EQ(reminder_words("5_min_before", undated, std::nullopt, 0), "5 minutes before");
  // This choice names no clock time even when one is given, and a choice that is not known reads
  // as no reminder.
  EXPECT_EQ(reminder_words("day_before", "2027-03-14", "09:00", 0), "The day before");
  EXPECT_EQ(reminder_words("sometime", "2027-03-14", "09:00", 0), "No reminder");
  // Lead times on a spring-forward day count real minutes: 03:30 in New York is 07:30Z, an hour before is 01:30
  // on the clock (not a 02:30 that never was); 03:15 in Berlin is 01:15Z, half an hour before is 01:45.
  struct Spring { const char* zone; const char* date; const char* time; const char* choice; const char* words; };
  for (const Spring& row :
       {Spring{"America/New_York", "2027-03-14", "03:30", "1_hour_before", "1 hour before, 1:30 AM"},
        Spring{"Europe/Berlin", "2027-03-28", "03:15", "30_min_before", "30 minutes before, 1:45 AM"}}) {
    const test_support::ComputerZone zone(row.zone);
    EXPECT_EQ(reminder_words(row.choice, row.date, row.time, 0), row.words) << row.zone;
  }
  // The current time is passed as a day number and minutes since midnight, so 600 is 10:00. 09:59
  // is minute 599 and has passed; 10:00 equals now and has not. A day without a time passes only
  // when the day is over, and a date that does not exist never counts as passed.
  const std::int64_t today = *tasks::day_number("2025-12-15");
  EXPECT_FALSE(assistant_proposals::passed("2025-12-15", std::nullopt, today, 600));
  EXPECT_TRUE(assistant_proposals::passed("2025-12-14", std::nullopt, today, 600));
  EXPECT_TRUE(assistant_proposals::passed("2025-12-15", "09:59", today, 600));
  EXPECT_FALSE(assistant_proposals::passed("2025-12-15", "10:00", today, 600));
  EXPECT_FALSE(assistant_proposals::passed("2025-02-30", std::nullopt, today, 600));
}

}  // namespace

namespace {

class OtherCards : public resolver_fixture::Dialogue {};

TEST_F(OtherCards, GoalAddToGoalAndSnippet) {
  const auto ctx = at("10:00");
  assistant_resolver::Draft goal;
  goal.tool = "create_goal";
  goal.title = "Landing page";
  goal.finish_by = "2025-12-25";
  // The fourth value marks a step as suggested and the fifth as ticked. Ship is unticked: it still
  // appears as the second item, but the button counts only one task.
  goal.steps = {{"Draft copy", "2025-12-16", std::nullopt, true, true, {}}, {"Ship", std::nullopt, std::nullopt, false, false, {}}};
  auto c = assistant_proposals::build_kept(db.get(), goal, ctx, "2025-12-15 10:00:00", "", std::nullopt);
  EXPECT_EQ(c.payload["button"], "Create the goal and 1 task");
  EXPECT_EQ(c.text, "Here is a goal with a first plan. Untick anything you do not want, or press Edit to change days.");
  EXPECT_EQ(c.payload["items"][0]["note"], "Suggested");
  EXPECT_EQ(c.payload["items"][1]["lines"][0]["value"], "No date");
  EXPECT_EQ(c.payload["lines"][0]["value"], "Thu 25 Dec");

  assistant_resolver::Draft add;
  add.tool = "add_tasks_to_goal";
  // The local draft named goal hides the fixture's method, so this-> is needed to reach it.
  add.goal_id = this->goal("Fitness");
  // The last value of a step is the id of an existing task. Swim has one and becomes a move into
  // the goal; Gym bag has none. Both count in "Added 2".
  add.steps = {{"Swim", std::nullopt, std::nullopt, false, true, 4}, {"Gym bag", std::nullopt, std::nullopt, false, true, {}}};
  c = assistant_proposals::build_kept(db.get(), add, ctx, "2025-12-15 10:00:00", "", std::nullopt);
  EXPECT_EQ(c.payload["title"], "Fitness");
  EXPECT_EQ(c.payload["items"][0]["kind"], "move");
  EXPECT_EQ(c.payload["doneText"], "Added 2 to Fitness.");

  assistant_resolver::Draft snippet;
  snippet.tool = "create_snippet";
  snippet.title = "my address";
  snippet.notes = "1 High Street ";
  c = assistant_proposals::build_kept(db.get(), snippet, ctx, "2025-12-15 10:00:00", "", std::nullopt);
  // Snippet text is kept exactly, with its trailing blank, but text made only of blanks is refused
  // below.
  EXPECT_EQ(c.payload["values"]["text"], "1 High Street ");
  snippet.notes = "  ";
  EXPECT_EQ(tasks_fixture::failure_of([&] {
              assistant_proposals::build_kept(db.get(), snippet, ctx, "2025-12-15 10:00:00", "", std::nullopt);
            }),
            "I did not understand that. Could you say it another way?");
}

}  // namespace
