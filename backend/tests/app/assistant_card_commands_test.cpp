// The result cards' commands through the command table: fresh task rows and the card notes of a conversation.
#include <gtest/gtest.h>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/runtime/assistant_jobs.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "support/command_harness.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"

namespace {

// Opens the conversation store and the task store side by side, so a test can create tasks and
// read notes directly while the commands under test go through the command table.
class CardCommands : public test_support::CommandHarnessWithData {
 protected:
  void SetUp() override {
    CommandHarnessWithData::SetUp();
    store = assistant_chat::chats(shell)->backend().open_store();
    tasks_db = tasks::open_tasks_db();
    conversation = assistant_store::create_conversation(store.get(), "plain", retention::now_utc()).id;
  }
  std::int64_t add(const std::string& title) {
    tasks::NewTask t;
    t.title = title;
    t.source = "typed";
    t.reminder = "none";
    return tasks::create_task_with(tasks_db.get(), t, retention::now_utc(), 0, false).id;
  }
  // Zero stands for the test's own conversation; another number lets a test name one that does not
  // exist.
  window_shell::Answer note(std::int64_t task, const std::string& status, std::int64_t in = 0) {
    return call("assistant_note_task_status",
                {{"conversationId", in ? in : conversation}, {"taskId", task}, {"status", status}});
  }
  static void tasks_switched(bool on) {
    ASSERT_EQ(settings::update([&](settings::AppSettings& s) { s.tasks_enabled = on; }), std::nullopt);
  }
  std::vector<std::pair<std::int64_t, std::string>> notes() {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& n : assistant_jobs::card_notes(store.get(), conversation)) out.emplace_back(n.task_id, n.status);
    return out;
  }

  data_lock::Connection store, tasks_db;
  std::int64_t conversation = 0;
};

TEST_F(CardCommands, TaskRowsChecksInOrder) {
  const std::int64_t a = add("Water the plants");
  // The id 99 was never created and must come back as gone, the repeated id must not cause a
  // failure, and 960 minutes is the largest offset accepted.
  const auto rows = call("assistant_task_rows", {{"ids", {a, a, 99}}, {"tzOffsetMinutes", 960}});
  ASSERT_EQ(rows.failure, "");
  EXPECT_EQ(rows.value["rows"][0]["title"], "Water the plants");
  EXPECT_EQ(rows.value["gone"], vx::json::array({99}));
  EXPECT_EQ(call("assistant_task_rows", {{"ids", vx::json::array()}}).json_text(false), R"({"rows":[],"gone":[]})");

  // Offsets of 961 and -961 lie one minute beyond the accepted range, and 41 ids are too many for
  // one call.
  const struct {
    vx::json args;
    const char* failure;
  } refused[] = {{{{"ids", std::vector<std::int64_t>(41, a)}}, "That is too many tasks to look at in one go."},
                 {{{"ids", {a}}, {"tzOffsetMinutes", 961}}, "The computer's time zone was not understood."},
                 {{{"ids", {a}}, {"tzOffsetMinutes", -961}}, "The computer's time zone was not understood."}};
  for (const auto& c : refused) EXPECT_EQ(call("assistant_task_rows", c.args).failure, c.failure) << c.args.dump();

  // With tasks off, too many ids still gives the count failure, so that check runs before the
  // switch is looked at. An empty list, answered normally above, is now refused.
  tasks_switched(false);
  EXPECT_EQ(call("assistant_task_rows", {{"ids", std::vector<std::int64_t>(41, a)}}).failure,
            "That is too many tasks to look at in one go.");
  EXPECT_EQ(call("assistant_task_rows", {{"ids", vx::json::array()}}).failure, "Tasks are switched off.");
  tasks_switched(true);
}

TEST_F(CardCommands, NoteTaskStatusRefusalsInOrder) {
  const std::int64_t a = add("Water the plants");
  // These calls name a missing conversation as well, so the status failure shows that the status
  // is checked first. The match is exact: "Done" is refused where "done" passes.
  for (const char* status : {"Done", "in progress", "", "removed"})
    EXPECT_EQ(note(a, status, 5555).failure, "A card can set To do, In progress, Waiting or Done.") << status;
  EXPECT_EQ(note(a, "done", 5555).failure, "That conversation is not here any more.");
  tasks_switched(false);
  EXPECT_EQ(note(a, "done").failure, "Tasks are switched off.");
  tasks_switched(true);
  EXPECT_EQ(note(424242, "done").failure, "That task is not here any more.");
  // None of the refused calls may leave a note behind.
  EXPECT_TRUE(notes().empty());
}

TEST_F(CardCommands, NotesReplaceTheLatestForTheSameTaskAndKeepTen) {
  const std::int64_t a = add("Water   the\nplants");
  // "someday" is accepted too, and the note that follows takes its place, so one is left for the
  // task.
  ASSERT_EQ(note(a, "someday").failure, "");
  EXPECT_TRUE(note(a, "in_progress").value.is_null());
  EXPECT_EQ(notes(), (std::vector<std::pair<std::int64_t, std::string>>{{a, "in_progress"}}));
  EXPECT_EQ(assistant_jobs::card_notes(store.get(), conversation)[0].title, "Water the plants");

  std::vector<std::int64_t> ids;
  // With the note already there, twelve are written and ten kept: the one for the first task and
  // the one for Task 0 drop out, so the list runs from ids[1] to ids[10].
  for (int i = 0; i < 11; ++i) {
    ids.push_back(add("Task " + std::to_string(i)));
    ASSERT_EQ(note(ids.back(), "done").failure, "");
  }
  const auto kept = notes();
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(kept.front().first, ids[1]);
  EXPECT_EQ(kept.back().first, ids[10]);
}

}  // namespace
