// The lifecycle commands through the bridge of the real executable: a completion that brings a file along, the
// note on a done task, removal, the removed list and erasure, with the replies as the front end reads them; on a
// memory shell, which commands announce, the erasure's log line and the address an attachment opens with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "common/json.hpp"
#include "common/log.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "protection/sql.hpp"
#include "support/bridge_process.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks.hpp"

namespace {

// Takes the body of a reply that should have succeeded. A wrong status is recorded but does not
// stop the caller, because the fatal assertions of the test library cannot be used in a function
// that returns a value.
vx::json ok_json(const test_support::BridgeProcess::Reply& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  return vx::json::parse(reply.body);
}

// One task goes through its whole life here and each step needs the state the last one left: open,
// done with a file, reopened, removed, erased.
TEST(TaskLifecycleCommands, CompleteWithAFileThenRemoveRestoreAndErase) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const auto own = dir.path() / "report.txt";
  // The temporary stream closes at the end of the statement, so the ten bytes are on disk before
  // the bridge is asked to read them.
  std::ofstream(own) << "the report";
  const auto created = bridge.invoke("task_create", R"({"input":{"title":"Send report"},"tzOffsetMinutes":0})");
  const auto task = ok_json(created);
  const std::string id = std::to_string(task["id"].get<std::int64_t>());
  // The task reaches the page with its keys in the record's own order.
  std::vector<std::string> keys;
  // The raw body is parsed a second time because the plain JSON type sorts its keys, which would
  // hide the order they were sent in.
  const auto as_sent = vx::ordered_json::parse(created.body);
  for (const auto& [key, value] : as_sent.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id",           "uid",          "parentId",       "title",        "notes",
                      "status",       "priority",     "categoryId",     "category",     "categoryColour",
                      "starred",      "evening",      "dueDate",        "dueTime",      "timeboxStart",
                      "timeboxMin",   "repeatId",     "source",         "sourceText",   "sort",
                      "createdAt",    "updatedAt",    "doneAt",         "removedAt",    "subtaskCount",
                      "openSubtasks", "follower",     "statusAt",       "goalId",       "goal",
                      "goalColour",   "goalScope",    "began",          "logged",       "parentTitle",
                      "goalReopened", "goalReopenRefused", "deadlineDate", "deadlineTime", "endCheckin",
                      "kind",         "paused",       "reminderBase",   "lastTaken"}));

  const auto note = bridge.invoke("task_add_completion_note",
                                  R"({"id":)" + id + R"(,"note":"x","said":false,"attachments":[]})");
  EXPECT_EQ(vx::json::parse(note.body).value("error", ""), "Mark the task done first.");
  // The attachment has a kind but no name, so the call fails while its input is read. The task
  // stays open, and the completion below can still be the first.
  const auto bad = bridge.invoke("task_complete", R"({"id":)" + id +
                                                      R"(,"input":{"attachments":[{"kind":"file"}]},"today":"2024-05-06","tzOffsetMinutes":0})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(vx::json::parse(bad.body).value("error", "").find("missing field `name`"), std::string::npos);

  // The size of 0 is wrong on purpose: the file holds 10 bytes, and the detail read back further
  // down must say 10, so the caller's figure is not what is kept.
  const vx::json input = {{"note", "sent it"},
                          {"attachments", vx::json::array({{{"kind", "file"}, {"name", "report.txt"},
                                                            {"storedPath", own.string()}, {"size", 0}}})}};
  const vx::json args = {{"id", task["id"]}, {"input", input}, {"today", "2024-05-06"}, {"tzOffsetMinutes", 0}};
  const auto done = bridge.invoke("task_complete", args.dump());
  // The whole body is compared as text, which fixes the order of the keys too. A task that does
  // not repeat is its own record, so recordId equals its id.
  EXPECT_EQ(done.body, R"({"done":true,"openSubtasks":0,"completedSubtasks":0,"recordId":)" + id +
                           R"(,"nextDueDate":null,"goalFinished":null,"cheer":null})");
  const auto detail = ok_json(bridge.invoke("task_get", R"({"id":)" + id + "}"));
  ASSERT_EQ(detail["attachments"].size(), 1u);
  EXPECT_EQ(detail["attachments"][0]["present"], true);
  EXPECT_EQ(detail["attachments"][0]["size"], 10);
  // The page gets an attachment's id and whether its file is present, but not where the copy lies
  // on disk.
  EXPECT_FALSE(detail["attachments"][0].contains("storedPath"));
  EXPECT_EQ(ok_json(bridge.invoke("task_attachment_open",
                                  R"({"id":)" + std::to_string(detail["attachments"][0]["id"].get<int>()) + "}")),
            nullptr);
  // The same note with the same file sent again is what the round holds: no second row, no second copy kept.
  const vx::json again = {{"id", task["id"]}, {"note", "sent it"}, {"said", false}, {"attachments", input["attachments"]}};
  EXPECT_EQ(ok_json(bridge.invoke("task_add_completion_note", again.dump())), nullptr);
  EXPECT_EQ(ok_json(bridge.invoke("task_get", R"({"id":)" + id + "}"))["attachments"].size(), 1u);
  // Counting the folder's entries catches a second copy that was left on disk without a row, which
  // the attachment list alone would not show.
  const std::filesystem::directory_iterator copies(dir.path() / "task-files");
  EXPECT_EQ(std::distance(begin(copies), end(copies)), 1);

  EXPECT_EQ(vx::json::parse(bridge.invoke("task_remove", R"({"id":)" + id + "}").body).value("error", ""),
            "A completed task is kept. Reopen it first if it should go.");
  EXPECT_EQ(ok_json(bridge.invoke("task_set_status", R"({"id":)" + id + R"(,"status":"todo"})"))["status"], "todo");
  EXPECT_EQ(ok_json(bridge.invoke("task_remove", R"({"id":)" + id + "}")), 1);
  const auto removed = ok_json(bridge.invoke("task_removed_list"));
  ASSERT_EQ(removed.size(), 1u);
  // Asked right after the removal, the list gives the full 30 days. The file still counts as 1, so
  // removal alone does not delete the copy.
  EXPECT_EQ(removed[0]["daysLeft"], 30);
  EXPECT_EQ(removed[0]["files"], 1);
  EXPECT_EQ(ok_json(bridge.invoke("task_erase_removed", R"({"ids":[)" + id + "]}")), 1);
  // Erasing an id that is already gone is not an error: the reply counts what was erased, 1 the
  // first time and 0 the second.
  EXPECT_EQ(ok_json(bridge.invoke("task_erase_removed", R"({"ids":[)" + id + "]}")), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "task-files"));
  std::string kept;
  std::getline(std::ifstream(own), kept);
  EXPECT_EQ(kept, "the report");  // the person's own file stays as it was
}

