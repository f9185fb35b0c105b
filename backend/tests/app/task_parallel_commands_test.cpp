// Task changes sent many at once to the real executable, each call on its own connection as parallel pages and
// windows send them: every change has one effect, and the callers after the first get the answer for the state
// the first one left. Reads that decided an operation outside its write once let ten completions write ten
// copies of one round, fifteen removals answer 1, and two creations of one name fail on the raw SQLite text; and
// presses at once on a repeating task once completed one round each.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/parallel_calls.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"

namespace {

using Reply = test_support::BridgeProcess::Reply;

class ParallelTaskChanges : public ::testing::Test {
 protected:
  std::vector<Reply> all_at_once(int n, const std::string& command, const std::string& body) {
    return test_support::all_at_once(bridge, n, command, body);
  }
  std::int64_t create(const std::string& input) {
    const auto reply = bridge.invoke("task_create", R"({"input":)" + input + R"(,"tzOffsetMinutes":0})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return vx::json::parse(reply.body)["id"].get<std::int64_t>();
  }
  // The texts of the first column of a query on the tasks file.
  std::vector<std::string> column(const std::string& query) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir / tasks::kFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr);
    std::vector<std::string> out;
    while (sqlite3_step(s) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(s, 0);
      out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
  }

  test_support::TempDir dir;
  test_support::BridgeProcess bridge{dir.path()};
};

TEST_F(ParallelTaskChanges, CompletionsHaveOneEffectEach) {
  // A plain task: one "done", the other callers find it done.
  const auto plain = create(R"({"title":"Post the letter"})");
  const std::string complete_plain =
      R"({"id":)" + std::to_string(plain) + R"(,"input":{},"today":"2024-05-06","tzOffsetMinutes":0})";
  for (const auto& reply : all_at_once(20, "task_complete", complete_plain)) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(vx::json::parse(reply.body)["done"], true);
  }
  EXPECT_EQ(column("SELECT COUNT(*) FROM task_event WHERE kind = 'done' AND task_id = " + std::to_string(plain)),
            std::vector<std::string>{"1"});

  // A daily task: presses at once are one press, so one round is written, the live task moves on by one day
  // and every caller hears of that round.
  const auto daily = create(R"({"title":"Water the plants","dueDate":"2024-05-06","repeat":{"kind":"daily","every":1}})");
  const std::string complete_daily =
      R"({"id":)" + std::to_string(daily) + R"(,"input":{},"today":"2024-05-06","tzOffsetMinutes":0})";
  std::set<std::string> answers;
  for (const auto& reply : all_at_once(20, "task_complete", complete_daily)) {
    ASSERT_EQ(reply.status, 200) << reply.body;
    const vx::json answer = vx::json::parse(reply.body);
    answers.insert(answer["recordId"].dump() + " " + answer["nextDueDate"].dump());
  }
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(column("SELECT due_date FROM task WHERE title = 'Water the plants' AND status = 'done'"),
            std::vector<std::string>{"2024-05-06"});
  EXPECT_EQ(column("SELECT due_date FROM task WHERE id = " + std::to_string(daily)),
            std::vector<std::string>{"2024-05-07"});
}

TEST_F(ParallelTaskChanges, ARemovalAnswersOneOnceAndIsJournaledOnce) {
  const auto id = create(R"({"title":"Book the dentist"})");
  int ones = 0, zeros = 0;
  for (const auto& reply : all_at_once(20, "task_remove", R"({"id":)" + std::to_string(id) + "}")) {
    ASSERT_EQ(reply.status, 200) << reply.body;
    (reply.body == "1" ? ones : zeros) += 1;
  }
  EXPECT_EQ(ones, 1);
  EXPECT_EQ(zeros, 19);
  EXPECT_EQ(column("SELECT COUNT(*) FROM task_event WHERE kind = 'removed' AND task_id = " + std::to_string(id)),
            std::vector<std::string>{"1"});
}

TEST_F(ParallelTaskChanges, OneNameMakesOneCategoryAndTheRestHearItIsTaken) {
  for (const char* name : {"Errands", "Garden", "Reading"}) {
    SCOPED_TRACE(name);
    int made = 0;
    for (const auto& reply : all_at_once(50, "category_create", vx::json{{"name", name}}.dump())) {
      if (reply.status == 200) {
        ++made;
        continue;
      }
      EXPECT_EQ(reply.status, 400);
      const std::string sentence = vx::json::parse(reply.body).value("error", "");
      EXPECT_EQ(sentence.find("SQLite"), std::string::npos) << sentence;
      EXPECT_EQ(sentence.find("constraint"), std::string::npos) << sentence;
      EXPECT_NE(sentence.find(name), std::string::npos) << sentence;
    }
    EXPECT_EQ(made, 1);
  }
}

}  // namespace
