// The proposal card commands through the command table: apply, undo and cancel on real task and assistant files.
#include <gtest/gtest.h>

#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "library/retention.hpp"
#include "protection/sql_support.hpp"
#include "support/command_harness.hpp"
#include "tasks/tasks.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_create.hpp"

namespace {

// Proposal cards are stored as chat messages with a payload, then applied, edited, cancelled and
// undone through the command table, and the results are read back from the task and chat stores.
// The base fixture holds its own connections to both stores, so a test can change a row or a card
// behind the commands' back. A draft goes through card(), which builds and stores it; a command
// takes the message id, and the payload's status and receipt decide what the next call may do.
// Derived fixtures add dated tasks, goals and hand-made send cards.
class ProposalCommands : public test_support::CommandHarnessWithData {
 protected:
  void SetUp() override {
    CommandHarnessWithData::SetUp();
    store = assistant_chat::chats(shell)->backend().open_store();
    tasks_db = tasks::open_tasks_db();
    conversation = assistant_store::create_conversation(store.get(), "plain", retention::now_utc()).id;
  }
  // A stored card built from the draft, as chat mode stores it.
  std::int64_t card(const assistant_resolver::Draft& draft, const std::string& created_at = retention::now_utc()) {
    // The context is taken from now while created_at is separate, so a card can be given an old
    // stamp and still be built against today's tasks.
    const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
    const auto built = assistant_proposals::build_kept(tasks_db.get(), draft, ctx, created_at, "add it", std::nullopt);
    assistant_store::NewMessage m;
    m.role = "assistant";
    m.kind = "proposal";
    m.text = built.text;
    // The message is written first because its id is needed to attach the payload.
    const auto id = assistant_store::add_message(store.get(), conversation, m, retention::now_utc());
    assistant_store::set_payload(store.get(), id, vx::json(built.payload), true, retention::now_utc());
    return id;
  }
  static assistant_resolver::Draft create(const std::string& title) {
    assistant_resolver::Draft d;
    d.tool = "create_task";
    d.title = title;
    return d;
  }
  // Dereferences the payload without a check, so the id must be that of a message that has one.
  vx::json payload(std::int64_t id) { return *assistant_store::get_message(store.get(), id).payload; }
  // The count comes back as text, hence the comparisons with "1"; the condition is pasted into the
  // SQL as it stands.
  std::string count(const std::string& where) {
    return sql_support::scalar(tasks_db.get(), "SELECT count(*) FROM task WHERE " + where);
  }
  static std::string failure(const window_shell::Answer& a) { return a.failure; }
  // Returns the sentence of a vx::Failure, or an empty string if nothing was thrown. Another kind
  // of exception passes through and fails the test.
  static std::string tasks_fixture_failure(const std::function<void()>& run) {
    try {
      run();
    } catch (const vx::Failure& f) {
      return f.what();
    }
    return "";
  }

  // The fixture's own connections, held open for the whole test beside whatever the commands open.
  data_lock::Connection store, tasks_db;
  std::int64_t conversation = 0;
};

TEST_F(ProposalCommands, ApplyThenUndoACreateCard) {
  const auto id = card(create("Call the bank"));
  // Null edits count as none, and the meaningless today value does not stop the apply.
  const auto applied = call("proposal_apply", {{"messageId", id}, {"edits", nullptr}, {"today", "x"}});
  ASSERT_EQ(applied.failure, "");
  EXPECT_EQ(applied.value["text"], "Created. It is in your list on your Tasks page.");
  EXPECT_EQ(applied.value["created"][0]["title"], "Call the bank");
  EXPECT_EQ(applied.value["message"]["payload"]["status"], "applied");
  EXPECT_FALSE(applied.value["message"]["payload"].contains("undo"));  // the screen never sees the receipt
  EXPECT_EQ(count("title = 'Call the bank' AND status = 'todo'"), "1");
  EXPECT_EQ(payload(id)["result"]["text"], "Created. It is in your list on your Tasks page.");

  const auto undone = call("proposal_undo", {{"messageId", id}});
  ASSERT_EQ(undone.failure, "");
  EXPECT_EQ(undone.value["text"], "Undone. Everything is as it was.");
  EXPECT_EQ(payload(id)["undoText"], "Undone. Everything is as it was.");
  EXPECT_EQ(count("status <> 'removed'"), "0");
  // The apply may announce itself under the same event name, so the event is picked by its undo
  // flag before its action is compared.
  bool announced = false;
  for (const auto& e : shell.events())
    if (e.name == "assistant-tasks-changed" && e.payload["undo"] == true) announced = e.payload["action"] == "create_task";
  EXPECT_TRUE(announced);
}

TEST_F(ProposalCommands, TransitionsRefuseInOrder) {
  const auto id = card(create("Pay rent"));
  EXPECT_EQ(failure(call("proposal_undo", {{"messageId", id}})), "There is nothing to undo on this card.");
  const vx::json before = payload(id);
  // No message has an id 100 higher, and the real card can still be applied afterwards.
  EXPECT_EQ(failure(call("proposal_cancel", {{"messageId", id + 100}})), "That message is not here any more.");
  ASSERT_EQ(call("proposal_apply", {{"messageId", id}}).failure, "");
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", id}})), "This change was already made.");
  EXPECT_EQ(failure(call("proposal_cancel", {{"messageId", id}})), "This change was already made.");
  ASSERT_EQ(call("proposal_undo", {{"messageId", id}}).failure, "");
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", id}})),
            "This change was already undone. Ask me again to make it again.");
  EXPECT_EQ(failure(call("proposal_undo", {{"messageId", id}})), "There is nothing to undo on this card.");