TEST(TaskLifecycleCommands, StartNowAndItsUndo) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const auto task = ok_json(bridge.invoke("task_create", R"({"input":{"title":"Call"},"tzOffsetMinutes":0})"));
  const std::string id = std::to_string(task["id"].get<std::int64_t>());
  const auto missing = bridge.invoke("task_start_now", R"({"id":)" + id + "}");
  EXPECT_EQ(missing.status, 400);
  const auto started = ok_json(bridge.invoke("task_start_now", R"({"id":)" + id + R"(,"tzOffsetMinutes":5})"));
  EXPECT_EQ(started["previousStatus"], "todo");
  EXPECT_EQ(started["task"]["status"], "in_progress");
  // The caller hands back the status to return to, the same value that the start reported as
  // previousStatus.
  EXPECT_EQ(ok_json(bridge.invoke("task_start_now_undo", R"({"id":)" + id + R"(,"previousStatus":"todo"})"))["status"],
            "todo");
}

// The same commands on a memory shell, in one sequence over a task and its sub-task: which of them announce the
// unhandled reminders, and what erasure says in the log.
class LifecycleAnnouncements : public test_support::CommandHarnessWithData {
 protected:
  // Counts the announcements since the shell was made, so a caller has to compare two readings. An
  // event with the right name but a count other than 0 is not counted and would show up as a
  // missing one.
  int announcements() {
    int n = 0;
    for (const auto& e : shell.events()) n += e.name == "tasks-unhandled" && e.payload == vx::json{{"count", 0}};
    return n;
  }
};

