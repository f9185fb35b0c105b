// The goal commands through the bridge of the real executable: their replies' key order and their refusals.
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

// Reads keys in the order the reply wrote them. That holds only because the argument is an
// ordered_json; vx::json would sort the names and hide a changed order.
std::vector<std::string> keys_of(const vx::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// One goal is carried through its whole life in a single process, so each step relies on the state
// left by the ones before it.
TEST(GoalCommands, AGoalMadeWithTasksListedPausedMovedAndDeleted) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const auto created = bridge.invoke(
      "goal_create", R"({"input":{"name":"Move house","tasks":[{"title":"Pack books"},{"title":"Book the van"}]},)"
                     R"("today":"2024-05-06","tzOffsetMinutes":0})");
  // An assertion, not an expectation: everything below needs the id in this reply.
  ASSERT_EQ(created.status, 200) << created.body;
  const auto reply = vx::ordered_json::parse(created.body);
  EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"goal", "tasks"}));
  EXPECT_EQ(keys_of(reply["goal"]), (std::vector<std::string>{"id", "uid", "name", "colour", "finishBy", "note",
                                                              "status", "createdAt", "updatedAt", "finishedAt"}));
  // Kept as text because it is spliced into the JSON bodies below.
  const std::string id = std::to_string(reply["goal"]["id"].get<std::int64_t>());
  EXPECT_EQ(reply["tasks"].size(), 2u);

  const auto list = vx::ordered_json::parse(bridge.invoke("goal_list", R"({"today":"2024-05-06"})").body);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"goals", "finished"}));
  EXPECT_EQ(keys_of(list["goals"][0]), (std::vector<std::string>{"goal", "counts", "daysLeft", "next"}));
  // Comparing the dumped text pins the order of the counts as well as their values.
  EXPECT_EQ(list["goals"][0]["counts"].dump(), R"({"total":2,"done":0,"open":2,"addedLater":0,"removed":0})");

  // Pause and resume answer with the goal itself, so status is at the top level, not under "goal"
  // as in the reply to goal_create.
  EXPECT_EQ(vx::json::parse(bridge.invoke("goal_pause", R"({"id":)" + id + "}").body)["status"], "paused");
  EXPECT_EQ(vx::json::parse(bridge.invoke("goal_resume", R"({"id":)" + id + "}").body)["status"], "active");
  // Made without a goal, so that moving it in counts as 1 and gives the goal a third task.
  const auto task = bridge.invoke("task_create", R"({"input":{"title":"Change address"},"tzOffsetMinutes":0})");
  const std::string task_id = std::to_string(vx::json::parse(task.body)["id"].get<std::int64_t>());
  EXPECT_EQ(bridge.invoke("goal_move_tasks", R"({"ids":[)" + task_id + R"(],"goalId":)" + id + "}").body,
            R"({"moved":1,"goalReopened":null,"goalReopenRefused":null})");
  // The spaces around the note are there to show that it is stored trimmed.
  const auto edited = bridge.invoke("goal_update", R"({"id":)" + id + R"(,"patch":{"note":" Before June "},)"
                                                                      R"("today":"2024-05-06"})");
  EXPECT_EQ(vx::json::parse(edited.body)["note"], "Before June");
  // Offsets come back as whole numbers: 10.4 becomes 10 and -7.5 becomes -8, where floor(x + 0.5)
  // would give -7.
  EXPECT_EQ(bridge.invoke("map_layout_save", R"({"goalId":)" + id + R"(,"layout":{"offsets":{"root":[10.4,-7.5]}}})").body,
            R"({"offsets":{"root":[10,-8]}})");
  EXPECT_EQ(bridge.invoke("map_layout_get", R"({"goalId":)" + id + "}").body, R"({"offsets":{"root":[10,-8]}})");
  EXPECT_EQ(bridge.invoke("map_layout_reset", R"({"goalId":)" + id + "}").body, "null");
  // After a reset the layout reads as an empty set of offsets, not as null.
  EXPECT_EQ(bridge.invoke("map_layout_get", R"({"goalId":)" + id + "}").body, R"({"offsets":{}})");
  // The 3 matches the two tasks created with the goal plus the one moved in.
  EXPECT_EQ(bridge.invoke("goal_delete", R"({"id":)" + id + "}").body, "3");

  // The bodies are raw text so that one can repeat a key, which a JSON object built in code could
  // not hold. The goal_finish case needs the deletion above to have happened.
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  } const cases[] = {
      {"goal_create", R"({"input":{"name":"A","name":"B"},"today":"2024-05-06","tzOffsetMinutes":0})",
       "duplicate field `name`"},
      {"goal_create", R"({"input":{"name":"  "},"today":"2024-05-06","tzOffsetMinutes":0})", "A goal needs a name."},
      {"goal_finish", R"({"id":)" + id + "}", "That goal no longer exists."},
      {"goal_list", R"({"today":"2024-02-30"})", "That date is not a real date."},
      {"map_layout_save", R"({"goalId":1,"layout":{"offsets":{"cat:1":[0,0]}}})", "That goal no longer exists."},
  };
  for (const auto& c : cases) {
    const auto refused = bridge.invoke(c.name, c.body);
    EXPECT_EQ(refused.status, 400) << c.body;
    // Looks for the sentence anywhere in the error, so text around it is accepted; a reply without
    // an error reads as "" and fails.
    EXPECT_NE(vx::json::parse(refused.body).value("error", "").find(c.error), std::string::npos) << refused.body;
  }
}

}  // namespace
