// What the model is shown and how its answers are checked: schemas, notes, the forms prompt, the form checks and
// the guard on the model's choice of job.
#include <gtest/gtest.h>

#include "assistant/router/assistant_router.hpp"
#include "assistant/router/assistant_tools.hpp"

namespace {

using namespace assistant_tools;

// Hands back the checked form for direct comparison. When the check yields nothing, the
// expectation fails and an empty Form stands in, so the comparison that follows still runs without
// reading an empty optional.
Form checked(Tool tool, const vx::json& answer, std::string_view message, const std::vector<std::string>& known = {}) {
  auto form = check_form_with(tool, answer, message, known);
  EXPECT_TRUE(form);
  return form.value_or(Form{});
}

TEST(FormChecks, FreeTextKeepsOnlyWhatWasSaid) {
  // Blanks are trimmed and runs of spaces and tabs collapse to one before the title is looked for,
  // so "  call   the\tbank " is found in the message.
  EXPECT_EQ(checked(Tool::create_task, {{"title", "  call   the\tbank "}}, "please call the bank tomorrow").title,
            "call the bank");
  // Words the person never used empty the field; the form itself still counts as valid.
  EXPECT_EQ(checked(Tool::create_task, {{"title", "buy groceries"}}, "remind me about the dentist").title, "");
  const std::string long_title(250, 'a');
  // The message holds 200 of the 250 letters, so a title compared at full length would not be
  // found in it.
  EXPECT_EQ(checked(Tool::create_task, {{"title", long_title}}, long_title.substr(0, 200)).title,
            long_title.substr(0, 200));
  // A number is not turned into text, even though the message reads "5".
  EXPECT_EQ(checked(Tool::create_task, {{"title", 5}}, "5").title, "");
  const std::string notes(500, 'n');
  EXPECT_EQ(checked(Tool::create_snippet, {{"notes", notes}}, notes).notes.size(), 500u);
  // The same 500 letters are cut to 200 here and kept whole for a snippet: the limit depends on
  // the job.
  EXPECT_EQ(checked(Tool::update_task, {{"notes", notes}}, notes).notes.size(), 200u);
  // An answer that is no object gives no form at all, whereas a bad field inside an object is only
  // emptied.
  for (const vx::json& not_a_form : {vx::json::array(), vx::json("form"), vx::json(nullptr)})
    EXPECT_FALSE(check_form_with(Tool::create_task, not_a_form, "x", {}));
}

TEST(FormChecks, ChoicesAndNames) {
  // Fixed choices are matched after lowering case and joining words with an underscore, and they
  // need not occur in the message, which is just "x".
  EXPECT_EQ(checked(Tool::update_task, {{"status", "In Progress"}}, "x").status, "in_progress");
  EXPECT_EQ(checked(Tool::create_task, {{"priority", "urgent"}}, "x").priority, "");
  EXPECT_EQ(checked(Tool::week_report, {{"week", "next"}}, "x").week, "");
  const std::vector<std::string> known = {"Home Chores", "Big Garden Project"};
  // One of the name's two words is in the message, which is enough, and the known spelling is
  // returned.
  EXPECT_EQ(checked(Tool::create_task, {{"category", "home chores"}}, "tidy the home", known).category, "Home Chores");
  // Only "garden" of three words was said, which is too little for a match.
  EXPECT_EQ(checked(Tool::create_task, {{"category", "big garden project"}}, "the garden", known).category, "");
  // Said in full, the name stays as the answer wrote it and does not take the known capitals.
  EXPECT_EQ(checked(Tool::create_task, {{"category", "home chores"}}, "my home chores", known).category, "home chores");
}

TEST(FormChecks, StepsAndTasksLists) {
  vx::json steps = vx::json::array();
  for (int i = 0; i < 12; ++i) steps.push_back({{"title", "step " + std::to_string(i)}, {"when", "monday"}});
  steps[1] = vx::json::object();
  steps[2] = {{"title", "ring the venue"}, {"when", "monday"}};
  // Indexes 0 to 7 are read. The empty object at 1 is dropped, so index 2 lands at position 1 of
  // the result.
  const Form goal = checked(Tool::create_goal, {{"tasks", steps}}, "step 0 monday step 3 step 4 step 5 step 6 step 7");
  ASSERT_EQ(goal.steps.size(), 7u);  // eight looked at, one without a title
  EXPECT_EQ(goal.steps[0], (FormStep{"step 0", "monday", false}));
  // The title was not said, so the step is flagged; its "monday" goes too, although the message
  // contains that word for step 0.
  EXPECT_EQ(goal.steps[1], (FormStep{"ring the venue", "", true}));
  // The number and the empty string are skipped without ending the list.
  const Form under = checked(Tool::add_tasks_to_goal, {{"tasks", {"the review call", 4, "", "the deck"}}},
                             "put the review call and the deck under the launch");
  EXPECT_EQ(under.tasks, (std::vector<std::string>{"the review call", "the deck"}));
  EXPECT_TRUE(checked(Tool::create_task, {{"tasks", {"the deck"}}}, "the deck").tasks.empty());
}

TEST(FormPrompts, SchemasNotesAndTheJobList) {
  EXPECT_FALSE(form_schema(Tool::list_goals));
  // A job without a form gets no note, even when there are categories to tell.
  EXPECT_EQ(form_note(Tool::list_goals, {"Work"}, {}), "");
  const vx::json schema = *form_schema(Tool::find_free_time);
  EXPECT_EQ(schema, (vx::json{{"type", "object"},
                              {"properties", {{"day", text_field()}, {"length", text_field()}}},
                              {"required", {"day", "length"}},
                              {"additionalProperties", false}}));
  EXPECT_EQ((*form_schema(Tool::create_goal))["properties"]["tasks"]["maxItems"], 8);

  const std::string note = form_note(Tool::list_tasks, {"Work", "Home"}, {});
  EXPECT_EQ(note.substr(0, note.find('\n')), "Fill in the list_tasks form from the person's message that follows.");
  // An empty list of names is written as "none".
  EXPECT_NE(note.find("\n- category, goal: as they said them. Their categories: Work, Home. Their goals: none.\n"),
            std::string::npos);
  EXPECT_NE(note.find("Example: \"what is left for Clients this week\" gives "
                      "{\"category\":\"Clients\",\"day\":\"\",\"goal\":\"\",\"range\":\"this_week\",\"status\":\"\","
                      "\"words\":\"\"}"),
            std::string::npos);
  // The names are told only to forms that ask for them.
  EXPECT_EQ(form_note(Tool::week_report, {"Work"}, {"Run"}).find("Their categories"), std::string::npos);

  const std::string jobs = tool_system();
  EXPECT_NE(jobs.find("\n\nThe jobs:\n- chat: "), std::string::npos);
  EXPECT_EQ(jobs.substr(jobs.rfind('\n') + 1), std::string("- create_snippet: ") + std::string(description(Tool::create_snippet)));
  const vx::json intents = router_schema()["properties"]["intent"]["enum"];
  ASSERT_EQ(intents.size(), 27u);
  EXPECT_EQ(intents[0], "chat");
  EXPECT_EQ(intents[2], "list_tasks");
  // Position 0 is the opening brace, so 1 means this key comes first in the text.
  EXPECT_EQ(router_schema().dump().find("\"additionalProperties\":false"), 1u);  // keys in byte order
}

TEST(RoutedJobs, TheGuardHoldsBackWhatTheMessageDoesNotSay) {
  // Wraps a tool as the job the model would have chosen.
  auto job = [](Tool tool) { return Intent{Intent::Kind::Job, tool}; };
  struct Case {
    bool sure;
    Tool tool;
    const char* message;
    bool proceed;
    Tool after;
  };
  // Two outcomes are told apart: holding the job back, and going on with another one. "call mum at
  // 6" lacks any word about reminding, so it proceeds as a task instead of a reminder.
  const std::vector<Case> cases = {
      {true, Tool::list_reminders, "what's on my plate", false, Tool::list_reminders},
      {true, Tool::list_reminders, "show my reminders", true, Tool::list_reminders},
      {true, Tool::create_reminder_item, "call mum at 6", true, Tool::create_task},
      {true, Tool::create_reminder_item, "remind me to call mum", true, Tool::create_reminder_item},
      {true, Tool::week_report, "week in numbers", true, Tool::week_report},
      {false, Tool::week_report, "how was my week", false, Tool::week_report},
      {true, Tool::recent_dictations, "what did I dictate", true, Tool::recent_dictations},
      {true, Tool::recent_dictations, "what did I say earlier", false, Tool::recent_dictations},
      {true, Tool::recent_dictations, "what is on today", false, Tool::recent_dictations},
      {true, Tool::create_task, "buy milk", true, Tool::create_task},
  };
  for (const Case& c : cases) {
    const auto [proceed, intent] = assistant_router::guard_routed(c.sure, job(c.tool), c.message);
    EXPECT_EQ(proceed, c.proceed) << c.message;
    EXPECT_EQ(intent.tool, c.after) << c.message;
  }
  // An unsure choice is held back even when the intent is a default one.
  EXPECT_FALSE(assistant_router::guard_routed(false, Intent{}, "hello").first);
}

}  // namespace