TEST_F(LifecycleAnnouncements, EachChangingCommandAnnouncesAfterItsChange) {
  std::vector<std::string> lines;
  // The observer writes into a local vector, so it is taken off at the end of the test, before
  // that vector goes. The checks in the loop are not fatal, so a failed one still reaches that
  // line.
  vx::set_log_observer([&](const std::string& line) {
    if (line.find("erased at the person's request") != std::string::npos) lines.push_back(line);
  });
  // The first ten characters of the UTC time are the date alone, which is the form the commands
  // take.
  const std::string today = retention::now_utc().substr(0, 10);
  // A row without a failure expects a JSON answer, and a row without a log leaves the log
  // unchecked. The defaults let most rows give just the command, its arguments and whether it
  // announces.
  struct Step {
    const char* command;
    vx::json args;
    bool announces;
    std::optional<std::string> failure = std::nullopt;
    std::optional<std::string> log = std::nullopt;
  };
  const vx::json nothing = vx::json::object();
  const Step steps[] = {
      {"task_create", {{"input", {{"title", "Plan the trip"}}}, {"tzOffsetMinutes", 0}}, true},
      {"task_create", {{"input", {{"title", "Book rooms"}, {"parentId", 1}}}, {"tzOffsetMinutes", 0}}, true},
      {"task_update", {{"id", 1}, {"patch", {{"title", "Plan our trip"}}}, {"tzOffsetMinutes", 0}}, true},
      {"task_start_now", {{"id", 1}, {"tzOffsetMinutes", 0}}, true},
      {"task_start_now_undo", {{"id", 1}, {"previousStatus", "todo"}}, true},
      {"task_set_status", {{"id", 2}, {"status", "waiting"}}, true},
      // Stopped by the open sub-task: done false, and still announced.
      {"task_complete", {{"id", 1}, {"input", nothing}, {"today", today}, {"tzOffsetMinutes", 0}}, true},
      {"task_complete", {{"id", 2}, {"input", nothing}, {"today", today}, {"tzOffsetMinutes", 0}}, true},
      {"task_complete", {{"id", 1}, {"input", nothing}, {"today", today}, {"tzOffsetMinutes", 0}}, true},
      {"task_add_completion_note", {{"id", 1}, {"note", "went well"}, {"said", false}, {"attachments", vx::json::array()}},
       false},
      {"task_set_follower", {{"id", 1}, {"follower", "boss"}}, false},
      {"task_set_status", {{"id", 1}, {"status", "todo"}}, true},
      {"task_remove", {{"id", 1}}, true},
      {"task_restore", {{"id", 1}}, true},
      {"task_remove", {{"id", 1}}, true},
      {"task_erase_removed", {{"ids", {1}}}, true, std::nullopt,
       "[tasks] 1 removed task(s) erased at the person's request"},
      {"task_erase_removed", {{"ids", {1}}}, true, std::nullopt,
       "[tasks] 0 removed task(s) erased at the person's request"},
      {"task_log_done", {{"input", {{"title", "Ran 5 km"}}}, {"today", today}, {"tzOffsetMinutes", 0}}, true},
      // A refused change announces nothing.
      {"task_restore", {{"id", 99}}, false, "That task no longer exists."},
      {"task_complete", {{"id", 99}, {"input", nothing}, {"today", today}, {"tzOffsetMinutes", 0}}, false,
       "That task no longer exists."},
  };
  for (const Step& step : steps) {
    // Events pile up over the whole sequence, so the step is judged by the difference; the log
    // lines are cleared instead, so that they belong to this step alone.
    const int before = announcements();
    lines.clear();
    const window_shell::Answer answer = call(step.command, step.args);
    const std::string label = std::string(step.command) + " " + step.args.dump();
    // A refusal must carry exactly this text. Otherwise the answer must be JSON, and the failure
    // text is printed if it is not.
    if (step.failure) {
      EXPECT_EQ(answer.failure, *step.failure) << label;
    } else {
      EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Json) << label << ": " << answer.failure;
    }
    // The difference must be exactly 1 or 0, so a command that announces twice fails as well as
    // one that stays silent.
    EXPECT_EQ(announcements() - before, step.announces ? 1 : 0) << label;
    if (step.log) EXPECT_EQ(lines, std::vector<std::string>{*step.log}) << label;
  }
  vx::set_log_observer({});
}

