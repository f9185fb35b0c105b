// The agent turn's pure parts: the system prompt compared whole, the size estimate and fitting, the small helpers
// of the turn, and the agent card built from staged entries.
#include <gtest/gtest.h>

#include <regex>

#include "assistant/agent/assistant_agent.hpp"
#include "common/failure.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_create.hpp"

namespace assistant_agent {
namespace {

using assistant_agent_tools::Entry;
using vx::json;

// Compared word for word with the catalogue the code builds, so a new tool or a changed argument
// has to be entered here as well. The literal needs its own delimiter because the parse_when line
// contains a quote followed by a bracket, which would end a plain raw string.
const std::string kCatalogue = R"golden(Read tools (they answer at once):
- list_tasks(range, from, to, status, category, goal, text, limit, offset): open tasks as rows with ids. range: today, tomorrow, this_week, overdue, no_date, all or completed. from and to are dates (YYYY-MM-DD).
- get_task(id): one task in full: notes, steps, goal, category, created date, first date, times moved, days late.
- search_completed(text, from, to, category, goal): finished tasks, newest first, with the notes written when they were done.
- list_goals(): goals in progress with ids, finish-by date and counts.
- get_goal(id): one goal with its open tasks.
- list_reminders(): reminders with ids and when they repeat.
- week_report(week): the week's numbers. week: this or last.
- find_free_time(date, minutes): free slots in the working day (09:00 to 18:00).
- parse_when(text): reads a date or time in words ("next friday 4pm") with the app's own reader. Dates are YYYY-MM-DD and times HH:MM.
- list_categories(): the category names.
Change tools (each one only proposes; the person presses a card to make it real):
- create_tasks(tasks: [{title, due_date, due_time, length_min, deadline_date, deadline_time, reminder, category, goal, priority, notes, repeat}]): new tasks. Only title is needed.
- update_tasks(changes: [{id, title, due_date, due_time, length_min, deadline_date, deadline_time, reminder, category, goal, priority, notes, status}]): changes tasks. null clears a value. status: todo, in_progress, waiting or someday.
- move_tasks(ids, due_date, due_time): moves tasks to a day (and a time).
- complete_tasks(ids, note): marks tasks done.
- reopen_tasks(ids): opens finished tasks again.
- remove_tasks(ids): removes tasks (they wait 30 days in Recently removed).
- create_goal(name, finish_by, tasks: [{title, due_date}]): a new goal with its first tasks.
- add_to_goal(goal_id or goal, ids): puts existing tasks into a goal.
- create_reminder(title, due_date, due_time, repeat): a reminder that goes off at its time.
- pause_followups(until): pauses follow-ups until a moment (YYYY-MM-DD HH:MM). Cannot be mixed with other changes.
- plan_day(): picks today's three and what to move to tomorrow. Cannot be mixed with other changes.)golden";
// The words between @ signs are filled in by replaced() for each test's date and tasks. The text
// begins with two line breaks, one from the short literal and one from the raw string, which end
// the line before it and leave an empty line above "How you work:".
const std::string kBody = "\n" R"golden(
How you work:
- Use the tools to read the person's tasks, goals and reminders. Never invent an id, a title, a date or a number: use only what a tool returned or the person said.
- To change anything, call a change tool. It only proposes: the person sees your changes as one card and presses it. Say in your answer what you proposed, in one short line.
- To change many tasks, read their ids first with list_tasks, then call one change tool with all the ids.
- Work out dates yourself from today's date. Dates in tool arguments are YYYY-MM-DD and times are 24-hour HH:MM.
- If you need something from the person to go on, ask one short question in your answer instead of guessing.
- For a greeting or a general question, just answer. Be brief and plain. Always reply in English. No emojis, no long dashes, no bold or headings.
- Every reply of yours is one JSON object with the keys action, say, tool, with. To use a tool: action "call", say "", tool its name, with its arguments. When you are done: action "answer", say your answer, tool "", with {}. One tool call per reply.

@CATALOGUE@

Example 1. The person says: move all today's pending tasks to tomorrow
{"action":"call","say":"","tool":"list_tasks","with":{"range":"today"}}
Result of list_tasks: {"total":2,"rows":[{"id":4,"title":"Call the bank","due":"@TODAY@","status":"todo"},{"id":7,"title":"Send the invoice","due":"@TODAY@","status":"todo"}]}
{"action":"call","say":"","tool":"move_tasks","with":{"due_date":"@TOMORROW@","ids":[4,7]}}
Result of move_tasks: {"ok":true,"staged":2}
{"action":"answer","say":"I will move 2 tasks to tomorrow. Press the card to confirm.","tool":"","with":{}}
Example 2. The person says: what did I finish last week
{"action":"call","say":"","tool":"search_completed","with":{"from":"@LASTMON@","to":"@LASTSUN@"}}
Result of search_completed: {"total":1,"rows":[{"id":3,"title":"Send tile options","doneOn":"@LASTMON@"}]}
{"action":"answer","say":"Last week you finished 1 task: Send tile options.","tool":"","with":{}}
(These are examples. The real ids and titles come from the tools and the list below.)

The person's tasks right now (id | title | when | status | category | goal):
@SNAPSHOT@)golden";

// Marks are handled in the order given, so a later mark is also replaced inside a value put in
// earlier. After each replacement the search goes on behind the new text, so a value that contains
// its own mark cannot loop forever.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [mark, value] : values)
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  return text;
}

