// The runtime's task, reminder, goal, free-time and date tools over a real tasks database with a given clock:
// the reading of the model's objects, the title rule, the twins, and the compact rows of the lists.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "assistant/runtime/assistant_tools2.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using namespace assistant_tools2;
using vx::json;

// The day of the fixture's clock. Relative words in these tests count from here: tomorrow is
// 2026-10-13 and friday is 2026-10-16.
constexpr const char* kMonday = "2026-10-12";

// Gives the tools a real tasks database and a fixed clock. The tools are called directly, with no
// job or step engine around them.
class RuntimeTaskTools : public tasks_fixture::TasksDb {
 protected:
  void SetUp() override {
    // The base class comes first, because the context takes its database handle from db.
    TasksDb::SetUp();
    context.db = db.get();
    // The time of day matters as much as the date: 16:00 is still ahead of 15:00, and tests that
    // need another hour replace ctx.
    context.ctx = reminders::Ctx::create("2026-10-12 15:00:00", 0);
    // Budget and page are large enough for the short lists of these tests to come back whole.
    context.budget = 4000;
    context.page = 10;
  }
  // Inserts a row directly, so a test can set states such as done, removed or paused without going
  // through the tools. The extra columns and values are pasted into the statement: each must begin
  // with a comma, both must have the same count and order, and a title must not contain a single
  // quote.
  std::int64_t task(const std::string& title, const std::string& more_columns = "", const std::string& more_values = "") {
    exec("INSERT INTO task (uid, title, created_at, updated_at" + more_columns + ") VALUES ('u" + std::to_string(++uids) +
         "', '" + title + "', '2026-10-01 08:00:00', '2026-10-01 08:00:00'" + more_values + ")");
    // Holds the id of the row just inserted on this connection, so it has to be read before any
    // other insert.
    return sqlite3_last_insert_rowid(db.get());
  }
  // Folds both results into one JSON value: the converted object, or the refusal as a JSON string.
  // That lets the table below keep either kind in a single column.
  json item(const json& given, bool update) {
    auto read = v1_item(context, given, update);
    if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
    return std::get<json>(read);
  }
  // A goal "Run a marathon" with its first task "Buy shoes".
  goals::GoalCreated marathon(std::optional<std::string> finish_by) {
    goals::GoalInput input;
    input.name = "Run a marathon";
    // With no date given, the goal has no finish day.
    input.finish_by = std::move(finish_by);
    tasks::NewTask first;
    first.title = "Buy shoes";
    first.source = "typed";
    input.tasks.push_back(first);
    return goals::create(db.get(), input, "2026-10-12 15:00:00", kMonday, 0, false);
  }
  // For calls that should succeed. A refusal fails the test with its text, and the empty Out lets
  // the remaining checks run.
  static Out out_of(const std::variant<Out, std::string>& answer) {
    if (auto* refusal = std::get_if<std::string>(&answer)) ADD_FAILURE() << *refusal;
    return std::holds_alternative<Out>(answer) ? std::get<Out>(answer) : Out{};
  }
  // For calls that should be refused. If the tool answers after all, "(answered)" shows up in the
  // failed comparison.
  static std::string refusal_of(const std::variant<Out, std::string>& answer) {
    return std::holds_alternative<std::string>(answer) ? std::get<std::string>(answer) : "(answered)";
  }
  ToolCtx context;
  // Shared by all the calls of one test, so staged entries add up. Tests declare a State of their
  // own when they need an empty card.
  State state;
  int uids = 0;
};

