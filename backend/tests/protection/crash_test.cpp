// Crash safety of the encrypting layer: a child process commits transactions in a loop and is killed with
// SIGKILL at random moments; after every kill the database passes the integrity check and holds exactly the
// transactions that were committed (the one in flight may or may not have landed, never half of it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "protection/data_lock.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"

namespace {

using sql_support::exec;
using sql_support::scalar;

const history_key::Key kKey = sql_support::key_of(7);

// Runs in the child: every transaction adds one row of several pages' worth of text and moves a running
// total; before COMMIT it reports "n?" and after it "n!" on the pipe.
[[noreturn]] void commit_forever(const std::filesystem::path& path, const char* journal_mode, int pipe_out) {
  try {
    auto db = data_lock::open_with(path, kKey);
    exec(db.get(), std::string("PRAGMA journal_mode = ") + journal_mode);
    exec(db.get(), "PRAGMA synchronous = OFF");  // a killed process loses nothing the system already holds
    std::mt19937 random{static_cast<unsigned>(getpid())};
    long n = std::stol(scalar(db.get(), "SELECT count(*) FROM rows"));
    for (;;) {
      ++n;
      std::string body(1000 + random() % 9000, char('a' + n % 26));
      exec(db.get(), "BEGIN");
      exec(db.get(), "INSERT INTO rows(n, body) VALUES (" + std::to_string(n) + ", '" + body + "')");
      exec(db.get(), "UPDATE total SET sum = sum + " + std::to_string(n));
      std::string before = std::to_string(n) + "?\n";
      if (write(pipe_out, before.data(), before.size()) < 0) _exit(3);
      exec(db.get(), "COMMIT");
      std::string after = std::to_string(n) + "!\n";
      if (write(pipe_out, after.data(), after.size()) < 0) _exit(3);
    }
  } catch (...) {
    _exit(2);
  }
}

struct Reported {
  long committed = 0;  // the last transaction whose COMMIT returned
  long in_flight = 0;  // the last transaction that reached COMMIT
};

Reported read_reports(int pipe_in, Reported so_far) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_in, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (line.size() < 2) continue;
    long value = std::stol(line.substr(0, line.size() - 1));
    (line.back() == '!' ? so_far.committed : so_far.in_flight) = value;
  }
  return so_far;
}

void kill_repeatedly(const char* journal_mode, int kills) {
  test_support::TempDir dir;
  const auto path = dir / "crash.sqlite";
  {
    auto db = data_lock::open_with(path, kKey);
    exec(db.get(), "CREATE TABLE rows(n INTEGER PRIMARY KEY, body TEXT); CREATE TABLE total(sum INTEGER)");
    exec(db.get(), "INSERT INTO total VALUES (0)");
  }
  std::mt19937 random(std::random_device{}());
  Reported reported;
  for (int round = 0; round < kills; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      commit_forever(path, journal_mode, fds[1]);
    }
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 25000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
    reported = read_reports(fds[0], reported);
    close(fds[0]);

    auto db = data_lock::open_with(path, kKey);
    ASSERT_EQ(scalar(db.get(), "PRAGMA integrity_check"), "ok") << "after kill " << round;
    long rows = std::stol(scalar(db.get(), "SELECT count(*) FROM rows"));
    long max = std::stol(scalar(db.get(), "SELECT coalesce(max(n), 0) FROM rows"));
    long sum = std::stol(scalar(db.get(), "SELECT sum FROM total"));
    ASSERT_EQ(rows, max) << "rows are 1..n without gaps";
    ASSERT_EQ(sum, max * (max + 1) / 2) << "each transaction landed whole";
    ASSERT_TRUE(max == reported.committed || max == reported.in_flight)
        << "after kill " << round << ": " << max << " rows, committed " << reported.committed << ", in flight "
        << reported.in_flight;
    reported.committed = reported.in_flight = max;
  }
  EXPECT_GT(reported.committed, kills);  // the child got real work done between kills
}

TEST(CryptCrash, KilledWritersLeaveWholeTransactionsWithRollbackJournal) { kill_repeatedly("DELETE", 200); }

TEST(CryptCrash, KilledWritersLeaveWholeTransactionsWithWal) { kill_repeatedly("WAL", 200); }

}  // namespace
