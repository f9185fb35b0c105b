// The read answers over a real tasks database with a fixed context: Tuesday 15 December 2026, 14:07 UTC.
#include <gtest/gtest.h>

#include "assistant/router/assistant_tools.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_items.hpp"
#include "tasks/tasks_lifecycle.hpp"

namespace {

using namespace assistant_tools;

constexpr const char* kNow = "2026-12-15 14:07:00";

class Reads : public tasks_fixture::TasksDb {
 protected:
  reminders::Ctx ctx = reminders::Ctx::create(kNow, 0);

  // Creation is stamped five days before the fixed now. The fill function runs after the defaults,
  // so a test can override them, and it is checked first because calling an empty std::function
  // throws.
  std::int64_t add(const std::string& title, std::function<void(tasks::NewTask&)> fill = {}) {
    tasks::NewTask t;
    t.title = title;
    t.source = "typed";
    t.reminder = "none";
    if (fill) fill(t);
    return tasks::create_task_with(db.get(), t, "2026-12-10 09:00:00", 0, false).id;
  }
  // A due time is set only when one is given, so a task made with a date alone has no time of day.
  // The length is passed on as it is, empty or not.
  std::int64_t at(const std::string& title, const char* date, std::optional<const char*> time = std::nullopt,
                  std::optional<std::int64_t> length = std::nullopt) {
    return add(title, [&](tasks::NewTask& t) {
      t.due_date = date;
      if (time) t.due_time = *time;
      t.timebox_min = length;
    });
  }
  // The local day of completion is the first ten characters of the timestamp, which matches it
  // only because the offset is 0.
  void done(std::int64_t id, const std::string& when, const std::string& note = "") {
    tasks::CompleteInput input;
    input.note = note;
    tasks::complete_task(db.get(), id, input, when, when.substr(0, 10), 0, false);
  }
  // Order is kept, so comparing the result checks the sorting of the rows as well as their
  // content.
  std::vector<std::string> titles(const vx::json& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row["title"]);
    return out;
  }
  ReadAnswer list(std::function<void(Form&)> fill) {
    Form form;
    fill(form);
    return list_tasks(db.get(), form, ctx);
  }
};

TEST_F(Reads, EveryListingRange) {
  at("Today's call", "2026-12-15", "10:00");
  at("Left over", "2026-12-14");
  at("Tomorrow's walk", "2026-12-16");
  at("Thursday's lunch", "2026-12-17");
  at("Next week's dentist", "2026-12-22");
  add("Someday trip", [](tasks::NewTask& t) { t.status = "someday"; });
  add("Undated idea");
  add("Deadline only", [](tasks::NewTask& t) { t.deadline_date = "2026-12-20"; });
  // Its date has passed, yet being finished keeps it out of the overdue rows and out of today's
  // earlier ones. It shows up under "completed" alone.
  const std::int64_t finished = at("Filed taxes", "2026-12-12");
  done(finished, "2026-12-12 10:00:00", "Took an hour");
  const std::int64_t item = at("Water the plants", "2026-12-15", "09:00");
  // Turned into a reminder directly in the table. It is dated today, yet no range below may list
  // it, so the task listings have to leave reminders out.
  exec("UPDATE task SET kind = 'reminder' WHERE id = " + std::to_string(item));

  struct Case {
    const char* range;
    std::vector<std::string> rows, earlier;
    const char* title;
    const char* sentence;
  };
  // The week runs from Monday 14 to Sunday 20 December. "Left over" on Monday is already past and
  // is not among the week's rows, while "Deadline only" gets in through its deadline on the 20th.
  // The someday task is missing from "no_date" too, and only "today" fills the earlier list.
  const std::vector<Case> cases = {
      {"today", {"Today's call"}, {"Left over"}, "Today, Tuesday 15 December", "1 task today, 1 from earlier."},
      {"overdue", {"Left over"}, {}, "From earlier days", "1 task from earlier days."},
      {"tomorrow", {"Tomorrow's walk"}, {}, "Tomorrow, Wednesday 16 December", "1 task tomorrow."},
      {"this_week", {"Today's call", "Tomorrow's walk", "Thursday's lunch", "Deadline only"}, {}, "This week",
       "4 tasks this week."},
      {"no_date", {"Undated idea"}, {}, "No date", "1 task."},
      {"completed", {"Filed taxes"}, {}, "Finished", "1 task finished."},
      {"day", {}, {}, "Sat 19 Dec", "Nothing is planned on Sat 19 Dec."},
  };
  for (const Case& c : cases) {
    const ReadAnswer answer = list([&](Form& f) {
      f.range = c.range;
      // The spaces around the day check that it is trimmed before it is read.
      if (std::string(c.range) == "day") f.day = " 2026-12-19 ";
    });
    EXPECT_EQ(titles(answer.payload["rows"]), c.rows) << c.range;
    EXPECT_EQ(titles(answer.payload["earlier"]), c.earlier) << c.range;
    EXPECT_EQ(answer.payload["heading"], c.title) << c.range;
    EXPECT_EQ(answer.text, c.sentence) << c.range;
    EXPECT_EQ(answer.payload["tool"], "list_tasks");
  }
  const ReadAnswer done_list = list([](Form& f) { f.range = "completed"; });
  EXPECT_EQ(done_list.payload["rows"][0]["note"], "Took an hour");
  // The number of fields in a row is pinned, so adding or dropping one fails here.
  EXPECT_EQ(done_list.payload["rows"][0].size(), 20u);

  // Words without a range search all open tasks, not just today's, which is how a task dated next
  // week is found.
  const ReadAnswer words = list([](Form& f) { f.words = "dentist"; });
  EXPECT_EQ(titles(words.payload["rows"]), std::vector<std::string>{"Next week's dentist"});
  EXPECT_EQ(words.payload["heading"], "Open tasks");
  EXPECT_EQ(words.payload["query"]["range"], "all");
}

