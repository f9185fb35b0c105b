// A day save survives a kill at any moment: a child process runs a day save of 100 carried tasks on a data folder
// and is killed with SIGKILL at a random moment of it, round after round. After each kill the store holds none of
// the save, or all of it with its day row and its card answered; and the undo of that save's receipt puts every
// task back, so the next round starts from the same store.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "common/json_read.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks.hpp"

namespace {

using sql_support::scalar;

// Monday 6 May 2024, 08:00 UTC: the carried tasks were due on the Friday before and move to Tuesday.
constexpr const char* kMorning = "2024-05-06 08:00:00";
constexpr int kCarried = 100;
constexpr int kRounds = 25;
constexpr std::uint8_t kKeySeed = 9;

struct SaveRun {
  bool started = false;
  std::optional<std::string> receipt;  // the line the child printed once the save returned
  std::chrono::microseconds took{0};   // from "start" to the receipt, for aiming the kills
};

std::optional<std::string> next_line(int fd, std::string& pending) {
  for (;;) {
    if (const auto end = pending.find('\n'); end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    pollfd wait_for{fd, POLLIN, 0};
    if (poll(&wait_for, 1, 20000) <= 0) return std::nullopt;
    char buffer[8192];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, std::size_t(n));
  }
}

// Starts the child's save and, when `kill_after` is given, kills it that long after it said "start".
SaveRun run_save(const std::filesystem::path& folder, bool encrypted, const std::string& input,
             std::optional<std::chrono::microseconds> kill_after) {
  int out[2];
  if (pipe(out) != 0) return {};
  const std::string key = encrypted ? std::to_string(kKeySeed) : "plain";
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    dup2(out[1], 1);
    close(out[0]);
    execl(VX_PLANNING_SAVE_CHILD, VX_PLANNING_SAVE_CHILD, folder.c_str(), key.c_str(), kMorning, input.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  SaveRun run;
  std::string pending;
  run.started = next_line(out[0], pending) == "start";
  const auto started_at = std::chrono::steady_clock::now();
  if (run.started && kill_after) {
    std::this_thread::sleep_for(*kill_after);
    kill(child, SIGKILL);
  }
  run.receipt = next_line(out[0], pending);
  run.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_at);
  close(out[0]);
  waitpid(child, nullptr, 0);
  return run;
}

class PlanningCrash : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    data_lock::set_state({});
    if (GetParam()) data_lock::set_state({data_lock::Phase::Ready, sql_support::key_of(kKeySeed)});
    data_folder::set_data_dir_override(dir.path());
  }
  void TearDown() override {
    data_lock::set_state({});
    data_folder::set_data_dir_override({});
  }

  // The carried tasks (some starred), two tasks to pick and one starred task the save unstars; the memory with a
  // skip counted. Gives the day save's input.
  std::string seed() {
    auto db = tasks::open_tasks_db();
    vx::json carried = vx::json::array();
    for (int i = 1; i <= kCarried; ++i) {
      sql_support::exec(db.get(), "INSERT INTO task (id, uid, title, due_date, due_time, starred, created_at, "
                                  "updated_at) VALUES (" + std::to_string(i) + ", 'u" + std::to_string(i) +
                                      "', 'Carried " + std::to_string(i) + "', '2024-05-03', " +
                                      (i % 2 ? "'16:00'" : "NULL") + ", " + (i % 3 ? "0" : "1") + ", 'c', 'u')");
      carried.push_back({{"taskId", i}, {"action", "move"}, {"to", "2024-05-07"}});
    }
    sql_support::exec(db.get(), "INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (101, 'p1', 'Pick "
                                "one', 'c', 'u'), (102, 'p2', 'Pick two', 'c', 'u'); INSERT INTO task (id, uid, title, "
                                "starred, created_at, updated_at) VALUES (103, 's', 'Starred', 1, 'c', 'u')");
    reset_marks(db.get());
    const vx::json three = vx::json::array(
        {{{"taskId", 101}, {"start", "10:00"}}, {{"taskId", 102}, {"start", "11:00"}, {"minutes", 30}}});
    return vx::json{{"carried", carried}, {"three", three}, {"ifthenWhen", "If it rains"}, {"ifthenThen", "I read"}}
        .dump();
  }
  // What the undo leaves as the save made it (the day row, the card answered) goes back to how the seed had it.
  static void reset_marks(sqlite3* db) {
    sql_support::exec(db, "DELETE FROM plan");
    planning::Memory memory;
    memory.skips_in_row = 1;
    memory.save(db);
  }
  // Every field of every task a day save or its undo writes, with the task's waiting reminders.
  static std::string tasks_state(sqlite3* db) {
    std::string out;
    for (const auto& line : sql_support::column(
             db, "SELECT id || ' ' || status || ' ' || IFNULL(due_date, '-') || ' ' || IFNULL(due_time, '-') || ' ' "
                 "|| starred || ' ' || IFNULL(timebox_start, '-') || ' ' || IFNULL(timebox_min, '-') || ' ' || "
                 "(SELECT COUNT(*) FROM reminder r WHERE r.task_id = t.id AND r.fired_at IS NULL) FROM task t "
                 "ORDER BY id"))
      out += line + "\n";
    return out;
  }
  // The day row and whether the morning card is answered: what a whole save leaves besides its task changes.
  static std::string saved_marks(sqlite3* db) {
    std::string out;
    for (const auto& line : sql_support::column(
             db, "SELECT kind || ' ' || starts_on || ' ' || IFNULL(top1, '-') || ' ' || IFNULL(top2, '-') || ' ' || "
                 "ifthen_when || ' ' || ifthen_then FROM plan ORDER BY kind, starts_on"))
      out += line + "\n";
    out += planning::Memory::load(db).day_answered.value_or("not answered");
    return out;
  }
  static void expect_undone(sqlite3* db, const std::string& receipt, const std::string& before, int round) {
    const auto undone = planning::undo(db, reminders::Ctx::create(kMorning, 0),
                                       planning::receipt_from_json(json_read::parse_strict(receipt)));
    EXPECT_EQ(undone, std::nullopt) << "round " << round;
    EXPECT_EQ(tasks_state(db), before) << "the undo after round " << round;
  }

  test_support::TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, PlanningCrash, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(PlanningCrash, AKilledDaySaveLeavesNoneOfItOrAllOfItWithAReceiptThatUndoesIt) {
  const std::string input = seed();
  std::string before_tasks, before_marks;
  {
    auto db = tasks::open_tasks_db();
    before_tasks = tasks_state(db.get());
    before_marks = saved_marks(db.get());
  }

  // An uncut save shows what a whole one leaves and how long it takes.
  const SaveRun whole = run_save(dir.path(), GetParam(), input, std::nullopt);
  ASSERT_TRUE(whole.started && whole.receipt) << "the child did not save";
  std::string after_tasks, after_marks;
  {
    auto db = tasks::open_tasks_db();
    after_tasks = tasks_state(db.get());
    after_marks = saved_marks(db.get());
    ASSERT_EQ(std::stoi(scalar(db.get(), "SELECT COUNT(*) FROM task WHERE due_date = '2024-05-07'")), kCarried);
    ASSERT_EQ(after_marks, "day 2024-05-06 101 102 If it rains I read\n2024-05-06");
    expect_undone(db.get(), *whole.receipt, before_tasks, 0);
    reset_marks(db.get());
  }

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> moment(0, whole.took.count() * 5 / 4);
  int cut = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const SaveRun run = run_save(dir.path(), GetParam(), input, std::chrono::microseconds(moment(random)));
    ASSERT_TRUE(run.started) << "round " << round;
    auto db = tasks::open_tasks_db();
    ASSERT_EQ(scalar(db.get(), "PRAGMA integrity_check"), "ok") << "round " << round;
    const std::string now_tasks = tasks_state(db.get()), now_marks = saved_marks(db.get());
    if (now_tasks == before_tasks && now_marks == before_marks) {
      ++cut;
      continue;
    }
    ASSERT_EQ(now_tasks, after_tasks) << "round " << round << " left part of the save";
    ASSERT_EQ(now_marks, after_marks) << "round " << round;
    // Killed after the commit but before it could print, the child's receipt is the uncut save's.
    if (run.receipt) EXPECT_EQ(*run.receipt, *whole.receipt) << "round " << round;
    expect_undone(db.get(), run.receipt.value_or(*whole.receipt), before_tasks, round);
    reset_marks(db.get());
  }
  std::printf("[planning-crash] %d of %d kills cut a save off before its commit\n", cut, kRounds);
}

}  // namespace