TEST_F(RuntimeTaskTools, ItemsReadEveryKeyUnderItsAliases) {
  struct Case {
    json given;
    bool update;
    json want;  // the converted object, or the refusal text
  };
  // The clock stands at 15:00. A new task at 16:00 gets today, while one at exactly 15:00 is no
  // longer ahead and moves to 2026-10-13. "1h30" becomes 90 minutes, and "45 min" becomes the
  // 30-minute reminder. A deadline time without a deadline day is dropped. The unknown status
  // "paused" is refused in a change but ignored for a new task, which takes no status at all.
  const std::vector<Case> cases = {
      {json::array(), false, "Each task must be an object, like {\"title\": \"Call the bank\"}."},
      {{{"title", "x"}}, true, "Each change needs the task's id. Find it with find_tasks."},
      // A time alone gives a new task today while it is still ahead, else tomorrow; a change gets no day.
      {{{"title", "Call"}, {"time", "16:00"}}, false, {{"title", "Call"}, {"due_time", "16:00"}, {"due_date", kMonday}}},
      {{{"title", "Call"}, {"at", "15:00"}}, false, {{"title", "Call"}, {"due_time", "15:00"}, {"due_date", "2026-10-13"}}},
      {{{"id", 12}, {"time", "16:00"}}, true, {{"id", 12}, {"due_time", "16:00"}}},
      // The day comes from the when phrase, the time from the time key.
      {{{"title", "Gym"}, {"when", "friday"}, {"time", "9am"}}, false,
       {{"title", "Gym"}, {"due_date", "2026-10-16"}, {"due_time", "09:00"}}},
      {{{"title", "Gym"}, {"when", "friday 6pm"}}, false, {{"title", "Gym"}, {"due_date", "2026-10-16"}, {"due_time", "18:00"}}},
      {{{"title", "x"}, {"when", "blorp"}}, false,
       "I could not read \"blorp\" as a date. Use a day like 2026-10-16, or words like tomorrow or Fri 4pm."},
      // "task" names the id when no id key is there, and the title otherwise.
      {{{"task", 12}, {"when", "tomorrow"}}, true, {{"id", 12}, {"due_date", "2026-10-13"}}},
      {{{"id", 12}, {"task", "Call the bank"}}, true, {{"id", 12}, {"title", "Call the bank"}}},
      // Cleared keys write nulls only in a change; the title keeps clear words and drops "-".
      {{{"id", 3}, {"note", nullptr}, {"when", "none"}, {"priority", "-"}, {"reminder", "no"}, {"deadline", nullptr}},
       true,
       {{"id", 3}, {"notes", nullptr}, {"due_date", nullptr}, {"due_time", nullptr}, {"priority", nullptr},
        {"reminder", "none"}, {"deadline_date", nullptr}, {"deadline_time", nullptr}}},
      {{{"title", "none"}, {"note", nullptr}, {"deadline", "none"}, {"priority", nullptr}}, false, {{"title", "none"}}},
      {{{"title", "-"}}, false, json::object()},
      // Star: null unstars in a change and writes nothing for a new task.
      {{{"id", 12}, {"star", nullptr}}, true, {{"id", 12}, {"starred", false}}},
      {{{"title", "x"}, {"starred", nullptr}}, false, {{"title", "x"}}},
      {{{"title", "x"}, {"important", "yes"}}, false, {{"title", "x"}, {"starred", true}}},
      {{{"title", "x"}, {"star", "sometimes"}}, false, "starred must be true or false."},
      // Status words, change only.
      {{{"id", 1}, {"status", "on hold"}}, true, {{"id", 1}, {"status", "waiting"}}},
      {{{"id", 1}, {"state", "Finished"}}, true, {{"id", 1}, {"status", "done"}}},
      {{{"id", 1}, {"status", "paused"}}, true, "status must be todo, in_progress, waiting or someday."},
      {{{"title", "x"}, {"status", "paused"}}, false, {{"title", "x"}}},
      // Priority, length, reminder and the deadline's own time.
      {{{"title", "x"}, {"pri", "P1"}, {"duration", "1h30"}, {"alert", "45 min"}}, false,
       {{"title", "x"}, {"priority", "high"}, {"length_min", 90}, {"reminder", "30_min_before"}}},
      {{{"title", "x"}, {"priority", "4"}}, false, "priority must be high, medium or low."},
      {{{"title", "x"}, {"length", "2 days"}}, false, "length_min must be a number of minutes from 1 to 1440, like 30."},
      {{{"title", "x"}, {"by", "friday"}, {"deadline_time", "17:00"}}, false,
       {{"title", "x"}, {"deadline_date", "2026-10-16"}, {"deadline_time", "17:00"}}},
      {{{"title", "x"}, {"deadline_time", "17:00"}}, false, {{"title", "x"}}},
      // Repeat: words pass on as text, a clear word clears only a change, the when phrase's rule as an object.
      {{{"title", "x"}, {"every", " monday "}}, false, {{"title", "x"}, {"repeat", "monday"}}},
      {{{"title", "x"}, {"repeat", "none"}}, false, {{"title", "x"}}},
      {{{"id", 4}, {"repeat", "none"}}, true, {{"id", 4}, {"repeat", nullptr}}},
      {{{"id", 4}, {"recurrence", nullptr}}, true, {{"id", 4}, {"repeat", nullptr}}},
  };
  // The whole object is compared, so a key too many fails as well as one that is missing.
  for (const auto& c : cases) EXPECT_EQ(item(c.given, c.update), c.want) << c.given.dump();

  // Kept out of the table because the rule's inner form is not fixed here, only that a repeat from
  // a when phrase is an object and not text.
  const json daily = item({{"title", "Water plants"}, {"when", "every day at 8am"}}, false);
  // Has to stop the test here: a refusal is a JSON string, and reading keys from it would fail in
  // a less clear way.
  ASSERT_TRUE(daily.contains("repeat")) << daily.dump();
  EXPECT_TRUE(daily["repeat"].is_object());
  EXPECT_EQ(daily["due_time"], "08:00");
}