TEST(AgentPrompt, TheCatalogueWhole) { EXPECT_EQ(assistant_agent_tools::catalogue(), kCatalogue); }

// With sharing off, the name, the way of working and the description are all left out, although
// all three are filled in. The blank assistant name gives way to the default one.
TEST(AgentPrompt, ASundayOnTheCloudWithoutSharing) {
  assistant_context::Facts facts;
  facts.assistant_name = "  ";
  facts.how_i_work = "Mornings";
  facts.about = "Teacher";
  facts.person_name = "Mira";
  facts.share = false;
  // The numbers are the day counted from 1970-01-01, the minute of the day and the minutes ahead
  // of UTC: 725 is 12 hours and 5 minutes, so 12:05 PM, and 330 is +05:30. The false after them
  // selects the sentence about the cloud engine.
  const std::string prompt = system_prompt(facts, 20744, 725, 330, false, "3 open tasks, 0 overdue.");
  const std::string expected =
      "You are Kolva, the assistant inside Voxmere. You run on the cloud engine the person chose. You are software, "
      "not a person.\nToday is Sunday 18 October 2026 (2026-10-18), 12:05 PM, time zone UTC+05:30." +
      replaced(kBody, {{"@CATALOGUE@", kCatalogue}, {"@TODAY@", "2026-10-18"}, {"@TOMORROW@", "2026-10-19"},
                       {"@LASTMON@", "2026-10-05"}, {"@LASTSUN@", "2026-10-11"},
                       {"@SNAPSHOT@", "3 open tasks, 0 overdue."}});
  EXPECT_EQ(prompt, expected);
}

// One day after the Sunday test a new week has begun, so last week moves on by seven days to the
// 12th to the 18th.
TEST(AgentPrompt, AMondayAtMidnightOnThisComputerWithOneFact) {
  assistant_context::Facts facts;
  facts.assistant_name = " Nova ";
  facts.how_i_work = "  short lists  ";
  facts.about = " ";
  facts.share = true;
  // Minute 0 has to read as 12:00 AM, and -90 as UTC-01:30, with the sign in front and the minutes
  // positive. The spaces around the name and the fact are trimmed, and the blank description is
  // dropped.
  const std::string prompt = system_prompt(facts, 20745, 0, -90, true, "");
  const std::string expected =
      "You are Nova, the assistant inside Voxmere. You run on the person's own computer. You are software, not a "
      "person.\nToday is Monday 19 October 2026 (2026-10-19), 12:00 AM, time zone UTC-01:30.\nWhat the person told "
      "you: how they like to work: short lists." +
      replaced(kBody, {{"@CATALOGUE@", kCatalogue}, {"@TODAY@", "2026-10-19"}, {"@TOMORROW@", "2026-10-20"},
                       {"@LASTMON@", "2026-10-12"}, {"@LASTSUN@", "2026-10-18"}, {"@SNAPSHOT@", ""}});
  EXPECT_EQ(prompt, expected);

  facts.person_name = "Mira";
  facts.about = "I teach";
  // The facts come in a fixed order, joined by semicolons. The searched text runs from the line
  // break before the sentence to the heading after it, so nothing extra can slip in between.
  EXPECT_NE(system_prompt(facts, 20745, 0, 0, true, "").find(
                "\nWhat the person told you: their name is Mira; how they like to work: short lists; about them: I "
                "teach.\n\nHow you work:"),
            std::string::npos);
  // Sharing is on but there is nothing to share, so the whole sentence goes, not just its list.
  facts = {};
  facts.share = true;
  EXPECT_EQ(system_prompt(facts, 20745, 0, 0, true, "").find("What the person told you"), std::string::npos);
}