TEST_F(Reads, ALongListingKeepsWhatAStoredMessageCanHold) {
  const std::string words(100, 'x');
  // Odd numbers fall on today and even ones on 10 December, 200 each. The titles alone come to
  // about 44,000 characters, before the other fields of every row.
  for (int i = 0; i < 400; ++i) at("Errand " + std::to_string(i) + " " + words, i % 2 ? "2026-12-15" : "2026-12-10");
  const ReadAnswer answer = list([](Form& f) { f.range = "today"; });
  // The sentence counts all the matches, although the rows in the payload are cut to fit the size
  // limit.
  EXPECT_EQ(answer.text, "200 tasks today, 200 from earlier.");
  EXPECT_LE(answer.payload.dump().size(), 64000u);
  EXPECT_GT(answer.payload["rows"].size(), 0u);
  // The cut keeps the start of the list. The space after the 1 stops "Errand 11" from passing as
  // the first row.
  EXPECT_EQ(answer.payload["rows"][0]["title"].get<std::string>().rfind("Errand 1 ", 0), 0u);
}

TEST_F(Reads, EmptyListingsSayWhatIsMissing) {
  EXPECT_EQ(list([](Form& f) { f.range = "overdue"; }).text, "Nothing is left over from earlier days.");
  EXPECT_EQ(list([](Form&) {}).text, "Nothing is planned for today.");
  const ReadAnswer none = list([](Form& f) { f.words = "zebra"; });
  EXPECT_EQ(none.text, "No tasks match.");
  EXPECT_TRUE(none.payload["empty"].get<bool>());
  at("Left over", "2026-12-14");
  at("Left over too", "2026-12-13");
  // With nothing today but something earlier, the sentence gives both counts, zero included,
  // instead of saying that nothing is planned.
  EXPECT_EQ(list([](Form&) {}).text, "0 tasks today, 2 from earlier.");
}