TEST(RuntimeTitleRule, SameTitleByWords) {
  struct Case {
    const char* existing;
    const char* candidate;
    bool same;
  };
  // Small words such as "at" are dropped before counting, so "buy oat milk at store" has four
  // words. Both words of "buy milk" are among them and two are left over, which still counts as
  // the same. "pay rent" lies inside "pay rent water bill today" too, but three words are left
  // over, and that is too many.
  const std::vector<Case> cases = {
      {"buy milk", "buy oat milk at store", true},  // 2 shared of 4, the shorter inside the longer
      {"buy milk", "buy bread", false},              // one shared word
      {"Buy milk", "buy the milk", true},            // small words do not count
      {"call mom", "Call mom tomorrow", true},
      {"gym", "gum", false},                         // one short word a letter apart
      {"dentist", "dentst", true},                   // one long word a letter apart
      {"dentist", "dentists", true},                 // plural "s" dropped
      {"the", "the", true},                          // only small words: they stay
      {"", "anything", false},
      {"pay rent and water bill today", "pay rent", false},  // the shorter inside, but three words over
  };
  // The result has to match in both directions of the table, since a rule that is too loose would
  // block new tasks and one that is too strict would let doubles through.
  for (const auto& c : cases) EXPECT_EQ(same_title(c.existing, c.candidate), c.same) << c.existing << " / " << c.candidate;
  // Words are lowercased and lose their punctuation. "the", "tasks", "for" and "please" all count
  // as small words, so only "mom" remains.
  EXPECT_EQ(title_words("The tasks for Mom, please"), (std::vector<std::string>{"mom"}));
}

// A twin has to be open and of the kind asked for. Its due day plays no part: "call mom tomorrow"
// matches the task due on 2026-10-20.
TEST_F(RuntimeTaskTools, TwinsAreOpenTasksOfTheirKind) {
  task("Filed taxes", ", status, done_at", ", 'done', '2026-10-10 12:00:00'");
  task("Old plan", ", status, removed_at", ", 'removed', '2026-10-02 08:00:00'");
  const std::int64_t open = task("Call mom", ", due_date", ", '2026-10-20'");
  const std::int64_t item = task("Take pills", ", kind, due_date, due_time", ", 'reminder', '2026-10-13', '08:00'");

  EXPECT_FALSE(find_twin(db.get(), context.ctx, "file taxes", "task"));
  EXPECT_FALSE(find_twin(db.get(), context.ctx, "old plan", "task"));
  // Asserted first, because the next line reads through the result.
  ASSERT_TRUE(find_twin(db.get(), context.ctx, "call mom tomorrow", "task"));
  EXPECT_EQ(find_twin(db.get(), context.ctx, "call mom tomorrow", "task")->id, open);
  // The words match in full, but the row is a reminder, so a search among tasks does not find it.
  // The same row is found below when reminders are searched.
  EXPECT_FALSE(find_twin(db.get(), context.ctx, "take pills", "task"));
  ASSERT_TRUE(find_twin(db.get(), context.ctx, "take the pills", "reminder"));
  EXPECT_EQ(find_twin(db.get(), context.ctx, "take the pills", "reminder")->id, item);
}