// ---- Estimate and fitting ----

assistant_engine::ChatMessage message(const std::string& role, const std::string& content) { return {role, content}; }

// The estimate does not follow length alone: the five characters of "12:30" cost more than the
// eleven of "hello world". An empty conversation costs nothing, so what fit() adds on top is its
// own.
TEST(AgentFit, TheEstimate) {
  EXPECT_EQ(estimate(message("user", "hello world")), 12u);
  EXPECT_EQ(estimate(message("user", "12:30")), 13u);
  EXPECT_EQ(estimate(message("user", "\xF0\x9F\x99\x82")), 10u);
  EXPECT_EQ(estimate(Messages{}), 0u);
}

TEST(AgentFit, ShortensOldResultsThenDropsEarlierMessages) {
  const std::string rows(300, 'r');
  Messages conversation = {message("system", "prompt"), message("user", "earlier question"),
                           message("assistant", "earlier answer"), message("user", "move today's tasks"),
                           message("assistant", "{}"), message("user", "Result of list_tasks: {\"rows\":\"" + rows + "\"}"),
                           message("assistant", "{}"), message("user", "Result of get_task: {\"rows\":\"" + rows + "\"}")};
  // The prefix counts the messages before the person's current one: the prompt and the two earlier
  // messages, at indexes 0 to 2. The person's message is at 3 and the turn's own steps follow.
  std::size_t prefix = 3;
  Messages fitted = conversation;
  // The limit is one below the estimate, so something has to give. Shortening the older result is
  // enough, so the newer one and the earlier messages stay as they were.
  ASSERT_TRUE(fit(fitted, prefix, estimate(conversation) - 1));
  EXPECT_EQ(fitted[5].content, "Result of list_tasks: (earlier result dropped to make room)");
  EXPECT_EQ(fitted[7].content, conversation[7].content);
  EXPECT_EQ(prefix, 3u);

  // Only dropped results left: the oldest earlier message goes, never the prompt or the person's message.
  const std::size_t smaller = estimate(fitted) - 1;
  ASSERT_TRUE(fit(fitted, prefix, smaller));
  // fit() lowers the caller's prefix along with the list, and later messages move down by one: the
  // shortened result that was at 5 is now at 4.
  EXPECT_EQ(prefix, 2u);
  EXPECT_EQ(fitted[0].content, "prompt");
  EXPECT_EQ(fitted[1].content, "earlier answer");
  EXPECT_EQ(fitted[4].content, "Result of list_tasks: (earlier result dropped to make room)");

  // A prefix of the prompt alone with nothing left to shorten does not fit.
  Messages alone = {message("system", "prompt"), message("user", "hi")};
  std::size_t one = 1;
  // A limit equal to the estimate is still too small, since fit() needs 4 on top of it. The empty
  // conversation below shows the same margin by itself: 3 is refused and 4 is enough.
  EXPECT_FALSE(fit(alone, one, estimate(alone)));
  EXPECT_TRUE(fit(alone, one, estimate(alone) + 4));

  Messages empty;
  std::size_t none = 0;
  EXPECT_FALSE(fit(empty, none, 3));
  EXPECT_TRUE(fit(empty, none, 4));

  // A result without a colon keeps its whole text in front.
  Messages odd = {message("system", "p"), message("user", "q"), message("user", "Result of x"),
                  message("user", "Result of y: " + rows)};
  std::size_t two = 2;
  // The return value is not checked, because "Result of x" gets longer when the notice is added
  // and so saves nothing. The search goes over all messages, as one dropped from the prefix would
  // shift the indexes.
  fit(odd, two, estimate(odd) - 1);
  EXPECT_TRUE(std::any_of(odd.begin(), odd.end(), [](const auto& m) {
    return m.content == "Result of x: (earlier result dropped to make room)";
  }));
}