TEST_F(Reads, CategoryStatusAndGoalNarrowTheList) {
  const tasks::Category work = tasks::create_category(db.get(), "Work", std::nullopt);
  add("Quarterly plan", [&](tasks::NewTask& t) { t.category_id = work.id; });
  add("Waiting on Oskar", [&](tasks::NewTask& t) {
    t.category_id = work.id;
    t.status = "waiting";
  });
  add("Home chores");
  // The category is matched without regard to case, and the heading and query show its stored
  // spelling. A waiting task still counts as open.
  const ReadAnswer by_category = list([](Form& f) { f.category = "work"; });
  EXPECT_EQ(titles(by_category.payload["rows"]), (std::vector<std::string>{"Quarterly plan", "Waiting on Oskar"}));
  EXPECT_EQ(by_category.payload["heading"], "Open tasks, Work");
  EXPECT_EQ(by_category.payload["query"]["category"], "Work");
  const ReadAnswer waiting = list([](Form& f) { f.status = "waiting"; f.range = "all"; });
  EXPECT_EQ(titles(waiting.payload["rows"]), std::vector<std::string>{"Waiting on Oskar"});
  // An unknown category is dropped rather than matched against nothing: the query reports null and
  // all three tasks come back.
  const ReadAnswer unknown = list([](Form& f) { f.category = "garden"; f.range = "all"; });
  EXPECT_TRUE(unknown.payload["query"]["category"].is_null());
  EXPECT_EQ(unknown.payload["rows"].size(), 3u);
}

TEST_F(Reads, DoneSearchRanksTwoWordsBeforeOneAndLaterFirst) {
  done(add("Bank loan form"), "2026-12-01 10:00:00");
  done(add("School papers"), "2026-12-14 10:00:00");
  done(add("Loan papers for the bank"), "2026-11-20 10:00:00");
  done(add("Bank statement"), "2026-12-10 10:00:00");
  Form form;
  form.words = "bank loan";
  // Two titles hold both words. "Bank loan form" of 1 December comes before "Loan papers for the
  // bank" of 20 November because it was finished later. "Bank statement" is newer than both but
  // has only one of the words.
  const ReadAnswer found = search_completed(db.get(), form, ctx);
  EXPECT_EQ(found.payload["rows"][0]["title"], "Bank loan form");
  EXPECT_EQ(found.payload["rows"][0]["when"], "Done Tue 1 Dec");
  EXPECT_EQ(found.payload["query"]["words"], "bank loan");

  form.words = "ab";
  EXPECT_EQ(search_completed(db.get(), form, ctx).text, "I found nothing finished matching \"ab\".");
  form.words = "";
  // A period works without words. Last week is 7 to 13 December, so the task finished on the 10th
  // is in, while those of the 1st and of Monday the 14th are out.
  form.period = "last week";
  const ReadAnswer week = search_completed(db.get(), form, ctx);
  EXPECT_EQ(titles(week.payload["rows"]), (std::vector<std::string>{"Bank statement"}));
  EXPECT_EQ(week.payload["heading"], "Finished last week");

  // Each hit holds the task id, the finishing time and the number of words matched. Hit 3 is the
  // oldest but leads with two words; hits 2 and 1 tie on one word, so the later one goes first.
  std::vector<CountedHit> hits = {{1, "2026-12-01 10:00:00", 1}, {2, "2026-12-14 10:00:00", 1},
                                  {3, "2026-11-01 10:00:00", 2}};
  order_hits(hits);
  EXPECT_EQ(hits[0].task_id, 3);
  EXPECT_EQ(hits[1].task_id, 2);
}

// A negative count means the finish-by date has passed, and the words then use its absolute value.
// One day is singular on both sides of zero, and a goal without a date adds nothing to the
// sentence.
TEST(GoalWords, DaysPartOfTheGoalStatus) {
  EXPECT_EQ(days_part(std::nullopt), "");
  EXPECT_EQ(days_part(0), ", due today");
  EXPECT_EQ(days_part(1), ", 1 day left");
  EXPECT_EQ(days_part(5), ", 5 days left");
  EXPECT_EQ(days_part(-1), ", 1 day past the finish-by date");
  EXPECT_EQ(days_part(-2), ", 2 days past the finish-by date");
}