// The category matches without regard to case and stays as the model wrote it. No goal exists, so
// that key is removed from the object in place, and the returned note tells the model why.
TEST_F(RuntimeTaskTools, UnmatchedCategoryOrGoalIsDroppedWithANote) {
  exec("INSERT INTO category (name) VALUES ('Work')");
  json object = {{"title", "x"}, {"category", "work"}, {"goal", "Run a marathon"}};
  EXPECT_EQ(drop_unmatched_category_or_goal(db.get(), context.ctx, object),
            (std::vector<std::string>{"goal \"Run a marathon\" not found, left unset"}));
  EXPECT_EQ(object, (json{{"title", "x"}, {"category", "work"}}));
}

TEST(RuntimeTaskList, ListsObjectsAndRefusals) {
  using Listed = std::variant<std::vector<json>, std::string>;
  const std::string missing = "tasks is missing. Give a list, each with what it needs.";
  // The key names are tried in the order given, here "tasks" and then "items".
  EXPECT_EQ(task_list({{"tasks", {{{"title", "a"}}, {{"title", "b"}}}}}, {"tasks", "items"}),
            Listed(std::vector<json>{{{"title", "a"}}, {{"title", "b"}}}));
  // The value is one object and not a list, and it is read as a list of one.
  EXPECT_EQ(task_list({{"items", {{"title", "a"}}}}, {"tasks", "items"}), Listed(std::vector<json>{{{"title", "a"}}}));
  // An empty list has its own refusal, so the model can tell it from a key that is missing.
  EXPECT_EQ(task_list({{"tasks", json::array()}}, {"tasks", "items"}), Listed("The list is empty. Give at least one."));
  // The first key that is present decides. "tasks" holds text, so the call is refused although
  // "items" would read.
  EXPECT_EQ(task_list({{"tasks", "milk"}, {"items", {{"title", "a"}}}}, {"tasks", "items"}), Listed(missing));
  EXPECT_EQ(task_list(json::object(), {"tasks", "items"}), Listed(missing));
}

TEST(RuntimeActions, SynonymsAndRefusals) {
  // The order here is also the order in which a refusal lists the allowed words.
  constexpr std::array<const char*, 4> reminder_actions = {"list", "create", "update", "remove"};
  constexpr std::array<const char*, 4> goal_actions = {"list", "get", "create", "add_tasks"};
  using Read = std::variant<std::string, std::string>;
  // Both alternatives are strings, so the index alone tells an action from a refusal. ok and no
  // build them by index, and the comparison checks the index too.
  auto ok = [](const char* word) { return Read(std::in_place_index<0>, word); };
  auto no = [](const std::string& text) { return Read(std::in_place_index<1>, text); };
  // The word is matched without regard to case and through synonyms, and it may stand under
  // "action", "op" or "do".
  EXPECT_EQ(action_of({{"action", "Delete"}}, reminder_actions), ok("remove"));
  EXPECT_EQ(action_of({{"op", "show"}}, reminder_actions), ok("list"));
  // A known word is not enough; it must belong to the list passed in. "add_task" is no reminder
  // action, although goals have "add_tasks".
  EXPECT_EQ(action_of({{"action", "add_task"}}, reminder_actions),
            no("action must be one of: list, create, update, remove."));
  EXPECT_EQ(action_of({{"do", "tasks"}}, goal_actions), ok("add_tasks"));
  EXPECT_EQ(action_of(json::object(), goal_actions), no("action is missing. Use one of: list, get, create, add_tasks."));
  // A "-" counts as no value, so the model hears that the action is missing and not that it is
  // wrong.
  EXPECT_EQ(action_of({{"action", "-"}}, goal_actions), no("action is missing. Use one of: list, get, create, add_tasks."));
}

