// The runtime tool dispatcher over a real tasks database: the entry check, the routing of names without an arm,
// the id-list changes with some ids refused, the day plan and the pause standing alone, the pause's moments and
// the common end (lists trimmed to the budget, receipts cut).
#include <gtest/gtest.h>

#include "assistant/runtime/assistant_tools2.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using namespace assistant_tools2;
using vx::json;

// Each test gets its own context, database and State. Calls made through call() share that one
// State, so what an earlier call staged still counts for the later ones in the same test.
class Dispatcher : public tasks_fixture::TasksDb {
 protected:
  // The base set-up runs first because context.db borrows the pointer held in db. The clock is
  // pinned to 10:00 on 2026-10-12, and expected dates such as "tomorrow" being 2026-10-13 rest on
  // it.
  void SetUp() override {
    TasksDb::SetUp();
    context.db = db.get();
    context.ctx = reminders::Ctx::create("2026-10-12 10:00:00", 0);
    context.budget = 8000;
    context.page = 25;
  }
  // Writes the row straight into the table, so a task can start out done without passing through
  // the tools under test. Its due date is the fixture's today.
  std::int64_t task(const std::string& title, const std::string& status = "todo") {
    // The quotes are part of the value, since NULL has to reach the SQL bare while a time has to
    // be a quoted literal.
    const std::string done_at = status == "done" ? "'2026-10-02 08:00:00'" : "NULL";
    exec("INSERT INTO task (uid, title, status, due_date, done_at, created_at, updated_at) VALUES ('u" +
         std::to_string(++uids) + "', '" + title + "', '" + status + "', '2026-10-12', " + done_at +
         ", '2026-10-01 08:00:00', '2026-10-01 08:00:00')");
    // Read straight after the insert, because SQLite keeps only the latest rowid for each
    // connection. The tests hand it to the tools as the task id.
    return sqlite3_last_insert_rowid(db.get());
  }
  Answer call(const std::string& name, const json& args) { return run(context, state, name, args); }
  // The string alternative of an Answer is the refusal. An Out gives a placeholder instead of a
  // throw from std::get, so a call that unexpectedly succeeds shows up as a readable mismatch.
  static std::string refusal(const Answer& answer) {
    return std::holds_alternative<std::string>(answer) ? std::get<std::string>(answer) : "(no refusal)";
  }
  ToolCtx context;
  State state;
  int uids = 0;
};

TEST_F(Dispatcher, TheEntryCheckAndNamesWithoutAnArm) {
  // An array, a string and a number are all turned down before the tool looks at its arguments.
  for (const json& args : {json::array({12}), json("12"), json(3)})
    EXPECT_EQ(refusal(call("complete_tasks", args)), kNotAnObject) << args;
  // A null passes the entry check and counts as no arguments, so the refusal comes from the
  // reading of ids instead.
  EXPECT_EQ(refusal(call("complete_tasks", nullptr)),
            "ids is missing. Give a list of task ids, like [12, 14]. Find them with find_tasks.");
  // Names match by exact case, so "Overview" is unknown. "plan" is in the catalogue for
  // names(true), yet here it gets the same reply as an invented name.
  for (const char* name : {"plan", "Overview", "delete_everything"})
    EXPECT_EQ(refusal(call(name, json::object())), unknown_tool(name, false));
  EXPECT_TRUE(state.entries.empty());
}

TEST_F(Dispatcher, AnIdListStagesWhatItCanAndNamesTheRefusals) {
  const std::int64_t open = task("Call the bank");
  const std::int64_t done = task("Old chore", "done");
  // One id can be completed and the other is already done, so the call succeeds in part: an Out
  // with a failed list, not a refusal.
  Answer answer = call("complete_tasks", {{"ids", {open, done}}, {"note", "paid"}});
  ASSERT_TRUE(std::holds_alternative<Out>(answer)) << refusal(answer);
  const Out& out = std::get<Out>(answer);
  // Counts what was staged, not the two ids asked for.
  EXPECT_EQ(out.value["n"], 1);
  EXPECT_EQ(out.value["staged"], 1);
  EXPECT_EQ(out.value["say"], kStagedSentence);
  ASSERT_EQ(out.value["failed"].size(), 1u);
  EXPECT_EQ(out.value["failed"][0]["id"], done);
  // The receipt names only the staged id and uses the singular for one task.
  EXPECT_EQ(out.receipt, "staged marked done for 1 task (" + std::to_string(open) + "), waiting for the person");
  ASSERT_EQ(state.entries.size(), 1u);
  EXPECT_EQ(state.entries[0].change.id, open);

  // Every id refused: the call fails with the refusals and stages nothing more.
  const std::string both = refusal(call("reopen_tasks", {{"ids", {open, 999}}}));
  EXPECT_NE(both.find(' '), std::string::npos);
  // The one entry left is the completion staged by the first call, as both calls share state.
  EXPECT_EQ(state.entries.size(), 1u);
}