TEST_F(Reads, GoalListAndUnknownGoal) {
  EXPECT_EQ(list_goals(db.get(), ctx).text, "You have no goals in progress.");
  exec("INSERT INTO goal_tag (uid, name, finish_by, created_at, updated_at) VALUES "
       "('g1', 'Marathon', '2026-12-20', '2026-12-01 10:00:00', '2026-12-01 10:00:00')");
  const ReadAnswer goals = list_goals(db.get(), ctx);
  EXPECT_EQ(goals.text, "1 goal in progress.");
  // From 15 to 20 December is 5 days; today itself is not counted.
  EXPECT_EQ(goals.payload["goals"][0]["daysLeft"], 5);
  Form form;
  // A goal name of spaces alone counts as missing, so the answer asks which goal is meant instead
  // of reporting one not found.
  form.goal = "  ";
  EXPECT_EQ(goal_status(db.get(), form, ctx).text, "Which goal do you mean? Your goals are on the Goals page.");
  form.goal = "chess";
  const ReadAnswer unknown = goal_status(db.get(), form, ctx);
  EXPECT_EQ(unknown.text, "I could not find a goal called \"chess\".");
  EXPECT_TRUE(unknown.payload["empty"].get<bool>());
}

TEST_F(Reads, RemindersCountThePausedOnes) {
  EXPECT_EQ(list_reminders(db.get(), ctx).text, "You have no reminders.");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 5; ++i)
    ids.push_back(add("Stretch " + std::to_string(i), [](tasks::NewTask& t) {
      t.kind = "reminder";
      t.due_date = "2026-12-16";
      t.due_time = "09:00";
      t.reminder = "at_time";
    }));
  tasks::pause_item(db.get(), ids[0], kNow, false);
  tasks::pause_item(db.get(), ids[1], kNow, false);
  const ReadAnswer answer = list_reminders(db.get(), ctx);
  // The total includes the paused reminders: five in all, of which two are paused, and all five
  // stay in the list.
  EXPECT_EQ(answer.text, "5 reminders, 2 paused.");
  EXPECT_EQ(answer.payload["reminders"].size(), 5u);
}

// Blocks are pairs of minutes since midnight, so 570 is 9:30 and 690 is 11:30. Adjoining blocks
// have to merge, or free_slots would be handed edges with no gap between them.
TEST_F(Reads, BusyBlocksTakeOnlyPlannedOpenTasksWithAValidTime) {
  // Times the store would not take now, as an older row may hold them.
  exec("UPDATE task SET due_time = '9:30' WHERE id = " + std::to_string(at("Bad time", "2026-12-16", "08:00")));
  exec("UPDATE task SET due_time = '24:00' WHERE id = " + std::to_string(at("No such hour", "2026-12-16", "08:00")));
  at("Call", "2026-12-16", "09:30");
  at("Meeting", "2026-12-16", "10:00", 60);
  at("Review", "2026-12-16", "11:00", 30);
  // A deadline is not planned time: its 15:00 must not make the day busy.
  add("Deadline only", [](tasks::NewTask& t) {
    t.deadline_date = "2026-12-16";
    t.deadline_time = "15:00";
  });
  done(at("Done already", "2026-12-16", "16:00"), "2026-12-15 10:00:00");
  // 09:30 for the default 30 minutes, then two blocks that only touch: one block from 9:30 to 11:30.
  EXPECT_EQ(busy_blocks(db.get(), "2026-12-16"), (std::vector<Block>{{570, 690}}));
  // The day runs from 540 (9:00) to 1080 (18:00), and the last argument is the shortest gap worth
  // offering. The busy 10:00 to 11:30 leaves an hour before it and the rest of the day after it.
  EXPECT_EQ(free_slots({{600, 690}}, 540, 1080, 15), (std::vector<Block>{{540, 600}, {690, 1080}}));
  EXPECT_EQ(free_slots({{585, 700}}, 540, 1080, 60), (std::vector<Block>{{700, 1080}}));  // 45 minutes are too few
}

