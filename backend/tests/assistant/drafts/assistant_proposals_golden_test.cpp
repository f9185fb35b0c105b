// The card of each kind from a fixed draft at a fixed clock, compared key by key and in key order with the file
// kept beside the tests (fixtures/cards/<kind>.json: the message text and the payload). A missing file is written
// from what was built and the test fails, so a new fixture is always looked at before it is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/drafts/resolver_fixture.hpp"

namespace {

using assistant_resolver::Draft;
using assistant_resolver::Step;

class Golden : public resolver_fixture::Dialogue {
 protected:
  void expect_golden(const std::string& name, const Draft& d, reminders::Ctx ctx) {
    const auto card = assistant_proposals::build_kept(db.get(), d, ctx, "2025-12-15 10:00:00", "the words said",
                                                      std::nullopt);
    vx::ordered_json built = {{"text", card.text}, {"payload", card.payload}};
    const std::filesystem::path path = std::filesystem::path(VX_TEST_FIXTURES) / "cards" / (name + ".json");
    std::ifstream in(path);
    if (!in) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << built.dump(2) << "\n";
      FAIL() << "wrote " << path << "; check it and keep it";
    }
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(built.dump(2), vx::ordered_json::parse(text.str()).dump(2)) << name;
  }
  static Draft draft(const std::string& tool) {
    Draft d;
    d.tool = tool;
    d.user_message_id = 3;
    d.created_at = "2025-12-15 09:59:00";
    return d;
  }
};

TEST_F(Golden, TaskCards) {
  const auto work = category("Work");
  const auto bank = task("Call the bank", "todo", "2025-12-19", "15:00", 30);
  exec("UPDATE task SET notes = 'Ask about fees  ', priority = 'low' WHERE id = " + std::to_string(bank));
  const auto report = task("Write the report", "todo", "2025-12-16", std::nullopt);
  tasks::NewTask step;
  step.title = "Draft";
  step.parent_id = report;
  tasks::create_task_with(db.get(), step, "2025-12-14 08:00:00", 0, false);

  // A new task that starts after its deadline, says nothing of a reminder, and names its category as "job".
  Draft create = draft(" create_task ");
  create.title = "Send the invoice";
  create.due_date = "2025-12-17";
  create.due_time = "16:00";
  create.length = 45;
  create.deadline_date = "2025-12-16";
  create.category_id = work;
  create.category_said = "job";
  create.priority = "medium";
  expect_golden("create_task", create, at("10:00"));

  Draft reminder = draft("create_reminder_item");
  reminder.title = "Take the bins out";
  reminder.due_time = "19:00";
  reminder.repeat = tasks::Repeat{};
  reminder.repeat->kind = "weekly";
  reminder.repeat->by_day = "mon";
  reminder.repeat->anchor = "fixed";
  reminder.priority = "high";
  expect_golden("create_reminder_item", reminder, at("10:00"));

  // Notes added to a task whose own notes end in blanks; a priority, a status and a deadline with it.
  Draft update = draft("update_task");
  update.target_id = bank;
  update.notes = "Bring the card";
  update.priority = "high";
  update.status = "waiting";
  update.deadline_date = "2025-12-22";
  update.reminder = "15_min_before";
  expect_golden("update_task", update, at("10:00"));

  Draft move = draft("move_task");
  move.target_id = bank;
  move.due_time = "17:00";
  move.when_said = true;
  expect_golden("move_task", move, at("10:00"));

  Draft done = draft("complete_task");
  done.target_id = report;
  done.note = "Sent it to Sam";
  expect_golden("complete_task", done, at("10:00"));

  Draft log = draft("log_done");
  log.title = "Went for a run";
  log.length = 25;
  expect_golden("log_done", log, at("10:00"));

  Draft remove = draft("remove_task");
  remove.target_id = report;
  expect_golden("remove_task", remove, at("10:00"));
}

TEST_F(Golden, GoalPlanPauseAndSnippetCards) {
  const auto garden = goal("Garden");
  const auto fence = task("Fix the fence");

  Draft create = draft("create_goal");
  create.title = "Run a 10k";
  create.finish_by = "2026-03-01";
  create.steps = {Step{"Buy shoes", "2025-12-16", "09:00", true, true, std::nullopt},
                  Step{"First run", "2025-12-18", std::nullopt, true, true, std::nullopt},
                  Step{"Join a club", std::nullopt, std::nullopt, false, false, std::nullopt}};
  expect_golden("create_goal", create, at("10:00"));

  Draft add = draft("add_tasks_to_goal");
  add.goal_id = garden;
  add.steps = {Step{"Dig the beds", std::nullopt, std::nullopt, false, true, std::nullopt},
               Step{"Fix the fence", std::nullopt, std::nullopt, false, true, fence}};
  expect_golden("add_tasks_to_goal", add, at("10:00"));

  // A plan whose draft holds fewer steps than the plan has lines: the steps are made again from the plan.
  task("Pay rent", "todo", "2025-12-15", "14:00", 30);
  task("Book the dentist", "todo", "2025-12-15", std::nullopt, 45);
  task("Sort the post", "todo", "2025-12-15");
  task("Renew the permit", "todo", "2025-12-12");
  Draft plan = draft("plan_day");
  plan.steps = {Step{"stale", std::nullopt, std::nullopt, false, false, 99}};
  expect_golden("plan_day", plan, at("10:07"));

  // A pause asked for while one runs replaces it.
  reminders::Ctx paused = at("10:00");
  paused.paused_until = "2025-12-15 18:00:00";
  Draft pause = draft("pause_followups");
  pause.due_date = "2025-12-16";
  pause.due_time = "09:00";
  expect_golden("pause_followups_pause", pause, paused);

  Draft resume = draft("pause_followups");
  resume.resume = true;
  expect_golden("pause_followups_resume", resume, paused);

  Draft snippet = draft("create_snippet");
  snippet.title = "my address";
  snippet.notes = "Flat 2, 14 Long Road, Harbour Town, HT1 2AB";
  expect_golden("create_snippet", snippet, at("10:00"));
}

}  // namespace
