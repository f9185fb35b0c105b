// Another program reading a store while the application writes to it (a backup tool, the sqlite3 program): its
// read transactions keep the application out of the file, so each of them sees one whole state of the store, and
// whatever the application answered for is kept. The application must hold its own locks on the file for as long
// as SQLite believes it does; a descriptor of the file closed beside SQLite's drops them all.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"

namespace {

using test_support::BridgeProcess;

constexpr int kTasks = 200;
constexpr int kCallers = 4;
constexpr auto kHeldFor = std::chrono::milliseconds(15);  // how long each read transaction stays open

struct ReaderLog {
  int transactions = 0;
  std::vector<std::string> faults;  // a view that changed or broke inside its transaction
};

std::int64_t single_integer(sqlite3* db, const char* sql, int& rc) {
  sqlite3_stmt* s = nullptr;
  rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  std::int64_t value = -1;
  if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    value = sqlite3_column_int64(s, 0);
    rc = SQLITE_OK;
  }
  sqlite3_finalize(s);
  return value;
}

std::string single_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW) text += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  else
    text = sqlite3_errmsg(db);
  sqlite3_finalize(s);
  return text;
}

// Read transactions one after another until `done`: within each the tasks are counted twice, apart in time, and
// the file is checked; a whole view gives the same count both times and "ok". Each transaction has a connection
// of its own: SQLite 3.46's check of the search index reuses the index layout that the connection read in an
// earlier transaction, and calls an index that the application has since grown malformed.
ReaderLog read_beside(const std::filesystem::path& store, const std::atomic<bool>& done) {
  ReaderLog log;
  while (!done) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 10000);
    int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const std::int64_t before = single_integer(db, "SELECT count(*) FROM task", rc);
    if (rc == SQLITE_BUSY) {  // the application was committing: a new transaction
      sqlite3_close(db);
      continue;
    }
    if (rc != SQLITE_OK) log.faults.push_back(std::string("reading the tasks: ") + sqlite3_errmsg(db));
    std::this_thread::sleep_for(kHeldFor);
    const std::int64_t after = single_integer(db, "SELECT count(*) FROM task", rc);
    if (rc == SQLITE_OK && after != before)
      log.faults.push_back("the count moved inside one transaction: " + std::to_string(before) + " then " +
                           std::to_string(after));
    else if (rc != SQLITE_OK)
      log.faults.push_back(std::string("reading the tasks again: ") + sqlite3_errmsg(db));
    if (const auto check = single_text(db, "PRAGMA quick_check"); check != "ok") log.faults.push_back(check);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ++log.transactions;
  }
  return log;
}

TEST(OutsideReaderOfAStore, EachReadTransactionSeesOneWholeStoreWhileTheAppCreatesTasks) {
  test_support::TempDir dir;
  BridgeProcess bridge(dir.path());
  ASSERT_EQ(bridge.invoke("task_create", R"({"input":{"title":"first"},"tzOffsetMinutes":0})").status, 200);
  const auto store = dir.path() / tasks::kFileName;

  std::atomic<bool> done{false};
  auto reader = std::async(std::launch::async, [&] { return read_beside(store, done); });
  std::vector<std::future<int>> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.push_back(std::async(std::launch::async, [&, c] {
      int kept = 0;
      for (int i = c; i < kTasks; i += kCallers) {
        const auto reply = bridge.invoke(
            "task_create", R"({"input":{"title":"task )" + std::to_string(i) + R"("},"tzOffsetMinutes":0})");
        EXPECT_EQ(reply.status, 200) << reply.body;
        kept += reply.status == 200;
      }
      return kept;
    }));
  int answered = 0;
  for (auto& caller : callers) answered += caller.get();
  done = true;
  const ReaderLog log = reader.get();
  EXPECT_EQ(bridge.terminate(), 0);

  EXPECT_GT(log.transactions, 0);
  EXPECT_TRUE(log.faults.empty()) << log.faults.size() << " of " << log.transactions
                                  << " read transactions saw a broken view, the first: " << log.faults.front();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  int rc = 0;
  EXPECT_EQ(single_integer(db, "SELECT count(*) FROM task", rc), answered + 1);
  EXPECT_EQ(single_text(db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(db);
}

}  // namespace