TEST_F(Reads, FreeTime) {
  Form form;
  // Today's free time starts from now, rounded up to the next quarter hour: 14:07 becomes 14:15,
  // which leaves 225 minutes until 18:00. AM or PM is written once when both ends share it.
  const ReadAnswer empty_day = free_time(db.get(), form, ctx);
  EXPECT_EQ(empty_day.text, "Free today: 2:15 to 6:00 PM.");
  EXPECT_EQ(empty_day.payload["heading"], "Free time, Today");
  EXPECT_EQ(empty_day.payload["slots"][0],
            (vx::json{{"date", "2026-12-15"}, {"start", "14:15"}, {"end", "18:00"}, {"minutes", 225},
                      {"text", "2:15 to 6:00 PM"}}));

  // The run lasts from 8:00 to 10:00 and so crosses the 9:00 start of the working day. The first
  // free slot must begin at 10:00.
  at("Early run", "2026-12-18", "08:00", 120);
  for (const char* time : {"11:00", "12:00", "13:00", "14:00", "15:00", "16:00", "17:00"})
    at(std::string("Meeting at ") + time, "2026-12-18", time, 30);
  form.day = "2026-12-18";
  const ReadAnswer friday = free_time(db.get(), form, ctx);
  EXPECT_EQ(friday.payload["heading"], "Free time, Fri 18 Dec");
  // The day has eight gaps, one from 10:00 to 11:00 and a half hour after each of the seven
  // meetings. The payload stops at six and the sentence names the first three.
  ASSERT_EQ(friday.payload["slots"].size(), 6u);
  EXPECT_EQ(friday.payload["slots"][0]["start"], "10:00");
  EXPECT_EQ(friday.text, "Free on Fri 18 Dec: 10:00 to 11:00 AM, 11:30 AM to 12:00 PM, 12:30 to 1:00 PM.");

  reminders::Ctx late = reminders::Ctx::create("2026-12-15 18:10:00", 0);
  EXPECT_EQ(free_time(db.get(), Form{}, late).text, "Nothing more is free today: the working day ends at 6:00 PM.");
  // At 8:00 the working day has not begun, so the whole of it is considered. The 540 minutes from
  // 9:00 reach exactly 18:00 and leave no gap, which gives a different sentence from the one after
  // closing time.
  reminders::Ctx full = reminders::Ctx::create("2026-12-15 08:00:00", 0);
  at("All day", "2026-12-15", "09:00", 540);
  EXPECT_EQ(free_time(db.get(), Form{}, full).text, "Nothing is free between 9:00 AM and 6:00 PM today.");
}

TEST_F(Reads, ResultKeepsItsDefaultsAndTheDispatchRefusesChanges) {
  // The caller passes only two body fields. Every other key must still be there with its default,
  // so a reader of the payload never has to test for a missing one.
  const ReadAnswer answer = result(Tool::list_goals, "Heading", "Text", {{"goals", vx::json::array()}, {"extra", 1}},
                                   true, {{"q", 1}});
  for (const char* key : {"tool", "heading", "rows", "earlier", "goal", "reminders", "slots", "week", "info", "empty",
                          "query"})
    EXPECT_TRUE(answer.payload.contains(key)) << key;
  EXPECT_TRUE(answer.payload["goals"].is_array());
  // This line proves that a failure is thrown. The block below checks only its words and would
  // pass silently if nothing were thrown.
  EXPECT_THROW(run_read(db.get(), Tool::create_task, Form{}, ctx), vx::Failure);
  try {
    run_read(db.get(), Tool::create_task, Form{}, ctx);
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "That is not something I can read.");
  }
  // An id with no task gives an empty result, not a failure.
  EXPECT_FALSE(completion_note(db.get(), 999));
}

}  // namespace

