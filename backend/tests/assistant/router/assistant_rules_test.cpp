// The phrase rules, one row per rule, and the follow-up pause's reader of the person's words.
#include <gtest/gtest.h>

#include "assistant/router/assistant_pause.hpp"
#include "assistant/router/assistant_router.hpp"

namespace {

using assistant_router::Pre;
using assistant_tools::Form;
using assistant_tools::Tool;

// Tuesday 15 December 2026, 14:00 local (UTC here).
reminders::Ctx tuesday() { return reminders::Ctx::create("2026-12-15 14:00:00", 0); }

struct Row {
  const char* message;
  Pre::Kind kind;
  Tool tool = Tool::list_tasks;
  bool with_form = false;
  Form form = {};
};

Form form_of(std::function<void(Form&)> fill) {
  Form f;
  fill(f);
  return f;
}

TEST(PhraseRules, OneRowPerRule) {
  assistant_router::Names names;
  names.goals = {{7, "Marathon"}};
  const std::vector<Row> rows = {
      {"hi", Pre::Kind::NoJob},
      {"Thanks!", Pre::Kind::NoJob},
      {"", Pre::Kind::NoJob},
      {"Remind me to call Oskar at 5", Pre::Kind::Job, Tool::create_reminder_item},
      {"yaad dila dena kal", Pre::Kind::Job, Tool::create_reminder_item},
      {"What should I focus on today?", Pre::Kind::Job, Tool::plan_day, true},
      {"are follow ups paused", Pre::Kind::Job, Tool::followups_status, true},
      {"pause follow ups for 2 hours", Pre::Kind::Job, Tool::pause_followups, true},
      {"put the flights under the trip", Pre::Kind::Job, Tool::add_tasks_to_goal},
      {"new goal: learn Spanish", Pre::Kind::Job, Tool::create_goal},
      {"The report is done", Pre::Kind::Job, Tool::complete_task},
      {"report ho gaya", Pre::Kind::Job, Tool::complete_task},
      {"I didn't finish the report", Pre::Kind::AskModel},
      {"move the dentist to Friday", Pre::Kind::Job, Tool::move_task},
      {"delete the gym task", Pre::Kind::Job, Tool::remove_task},
      {"mark it as waiting", Pre::Kind::Job, Tool::update_task},
      {"What are you working on", Pre::Kind::NoJob},
      {"add milk", Pre::Kind::Job, Tool::create_task},
      {"I have to call the bank", Pre::Kind::AskModel},
      {"I have to call the bank tomorrow at 10", Pre::Kind::Job, Tool::create_task},
      {"when was the report created", Pre::Kind::Job, Tool::task_info},
      {"How was last week?", Pre::Kind::Job, Tool::week_report, true, form_of([](Form& f) { f.week = "last"; })},
      {"How is the marathon going", Pre::Kind::Job, Tool::goal_status, true,
       form_of([](Form& f) { f.goal = "the marathon"; })},
      {"progress on the marathon so far", Pre::Kind::Job, Tool::goal_status, true,
       form_of([](Form& f) { f.goal = "the marathon"; })},
      {"show my goals", Pre::Kind::Job, Tool::list_goals, true},
      {"what reminders do I have", Pre::Kind::Job, Tool::list_reminders, true},
      {"Find me 30 minutes of free time tomorrow", Pre::Kind::Job, Tool::find_free_time, true,
       form_of([](Form& f) {
         f.day = "tomorrow";
         f.length = "30 minutes";
       })},
      {"What did I do on the Halden Interiors project last week", Pre::Kind::Job, Tool::search_completed, true,
       form_of([](Form& f) {
         f.words = "the Halden Interiors project";
         f.period = "last week";
       })},
      {"What's overdue?", Pre::Kind::Job, Tool::list_tasks, true, form_of([](Form& f) { f.range = "overdue"; })},
      {"kya hai aaj", Pre::Kind::Job, Tool::list_tasks, true, form_of([](Form& f) { f.range = "today"; })},
      {"show tasks without a date", Pre::Kind::Job, Tool::list_tasks, true,
       form_of([](Form& f) { f.range = "no_date"; })},
      {"tasks without a date", Pre::Kind::AskModel},
      {"what's due on 2026-12-18", Pre::Kind::Job, Tool::list_tasks, true, form_of([](Form& f) {
         f.range = "day";
         f.day = "2026-12-18";
       })},
      // Whole words: "related" holds no "late", and nothing here is done.
      {"show tasks related to the website", Pre::Kind::Job, Tool::list_tasks, true,
       form_of([](Form& f) { f.range = "today"; })},
      {"show my tasks I abandoned", Pre::Kind::Job, Tool::list_tasks, true,
       form_of([](Form& f) { f.range = "today"; })},
      {"Do I have anything about the dentist", Pre::Kind::Job, Tool::list_tasks, true, form_of([](Form& f) {
         f.range = "all";
         f.words = "the dentist";
       })},
      {"write an email to my landlord about the heating", Pre::Kind::Writing},
      {"the deadline is close", Pre::Kind::AskModel},
      {"tell me a joke", Pre::Kind::NoJob},
  };
  for (const Row& row : rows) {
    const Pre pre = assistant_router::pre_route(row.message, names, tuesday());
    EXPECT_EQ(pre.kind, row.kind) << row.message;
    if (row.kind != Pre::Kind::Job || pre.kind != Pre::Kind::Job) continue;
    EXPECT_EQ(assistant_tools::name(pre.tool), assistant_tools::name(row.tool)) << row.message;
    EXPECT_EQ(pre.form.has_value(), row.with_form) << row.message;
    if (pre.form && row.with_form) EXPECT_TRUE(*pre.form == row.form) << row.message;
  }
}

TEST(PhraseRules, NamesFillTheFilters) {
  assistant_router::Names names;
  names.categories = {{3, "Work"}};
  names.goals = {{7, "Marathon"}};
  const Pre list = assistant_router::pre_route("show my work tasks", names, tuesday());
  ASSERT_TRUE(list.form);
  EXPECT_EQ(list.form->category, "Work");
  EXPECT_TRUE(list.form->goal.empty());
  // A vague middle, or one that names no goal, is no goal question.
  EXPECT_NE(assistant_router::pre_route("how is it going", names, tuesday()).tool, Tool::goal_status);
  // The ending is not at the end, so it stays in the goal's words.
  const Pre so_far = assistant_router::pre_route("how is the marathon going so far", names, tuesday());
  ASSERT_TRUE(so_far.form);
  EXPECT_EQ(so_far.form->goal, "the marathon going");
}

using assistant_pause::Refusal;
using assistant_pause::Until;

TEST(PauseWords, UntilWhenFromThePersonsWords) {
  const reminders::Ctx ctx = tuesday();
  struct Case {
    const char* text;
    assistant_pause::Reading reading;
  };
  const std::vector<Case> cases = {
      {"pause follow ups for 2 hours", Until{"2026-12-15", "16:00"}},
      {"for half an hour", Until{"2026-12-15", "14:30"}},
      {"for a couple of hours", Until{"2026-12-15", "16:00"}},
      {"for the next 3 days", Until{"2026-12-18", "14:00"}},
      {"for 1.5 hours", Until{"2026-12-15", "15:30"}},
      {"for 2 weeks", Until{"2026-12-29", "14:00"}},
      {"for 3 weeks", Refusal::TooFar},
      {"for nine hours", Refusal::Unclear},
      {"until 5pm", Until{"2026-12-15", "17:00"}},
      {"until 9am", Until{"2026-12-16", "09:00"}},
      {"until Friday", Until{"2026-12-18", "09:00"}},
      {"for the rest of the day", Until{"2026-12-16", "09:00"}},
      {"for today", Until{"2026-12-16", "09:00"}},
      {"pause for tonight", Until{"2026-12-16", "09:00"}},
      {"just tomorrow", Until{"2026-12-16", "09:00"}},
      {"pause follow ups", Refusal::Unclear},
  };
  for (const Case& c : cases) EXPECT_EQ(assistant_pause::read_until(c.text, ctx), c.reading) << c.text;
}

TEST(PauseWords, Wishes) {
  using assistant_pause::Wish;
  const std::vector<std::pair<const char*, std::optional<Wish>>> cases = {
      {"pause follow ups", Wish::Pause},
      {"resume follow ups", Wish::Resume},
      {"lift the pause", Wish::Resume},
      {"are follow ups paused", Wish::Status},
      {"when will follow ups start again", Wish::Status},
      {"are follow ups on pause pause them", Wish::Pause},
      {"how do follow ups work", std::nullopt},
      {"stop the nagging", Wish::Pause},
      {"stop the reminders", std::nullopt},
      {"leave me alone", std::nullopt},
      {"leave me alone till tomorrow", Wish::Pause},
  };
  for (const auto& [text, wish] : cases) EXPECT_EQ(assistant_pause::wish(text), wish) << text;
}

TEST(PauseWords, StatusWordsTheEndOfThePause) {
  reminders::Ctx ctx = tuesday();
  EXPECT_EQ(assistant_pause::status(ctx).text, "Follow-ups are not paused.");
  ctx.paused_until = "2026-12-16 09:00:00";
  const auto answer = assistant_pause::status(ctx);
  EXPECT_EQ(answer.text, "Follow-ups are paused until tomorrow, Wed 16 Dec, 9:00 AM.");
  EXPECT_EQ(answer.payload["pause"], (vx::json{{"active", true}, {"until", "2026-12-16 09:00"}}));
  ctx.paused_until = "2026-12-15 13:00:00";  // over already
  EXPECT_EQ(assistant_pause::status(ctx).text, "Follow-ups are not paused.");
}

}  // namespace