// Leaves the remaining fields at their defaults, which the steps test relies on for the empty args
// and the zero time of its answer step.
Rec rec(const std::string& action, std::optional<std::string> tool = std::nullopt) {
  Rec r;
  r.action = action;
  r.tool = std::move(tool);
  return r;
}

TEST(AgentFit, ShortTitlesAndSmallHelpers) {
  std::string long_text;
  // Each round is eight characters but collapses to "abcd " with five, so the 4,800 characters
  // become 3,000 and still exceed the limit of 2,000.
  for (int i = 0; i < 600; ++i) long_text += "abcd \n\t ";
  const std::string cut = title_short(long_text, 2000);
  // The dots count towards the limit: 1,997 characters of text and three dots.
  EXPECT_EQ(cut.size(), 2000u);
  EXPECT_TRUE(cut.ends_with("..."));
  EXPECT_EQ(cut.substr(0, 10), "abcd abcd ");
  EXPECT_EQ(title_short("  two   words ", 50), "two words");

  struct Rows {
    const char* result;
    std::optional<std::uint64_t> count;
  };
  // A "shown" count goes before the length of "rows", so 5 wins over three rows. A negative one is
  // ignored and the rows are counted. "staged" serves for change tools, and a result that is not
  // an object, or has none of these, gives no count.
  for (const Rows& c : {Rows{R"({"shown":5,"rows":[1,2,3]})", 5}, Rows{R"({"rows":[1,2]})", 2},
                        Rows{R"({"shown":-1,"rows":[1]})", 1}, Rows{R"({"staged":2,"ok":true})", 2},
                        Rows{R"("text")", std::nullopt}, Rows{R"({"ok":true})", std::nullopt}})
    EXPECT_EQ(rows_of(json::parse(c.result)), c.count) << c.result;

  // The code is found from the wording of the message alone, so rewording a failure elsewhere can
  // lose its code. Failures without a code of their own, such as a request limit, give nullopt.
  EXPECT_EQ(code_of("Offline Lock is on, so the assistant cannot reach Groq."), "offlineLock");
  EXPECT_EQ(code_of("Add your key on this computer first."), "cloudKey");
  EXPECT_EQ(code_of("The assistant needs at least 16 GB of memory."), "memory");
  EXPECT_EQ(code_of("OpenAI rejected the saved API key (401). Check the key on the Cloud page."), "keyRejected");
  EXPECT_EQ(code_of("Groq is limiting requests right now. Try again in a minute."), std::nullopt);
  EXPECT_EQ(code_of("Tasks are switched off."), std::nullopt);

  // Tools are named in the order of their first use, and a count is added only from the second
  // call on. The retry has no tool and is skipped.
  EXPECT_EQ(tools_used({rec("call", "get_task"), rec("retry"), rec("call", "get_task"), rec("call", "create_tasks")}),
            "get_task x2, create_tasks");
  EXPECT_EQ(tools_used({rec("answer")}), "none");

  json fresh = {{"agent", false}, {"status", "pending"}};
  // Only "agent" and "steps" are carried over from the old card. "other" is dropped, and the
  // status stays as the fresh card has it.
  keep_extras(fresh, {{"agent", true}, {"steps", {{"items", json::array()}}}, {"other", 1}});
  EXPECT_EQ(fresh, json::parse(R"({"agent":true,"status":"pending","steps":{"items":[]}})"));
}