namespace {

TEST_F(Reads, TheWeekReportOfThisWeekOrLastWeek) {
  Form last;
  last.week = "last";
  // Nothing is finished yet, so the report of 7 to 13 December is marked empty but still carries
  // its heading and the first day of the week.
  const ReadAnswer quiet = week_report(db.get(), last, ctx);
  EXPECT_EQ(quiet.payload["heading"], "The week report, Mon 7 Dec to Sun 13 Dec");
  EXPECT_EQ(quiet.payload["empty"], true);
  EXPECT_EQ(quiet.payload["query"], (vx::json{{"period", "last week"}}));
  EXPECT_EQ(quiet.payload["week"]["weekStart"], "2026-12-07");

  // Monday the 14th is the first day of the current week, so this task counts in the report of an
  // empty form, which means this week.
  done(at("Send the deck", "2026-12-14"), "2026-12-14 10:00:00");
  const ReadAnswer week = week_report(db.get(), Form{}, ctx);
  EXPECT_EQ(week.payload["empty"], false);
  EXPECT_EQ(week.payload["query"], (vx::json{{"period", "this week"}}));
  EXPECT_EQ(week.payload["week"]["done"], 1);
  EXPECT_EQ(week.text, week.payload["week"]["paragraph"].get<std::string>());
  EXPECT_FALSE(week.text.empty());
}

// Dates are day numbers, so the spans are plain subtractions: created on the 10th and read on the
// 15th gives 5 days ago. The moves, slipped days and lateness are given as facts and only put into
// words here.
TEST(TaskHistory, TheSentenceTellsTheHistory) {
  const std::int64_t today = *tasks::day_number("2026-12-15");
  auto day = [](const char* date) { return *tasks::day_number(date); };
  DateFacts example;
  example.created = day("2026-12-10");
  example.first = day("2026-12-11");
  example.current = day("2026-12-14");
  example.moved = 1;
  example.slipped_days = 3;
  example.deadline_moved = 1;
  example.late = true;
  example.days_late = 1;
  EXPECT_EQ(info_sentence(example, today),
            "Created 5 days ago, Thu 10 Dec. First planned for Fri 11 Dec, now Mon 14 Dec, moved once, 3 days in "
            "total. Its deadline moved once. It is 1 day late.");
  DateFacts fresh;
  fresh.created = today;
  EXPECT_EQ(info_sentence(fresh, today), "Created today. It has no date.");
  // The planned day is past, but a finished task is told as done and not as late. The same first
  // and current day reads as "never moved".
  DateFacts done;
  done.created = today - 1;
  done.first = done.current = today - 3;
  done.done = true;
  EXPECT_EQ(info_sentence(done, today), "Created yesterday, Mon 14 Dec. Planned for Sat 12 Dec, never moved. It is done.");
}

TEST_F(Reads, TaskHistoryFromTheJournal) {
  const std::int64_t id = at("Send the deck", "2026-12-11");
  // The first move pushes the date 4 days later and the second brings it back by 1. The total
  // counts only the days pushed later, so it is 4, not the 3 between the first and the current
  // date.
  exec("INSERT INTO task_event (task_id, kind, field, from_value, to_value, at) VALUES (" + std::to_string(id) +
       ", 'moved', 'due', '2026-12-11', '2026-12-15', '2026-12-11 10:00:00'), (" + std::to_string(id) +
       ", 'moved', 'due', '2026-12-15', '2026-12-14', '2026-12-12 10:00:00')");
  // Rows written straight into the journal do not change the task, so its date is set to match the
  // last move.
  exec("UPDATE task SET due_date = '2026-12-14' WHERE id = " + std::to_string(id));
  const ReadAnswer answer = task_info(db.get(), id, ctx);
  EXPECT_NE(answer.text.find("First planned for Fri 11 Dec, now Mon 14 Dec, moved 2 times, 4 days in total."),
            std::string::npos)
      << answer.text;
  EXPECT_NE(answer.text.find("It is 1 day late."), std::string::npos);
  EXPECT_EQ(answer.payload["info"]["slippedDays"], 4);
  EXPECT_EQ(answer.payload["rows"][0]["title"], "Send the deck");

  // Late by its deadline alone; and a task made "tomorrow" by a wrong offset counts as made today.
  const std::int64_t deadline = add("File the return", [](tasks::NewTask& t) { t.deadline_date = "2026-12-12"; });
  EXPECT_NE(task_info(db.get(), deadline, ctx).text.find("It is 3 days late."), std::string::npos);
  exec("UPDATE task SET created_at = '2026-12-16 01:00:00' WHERE id = " + std::to_string(deadline));
  EXPECT_EQ(task_info(db.get(), deadline, ctx).text.substr(0, 14), "Created today.");
  // A removed task is refused with a failure, even though its row is still in the table.
  exec("UPDATE task SET status = 'removed', removed_at = '2026-12-15 10:00:00' WHERE id = " + std::to_string(deadline));
  EXPECT_THROW(task_info(db.get(), deadline, ctx), vx::Failure);
}

}  // namespace