  const auto other = card(create("Water plants"));
  ASSERT_EQ(call("proposal_cancel", {{"messageId", other}}).failure, "");
  const vx::json cancelled = payload(other);
  EXPECT_EQ(cancelled["status"], "cancelled");
  ASSERT_EQ(call("proposal_cancel", {{"messageId", other}}).failure, "");  // again: nothing written
  // Comparing whole payloads catches a rewrite that a status check would miss.
  EXPECT_EQ(payload(other), cancelled);
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", other}})), "This card was canceled.");
  (void)before;
}

TEST_F(ProposalCommands, AnOldCardNeedsConfirming) {
  const auto id = card(create("Renew passport"), "2020-01-01 08:00:00");
  const vx::json stored = payload(id);
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", id}})),
            "This was proposed more than a day ago. Check it, then confirm again.");
  // Being too old is a question and not a failure: the card is left as it was, so the same id can
  // be confirmed next.
  EXPECT_EQ(payload(id), stored);
  const auto applied = call("proposal_apply", {{"messageId", id}, {"confirmOld", true}});
  ASSERT_EQ(applied.failure, "");
  EXPECT_EQ(payload(id)["expired"], false);
}

TEST_F(ProposalCommands, AFailedApplyKeepsTheCardUsable) {
  const auto task = tasks::create_task_with(tasks_db.get(), [] {
    tasks::NewTask t;
    t.title = "Old report";
    return t;
  }(), retention::now_utc(), 0, false);
  assistant_resolver::Draft done;
  done.tool = "complete_task";
  done.target_id = task.id;
  const auto id = card(done);
  // The card was built while the task was open; removing the task afterwards makes the apply fail
  // on a card that was valid when proposed.
  sql::exec(tasks_db.get(), "UPDATE task SET status = 'removed', removed_at = '2026-01-01 08:00:00'");
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", id}})), "That task is not open any more.");
  EXPECT_EQ(payload(id)["status"], "failed");
  EXPECT_EQ(payload(id)["error"], "That task is not open any more.");
  // A failed card is not final: it can still be cancelled.
  ASSERT_EQ(call("proposal_cancel", {{"messageId", id}}).failure, "");
}

TEST_F(ProposalCommands, EightAppliesOfOneCardMakeOneTask) {
  const auto id = card(create("Only once"));
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes its own element and no lock is needed.
  std::vector<std::string> answers(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { answers[i] = call("proposal_apply", {{"messageId", id}}).failure; });
  for (auto& t : threads) t.join();
  // One apply wins and the seven others find the card already applied; the row count below shows
  // that no loser made a task first.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), ""), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "This change was already made."), 7);
  EXPECT_EQ(count("title = 'Only once'"), "1");
}

}  // namespace

namespace {

// Adds tasks with chosen dates and a direct way into run_apply, for changes to tasks that already
// exist.
class ProposalChanges : public ProposalCommands {
 protected:
  std::int64_t task_due(const std::string& title, const std::string& date, const std::string& time) {
    tasks::NewTask t;
    t.title = title;
    t.due_date = date;
    t.due_time = time;
    return tasks::create_task_with(tasks_db.get(), t, retention::now_utc(), 0, false).id;
  }
  tasks::Task read(std::int64_t id) { return *tasks::get_task(tasks_db.get(), id); }
  // A daily task due on 2026-01-10, made the day before.
  std::int64_t daily_task(const std::optional<std::string>& time) {
    tasks::NewTask t;
    t.title = "Water the plants";
    t.due_date = "2026-01-10";
    t.due_time = time;
    t.repeat = tasks::Repeat{};
    t.repeat->kind = "daily";
    // A fixed creation time keeps the repeat rounds independent of the day the test runs on.
    return tasks::create_task_with(tasks_db.get(), t, "2026-01-09 08:00:00", 0, false).id;
  }
  // A complete card's apply on that task at `now`.
  assistant_proposals::CardWrite complete_by_card(std::int64_t id, const reminders::Ctx& ctx) {
    assistant_resolver::Draft done;
    done.tool = "complete_task";
    // The apply is called without the command table, which lets the test choose the time in ctx;
    // the values are written by hand in place of a stored card's.
    return assistant_proposals::run_apply(tasks_db.get(), done, {{"values", {{"taskId", id}, {"note", nullptr}}}}, ctx);
  }
};

TEST_F(ProposalChanges, MoveThenUndoPutsTheFieldsBack) {
  const auto id = task_due("Call the bank", "2030-05-10", "15:00");
  assistant_resolver::Draft move;
  move.tool = "move_task";
  move.target_id = id;
  // The draft names a day but no time; the old 15:00 must survive the move.
  move.due_date = "2030-05-13";
  move.when_said = true;
  move.priority = "high";
  const auto card_id = card(move);
  ASSERT_EQ(call("proposal_apply", {{"messageId", card_id}}).failure, "");
  EXPECT_EQ(read(id).due_date, "2030-05-13");
  EXPECT_EQ(read(id).due_time, "15:00");
  EXPECT_EQ(read(id).priority, "high");
  ASSERT_EQ(call("proposal_undo", {{"messageId", card_id}}).failure, "");
  const auto back = read(id);
  EXPECT_EQ(back.due_date, "2030-05-10");
  EXPECT_EQ(back.due_time, "15:00");
  // The task had no priority before, so the undo has to clear it and not leave high.
  EXPECT_EQ(back.priority, std::nullopt);
}

TEST_F(ProposalChanges, AnUndoLeavesATaskChangedSince) {
  const auto id = task_due("Write the report", "2030-05-10", "09:00");
  assistant_resolver::Draft change;
  change.tool = "update_task";
  change.target_id = id;
  change.title = "Write the long report";
  const auto card_id = card(change);
  ASSERT_EQ(call("proposal_apply", {{"messageId", card_id}}).failure, "");
  // Written straight to the store after the apply, as another writer would do it. The undo
  // notices, leaves the task alone, and the card stays applied.
  sql::exec(tasks_db.get(), "UPDATE task SET title = 'Someone else' WHERE id = " + std::to_string(id));
  EXPECT_EQ(failure(call("proposal_undo", {{"messageId", card_id}})), "This task changed since, so it was left as it is.");
  EXPECT_EQ(payload(card_id)["status"], "applied");
}

TEST_F(ProposalChanges, AFailedStatusChangeWritesTheFieldsBack) {
  const auto id = task_due("Plan the trip", "2030-05-10", "09:00");
  assistant_resolver::Draft change;
  change.tool = "update_task";
  change.target_id = id;
  change.due_date = "2030-06-01";
  change.when_said = true;
  change.status = "waiting";
  const auto card_id = card(change);
  vx::json p = payload(card_id);
  p["values"]["status"] = "lost";  // a status the store refuses, after the patch was written
  assistant_store::set_payload(store.get(), card_id, p, true, retention::now_utc());
  EXPECT_NE(failure(call("proposal_apply", {{"messageId", card_id}})), "");
  EXPECT_EQ(payload(card_id)["status"], "failed");
  // The new date had already been written when the status was refused; the old one shows that the
  // patch was taken back.
  EXPECT_EQ(read(id).due_date, "2030-05-10");
  EXPECT_EQ(read(id).status, "todo");
}

}  // namespace

