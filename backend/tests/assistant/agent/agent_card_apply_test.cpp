// Pressing, editing and undoing an agent card through the card operations, on the real assistant store and tasks
// database of a data folder of its own: what is applied, what the card keeps, and how a lost or failed final
// write of the card leaves the tasks as they were.
#include <gtest/gtest.h>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "common/failure.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/sql.hpp"
#include "support/temp_dir.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_list.hpp"
#include "tasks/tasks_removal.hpp"
#include "common/threads.hpp"

namespace assistant_agent {
namespace {

using assistant_agent_tools::Entry;
using vx::json;

// Each test gets a temporary folder, one conversation and two open databases of its own, so counts
// start from zero. Entries from several stage calls gather in `staged` in call order, and card()
// puts all of them on one card.
class AgentCardApply : public ::testing::Test {
 protected:
  void SetUp() override {
    // The override has to come before the two open calls, because both databases are opened inside
    // the data folder.
    data_folder::set_data_dir_override(dir.path());
    shell.start();
    store = backend.open_store();
    tasks_db = backend.open_tasks();
    conversation = assistant_store::create_conversation(store.get(), "plain", retention::now_utc()).id;
  }
  void TearDown() override {
    vx::stop_background_for_next(std::chrono::seconds(10));  // the turns end before the shell they announce to
    shell.stop();
  }