TEST(AgentSteps, StepsJsonAndTheModelsSteps) {
  // Steps are numbered from 1 by their place in the list. The total of 90 is passed in and is not
  // the sum of the steps, which would be 40. An answer has no tool, so its tool and rows are null.
  const json steps = steps_json({{"call", "list_tasks", "range=today", 2, std::nullopt, 40}, rec("answer")}, 90, "groq",
                                "openai/gpt-oss-120b");
  EXPECT_EQ(steps.dump(),
            R"({"engine":"groq","items":[{"action":"call","args":"range=today","error":null,"ms":40,"n":1,"rows":2,)"
            R"("tool":"list_tasks"},{"action":"answer","args":"","error":null,"ms":0,"n":2,"rows":null,"tool":null}],)"
            R"("model":"openai/gpt-oss-120b","totalMs":90})");
  // fit() depends on this form: it keeps the part up to the colon and replaces the rows behind it
  // when room is needed.
  EXPECT_EQ(result_message("list_tasks", {{"rows", json::array()}}).content, R"(Result of list_tasks: {"rows":[]})");

  // One reply of the model and the step it is read as. `text` is the answer for an Answer and the
  // correction for an Unusable reply. `args` is compared as dumped text, so "null" means that no
  // arguments were set.
  struct Case {
    const char* reply;
    ModelStep::Kind kind;
    const char* text;
    const char* tool;
    const char* args;
  };
  using K = ModelStep::Kind;
  // "say" goes before "text" and "with" before "args", and action, text and tool are trimmed. An
  // answer without words still counts as an answer. A reply that is no object or has no known
  // action gets the first correction, a call without a tool name the second. A null "with" becomes
  // an empty object, while an array is passed on as it is.
  for (const Case& c : {
           Case{R"({"action":"answer","say":"  Done. "})", K::Answer, "Done.", "", "null"},
           Case{R"({"action":" answer ","text":" From text "})", K::Answer, "From text", "", "null"},
           Case{R"({"action":"answer"})", K::Answer, "", "", "null"},
           Case{R"([1])", K::Unusable, kCorrectionA, "", "null"},
           Case{R"({"action":"think"})", K::Unusable, kCorrectionA, "", "null"},
           Case{R"({"say":"x"})", K::Unusable, kCorrectionA, "", "null"},
           Case{R"({"action":"call","tool":"   "})", K::Unusable, kCorrectionB, "", "null"},
           Case{R"({"action":"call","tool":" get_task ","args":{"id":3}})", K::Call, "", "get_task", R"({"id":3})"},
           Case{R"({"action":"call","tool":"get_task","with":{"id":4},"args":{"id":3}})", K::Call, "", "get_task",
                R"({"id":4})"},
           Case{R"({"action":"call","tool":"list_goals","with":null})", K::Call, "", "list_goals", "{}"},
           Case{R"({"action":"call","tool":"list_goals","with":[1]})", K::Call, "", "list_goals", "[1]"},
       }) {
    const ModelStep step = read_step(json::parse(c.reply));
    EXPECT_EQ(step.kind, c.kind) << c.reply;
    EXPECT_EQ(step.text, c.text) << c.reply;
    EXPECT_EQ(step.tool, c.tool) << c.reply;
    EXPECT_EQ(step.args.dump(), c.args) << c.reply;
  }
  const json schema = step_schema();
  EXPECT_EQ(schema["required"], json({"action", "say", "tool", "with"}));
  // The catalogue names 10 read tools and 11 change tools, and the empty name makes 22. The empty
  // name has to be allowed because "tool" is required even in an answer, which uses none.
  EXPECT_EQ(schema["properties"]["tool"]["enum"].size(), 22u);
  EXPECT_EQ(schema["properties"]["tool"]["enum"].back(), "");
  EXPECT_EQ(schema["additionalProperties"], false);
}

// ---- The snapshot and the earlier messages ----

class AgentContext : public ::testing::Test {
 protected:
  // The tables are made straight on a bare SQLite file, so these tests need no shell or backend.
  void SetUp() override {
    sqlite3_open((dir.path() / "tasks.sqlite").c_str(), &db);
    tasks::init_schema(db);
  }
  // This runs before the members are destroyed, so the database is closed by the time its folder
  // is removed.
  void TearDown() override { sqlite3_close(db); }
  // Tasks are due on the fixture's own day unless `shape` says otherwise; it runs after the
  // defaults, so it can also clear them. It is a plain function pointer, so the lambdas given to
  // it cannot capture.
  std::int64_t add(const std::string& title, void (*shape)(tasks::NewTask&) = nullptr) {
    tasks::NewTask record;
    record.title = title;
    record.due_date = "2026-10-15";
    if (shape) shape(record);
    return tasks::create_task_with(db, record, "2026-10-15 07:00:00", 0, false).id;
  }

  test_support::TempDir dir;
  sqlite3* db = nullptr;
  // The moment is fixed, so what counts as overdue or due today does not depend on the day the
  // tests run.
  reminders::Ctx ctx = reminders::Ctx::create("2026-10-15 09:00:00", 0);
};

