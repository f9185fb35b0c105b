// The lifecycle commands through the bridge of the real executable: a completion that brings a file along, the
// note on a done task, removal, the removed list and erasure, with the replies as the front end reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

vx::json ok_json(const test_support::BridgeProcess::Reply& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  return vx::json::parse(reply.body);
}

TEST(TaskLifecycleCommands, CompleteWithAFileThenRemoveRestoreAndErase) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const auto own = dir.path() / "report.txt";
  std::ofstream(own) << "the report";
  const auto task = ok_json(bridge.invoke("task_create", R"({"input":{"title":"Send report"},"tzOffsetMinutes":0})"));
  const std::string id = std::to_string(task["id"].get<std::int64_t>());

  const auto note = bridge.invoke("task_add_completion_note",
                                  R"({"id":)" + id + R"(,"note":"x","said":false,"attachments":[]})");
  EXPECT_EQ(vx::json::parse(note.body).value("error", ""), "Mark the task done first.");
  const auto bad = bridge.invoke("task_complete", R"({"id":)" + id +
                                                      R"(,"input":{"attachments":[{"kind":"file"}]},"today":"2024-05-06","tzOffsetMinutes":0})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(vx::json::parse(bad.body).value("error", "").find("missing field `name`"), std::string::npos);

  const vx::json input = {{"note", "sent it"},
                          {"attachments", vx::json::array({{{"kind", "file"}, {"name", "report.txt"},
                                                            {"storedPath", own.string()}, {"size", 0}}})}};
  const vx::json args = {{"id", task["id"]}, {"input", input}, {"today", "2024-05-06"}, {"tzOffsetMinutes", 0}};
  const auto done = ok_json(bridge.invoke("task_complete", args.dump()));
  EXPECT_EQ(done.dump(), R"({"cheer":null,"completedSubtasks":0,"done":true,"goalFinished":null,"nextDueDate":null,)"
                         R"("openSubtasks":0,"recordId":)" + id + "}");
  const auto detail = ok_json(bridge.invoke("task_get", R"({"id":)" + id + "}"));
  ASSERT_EQ(detail["attachments"].size(), 1u);
  EXPECT_EQ(detail["attachments"][0]["present"], true);
  EXPECT_EQ(detail["attachments"][0]["size"], 10);
  EXPECT_FALSE(detail["attachments"][0].contains("storedPath"));
  EXPECT_EQ(ok_json(bridge.invoke("task_attachment_open",
                                  R"({"id":)" + std::to_string(detail["attachments"][0]["id"].get<int>()) + "}")),
            nullptr);

  EXPECT_EQ(vx::json::parse(bridge.invoke("task_remove", R"({"id":)" + id + "}").body).value("error", ""),
            "A completed task is kept. Reopen it first if it should go.");
  EXPECT_EQ(ok_json(bridge.invoke("task_set_status", R"({"id":)" + id + R"(,"status":"todo"})"))["status"], "todo");
  EXPECT_EQ(ok_json(bridge.invoke("task_remove", R"({"id":)" + id + "}")), 1);
  const auto removed = ok_json(bridge.invoke("task_removed_list"));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0]["daysLeft"], 30);
  EXPECT_EQ(removed[0]["files"], 1);
  EXPECT_EQ(ok_json(bridge.invoke("task_erase_removed", R"({"ids":[)" + id + "]}")), 1);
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
  EXPECT_EQ(ok_json(bridge.invoke("task_start_now_undo", R"({"id":)" + id + R"(,"previousStatus":"todo"})"))["status"],
            "todo");
}

}  // namespace