namespace {

TEST_F(ProposalChanges, UndoingACompletionReopensItsSteps) {
  const auto id = task_due("Move house", "2030-05-10", "09:00");
  std::vector<std::int64_t> steps;
  for (const char* title : {"Pack books", "Book the van"}) {
    tasks::NewTask step;
    step.title = title;
    step.parent_id = id;
    steps.push_back(tasks::create_task_with(tasks_db.get(), step, retention::now_utc(), 0, false).id);
  }
  sql::exec(tasks_db.get(), "UPDATE task SET status = 'in_progress' WHERE id = " + std::to_string(steps[1]));
  assistant_resolver::Draft done;
  done.tool = "complete_task";
  done.target_id = id;
  const auto card_id = card(done);
  ASSERT_EQ(call("proposal_apply", {{"messageId", card_id}}).failure, "");
  EXPECT_EQ(read(steps[0]).status, "done");
  ASSERT_EQ(call("proposal_undo", {{"messageId", card_id}}).failure, "");
  EXPECT_EQ(read(id).status, "todo");
  EXPECT_EQ(read(steps[0]).status, "todo");
  EXPECT_EQ(read(steps[1]).status, "in_progress");
}

}  // namespace

namespace {

TEST_F(ProposalChanges, ADayPlanCardSavesItsTickedLinesAndUndoes) {
  const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
  const auto today = tasks::date_text(ctx.day);
  const auto first = task_due("Write the brief", today, "23:00");
  const auto late = task_due("Late one", tasks::date_text(ctx.day - 2), "09:00");
  assistant_resolver::Draft plan;
  plan.tool = "plan_day";
  const auto card_id = card(plan);
  const vx::json built = payload(card_id);
  ASSERT_EQ(built["items"].size(), 2u);
  EXPECT_EQ(built["items"][0]["kind"], "pick");
  EXPECT_EQ(built["items"][0]["title"], "1. Late one");  // left from an earlier day ranks first
  EXPECT_EQ(built["items"][1]["title"], "2. Write the brief");
  EXPECT_EQ(built["heading"], "I will set today's three:");  // the late one is a pick too: nothing is carried
  // The draft kept inside the payload has one step per item; changes to an item's tick are
  // mirrored there.
  EXPECT_EQ(built["draft"]["steps"].size(), 2u);
  ASSERT_EQ(call("proposal_apply", {{"messageId", card_id}}).failure, "");
  EXPECT_EQ(sql_support::scalar(tasks_db.get(), "SELECT count(*) FROM plan WHERE kind = 'day'"), "1");
  ASSERT_EQ(call("proposal_undo", {{"messageId", card_id}}).failure, "");
  (void)first;
  (void)late;
}

TEST_F(ProposalChanges, ADayPlanWithNothingToPlanIsRefused) {
  assistant_resolver::Draft plan;
  plan.tool = "plan_day";
  // The refusal comes while the card is being built, before a message is stored, so it is caught
  // as an exception and not read from an answer.
  EXPECT_EQ(tasks_fixture_failure([&] { card(plan); }), "You have no open tasks to plan today.");
}

}  // namespace