TEST_F(AgentContext, TheSnapshotListsOverdueThenTodayWithinItsCaps) {
  // With no tasks there is only the line of counts, without the heading or a list.
  EXPECT_EQ(snapshot(db, ctx), "0 open tasks, 0 overdue, 0 due today, 0 goals in progress.");
  const auto work = tasks::create_category(db, "Work", std::nullopt);
  // Static because the lambda below may not capture, and a static local can be used without it.
  static std::int64_t category;
  category = work.id;
  const std::int64_t timed = add("Call the bank", [](tasks::NewTask& t) {
    t.due_time = "09:30";
    t.category_id = category;
  });
  // Made after the bank task but expected at the head of the list, because overdue tasks come
  // first.
  const std::int64_t late = add("Send the invoice", [](tasks::NewTask& t) { t.due_date = "2026-10-13"; });
  // A task with a deadline and no due date is listed too, although its deadline is only tomorrow,
  // and its row says "deadline" before the date.
  const std::int64_t deadline = add("File taxes", [](tasks::NewTask& t) {
    t.due_date.reset();
    t.deadline_date = "2026-10-16";
  });
  // A reminder due today is neither listed nor counted: five records are added here, but the text
  // speaks of 4 open tasks.
  add("Take pills", [](tasks::NewTask& t) {
    t.kind = "reminder";
    t.due_time = "08:00";
  });
  add(std::string(100, 'x'));
  const std::string text = snapshot(db, ctx);
  EXPECT_TRUE(text.starts_with("4 open tasks, 1 overdue, ")) << text;
  // Titles are cut to 50 characters, the dots included: 47 and three.
  EXPECT_NE(text.find(" | " + std::string(47, 'x') + "... | "), std::string::npos);
  EXPECT_NE(text.find("\nOverdue first, then due today:\n" + std::to_string(late) +
                      " | Send the invoice | 2026-10-13 | todo | - | -\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n" + std::to_string(timed) + " | Call the bank | 2026-10-15 09:30 | todo | Work | -"),
            std::string::npos);
  EXPECT_NE(text.find("\n" + std::to_string(deadline) + " | File taxes | deadline 2026-10-16 | todo | - | -"),
            std::string::npos);
  EXPECT_EQ(text.find("Take pills"), std::string::npos);

  for (int i = 0; i < 52; ++i) add("Task " + std::to_string(i));
  // 56 tasks in the view: the 1,500-character cap stops the list before its 40 lines, and the rest are counted.
  const std::string many = snapshot(db, ctx);
  const std::size_t tail = many.rfind("\n(and ");
  ASSERT_NE(tail, std::string::npos) << many;
  EXPECT_TRUE(many.ends_with(" more: use list_tasks)"));
  // The line breaks before the tail are one in front of the heading and one in front of each row,
  // so taking one away leaves the number of rows.
  const std::size_t shown = std::count(many.begin(), many.begin() + tail, '\n') - 1;
  EXPECT_LE(shown, 40u);
  // The searched mark is six characters long, so the number starts at tail + 6, and stoul stops at
  // the space behind it. Rows shown and rows counted must add up to 56, so no task is lost between
  // them.
  EXPECT_EQ(shown + std::stoul(many.substr(tail + 6)), 56u);
  // The cap covers the counts, the heading and the rows. The closing line is added beyond it.
  EXPECT_LE(tail, 1500u);
}