  std::int64_t add(const std::string& title) {
    tasks::NewTask record;
    record.title = title;
    return tasks::create_task_with(tasks_db.get(), record, "2026-10-14 09:00:00", 0, false).id;
  }
  // The lookup is dereferenced without a check, here and in status_of, so the id must belong to a
  // task that can still be read.
  std::string title_of(std::int64_t id) { return tasks::get_task(tasks_db.get(), id)->title; }
  std::string status_of(std::int64_t id) { return tasks::get_task(tasks_db.get(), id)->status; }
  // Done and removed tasks are not in the "all" view, so the count falls when a task is completed
  // and rises when one is made. That makes it the measure of whether a batch stayed or was taken
  // back.
  std::size_t open_count() {
    tasks::ListFilter all;
    all.view = "all";
    return tasks::list_tasks(tasks_db.get(), all, "2026-10-15").rows.size();
  }
  // Stages through the agent's own tools, as a turn would.
  void stage(const std::string& tool, const json& args) {
    const reminders::Ctx ctx = reminders::Ctx::create(retention::now_utc(), 0);
    const auto result = assistant_agent_tools::run({tasks_db.get(), ctx, 1800}, staged, tool, args);
    // A refused tool call gives a sentence instead of json. The std::get after the assertion is
    // evaluated only on failure, so it does not throw for a good result. A failed ASSERT leaves
    // only this helper, and the calling test runs on.
    ASSERT_TRUE(std::holds_alternative<json>(result)) << std::get<std::string>(result);
  }
  // The card of the staged entries as a turn leaves it, with its steps.
  assistant_store::Message card(const std::function<void(json&)>& change = {}) {
    auto [text, payload] = build_card(staged.entries, retention::now_utc());
    payload["agent"] = true;
    payload["steps"] = {{"items", json::array()}, {"totalMs", 5}};
    // The change runs last, so a test can replace or erase a key that build_card or the lines
    // above have set.
    if (change) change(payload);
    assistant_store::NewMessage message;
    message.role = "assistant";
    message.kind = "proposal";
    message.text = text;
    // The message is added first because the payload is stored under its id. The card is then read
    // back, so a test presses what the store holds and not the value built here.
    const std::int64_t id = assistant_store::add_message(store.get(), conversation, message, retention::now_utc());
    assistant_store::set_payload(store.get(), id, payload, false, retention::now_utc());
    return assistant_store::get_message(store.get(), id);
  }
  // Hands over the payload as it was when `message` was read, even if the stored card has changed
  // since. The tests about another writer and about pressing twice depend on that.
  assistant_proposals::Outcome press(const assistant_store::Message& message,
                                     const std::optional<json>& edits = std::nullopt) {
    return apply_card(backend, store.get(), message, *message.payload, edits, 0, false);
  }
  // Returns the text of a vx::Failure, or an empty string when nothing was thrown. Another type of
  // exception passes through and fails the test.
  std::string refusal(const std::function<void()>& run) {
    try {
      run();
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "";
  }
  json stored(std::int64_t id) { return *assistant_store::get_message(store.get(), id).payload; }

  // Members are destroyed in reverse order, so the connections close before the folder is removed,
  // and the shell outlives the backend that was built on it.
  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  assistant_chat::AppBackend backend{shell};
  data_lock::Connection store, tasks_db;
  std::int64_t conversation = 0;
  assistant_agent_tools::Staged staged;
};

TEST_F(AgentCardApply, OnlyTheTickedEntriesAndEveryEntryKept) {
  const std::int64_t call = add("Call Ana");
  stage("create_tasks", {{"tasks", {{{"title", "Buy stamps"}}, {{"title", "Post the letter"}}}}});
  stage("complete_tasks", {{"ids", {call}}});
  // Entry 0 is "Buy stamps", 1 is "Post the letter" and 2 completes "Call Ana". The tick has to be
  // cleared before card(), which builds the payload from the entries as they stand.
  staged.entries[1].included = false;
  // Without a doneText on the card, the result falls back to the plain "Done." expected below.
  const auto message = card([](json& payload) { payload.erase("doneText"); });

  const auto outcome = press(message);
  EXPECT_EQ(outcome.text, "Done.");
  ASSERT_EQ(outcome.created.size(), 1u);
  EXPECT_EQ(outcome.created[0]["title"], "Buy stamps");
  EXPECT_EQ(status_of(call), "done");
  EXPECT_EQ(open_count(), 1u);  // the new task; the unticked one was never made
  const json after = stored(message.id);
  EXPECT_EQ(after["status"], "applied");
  EXPECT_EQ(after["result"]["text"], "Done.");
  // Undo is on offer although it has no end time, so a null undoUntil does not mean that undo is
  // closed.
  EXPECT_EQ(after["undoUntil"], nullptr);
  EXPECT_EQ(after["canUndo"], true);
  ASSERT_EQ(after["values"]["entries"].size(), 3u);
  EXPECT_EQ(after["values"]["entries"][1]["included"], false);
  // Undo records exist for applied entries only: three entries less the unticked one leaves two,
  // while values.entries still holds all three.
  EXPECT_EQ(after["undo"]["agentBatch"].size(), 2u);
}

TEST_F(AgentCardApply, AGoalWithItsTasksAndAnEditThenUndone) {
  const std::int64_t report = add("Write the report");
  // The goal and its two tasks are one entry on the card, but they count as three things made,
  // which gives "3 made, 1 changed" in the log.
  stage("create_goal", {{"name", "Run a 10k"}, {"tasks", {{{"title", "Buy shoes"}}, {{"title", "First run"}}}}});
  stage("update_tasks", {{"changes", {{{"id", report}, {"title", "Write the short report"}}}}});
  const auto message = card();

  testing::internal::CaptureStderr();
  const auto outcome = press(message);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[assistant agent] a card was applied: 3 made, 1 changed\n"), std::string::npos) << log;
  ASSERT_EQ(outcome.created.size(), 3u);
  EXPECT_EQ(outcome.created[0]["kind"], "goal");
  EXPECT_EQ(outcome.created[1]["title"], "Buy shoes");
  EXPECT_EQ(outcome.created[2]["title"], "First run");
  EXPECT_EQ(json(outcome.changed), json::parse(R"([{"id":)" + std::to_string(report) +
                                               R"(,"kind":"task","title":"Write the short report"}])"));
  EXPECT_EQ(title_of(report), "Write the short report");
  // The flag is needed because the check inside the loop would pass silently if no such event had
  // been sent.
  bool announced = false;
  for (const auto& event : shell.events())
    if (event.name == "assistant-tasks-changed") {
      announced = true;
      EXPECT_EQ(json(event.payload), json({{"conversationId", conversation},
                                           {"messageId", message.id},
                                           {"action", "agent_batch"},
                                           {"undo", false}}));
    }
  EXPECT_TRUE(announced);

  const json undo = stored(message.id)["undo"];
  ASSERT_EQ(undo["agentBatch"].size(), 2u);
  // One record covers the whole goal: its own id and the ids of the tasks made with it, in the
  // order they were listed.
  EXPECT_EQ(undo["agentBatch"][0], json({{"goal", outcome.created[0]["id"]},
                                         {"created", {outcome.created[1]["id"], outcome.created[2]["id"]}}}));
  // The result is 0 although a goal, two tasks and an edit were all reversed, so it is not a count
  // of what was undone.
  EXPECT_EQ(undo_items(tasks_db.get(), undo, reminders::Ctx::create(retention::now_utc(), 0)), 0u);
  EXPECT_EQ(title_of(report), "Write the report");
  EXPECT_EQ(open_count(), 1u);
  EXPECT_FALSE(goals::get_goal(tasks_db.get(), outcome.created[0]["id"]).has_value());
}

TEST_F(AgentCardApply, AFailingEntryLeavesTheTasksAsTheyWereAndTheCardFailed) {
  const std::int64_t gone = add("Old idea"), call = add("Call Ana");
  // The entry that will fail stands between two good ones, so neither the one before it nor the
  // one after it may leave a trace.
  stage("create_tasks", {{"tasks", {{{"title", "Buy stamps"}}}}});
  stage("update_tasks", {{"changes", {{{"id", gone}, {"title", "New idea"}}}}});
  stage("complete_tasks", {{"ids", {call}}});
  const auto message = card();
  tasks::remove_task(tasks_db.get(), gone, retention::now_utc(), false);  // removed after the card was made

  testing::internal::CaptureStderr();
  EXPECT_EQ(refusal([&] { press(message); }), "That task is not open any more.");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[assistant agent] a card could not be applied\n"),
            std::string::npos);
  EXPECT_EQ(open_count(), 1u);  // the new task was taken back
  EXPECT_EQ(status_of(call), "todo");
  // The same sentence reaches the caller as a Failure and is kept on the card, so a failed card
  // can still show why.
  const json after = stored(message.id);
  EXPECT_EQ(after["status"], "failed");
  EXPECT_EQ(after["error"], "That task is not open any more.");
  bool emitted = false;
  for (const auto& event : shell.events()) emitted = emitted || event.name == "assistant-message-stored";
  EXPECT_TRUE(emitted);
}

TEST_F(AgentCardApply, UndoneLastFirst) {
  // Two edits of one title: only the reverse order finds each title as its edit left it.
  const std::int64_t id = add("A");
  Entry to_b, to_c;
  // The pairs hold pointers, so the loop fills to_b and to_c themselves. Both entries carry the
  // title "A", the one the task had before either edit.
  for (auto [entry, title] : {std::pair<Entry*, const char*>{&to_b, "B"}, {&to_c, "C"}}) {
    entry->change.kind = assistant_agent_tools::Change::Kind::UpdateTask;
    entry->change.id = id;
    entry->change.patch = {{"title", title}};
    entry->title = "A";
    entry->what = "edit";
  }
  const reminders::Ctx ctx = reminders::Ctx::create(retention::now_utc(), 0);
  const auto done = assistant_agent_tools::apply_all(tasks_db.get(), {to_b, to_c}, ctx);
  EXPECT_EQ(title_of(id), "C");
  // The records go in as they were applied, A to B and then B to C, and undo_items does the
  // reversing: C back to B, then B back to A.
  EXPECT_EQ(undo_items(tasks_db.get(), {{"agentBatch", {done[0].undo, done[1].undo}}}, ctx), 0u);
  EXPECT_EQ(title_of(id), "A");
}

TEST_F(AgentCardApply, AnotherWriterBetweenTheReadAndTheWriteTakesTheBatchBack) {
  const std::int64_t call = add("Call Ana");
  stage("complete_tasks", {{"ids", {call}}});
  stage("create_tasks", {{"tasks", {{{"title", "Buy stamps"}}}}});
  const auto message = card();
  // The moment the card's final write begins, another connection changes the card.
  struct Writer {
    sqlite3* other;
    std::int64_t id;
    bool done = false;
  } writer{nullptr, message.id};
  data_lock::Connection other = backend.open_store();
  writer.other = other.get();
  // SQLite calls this hook as a statement starts to run, so the other connection's write is
  // finished before BEGIN takes effect and is not locked out. The lambda captures nothing because
  // a C function pointer is needed, so its state travels through the context pointer.
  sqlite3_trace_v2(
      store.get(), SQLITE_TRACE_STMT,
      [](unsigned, void* context, void*, void* sql_text) {
        auto* w = static_cast<Writer*>(context);
        // Without the flag, each later BEGIN on this connection would write the cancelled card
        // again.
        if (!w->done && std::string_view(static_cast<const char*>(sql_text)).starts_with("BEGIN")) {
          w->done = true;
          assistant_store::set_payload(w->other, w->id, json{{"action", "agent_batch"}, {"status", "cancelled"}}, false,
                                       retention::now_utc());
        }
        return 0;
      },
      &writer);
  EXPECT_EQ(refusal([&] { press(message); }), "This change was already made.");
  // The hook is removed while `writer` is still alive, since it holds a pointer to it.
  sqlite3_trace_v2(store.get(), 0, nullptr, nullptr);
  EXPECT_TRUE(writer.done);
  EXPECT_EQ(status_of(call), "todo");
  EXPECT_EQ(open_count(), 1u);
  // The other writer's card wins: the refused press does not put its own status over it.
  EXPECT_EQ(stored(message.id)["status"], "cancelled");
}

TEST_F(AgentCardApply, AFailedFinalWriteTakesTheBatchBackSoItCannotBeMadeTwice) {
  const std::int64_t call = add("Call Ana");
  stage("complete_tasks", {{"ids", {call}}});
  stage("create_tasks", {{"tasks", {{{"title", "Buy stamps"}}}}});
  const auto message = card();
  // A temporary trigger belongs to this connection alone, and has to name main.message because it
  // lives in the temp schema. It is made after card(), which writes to the same message.
  sql::exec(store.get(),
            "CREATE TEMP TRIGGER refuse_writes BEFORE UPDATE ON main.message BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_FALSE(refusal([&] { press(message); }).empty());
  EXPECT_EQ(status_of(call), "todo");
  EXPECT_EQ(open_count(), 1u);
  sql::exec(store.get(), "DROP TRIGGER refuse_writes");
  // The refused write left the card pending, which is what allows the second press below.
  EXPECT_EQ(stored(message.id)["status"], "pending");
  // Pressed again once the card can be written, it is made exactly once.
  EXPECT_EQ(press(message).created.size(), 1u);
  EXPECT_EQ(status_of(call), "done");
  // The count is 1 both times for different reasons: first "Call Ana" alone, now "Buy stamps"
  // alone. Had the first batch stayed, there would be two "Buy stamps".
  EXPECT_EQ(open_count(), 1u);
}

TEST_F(AgentCardApply, AnEditKeepsWhatTheTurnLeft) {
  stage("create_tasks", {{"tasks", {{{"title", "One"}}, {{"title", "Two"}}, {{"title", "Three"}}}}});
  const auto message = card([](json& payload) {
    payload["createdAt"] = "2026-10-14 08:00:00";
    payload["expiresAt"] = "2026-10-15 08:00:00";
  });
  // Indexes count from zero, so this unticks "Two". The line stays among the three items, and the
  // button is worded anew for the two that are left.
  const auto edited = edit_card(backend, store.get(), message, *message.payload,
                                json::parse(R"({"items":[{"index":1,"included":false}]})"));
  const json after = stored(message.id);
  EXPECT_EQ(after["createdAt"], "2026-10-14 08:00:00");
  EXPECT_EQ(after["expiresAt"], "2026-10-15 08:00:00");
  EXPECT_EQ(after["agent"], true);
  EXPECT_EQ(after["steps"]["totalMs"], 5);
  EXPECT_EQ(after["button"], "Create 2 tasks");
  EXPECT_EQ(after["values"]["entries"][1]["included"], false);
  EXPECT_EQ(edited.payload.value()["items"].size(), 3u);
  // With three lines the last index is 2, so 3 is the first one to be refused.
  EXPECT_EQ(refusal([&] {
              edit_card(backend, store.get(), message, *message.payload, json::parse(R"({"items":[{"index":3}]})"));
            }),
            "That line is not on this card.");
}

}  // namespace
}  // namespace assistant_agent