namespace {

TEST_F(ProposalChanges, APauseCardPausesFollowUpsAndUndoes) {
  const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
  assistant_resolver::Draft pause;
  pause.tool = "pause_followups";
  pause.due_date = tasks::date_text(ctx.day + 1);
  pause.due_time = "09:00";
  const auto card_id = card(pause);
  EXPECT_EQ(payload(card_id)["values"]["untilLocal"], tasks::date_text(ctx.day + 1) + " 09:00");
  const auto& backend = assistant_chat::chats(shell)->backend();
  // Kept as found, so the undo is checked against the earlier value without assuming what an
  // unpaused state looks like.
  const std::string before = backend.followups_paused_until();
  ASSERT_EQ(call("proposal_apply", {{"messageId", card_id}}).failure, "");
  EXPECT_NE(backend.followups_paused_until(), before);
  ASSERT_EQ(call("proposal_undo", {{"messageId", card_id}}).failure, "");
  EXPECT_EQ(backend.followups_paused_until(), before);

  assistant_resolver::Draft resume;
  resume.tool = "pause_followups";
  resume.resume = true;
  // The undo above ended the pause, so a resume card has nothing to act on and is refused while
  // being built.
  EXPECT_EQ(tasks_fixture_failure([&] { card(resume); }), "Follow-ups are not paused, so there is nothing to resume.");
}

}  // namespace

namespace {

TEST_F(ProposalChanges, TicksSentWithAnApplyAreKeptOnTheCard) {
  const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
  // Four late tasks are one more than the day's three: three become picks and the fourth is
  // carried, giving 4 items.
  for (int i = 1; i <= 4; ++i) task_due("Late " + std::to_string(i), tasks::date_text(ctx.day - i), "09:00");
  assistant_resolver::Draft plan;
  plan.tool = "plan_day";
  const auto card_id = card(plan);
  ASSERT_EQ(payload(card_id)["items"].size(), 4u);
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", card_id}, {"edits", {{"items", "x"}}}})),
            "Those changes could not be read.");
  // Edits that cannot be read are refused before the apply begins, so the card stays pending and
  // is not marked failed.
  EXPECT_EQ(payload(card_id)["status"], "pending");
  const auto applied = call("proposal_apply", {{"messageId", card_id}, {"edits", {{"items", {{{"index", 0}, {"included", false}}}}}}});
  ASSERT_EQ(applied.failure, "");
  const vx::json stored = payload(card_id);
  EXPECT_EQ(stored["items"][0]["included"], false);
  // The tick is kept in two places, the shown item and the draft step that goes with it, and they
  // have to agree.
  EXPECT_EQ(stored["draft"]["steps"][0]["included"], false);
  EXPECT_EQ(stored["result"]["changed"].size(), 3u);  // two picks and the carried task
  EXPECT_EQ(stored["heading"], "I will set today's three and move 1:");
}

}  // namespace

namespace {

TEST_F(ProposalChanges, EditingTicksRebuildsThePendingCard) {
  const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
  for (int i = 1; i <= 4; ++i) task_due("Late " + std::to_string(i), tasks::date_text(ctx.day - i), "09:00");
  assistant_resolver::Draft plan;
  plan.tool = "plan_day";
  const auto card_id = card(plan);
  // Index 3 is the fourth item, the carried task. With its tick gone nothing is moved, so the
  // heading loses its second half.
  const auto edited = call("proposal_edit", {{"messageId", card_id}, {"edits", {{"items", {{{"index", 3}, {"included", false}}}}}}});
  ASSERT_EQ(edited.failure, "");
  EXPECT_EQ(payload(card_id)["status"], "pending");
  EXPECT_EQ(payload(card_id)["items"][3]["included"], false);
  EXPECT_EQ(payload(card_id)["heading"], "I will set today's three:");
  EXPECT_EQ(failure(call("proposal_edit", {{"messageId", card_id}, {"edits", {{"items", {{{"index", 0}, {"title", "x"}}}}}}})),
            "Only the time of one of today's three can change.");
  ASSERT_EQ(call("proposal_cancel", {{"messageId", card_id}}).failure, "");
  // The status is checked even when there is nothing to change, so empty edits do not get past a
  // cancelled card.
  EXPECT_EQ(failure(call("proposal_edit", {{"messageId", card_id}, {"edits", vx::json::object()}})), "This card was canceled.");
}

}  // namespace