TEST_F(AgentContext, EarlierMessagesByEngine) {
  data_lock::Connection store = assistant_store::open(dir.path() / "assistant.sqlite");
  const std::string now = "2026-10-15 09:00:00";
  const auto conversation = assistant_store::create_conversation(store.get(), "plain", now);
  auto add_message = [&](const std::string& role, const std::string& text, const std::string& status = "complete",
                         bool in_context = true) {
    assistant_store::NewMessage m;
    m.role = role;
    m.text = text;
    m.status = status;
    m.in_context = in_context;
    return assistant_store::add_message(store.get(), conversation.id, m, now);
  };
  // Even numbers come from the user and odd ones from the assistant, so "message 3" is an
  // assistant message.
  for (int i = 0; i < 6; ++i) add_message(i % 2 ? "assistant" : "user", "message " + std::to_string(i));
  // This message and the next two must stay out of the history: one is blank, one is marked as out
  // of context and one is still being written.
  add_message("assistant", "   ");
  add_message("assistant", "left out", "complete", false);
  add_message("assistant", "still writing", "streaming");
  add_message("user", std::string(1500, 'a') + "  \n\n  " + std::string(1500, 'b'));
  Turn turn;
  turn.conversation_id = conversation.id;
  // The turn's own message is the newest in the store but is not part of its history, so the long
  // message before it comes last in both lists.
  turn.user_message_id = add_message("user", "the turn's own message");

  // On this computer only the newest four usable messages are kept, oldest first: 3, 4, 5 and the
  // long one, which is cut to 500 characters. Assistant messages carry a source and the person's
  // do not.
  const Messages local = history_for(store.get(), turn, true);
  ASSERT_EQ(local.size(), 4u);
  EXPECT_EQ(local[0].content, "message 3");
  EXPECT_EQ(local[0].role, "assistant");
  EXPECT_EQ(local[0].source, "assistant");
  EXPECT_EQ(local[3].role, "user");
  EXPECT_EQ(local[3].source, std::nullopt);
  EXPECT_EQ(local[3].content, std::string(497, 'a') + "...");
  const Messages cloud = history_for(store.get(), turn, false);
  ASSERT_EQ(cloud.size(), 7u);
  EXPECT_EQ(cloud[0].content, "message 0");
  // White space is collapsed before the cut, so the gap counts as one character: 1,500 + 1 + 496 +
  // 3 dots make 2,000.
  EXPECT_EQ(cloud[6].content, std::string(1500, 'a') + " " + std::string(496, 'b') + "...");
}

// ---- The agent card ----

Entry entry(const std::string& what, bool included = true, std::optional<std::string> warn = std::nullopt) {
  Entry e;
  // Anything but "new" gets the kind RemoveTask, even "move" or "done". The card tests still
  // expect the wording of each group, so build_card takes it from `what` and not from the kind.
  e.change.kind = what == "new" ? assistant_agent_tools::Change::Kind::CreateTask
                                : assistant_agent_tools::Change::Kind::RemoveTask;
  e.change.id = 7;
  e.title = "Call Ana";
  e.what = what;
  e.included = included;
  e.warn = std::move(warn);
  e.note = what == "new" ? std::optional<std::string>("A new task") : std::nullopt;
  return e;
}