TEST_F(RuntimeTaskTools, ReminderAndGoalListsAreCompactRows) {
  const std::int64_t timed = task("Take pills", ", kind, due_date, due_time", ", 'reminder', '2026-10-13', '08:00'");
  // The title contains the column separator on purpose, and the paused mark must still end the
  // row.
  const std::int64_t paused = task("Water | plants", ", kind, due_date, paused", ", 'reminder', '2026-10-14', 1");
  // The full name is needed because reminders is also the name of a namespace, and the same holds
  // for goals below.
  Out listed = out_of(assistant_tools2::reminders(context, state, {{"action", "list"}}));
  EXPECT_EQ(listed.value["cols"], "id|title|next|repeat|paused");
  ASSERT_EQ(listed.value["rows"].size(), 2u);
  // Each row starts with its id, since the model needs it for a later update or removal.
  EXPECT_EQ(listed.value["rows"][0].get<std::string>().substr(0, std::to_string(timed).size() + 1),
            std::to_string(timed) + "|");
  EXPECT_NE(listed.value["rows"][0].get<std::string>().find("|2026-10-13 08:00|"), std::string::npos);
  EXPECT_TRUE(listed.value["rows"][1].get<std::string>().ends_with("|paused")) << listed.value["rows"][1];
  EXPECT_EQ(listed.receipt, "listed 2 reminders");
  // A list records what the model has just seen, and the goal list further down replaces this
  // record.
  EXPECT_EQ(state.seen->kind, Seen::Kind::Reminders);
  // The touched entries follow the order of the rows, so index 1 is the second reminder.
  EXPECT_EQ(listed.touched[1].id, paused);

  const auto made = marathon("2026-12-01");
  Out goal_rows = out_of(assistant_tools2::goals(context, state, {{"action", "all"}}));
  // The last column counts the goal's tasks: one exists and none is done, so it reads 0/1.
  EXPECT_EQ(goal_rows.value["rows"], json::array({fmt::format("{}|Run a marathon|2026-12-01|0/1 done", made.goal.id)}));
  EXPECT_EQ(goal_rows.receipt, "listed 1 goal");
  EXPECT_EQ(state.seen->kind, Seen::Kind::Goals);

  // A fresh state is needed, because the shared one already remembers an earlier list. An empty
  // list must leave seen unset.
  State empty;
  exec("DELETE FROM task WHERE kind = 'reminder'");
  Out none = out_of(assistant_tools2::reminders(context, empty, {{"action", "list"}}));
  EXPECT_EQ(none.receipt, "listed 0 reminders");
  EXPECT_FALSE(empty.seen);
}

TEST_F(RuntimeTaskTools, FreeTimeAndWhenWords) {
  // 90 minutes from 10:00 make the busy span 10:00 to 11:30.
  task("Meeting", ", due_date, due_time, timebox_min", ", '2026-10-13', '10:00', 90");
  // "soon" is no number of minutes, and it is ignored instead of refusing the call.
  Out free = out_of(free_time(context, {{"day", "tomorrow"}, {"minutes", "soon"}}));
  EXPECT_EQ(free.receipt, "looked at free time on 2026-10-13");
  EXPECT_EQ(free.value["busy"], json::array({"10:00 to 11:30"}));
  // The free day runs from 09:00 to 18:00. The meeting splits it into 60 minutes before and 390
  // minutes after, from 11:30 to 18:00.
  EXPECT_EQ(free.value["free"], json::array({"09:00 to 10:00 (60 min)", "11:30 to 18:00 (390 min)"}));
  EXPECT_EQ(free.rows, 2u);
  // Asking for 61 minutes drops the 60-minute gap by a single minute. "date" and "length" are read
  // like "day" and "minutes".
  EXPECT_EQ(out_of(free_time(context, {{"date", "tomorrow"}, {"length", 61}})).value["free"],
            json::array({"11:30 to 18:00 (390 min)"}));
  // At 18:30 the day's span is already over. An empty request means today, so nothing is free, and
  // that is an answer with zero rows and not a refusal.
  context.ctx = reminders::Ctx::create("2026-10-12 18:30:00", 0);
  EXPECT_EQ(out_of(free_time(context, json::object())).rows, 0u);
  EXPECT_EQ(refusal_of(free_time(context, {{"date", "blorp"}})),
            "I could not read \"blorp\" as a date. Use a day like 2026-10-16, or words like tomorrow or Fri 4pm.");

  Out when = out_of(parse_when_tool(context, {{"when", "friday 4pm"}}));
  // Only the parts found in the words are returned; this phrase has no repeat and no reminder
  // mark.
  EXPECT_EQ(when.value, (json{{"date", "2026-10-16"}, {"time", "16:00"}}));
  EXPECT_EQ(when.receipt, "read a date");
  Out reminder = out_of(parse_when_tool(context, {{"text", "remind me to stretch every monday at 9am"}}));
  EXPECT_TRUE(reminder.value.contains("repeat"));
  EXPECT_EQ(reminder.value.value("isReminder", false), true);
  // A part that was not found is left out and not written as null, so contains is the right check.
  EXPECT_FALSE(reminder.value.contains("deadline"));
  EXPECT_EQ(refusal_of(parse_when_tool(context, json::object())),
            "text is missing. Give the words to read, like \"next friday 4pm\".");
}

}  // namespace