namespace {

// Adds goals, and tasks that may or may not belong to one, for cards that create a goal or fill
// it.
class ProposalGoals : public ProposalChanges {
 protected:
  std::int64_t goal(const std::string& name) {
    goals::GoalInput input;
    input.name = name;
    return goals::create(tasks_db.get(), input, retention::now_utc(), tasks::date_text(19000), 0, false).goal.id;
  }
  std::int64_t in_goal(const std::string& title, std::optional<std::int64_t> goal_id) {
    tasks::NewTask t;
    t.title = title;
    t.goal_id = goal_id;
    return tasks::create_task_with(tasks_db.get(), t, retention::now_utc(), 0, false).id;
  }
};

TEST_F(ProposalGoals, AGoalCardMakesItsTickedStepsAndUndoes) {
  assistant_resolver::Draft d;
  d.tool = "create_goal";
  d.title = "Run a 10k";
  d.finish_by = "2030-06-01";
  // The second step's fifth value is false, which leaves it unticked: the goal and the other two
  // steps are made, three entries in created.
  d.steps = {{"Buy shoes", "2030-05-10", "09:00", true, true, std::nullopt},
             {"Join a club", std::nullopt, std::nullopt, true, false, std::nullopt},
             {"First run", std::nullopt, std::nullopt, false, true, std::nullopt}};
  const auto card_id = card(d);
  const auto applied = call("proposal_apply", {{"messageId", card_id}});
  ASSERT_EQ(applied.failure, "");
  EXPECT_EQ(applied.value["text"], "Created the goal and 2 tasks. It is on your Goals page.");
  ASSERT_EQ(applied.value["created"].size(), 3u);
  EXPECT_EQ(applied.value["created"][0]["kind"], "goal");
  // The goal comes first in created, before its tasks; its id is read there to find the rows.
  const auto goal_id = applied.value["created"][0]["id"].get<std::int64_t>();
  EXPECT_EQ(sql_support::scalar(tasks_db.get(), "SELECT finish_by FROM goal_tag WHERE id = " + std::to_string(goal_id)),
            "2030-06-01");
  EXPECT_EQ(count("goal_id = " + std::to_string(goal_id) + " AND status = 'todo'"), "2");
  EXPECT_EQ(count("title = 'Buy shoes' AND due_date = '2030-05-10' AND due_time = '09:00'"), "1");
  EXPECT_EQ(count("title = 'Join a club'"), "0");

  ASSERT_EQ(call("proposal_undo", {{"messageId", card_id}}).failure, "");
  EXPECT_EQ(count("status <> 'removed'"), "0");
  EXPECT_EQ(goals::get_goal(tasks_db.get(), goal_id), std::nullopt);
}

TEST_F(ProposalGoals, AddingToAGoalPutsBackWhatWasDoneWhenAStepFails) {
  const auto target = goal("Garden"), former = goal("House");
  const auto loose = in_goal("Buy seeds", std::nullopt), housed = in_goal("Fix the fence", former);
  const auto finished = in_goal("Old step", std::nullopt);
  assistant_resolver::Draft d;
  d.tool = "add_tasks_to_goal";
  d.goal_id = target;
  // The order matters: a new task and a move come before the step that will fail, so there is work
  // to put back when it does.
  d.steps = {{"Dig the beds", std::nullopt, std::nullopt, false, true, std::nullopt},
             {"Fix the fence", std::nullopt, std::nullopt, false, true, housed},
             {"Old step", std::nullopt, std::nullopt, false, true, finished}};
  const auto card_id = card(d);
  // Finished after the card was built, so the refusal comes during the apply and not from the
  // builder.
  sql::exec(tasks_db.get(), "UPDATE task SET status = 'done', done_at = '2026-01-01 08:00:00' WHERE id = " +
                                std::to_string(finished));
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", card_id}})), "That task is not open any more.");
  EXPECT_EQ(count("title = 'Dig the beds' AND status <> 'removed'"), "0");
  EXPECT_EQ(read(housed).goal_id, former);
  EXPECT_EQ(payload(card_id)["status"], "failed");

  // The same card without the finished step: one made, two moved, and all of it taken back by the undo.
  d.steps[2].task_id = loose;
  d.steps[2].title = "Buy seeds";
  const auto second = card(d);
  const auto applied = call("proposal_apply", {{"messageId", second}});
  ASSERT_EQ(applied.failure, "");
  // 3 is the one task made plus the two moved.
  EXPECT_EQ(applied.value["text"], "Added 3 to Garden.");
  EXPECT_EQ(read(housed).goal_id, target);
  EXPECT_EQ(read(loose).goal_id, target);
  ASSERT_EQ(call("proposal_undo", {{"messageId", second}}).failure, "");
  EXPECT_EQ(read(housed).goal_id, former);
  // A task that was in no goal goes back to none, while the other returns to its former goal.
  EXPECT_EQ(read(loose).goal_id, std::nullopt);
  EXPECT_EQ(count("title = 'Dig the beds' AND status <> 'removed'"), "0");
}

TEST_F(ProposalGoals, ReceiptsAreReadByTheirKeys) {
  const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
  std::vector<std::int64_t> ids;
  for (const char* title : {"A", "B", "C"}) ids.push_back(in_goal(title, std::nullopt));
  // Entries that are not integers are skipped without stopping the rest: A and C are taken back
  // around "x" and 7.5, and B, which the receipt does not name, stays.
  assistant_proposals::run_undo(tasks_db.get(), {{"created", {ids[0], "x", 7.5, ids[2]}}}, ctx);
  EXPECT_EQ(count("status <> 'removed'"), "1");
  EXPECT_EQ(count("title = 'B' AND status = 'todo'"), "1");
  // A goal receipt whose goal is gone still takes back its tasks; a goal that is not an integer falls through.
  const auto d = in_goal("D", std::nullopt);
  // moved holds a bare number here and does not stop the undo either.
  assistant_proposals::run_undo(tasks_db.get(), {{"goal", 424242}, {"created", {d}}, {"moved", 3}}, ctx);
  EXPECT_EQ(count("title = 'D' AND status <> 'removed'"), "0");
  EXPECT_EQ(tasks_fixture_failure([&] { assistant_proposals::run_undo(tasks_db.get(), {{"goal", "7"}}, ctx); }),
            "There is nothing to undo on this card.");
}

}  // namespace