TEST(AgentCard, GroupsButtonsAndWarnings) {
  struct Case {
    std::vector<Entry> entries;
    const char *heading, *button, *done, *title, *default_button;
  };
  const std::string passed = "That day has passed.";
  // Only ticked entries decide the wording and the number. One new task beside an unticked removal
  // reads as a plain "Create 1 task", and different kinds together become "changes". A ticked
  // removal makes cancel the default button even among edits, while with everything unticked the
  // button carries no number.
  for (const Case& c : std::vector<Case>{
           {{entry("new", false), entry("move", false)}, "I will make these changes:", "Make the changes",
            "Made 0 changes.", "0 changes", "apply"},
           {{entry("new"), entry("remove", false)}, "I will create:", "Create 1 task",
            "Created 1 task. It is in your list.", "1 task", "apply"},
           {{entry("move"), entry("done")}, "I will make these changes:", "Make 2 changes", "Made 2 changes.",
            "2 changes", "apply"},
           {{entry("edit"), entry("remove"), entry("edit")}, "I will make these changes:", "Make 3 changes",
            "Made 3 changes.", "3 changes", "cancel"},
           {{entry("move"), entry("move")}, "I will move:", "Move 2 tasks", "Moved 2 tasks.", "2 tasks", "apply"},
           {{entry("remove")}, "I will remove:", "Remove 1 task", "Removed 1 task. It waits 30 days in Recently removed.",
            "1 task", "cancel"},
           {{entry("reopen"), entry("reopen")}, "I will open again:", "Open 2 tasks again", "Opened 2 tasks again.",
            "2 tasks", "apply"},
           {{entry("done")}, "I will mark done:", "Mark 1 task done", "Marked 1 task done.", "1 task", "apply"},
       }) {
    const auto [text, payload] = build_card(c.entries, "2026-10-15 09:00:00");
    EXPECT_EQ(payload["heading"], c.heading);
    EXPECT_EQ(payload["button"], c.button);
    EXPECT_EQ(payload["doneText"], c.done);
    EXPECT_EQ(payload["title"], c.title);
    EXPECT_EQ(payload["defaultButton"], c.default_button);
    EXPECT_EQ(text, "Here it is. Nothing is saved until you press " + std::string(c.button) + ".");
    // Unticked entries stay on the card, both as lines and as values, so they can be ticked again.
    EXPECT_EQ(payload["items"].size(), c.entries.size());
    EXPECT_EQ(payload["values"]["entries"].size(), c.entries.size());
  }

  const auto [text, payload] =
      build_card({entry("move", true, passed), entry("move", false, "Unticked."), entry("move", true, passed),
                  entry("move", true, passed)},
                 "2026-10-15 09:00:00");
  // Three ticked entries give the same warning and it is shown once. The warning of the unticked
  // entry is left out, and its line below does not carry it either.
  EXPECT_EQ(payload["warnings"], json({passed}));
  EXPECT_EQ(payload["items"][1].dump(),
            R"({"included":false,"index":1,"kind":"move","lines":[],"note":null,"title":"Call Ana"})");
  EXPECT_EQ(payload["createdAt"], "2026-10-15 09:00:00");
  // A card can be pressed for 24 hours from the stamp it was made with.
  EXPECT_EQ(payload["expiresAt"], "2026-10-16 09:00:00");
  // These are present as null from the start. A press fills in "result" or "error", depending on
  // how it ends.
  for (const char* key : {"appliedAt", "result", "undoUntil", "error"}) EXPECT_EQ(payload[key], nullptr) << key;
  EXPECT_EQ(payload["status"], "pending");
  EXPECT_EQ(payload["action"], "agent_batch");
  EXPECT_EQ(payload["cancelledText"], "Canceled. Nothing was changed.");
  EXPECT_EQ(payload["canUndo"], false);
  EXPECT_EQ(payload["expired"], false);
  EXPECT_EQ(payload["lines"], json::array());

  // A stamp that cannot be read does not throw. It counts as the start of 1970, and the day added
  // to it gives an expiry long past.
  EXPECT_EQ(build_card({entry("new")}, "not a stamp").second["expiresAt"], "1970-01-02 00:00:00");
}

// Every group's done sentence agrees with its count: one task is "it", two are "they".
TEST(AgentCard, DoneSentencesAgreeWithTheirCount) {
  // The word boundaries keep "task" from matching inside "tasks". "days" is in neither list,
  // because the sentence about 30 days uses it for one task as well as for two.
  const std::regex plural_words(R"(\b(They|them|are|wait|tasks|changes)\b)");
  const std::regex singular_words(R"(\b(It|it|is|waits|task|change)\b)");
  for (const char* kind : {"new", "remove", "move", "done", "reopen", "edit"}) {
    for (std::size_t n : {1, 2}) {
      const std::string done = build_card(std::vector<Entry>(n, entry(kind)), "2026-10-15 09:00:00").second["doneText"];
      // A sentence about one task may hold no plural word, and a sentence about two no singular
      // one.
      EXPECT_FALSE(std::regex_search(done, n == 1 ? plural_words : singular_words)) << kind << " x" << n << ": " << done;
    }
  }
}

TEST(AgentCard, EntriesReadBackOrTheCardIsRefused) {
  const auto [_, payload] = build_card({entry("new"), entry("remove", false)}, "2026-10-15 09:00:00");
  const auto back = entries_of(payload);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_FALSE(back[1].included);
  // The broken cards go one level deeper each time: no values, values without entries, entries
  // that are not a list, and an entry that has only a title.
  for (const json& bad : {json::object(), json{{"values", json::object()}}, json{{"values", {{"entries", 3}}}},
                          json{{"values", {{"entries", {{{"title", "x"}}}}}}}}) {
    try {
      entries_of(bad);
      // Reached only if nothing was thrown; it records the card and lets the loop go on. A
      // different exception, such as one from reading the json, would not be caught below, so
      // entries_of has to turn each of these into a Failure.
      ADD_FAILURE() << bad;
    } catch (const vx::Failure& failure) {
      EXPECT_STREQ(failure.what(), "That is not a card that can change anything.");
    }
  }
}

}  // namespace
}  // namespace assistant_agent