// The copy's address as the seam gets it: the data folder's space and accented letter percent-encoded.
TEST_F(LifecycleAnnouncements, AnAttachmentOpensAsAPercentEncodedFileAddress) {
  const auto folder = dir.path() / "My d\u00e9j\u00e0 vu";
  std::filesystem::create_directories(folder);
  // The override has to come before the first command, so that the task and the copy of its file
  // land in the folder with the accented name.
  data_folder::set_data_dir_override(folder);
  const auto own = dir.path() / "Compte rendu \u00e9t\u00e9.txt";
  std::ofstream(own) << "the report";
  ASSERT_EQ(call("task_create", {{"input", {{"title", "Send report"}}}, {"tzOffsetMinutes", 0}}).kind,
            window_shell::Answer::Kind::Json);
  // The picked file's name has a space and accents too, but the copy is stored under a name of its
  // own, so none of these reach the address.
  const vx::json file = {{"kind", "file"}, {"name", own.filename().string()}, {"storedPath", own.string()}, {"size", 0}};
  const auto done = call("task_complete", {{"id", 1},
                                           {"input", {{"attachments", {file}}}},
                                           {"today", retention::now_utc().substr(0, 10)},
                                           {"tzOffsetMinutes", 0}});
  ASSERT_EQ(done.kind, window_shell::Answer::Kind::Json) << done.failure;
  const auto detail = call("task_get", {{"id", 1}});
  ASSERT_EQ(detail.value["attachments"].size(), 1u) << detail.value.dump();
  const auto opened = call("task_attachment_open", {{"id", detail.value["attachments"][0]["id"]}});
  ASSERT_EQ(opened.kind, window_shell::Answer::Kind::Json) << opened.failure;
  const auto urls = shell.opened_urls();
  ASSERT_EQ(urls.size(), 1u);
  // In UTF-8 the two accented letters are the bytes C3 A9 and C3 A0, and each space becomes %20.
  // The slashes stay as they are. The temporary folder's own path is put in unchanged, so it must
  // hold no character that needs encoding.
  const std::string start = "file://" + dir.path().string() + "/My%20d%C3%A9j%C3%A0%20vu/task-files/";
  EXPECT_EQ(urls[0].substr(0, start.size()), start) << urls[0];
  // The smaller of the two lengths keeps substr within the string: an address shorter than the
  // expected start gives an empty name and a failed check, not an exception.
  const std::string name = urls[0].substr(std::min(start.size(), urls[0].size()));
  // The 36 characters are 32 for the generated name and 4 for ".txt", so the copy keeps the
  // extension of the picked file.
  EXPECT_TRUE(name.size() == 36 && name.ends_with(".txt") && task_files::is_managed(name)) << name;
  // The name cut from the address is used directly as a file name, which works because it holds
  // nothing that was encoded.
  EXPECT_TRUE(std::filesystem::exists(folder / "task-files" / name));
}

class RoundUndo : public test_support::CommandHarnessWithData {
 protected:
  // Creates a task and returns its id. If the command was refused, the failure is recorded first
  // and then at() throws, so no test goes on with a made-up id.
  std::int64_t created(const vx::json& input) {
    const window_shell::Answer answer = call("task_create", {{"input", input}, {"tzOffsetMinutes", 0}});
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
    return answer.value.at("id").get<std::int64_t>();
  }
  window_shell::Answer complete(std::int64_t id) {
    return call("task_complete", {{"id", id}, {"input", vx::json::object()}, {"today", today}, {"tzOffsetMinutes", 0}});
  }
  // Asks to take back the round with this record id and to put the task's due date at today with
  // no time.
  window_shell::Answer undo_round(std::int64_t record) {
    return call("task_undo_round", {{"recordId", record}, {"dueDate", today}, {"dueTime", nullptr},
                                    {"tzOffsetMinutes", 0}});
  }
  // Every task row and journal event as it stands.
  std::vector<std::string> store() {
    // The store is read directly and not through a command, so the snapshot does not depend on the
    // commands under test.
    auto db = tasks::open_tasks_db();
    std::vector<std::string> rows;
    // Joining a NULL with text gives NULL in SQL, so a task without a due date would lose its
    // whole row; the dash stands in for it. The fixed order makes two snapshots comparable.
    sql::Statement tasks_now(db.get(), "SELECT id || ' ' || status || ' ' || COALESCE(due_date, '-') FROM task ORDER BY id");
    while (tasks_now.step()) rows.push_back(tasks_now.text(0));
    // The event count catches a refused undo that left the tasks alone but still wrote to the
    // journal.
    rows.push_back("events " + std::to_string(sql::integer_of(db.get(), "SELECT COUNT(*) FROM task_event")));
    return rows;
  }

  // Taken once for each test, so the due dates, completions and undos of one test agree even if
  // midnight passes meanwhile.
  const std::string today = retention::now_utc().substr(0, 10);
  test_support::TempDir outside;  // where the person's own files lie
};