namespace {

using namespace assistant_tools2;
using vx::json;

// The same database, clock and helpers under a second suite name, for the tools that stage changes
// or read single tasks.
class RuntimeStagingTools : public RuntimeTaskTools {};

TEST_F(RuntimeStagingTools, CreateTasksStagesNewOnesAndNamesTwins) {
  const std::int64_t mom = task("call mom", ", due_date", ", '2026-10-20'");
  // Done before the test starts, so the later "File taxes" must not be held back by it.
  task("Filed taxes", ", status, done_at", ", 'done', '2026-10-10 12:00:00'");

  // A bare object without "tasks" is read as a list of one.
  Out one = out_of(create_tasks(context, state, {{"title", "Buy stamps"}, {"when", "tomorrow"}}));
  EXPECT_EQ(one.rows, 1u);
  EXPECT_EQ(one.value["staged"], 1);
  EXPECT_EQ(state.entries.size(), 1u);

  // A twin of an open task stages nothing and says which task it is; force stages it anyway.
  Out twin = out_of(create_tasks(context, state, {{"tasks", {{{"title", "Call mom tomorrow"}}}}}));
  // The existing task is returned with its id and day, so the model can change that one instead of
  // making a second.
  EXPECT_EQ(twin.value["exists"], json::array({{{"id", mom}, {"title", "call mom"}, {"when", "2026-10-20"}}}));
  EXPECT_TRUE(twin.value.contains("hint"));
  EXPECT_EQ(twin.receipt, fmt::format("did not make \"Call mom tomorrow\": same as #{}", mom));
  EXPECT_EQ(twin.touched.size(), 1u);
  EXPECT_EQ(twin.touched[0].how, "exists");
  EXPECT_EQ(state.entries.size(), 1u);
  // force belongs to the single task and not to the call, so one forced task does not lift the
  // check for others in its list.
  out_of(create_tasks(context, state, {{"tasks", {{{"title", "Call mom tomorrow"}, {"force", true}}}}}));
  EXPECT_EQ(state.entries.size(), 2u);
  // A done task is never a twin.
  out_of(create_tasks(context, state, {{"title", "File taxes"}}));
  EXPECT_EQ(state.entries.size(), 3u);

  // In-list duplicates fail unless forced; an unmatched category is dropped with a note.
  State fresh;
  Out listed = out_of(create_tasks(
      context, fresh,
      {{"tasks", {{{"title", "Buy milk"}, {"category", "Errands"}}, {{"title", "buy the milk"}}, {{"title", "Buy bread"}}}}}));
  // Three tasks are given and two staged: "buy the milk" has the same words as "Buy milk" once
  // "the" is dropped. The two good ones stay although one failed.
  EXPECT_EQ(fresh.entries.size(), 2u);
  // n counts from 1, so 2 is the second task of the list as the model sent it.
  EXPECT_EQ(listed.value["failed"],
            json::array({{{"n", 2}, {"error", "This is the same as an earlier task in this list."}}}));
  EXPECT_EQ(listed.value["next"], "fix the ones that failed and send only those again");
  EXPECT_TRUE(listed.receipt.ends_with("; task 1: category \"Errands\" not found, left unset")) << listed.receipt;

  // Whole-call refusals stage nothing.
  json many = json::array();
  // Titles 0 to 20 make 21 tasks, one more than a call may hold.
  for (int i = 0; i < 21; ++i) many.push_back({{"title", "Task " + std::to_string(i)}});
  State untouched;
  EXPECT_EQ(refusal_of(create_tasks(context, untouched, {{"tasks", many}})),
            "That is more than 20 tasks at once. Make them in groups.");
  // When no task of the list can be staged, the call becomes a refusal that gives each reason with
  // its number. When some can, as above, the reasons go under "failed" instead.
  EXPECT_EQ(refusal_of(create_tasks(context, untouched, {{"tasks", {{{"note", "x"}}, "milk", {{"title", "x"}, {"pri", "9"}}}}})),
            "Task 1: A task needs a title. Task 2: Each task must be an object, like {\"title\": \"Call the bank\"}. "
            "Task 3: priority must be high, medium or low.");
  EXPECT_TRUE(untouched.entries.empty());
}

TEST_F(RuntimeStagingTools, UpdateTasksTakesOneChangePerTask) {
  const std::int64_t bank = task("Call the bank", ", due_date", ", '2026-10-14'");
  const std::int64_t gym = task("Gym", ", due_date", ", '2026-10-15'");

  // The first change for the bank is taken, and the second is reported as failed instead of being
  // merged. The gym is named through "task", which stands for the id here. That leaves two changes
  // on the card.
  Out changed = out_of(update_tasks(
      context, state,
      {{"changes", {{{"id", bank}, {"when", "friday"}}, {{"id", bank}, {"title", "x"}}, {{"task", gym}, {"status", "on hold"}}}}}));
  EXPECT_EQ(changed.value["changed"], 2);
  EXPECT_EQ(changed.value["failed"],
            json::array({{{"id", bank}, {"error", "This task is in the list twice. Put everything for it in one change."}}}));
  EXPECT_EQ(state.entries.size(), 2u);
  EXPECT_EQ(changed.touched.size(), 2u);

  // The task already on the card refuses the next call for it.
  EXPECT_EQ(refusal_of(update_tasks(context, state, {{"id", bank}, {"title", "Call the bank again"}})),
            fmt::format("Task {} is already on the card. Put everything for it in one call.", bank));
  // The shared state already holds the gym, so an empty card is needed for the refusals about the
  // changes themselves.
  State fresh;
  EXPECT_EQ(refusal_of(update_tasks(context, fresh, {{"changes", {{{"title", "x"}}, {{"id", gym}, {"status", "paused"}}}}})),
            "Each change needs the task's id. Find it with find_tasks. "
            "status must be todo, in_progress, waiting or someday.");
}

TEST_F(RuntimeStagingTools, ReadsOfTasksGoalsAndHistory) {
  const std::int64_t bank = task("Call | the bank", ", due_date, notes", ", '2026-10-14', 'ask about fees'");
  // Only the seen part of the state is handed over, so a read can note what it showed but cannot
  // stage anything.
  Out read = out_of(get_tasks(context, {{"ids", {bank, 999}}}, state.seen));
  ASSERT_EQ(read.value["tasks"].size(), 1u);
  EXPECT_EQ(read.value["tasks"][0]["id"], bank);
  EXPECT_EQ(read.value["tasks"][0]["note"], "ask about fees");
  // "moved" and "steps" are absent when the task has none, which keeps the answer short.
  EXPECT_FALSE(read.value["tasks"][0].contains("moved"));
  EXPECT_FALSE(read.value["tasks"][0].contains("steps"));
  // One unknown id among good ones is listed under "missing" and the call still succeeds. The
  // receipt names all the ids asked for, and seen keeps only the one that was found.
  EXPECT_EQ(read.value["missing"], json::array({999}));
  EXPECT_EQ(read.receipt, fmt::format("read tasks {},999", bank));
  EXPECT_EQ(state.seen->ids, std::vector<std::int64_t>{bank});
  // With no task found at all, the call is refused and points to the tool that finds ids.
  EXPECT_EQ(refusal_of(get_tasks(context, {{"id", 999}}, state.seen)),
            "There is no task with id 999. Find ids with find_tasks.");

  Out history = out_of(task_history(context, {{"task_id", bank}}));
  EXPECT_EQ(history.value["id"], bank);
  // The task was never put off, so the key is left out.
  EXPECT_FALSE(history.value.contains("slipped"));
  EXPECT_EQ(history.receipt, fmt::format("read the history of task {}", bank));
  EXPECT_EQ(refusal_of(task_history(context, json::object())), "id is missing. Give the task's id.");

  const auto made = marathon(std::nullopt);
  Out goal = out_of(assistant_tools2::goals(context, state, {{"action", "get"}, {"goal_id", made.goal.id}}));
  EXPECT_EQ(goal.value["cols"], "id|title|due|status");
  // The task has no due day, so its column stays empty between two bars and the status keeps its
  // place.
  EXPECT_EQ(goal.value["rows"], json::array({fmt::format("{}|Buy shoes||todo", made.tasks[0].id)}));
  EXPECT_EQ(goal.value["name"], "Run a marathon");
  // Seen now holds the ids of the goal's tasks and not the goal's own id, replacing what the read
  // above had stored.
  EXPECT_EQ(state.seen->ids, std::vector<std::int64_t>{made.tasks[0].id});
  EXPECT_EQ(refusal_of(assistant_tools2::goals(context, state, {{"action", "get"}})),
            "id is missing. Give the goal's id (goals action list shows them).");
}

TEST_F(RuntimeStagingTools, ReminderAndGoalChangesAreStaged) {
  const std::int64_t pills = task("Take pills", ", kind, due_date, due_time", ", 'reminder', '2026-10-13', '08:00'");
  // "add" is read as create. The title matches the open reminder once "the" is dropped, so nothing
  // is staged and the receipt names the existing one.
  Out twin = out_of(assistant_tools2::reminders(context, state, {{"action", "add"}, {"title", "take the pills"}}));
  EXPECT_EQ(twin.rows, 0u);
  EXPECT_EQ(twin.receipt, fmt::format("did not make a reminder: same as #{}", pills));
  EXPECT_TRUE(state.entries.empty());
  // The same title goes through with force, which is also accepted as the word "yes".
  Out made = out_of(assistant_tools2::reminders(
      context, state, {{"action", "create"}, {"title", "take the pills"}, {"when", "tomorrow 9am"}, {"force", "yes"}}));
  EXPECT_EQ(made.value["staged"], 1);
  EXPECT_EQ(refusal_of(assistant_tools2::reminders(context, state, {{"action", "create"}, {"when", "tomorrow"}})),
            "A reminder needs a title.");

  // Uses its own card, so the count of one belongs to the removal alone. The removal is staged
  // like any other change.
  State removal;
  Out removed = out_of(assistant_tools2::reminders(context, removal, {{"action", "Delete"}, {"id", pills}}));
  EXPECT_EQ(removal.entries.size(), 1u);
  EXPECT_NE(removed.receipt.find("removed reminder"), std::string::npos);

  State goal;
  Out created = out_of(assistant_tools2::goals(
      context, goal, {{"action", "new"}, {"name", "Learn piano"}, {"finish_by", "none"}, {"tasks", {{{"title", "Find a teacher"}}}}}));
  // The goal and its first task make one entry, so the person accepts or refuses them together.
  EXPECT_EQ(goal.entries.size(), 1u);
  EXPECT_NE(created.receipt.find("made goal"), std::string::npos);
  // One bad task refuses the whole goal, unlike a plain list of new tasks, where the good ones are
  // kept.
  EXPECT_EQ(refusal_of(assistant_tools2::goals(context, goal, {{"action", "create"}, {"name", "x"},
                                                              {"tasks", {{{"title", "a"}}, {{"title", "b"}, {"length", "lots"}}}}})),
            "Task 2 in the list: length_min must be a number of minutes from 1 to 1440, like 30.");
  // The ids name the tasks to add, and without a goal to put them in the call is refused.
  EXPECT_EQ(refusal_of(assistant_tools2::goals(context, goal, {{"action", "add_tasks"}, {"ids", {pills}}})),
            "Say which goal: id, or goal with its name.");
}

}  // namespace