namespace {

// A consent card as the answer modules store it; what matters here is its action, age and values.
class ProposalSends : public ProposalCommands {
 protected:
  // created_at is JSON and not a string so that a card can carry a null stamp. The payload is put
  // together by hand, without the proposal builder.
  std::int64_t send_card(const vx::json& values, const vx::json& created_at, const std::string& tool) {
    assistant_resolver::Draft d;
    d.tool = tool;
    vx::json p = {{"action", "send_once"}, {"status", "pending"}, {"values", values}, {"doneText", "Sent."},
                  {"createdAt", created_at}, {"draft", vx::json(assistant_resolver::to_json(d))}};
    assistant_store::NewMessage m;
    m.role = "assistant";
    m.kind = "proposal";
    m.text = "This would send it. Send this once?";
    const auto id = assistant_store::add_message(store.get(), conversation, m, retention::now_utc());
    assistant_store::set_payload(store.get(), id, p, true, retention::now_utc());
    return id;
  }
};

TEST_F(ProposalSends, ASendCardGoesToThePartThatHoldsItsMaterial) {
  const auto file = send_card({{"kind", "file"}, {"key", "gone"}, {"digest", "0"}}, retention::now_utc(), "recent_dictations");
  EXPECT_EQ(failure(call("proposal_edit", {{"messageId", file}, {"edits", {{"title", "x"}}}})),
            "There is nothing to change on this card.");
  // Edits sent with the apply are not what stops it, although an edit by itself is refused above;
  // the failure is about the missing file text.
  const std::string refusal = failure(call("proposal_apply", {{"messageId", file}, {"edits", {{"title", "x"}}}}));
  EXPECT_EQ(refusal, "I no longer have the text of this file. Add the file and ask me again.");
  EXPECT_EQ(payload(file)["status"], "failed");
  EXPECT_EQ(payload(file)["error"], refusal);
  EXPECT_EQ(failure(call("proposal_undo", {{"messageId", file}})), "There is nothing to undo on this card.");

  // A null or unreadable stamp is treated like an old one. confirmOld, which lets an old task card
  // through, does not help here, and the refusal leaves the payload as it was.
  for (const vx::json& stamp : {vx::json("2020-01-01 08:00:00"), vx::json(nullptr), vx::json("soon")}) {
    const auto old = send_card({{"kind", "file"}}, stamp, "recent_dictations");
    const vx::json before = payload(old);
    EXPECT_EQ(failure(call("proposal_apply", {{"messageId", old}, {"confirmOld", true}})),
              "This card is too old to send. Ask me again.")
        << stamp.dump();
    EXPECT_EQ(payload(old), before);
  }
}

}  // namespace

namespace {

TEST_F(ProposalChanges, EditsRebuildTheCardOrLeaveItAsItWas) {
  const auto id = task_due("Write the report", "2030-05-10", "09:00");
  assistant_resolver::Draft change;
  change.tool = "update_task";
  change.target_id = id;
  change.title = "Write the long report";
  const auto card_id = card(change);
  const std::string text = assistant_store::get_message(store.get(), card_id).text;
  // Reads the column itself and not the parsed payload, so a rewrite with the same values in other
  // text would show too.
  auto stored_text = [&] {
    return sql_support::scalar(store.get(), "SELECT payload FROM message WHERE id = " + std::to_string(card_id));
  };

  // Refused edits, on edit and on apply, leave the stored card as it was, byte for byte.
  const std::string before = stored_text();
  EXPECT_EQ(failure(call("proposal_edit", {{"messageId", card_id}, {"edits", {{"lengthMin", "5"}}}})),
            "Those changes could not be read.");
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", card_id}, {"edits", {{"priority", "urgent"}}}})),
            "Choose high, medium, low or none.");
  // Clearing the day while setting a time would leave a time with no day to belong to.
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", card_id}, {"edits", {{"dueTime", "10:00"}, {"dueDate", nullptr}}}})),
            "Give the task a day for that time.");
  EXPECT_EQ(stored_text(), before);

  const auto edited = call("proposal_edit", {{"messageId", card_id}, {"edits", {{"title", "Write the short report"},
                                                                               {"notes", "Two pages"}}}});
  ASSERT_EQ(edited.failure, "");
  const vx::json p = payload(card_id);
  // The card's title goes on naming the task as it is now; the proposed title lives in the patch.
  EXPECT_EQ(p["title"], "Write the report");
  EXPECT_EQ(p["values"]["patch"]["title"], "Write the short report");
  EXPECT_EQ(p["values"]["change"]["notes"], "Two pages");
  // The stamp is kept, so an edit does not make an old card young again.
  EXPECT_EQ(p["createdAt"], vx::json::parse(before)["createdAt"]);
  EXPECT_EQ(assistant_store::get_message(store.get(), card_id).text, text);  // the message text stays

  // A failed apply keeps the edits it was sent with.
  sql::exec(tasks_db.get(), "UPDATE task SET status = 'done', done_at = '2026-01-01 08:00:00' WHERE id = " +
                                std::to_string(id));
  EXPECT_EQ(failure(call("proposal_apply", {{"messageId", card_id}, {"edits", {{"priority", "low"}}}})),
            "That task is not open any more.");
  EXPECT_EQ(payload(card_id)["status"], "failed");
  EXPECT_EQ(payload(card_id)["values"]["patch"]["priority"], "low");
  ASSERT_EQ(call("proposal_edit", {{"messageId", card_id}, {"edits", vx::json::object()}}).failure, "");
  EXPECT_EQ(payload(card_id)["status"], "pending");  // editing a failed card makes it pending again
}

TEST_F(ProposalChanges, ADayPlanPickTakesItsEditedTime) {
  const auto ctx = reminders::Ctx::create(retention::now_utc(), 0);
  for (int i = 1; i <= 4; ++i) task_due("Late " + std::to_string(i), tasks::date_text(ctx.day - i), "09:00");
  assistant_resolver::Draft plan;
  plan.tool = "plan_day";
  const auto card_id = card(plan);
  // Index 1 is the second pick, so the time lands in picks[1] and is shown on the card in 12-hour
  // form: 23:30 becomes 11:30 PM.
  const auto applied = call("proposal_apply", {{"messageId", card_id},
                                               {"edits", {{"items", {{{"index", 1}, {"dueTime", "23:30"}}}}}}});
  ASSERT_EQ(applied.failure, "");
  const vx::json stored = payload(card_id);
  EXPECT_EQ(stored["values"]["picks"][1]["start"], "23:30");
  EXPECT_EQ(stored["items"][1]["lines"][0]["value"], "11:30 PM");
  EXPECT_EQ(sql_support::scalar(tasks_db.get(), "SELECT count(*) FROM plan WHERE kind = 'day'"), "1");
}