// Only the done round of a series is taken back; the live task, any other task and an id of nothing are refused
// and nothing changes.
TEST_F(RoundUndo, AnUndoOfARoundRefusesWhatIsNoDoneRound) {
  const std::int64_t live = created({{"title", "Feed the cat"}, {"dueDate", today},
                                     {"repeat", {{"kind", "daily"}, {"every", 1}, {"anchor", "fixed"}}}});
  const window_shell::Answer round = complete(live);
  ASSERT_EQ(round.kind, window_shell::Answer::Kind::Json) << round.failure;
  // Completing a repeating task leaves a done record with an id of its own next to the live task.
  // Only that record id can be undone; the live id is the first one refused below.
  const std::int64_t record = round.value.at("recordId").get<std::int64_t>();
  const std::int64_t plain = created({{"title", "Post the letter"}});
  ASSERT_EQ(complete(plain).kind, window_shell::Answer::Kind::Json);
  const std::int64_t open = created({{"title", "Mend the fence"}});
  const std::vector<std::string> before = store();

  struct Row { std::int64_t id; const char* want; };
  // The three real tasks fail for different reasons: the live one is not a done round, the plain
  // one is done but does not repeat, and the open one is neither. The ids -1 and 999 match no task
  // and get the other message.
  for (const Row& row : {Row{live, "That is not a completed round of a repeating task."},
                         Row{plain, "That is not a completed round of a repeating task."},
                         Row{open, "That is not a completed round of a repeating task."},
                         Row{-1, "That can no longer be undone."}, Row{999, "That can no longer be undone."}}) {
    const window_shell::Answer answer = undo_round(row.id);
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Failure) << row.id;
    EXPECT_EQ(answer.failure, row.want) << row.id;
    // Compared after each row, so a change is pinned to the id that caused it.
    EXPECT_EQ(store(), before) << row.id;
  }

  const window_shell::Answer undone = undo_round(record);
  ASSERT_EQ(undone.kind, window_shell::Answer::Kind::Json) << undone.failure;
  // The answer is the live task and not the record, with its due date back on the day the call
  // gave.
  EXPECT_EQ(undone.value.at("id"), live);
  EXPECT_EQ(undone.value.at("dueDate"), today);
  EXPECT_EQ(undo_round(record).failure, "That can no longer be undone.");  // a second press finds it gone
}

// An undo that erases the round and then fails on the date it is given writes nothing: the round comes back with
// its note's file, which no emptying of the trash wiped before the undo was known to stand; one that stands wipes
// it.
TEST_F(RoundUndo, AnUndoRefusedAfterErasingTheRoundKeepsTheRoundsFile) {
  const auto picked = outside.path() / "meter.txt";
  // The text is 18 bytes long, the size given with the attachment below.
  std::ofstream(picked) << "meter reading 4711";
  const std::int64_t live = created({{"title", "Read the meter"}, {"dueDate", today},
                                     {"repeat", {{"kind", "daily"}, {"every", 1}, {"anchor", "fixed"}}}});
  const window_shell::Answer round =
      call("task_complete", {{"id", live},
                             {"input", {{"note", "4711"}, {"attachments", {{{"kind", "file"}, {"name", "meter.txt"},
                                                                          {"storedPath", picked.string()}, {"size", 18}}}}}},
                             {"today", today},
                             {"tzOffsetMinutes", 0}});
  ASSERT_EQ(round.kind, window_shell::Answer::Kind::Json) << round.failure;
  const std::int64_t record = round.value.at("recordId").get<std::int64_t>();
  const std::vector<std::string> before = store();

  struct Row { vx::json due_date, due_time; };
  // Three ways for the given date to fail: a day that February lacks, text that is no date, and a
  // real date with an impossible time. The fields are JSON values so that a row can also hold null
  // for no time.
  for (const Row& row : {Row{"2024-02-30", nullptr}, Row{"someday", nullptr}, Row{today, "25:99"}}) {
    const window_shell::Answer answer = call("task_undo_round", {{"recordId", record}, {"dueDate", row.due_date},
                                                                 {"dueTime", row.due_time}, {"tzOffsetMinutes", 0}});
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Failure) << row.due_date << " " << row.due_time;
    // The snapshot covers tasks and events but not attachments, which is why the row and the
    // file's content are checked separately below.
    EXPECT_EQ(store(), before) << row.due_date << " " << row.due_time;
    auto db = tasks::open_tasks_db();
    sql::Statement kept(db.get(), "SELECT stored_path FROM attachment WHERE kind = 'file'");
    // Stops the test if the attachment row is gone, since there would be no stored name to read.
    // The test attaches a single file, so the first row is the right one.
    ASSERT_TRUE(kept.step());
    std::ifstream copy(dir.path() / task_files::kFolderName / kept.text(0));
    // A missing file reads as an empty string here, so a wiped copy and a damaged one both fail
    // the comparison.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "meter reading 4711")
        << row.due_date << " " << row.due_time << ": the round is back, its file is gone";
  }
  // Taken back for good, the round's file goes with it.
  ASSERT_EQ(call("task_undo_round", {{"recordId", record}, {"dueDate", today}, {"dueTime", nullptr},
                                     {"tzOffsetMinutes", 0}}).kind,
            window_shell::Answer::Kind::Json);
  // The folder itself must still exist, because is_empty throws on a path that is not there.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / task_files::kFolderName));
}

}  // namespace
