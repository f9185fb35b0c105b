// Task changes sent many at once to the real executable, each call on its own connection as parallel pages and
// windows send them: every change has one effect, and the callers after the first get the answer for the state
// the first one left. Reads that decided an operation outside its write once let ten completions write ten
// copies of one round, fifteen removals answer 1, and two creations of one name fail on the raw SQLite text; and
// presses at once on a repeating task once completed one round each, and a second press that waited for a worker
// behind slow calls completed the next round.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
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

// The texts of the first column of a query on a folder's tasks file.
std::vector<std::string> column_of(const std::filesystem::path& folder, const std::string& query) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((folder / tasks::kFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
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
  std::vector<std::string> column(const std::string& query) { return column_of(dir.path(), query); }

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

// An update server that holds every request until it is let go (or a bound passes), standing in for any slow call
// of the network: each check for an update holds a worker of the runtime meanwhile.
class SlowUpdateServer {
 public:
  explicit SlowUpdateServer(std::size_t at_once) {
    server_.new_task_queue = [at_once] { return new httplib::ThreadPool(at_once); };
    server_.Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      ++held_;
      let_go_.wait_for(lock, std::chrono::seconds(30), [this] { return released_ || let_one_go_ > 0; });
      if (!released_ && let_one_go_ > 0) --let_one_go_;
      response.status = 503;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SlowUpdateServer() {
    release();
    server_.stop();
    serving_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/latest.json"; }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    let_go_.notify_all();
  }
  // Lets one held request go, so that one worker comes free for the next call in the queue.
  void release_one() {
    std::lock_guard lock(mutex_);
    ++let_one_go_;
    let_go_.notify_one();
  }

 private:
  httplib::Server server_;
  std::thread serving_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable let_go_;
  std::size_t held_ = 0;
  bool released_ = false;
  std::size_t let_one_go_ = 0;
};

// A double click on Done whose second press arrives a second after the first one's answer but waits for a worker
// behind slow calls, so that it runs seconds later than the first: it is still the first press, one round. So too
// when the Done of another repeating task, pressed in between, runs before it, more than five seconds after the
// first answer.
struct QueuedPress {
  const char* label;
  bool another_series_first;
};

std::ostream& operator<<(std::ostream& out, const QueuedPress& press) { return out << press.label; }

class RepeatingTaskDone : public ::testing::TestWithParam<QueuedPress> {};

std::string done_of(const Reply& created) {
  EXPECT_EQ(created.status, 200) << created.body;
  return R"({"id":)" + std::to_string(vx::json::parse(created.body)["id"].get<std::int64_t>()) +
         R"(,"input":{},"today":"2024-05-06","tzOffsetMinutes":0})";
}

TEST_P(RepeatingTaskDone, ASecondPressQueuedBehindSlowCallsCompletesNoSecondRound) {
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  SlowUpdateServer updates(workers + 4);
  test_support::TempDir dir;
  setenv("VOXMERE_UPDATE_URL", updates.url().c_str(), 1);
  setenv("VOXMERE_UPDATE_PUBKEY", "stand-in", 1);
  test_support::BridgeProcess bridge(dir.path());
  unsetenv("VOXMERE_UPDATE_URL");
  unsetenv("VOXMERE_UPDATE_PUBKEY");

  auto repeating = [&](const char* title) {
    return done_of(bridge.invoke("task_create", std::string(R"({"input":{"title":")") + title +
                                                    R"(","dueDate":"2024-05-06","repeat":{"kind":"daily","every":1}},)"
                                                    R"("tzOffsetMinutes":0})"));
  };
  const std::string done = repeating("Water the plants"), other_done = repeating("Feed the cat");
  const Reply first = bridge.invoke("task_complete", done);
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_EQ(first.status, 200) << first.body;

  // Every worker takes a check for an update that the server holds.
  std::vector<std::future<Reply>> checks;
  for (unsigned i = 0; i < workers; ++i)
    checks.push_back(std::async(std::launch::async, [&] { return bridge.invoke("check_for_update", R"({"auto":false})"); }));
  for (int i = 0; i < 100 && updates.held() < workers; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(updates.held(), workers) << "the checks should hold every worker";

  std::future<Reply> other;
  if (GetParam().another_series_first)
    other = std::async(std::launch::async, [&] { return bridge.invoke("task_complete", other_done); });
  std::this_thread::sleep_until(answered + std::chrono::seconds(1));
  auto second = std::async(std::launch::async, [&] { return bridge.invoke("task_complete", done); });
  std::this_thread::sleep_until(answered + std::chrono::seconds(7));
  if (other.valid()) {
    // One worker comes free and takes the other task's Done, queued first; the second press still waits.
    updates.release_one();
    const Reply other_reply = other.get();
    ASSERT_EQ(other_reply.status, 200) << other_reply.body;
  }
  updates.release();
  const Reply again = second.get();
  for (auto& check : checks) check.get();

  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(vx::json::parse(again.body)["recordId"], vx::json::parse(first.body)["recordId"]);
  EXPECT_EQ(column_of(dir.path(), "SELECT COUNT(*) FROM task WHERE status = 'done' AND title = 'Water the plants'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(column_of(dir.path(), "SELECT COUNT(*) FROM task_event e JOIN task t ON t.id = e.task_id WHERE e.kind = "
                                  "'done' AND e.field = 'due' AND t.title = 'Water the plants'"),
            std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(Presses, RepeatingTaskDone,
                         ::testing::Values(QueuedPress{"alone", false}, QueuedPress{"behind_another_series_done", true}),
                         [](const ::testing::TestParamInfo<QueuedPress>& info) { return std::string(info.param.label); });

}  // namespace