TEST_F(ProposalChanges, ARepeatingCompletionCanBeUndoneForTwoMinutes) {
  const auto id = daily_task(std::nullopt);
  // The second pair crosses midnight: 23:59:30 plus two minutes is 00:01:30 on the next day. It
  // works on the same task because the first undo put the day back.
  for (const auto& [now, until] : {std::pair{"2026-01-10 08:00:00", "2026-01-10 08:02:00"},
                                   std::pair{"2026-01-10 23:59:30", "2026-01-11 00:01:30"}}) {
    const auto write = complete_by_card(id, reminders::Ctx::create(now, 0));
    EXPECT_EQ(write.undo_until, until);
    EXPECT_EQ(write.undo["repeating"], true);
    assistant_proposals::run_undo(tasks_db.get(), write.undo, reminders::Ctx::create(now, 0));
    EXPECT_EQ(read(id).due_date, "2026-01-10");  // the round taken back, the day put back
  }
}

// The undo of a repeating completion is one step: when the task's day cannot be put back, the round stays done
// and the card can be undone again, never leaving the round taken back with the task still moved on.
TEST_F(ProposalChanges, AnUndoOfARepeatingCompletionThatFailsHalfwayChangesNothing) {
  const auto id = daily_task("09:00");
  const auto ctx = reminders::Ctx::create("2026-01-10 08:00:00", 0);
  const auto write = complete_by_card(id, ctx);
  auto rows = [&] {
    // Removed rows are left out, so a round that was taken back disappears from this text.
    return sql_support::scalar(tasks_db.get(), "SELECT group_concat(status || ' ' || due_date, ', ') FROM "
                                               "(SELECT status, due_date FROM task WHERE status <> 'removed' ORDER BY id)");
  };
  const std::string completed = rows();
  // Ordered by id, the original row comes first: it has moved on to the next day, and the finished
  // round is a new row dated 2026-01-10.
  EXPECT_EQ(completed, "todo 2026-01-11, done 2026-01-10");
  // A temporary trigger belongs to the connection that made it, the same one run_undo is given. It
  // aborts a write of due_date, so the undo fails where the day would be put back.
  sql::exec(tasks_db.get(), "CREATE TEMP TRIGGER fault BEFORE UPDATE OF due_date ON task "
                            "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  EXPECT_ANY_THROW(assistant_proposals::run_undo(tasks_db.get(), write.undo, ctx));
  EXPECT_EQ(rows(), completed);
  sql::exec(tasks_db.get(), "DROP TRIGGER fault");
  // The same receipt works on the second try, because the failed attempt used nothing up.
  assistant_proposals::run_undo(tasks_db.get(), write.undo, ctx);
  EXPECT_EQ(rows(), "todo 2026-01-10");
}

TEST_F(ProposalChanges, AnUndoLastsUntilItsLimit) {
  const auto card_id = card(create("Call the vet"));
  ASSERT_EQ(call("proposal_apply", {{"messageId", card_id}}).failure, "");
  auto with_limit = [&](const std::string& until) {
    // Rewriting the limit in the stored card saves waiting for it to pass.
    vx::json p = payload(card_id);
    p["undoUntil"] = until;
    assistant_store::set_payload(store.get(), card_id, p, true, retention::now_utc());
  };
  with_limit("2000-01-01 00:00:00");
  EXPECT_EQ(failure(call("proposal_undo", {{"messageId", card_id}})), "That can no longer be undone.");
  EXPECT_EQ(payload(card_id)["status"], "applied");
  // One minute ahead of now, so the limit has not been reached yet.
  with_limit(assistant_store::stamp_of(assistant_store::stamp_secs(retention::now_utc()).value() + 60));
  ASSERT_EQ(call("proposal_undo", {{"messageId", card_id}}).failure, "");
  EXPECT_EQ(count("title = 'Call the vet' AND status <> 'removed'"), "0");
}

}  // namespace