TEST_F(Dispatcher, ADayPlanAndAPauseStandAlone) {
  // With nothing open there is no plan to wait on a card: the call is refused and nothing is staged.
  EXPECT_EQ(refusal(call("plan_day", nullptr)), "You have no open tasks to plan today.");
  EXPECT_FALSE(state.special);

  // One open task is enough for a plan, so the same call that was refused above now succeeds.
  task("Write the report");
  Answer plan = call("plan_day", nullptr);
  ASSERT_TRUE(std::holds_alternative<Out>(plan)) << refusal(plan);
  EXPECT_EQ(std::get<Out>(plan).value["staged"], 1);
  // Only the start is compared, which leaves the wording after it free to follow the plan's
  // content.
  EXPECT_TRUE(std::get<Out>(plan).receipt.starts_with("staged a day plan with "));
  ASSERT_TRUE(state.special);
  EXPECT_EQ(refusal(call("complete_tasks", {{"ids", {1}}})),
            "A day plan or a pause is already waiting on the card, and it cannot be mixed with other changes. Say "
            "what you did and stop.");

  // The reverse order needs a State of its own, because the fixture's state already holds the day
  // plan.
  State other;
  const std::int64_t id = task("Pay rent");
  ASSERT_TRUE(std::holds_alternative<Out>(run(context, other, "remove_tasks", {{"ids", {id}}})));
  EXPECT_EQ(refusal(run(context, other, "plan_day", json::object())),
            "A day plan cannot be mixed with other changes. Propose it on its own.");
  // The refused plan leaves the earlier removal staged and does not take its place.
  EXPECT_EQ(other.entries.size(), 1u);
  EXPECT_FALSE(other.special);
}

TEST_F(Dispatcher, ThePauseReadsItsMoment) {
  struct Case {
    json args;
    std::string date, time, refused;
  };
  // "when" works as a second name for "until", and a date without a time gets 09:00. Text after
  // the date that is no clock time is refused here, whereas read_when drops it and keeps the date.
  // A null counts as missing.
  const std::vector<Case> cases = {
      {{{"until", "2026-10-19 09:00"}}, "2026-10-19", "09:00", ""},
      {{{"when", "tomorrow"}}, "2026-10-13", "09:00", ""},
      {{{"until", "2026-10-19"}}, "2026-10-19", "09:00", ""},
      {{{"until", "2026-10-19 evening"}}, "", "", "until must be a 24-hour time like 16:00."},
      {json::object(), "", "", "until is missing. Give the moment, like 2026-10-19 09:00."},
      {{{"until", nullptr}}, "", "", "until is missing. Give the moment, like 2026-10-19 09:00."},
      {{{"until", "blorp"}}, "", "", unreadable("blorp")},
  };
  for (const auto& c : cases) {
    // A new State for each case, so that no case sees the pause staged by the one before.
    State fresh;
    Answer answer = run(context, fresh, "pause_followups", c.args);
    if (!c.refused.empty()) {
      EXPECT_EQ(refusal(answer), c.refused) << c.args;
      EXPECT_FALSE(fresh.special);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Out>(answer)) << c.args << ": " << refusal(answer);
    EXPECT_EQ(std::get<Out>(answer).receipt, "staged a pause of follow-ups, waiting for the person");
    // Must be an ASSERT, since the next lines dereference special.
    ASSERT_TRUE(fresh.special) << c.args;
    EXPECT_EQ(fresh.special->date, c.date) << c.args;
    EXPECT_EQ(fresh.special->time, c.time) << c.args;
  }
  // Like the day plan, a pause stands alone.
  const std::int64_t id = task("Pay rent");
  // The loop used only its own States, so this removal is the first thing staged in the fixture's
  // state.
  ASSERT_TRUE(std::holds_alternative<Out>(call("remove_tasks", {{"ids", {id}}})));
  EXPECT_EQ(refusal(call("pause_followups", {{"until", "2026-10-19 09:00"}})),
            "A pause cannot be mixed with other changes. Propose it on its own.");
}

TEST_F(Dispatcher, TheCommonEndTrimsListsFromTheEndAndCutsTheReceipt) {
  // Each row is 20 letters plus two quotes and a comma, 23 characters in the dumped text.
  json rows = json::array();
  for (int i = 0; i < 10; ++i) rows.push_back(std::string(20, char('a' + i)));
  // "more" starts at 5 to show that dropped rows are added to a count already there, not written
  // over it.
  Out out{10, std::string(300, 'r'), {}, {{"rows", rows}, {"tasks", {"t1", "t2"}}, {"more", 5}}};
  const std::size_t whole = out.value.dump().size();
  Out cut = trimmed(out, whole - 50);  // two rows of 23 characters are not enough, three are
  EXPECT_EQ(cut.value["rows"].size(), 7u);
  // 5 from before plus the 3 rows dropped.
  EXPECT_EQ(cut.value["more"], 8);
  EXPECT_EQ(cut.value["tasks"].size(), 2u);
  // 217 characters and three dots make 220 in all.
  EXPECT_EQ(cut.receipt, std::string(217, 'r') + "...");

  // A limit of 10 cannot be met, so the result stays above it with one element left in each list.
  Out tight = trimmed(out, 10);  // never empties a list; "rows" first, then the next lists in turn
  EXPECT_EQ(tight.value["rows"].size(), 1u);
  EXPECT_EQ(tight.value["tasks"].size(), 1u);
  // 5 from before, 9 rows and 1 task.
  EXPECT_EQ(tight.value["more"], 15);

  // A "more" that is not a number cannot be added to, so the count of dropped elements, here 1,
  // replaces it.
  Out uncounted{1, "", {}, {{"rows", {"a", "b"}}, {"more", "lots"}}};
  EXPECT_EQ(trimmed(uncounted, 5).value["more"], 1);
}

}  // namespace