namespace {

// Every stored status against every command: what each answers, and that a refusal writes nothing.
TEST_F(ProposalCommands, TheTransitionTable) {
  const std::string made = "This change was already made.", undone = "This change was already undone. Ask me again to make it again.",
                    old = "This was proposed more than a day ago. Check it, then confirm again.",
                    cancelled = "This card was canceled.", nothing = "There is nothing to undo on this card.";
  // An empty sentence means that the command is expected to succeed.
  struct Row {
    const char* status;
    std::string apply, edit, cancel, undo;
  };
  const std::vector<Row> rows = {
      {"pending", "", "", "", nothing},
      {"failed", "", "", "", nothing},
      {"applied", made, made, made, nothing},  // no undo data on this card
      {"cancelled", cancelled, cancelled, "", nothing},
      {"undone", undone, undone, undone, nothing},
      {"expired", old, old, old, nothing},
      {"later", cancelled, cancelled, cancelled, nothing},
  };
  for (const auto& row : rows) {
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"proposal_apply", row.apply}, {"proposal_edit", row.edit}, {"proposal_cancel", row.cancel}, {"proposal_undo", row.undo}};
    for (const auto& [command, sentence] : commands) {
      // A new card for each command, since one that succeeds can change the status the next would
      // start from.
      const auto id = card(create(std::string("Card ") + row.status + " " + command));
      vx::json p = payload(id);
      // The status is written by hand, which also allows a value such as later; that one is
      // answered as a cancelled card, and even cancelling it is refused.
      p["status"] = row.status;
      assistant_store::set_payload(store.get(), id, p, true, retention::now_utc());
      vx::json args = {{"messageId", id}};
      if (command == "proposal_edit") args["edits"] = {{"title", "Changed"}};
      EXPECT_EQ(failure(call(command, args)), sentence) << row.status << " " << command;
      // Refusals must leave the payload untouched, and so must cancelling a cancelled card, a
      // success with nothing to write.
      if (!sentence.empty() || (command == "proposal_cancel" && row.status == std::string("cancelled")))
        EXPECT_EQ(payload(id), p) << row.status << " " << command;
    }
  }
  const auto id = card(create("Null edits"));
  // Null is not read as an empty set of edits here, though an apply takes it as none.
  EXPECT_EQ(failure(call("proposal_edit", {{"messageId", id}, {"edits", nullptr}})), "Those changes could not be read.");
}

}  // namespace

namespace {

TEST_F(ProposalChanges, LoggedWorkAndARemovalAreTakenBack) {
  assistant_resolver::Draft log;
  log.tool = "log_done";
  log.title = "Went for a run";
  // The length given to the draft becomes the task's timebox, 25 in both places.
  log.length = 25;
  const auto logged = card(log);
  const auto applied = call("proposal_apply", {{"messageId", logged}});
  ASSERT_EQ(applied.failure, "");
  const auto id = applied.value["created"][0]["id"].get<std::int64_t>();
  EXPECT_EQ(read(id).status, "done");
  EXPECT_EQ(read(id).timebox_min, 25);
  ASSERT_EQ(call("proposal_undo", {{"messageId", logged}}).failure, "");
  EXPECT_EQ(tasks::get_task(tasks_db.get(), id), std::nullopt);  // neither open nor among the removed

  const auto kept = task_due("Old plan", "2030-05-10", "09:00");
  const tasks::Task before = read(kept);
  assistant_resolver::Draft remove;
  remove.tool = "remove_task";
  remove.target_id = kept;
  const auto removal = card(remove);
  ASSERT_EQ(call("proposal_apply", {{"messageId", removal}}).failure, "");
  EXPECT_EQ(read(kept).status, "removed");
  ASSERT_EQ(call("proposal_undo", {{"messageId", removal}}).failure, "");
  const tasks::Task back = read(kept);
  // The tasks are compared by four chosen fields and not as a whole.
  EXPECT_EQ(std::tie(back.status, back.title, back.due_date, back.due_time),
            std::tie(before.status, before.title, before.due_date, before.due_time));
}

}  // namespace

namespace {

// Runs once, on the apply's own thread, when the next task row is written through a newly opened tasks
// connection: a writer that changes the card while the apply is under way, outside the card lock.
std::function<void()> mid_apply;

void on_task_written(void*, int op, const char*, const char* table, sqlite3_int64) {
  // Other tables, updates and deletes are ignored, as are inserts made while no writer is waiting.
  if (op != SQLITE_INSERT || std::string_view(table) != "task" || !mid_apply) return;
  auto writer = std::move(mid_apply);
  // Cleared before the writer runs, so it cannot run twice; a moved-from std::function need not be
  // empty by itself.
  mid_apply = nullptr;
  writer();
}

// Once this is registered, SQLite calls it for new connections, so the file name decides which of
// them get the hook. A result other than SQLITE_OK would make the open fail.
int watch_tasks(sqlite3* db, char**, const void*) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file && std::string_view(file).ends_with(tasks::kFileName)) sqlite3_update_hook(db, on_task_written, nullptr);
  return SQLITE_OK;
}

TEST_F(ProposalCommands, AChangeWhoseCardWasReplacedMeanwhileIsTakenBack) {
  const auto id = card(create("Made twice"));
  // Just the title differs: the replacement still says pending, so a status check alone would not
  // notice the other writer.
  vx::json replaced = payload(id);
  replaced["title"] = "Replaced by another writer";
  mid_apply = [&] { assistant_store::set_payload(store.get(), id, replaced, true, retention::now_utc()); };
  // sqlite3_auto_extension takes a pointer without parameters but calls it with the three that
  // watch_tasks declares, hence the cast.
  auto entry = reinterpret_cast<void (*)()>(watch_tasks);
  // Covers connections opened from here on. tasks_db was opened in SetUp, so the hook watches the
  // apply's connection and not the fixture's.
  sqlite3_auto_extension(entry);
  const std::string answer = failure(call("proposal_apply", {{"messageId", id}}));
  // The registration holds for the whole process, so it is cancelled before later code opens
  // connections of its own.
  sqlite3_cancel_auto_extension(entry);
  ASSERT_EQ(mid_apply, nullptr) << "the writer never ran";
  EXPECT_EQ(answer, "This change was already made.");
  // The apply had already inserted its task when the card changed, so the task has to be taken
  // back.
  EXPECT_EQ(count("title = 'Made twice' AND status <> 'removed'"), "0");
  EXPECT_EQ(payload(id), replaced);  // the other writer's card stays
}

}  // namespace
