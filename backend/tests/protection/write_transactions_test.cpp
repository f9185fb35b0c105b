// A transaction that may write begins as a writer. A read that is still open when a write begins (a statement
// stepped and not reset, a deferred transaction that has read) makes SQLite turn it into a write, which it refuses
// at once, without the busy wait, whenever another connection wrote meanwhile; so the tests' stores refuse every
// such write, and the store code opens a deferred transaction only where it never writes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "protection/sql.hpp"
#include "support/source_files.hpp"
#include "support/temp_dir.hpp"

namespace {

// Every deferred transaction of the store code, by file and function, with what makes it read only.
const std::map<std::string, std::string> kReadOnly = {
    {"backend/src/backup/backup_data_tasks.cpp read_task_store", "the backup's one snapshot of the task store"},
    {"backend/src/tasks/goals_list.cpp list", "the goal page's cards from one snapshot"},
    {"backend/src/tasks/goals_week.cpp report_week", "the weekly report from one snapshot"},
    {"backend/src/tasks/tasks.cpp read_schema", "the schema text and cookie read together"},
    {"backend/src/tasks/tasks_list.cpp list_tasks", "a view's rows and counts from one snapshot"},
    {"backend/src/tasks/tasks_removal.cpp removed_with_each", "the removed tasks with those below them"},
};

// The name of the function whose body holds line `at`: the identifier before the first "(" of the nearest line
// above that begins a definition at the left margin.
std::string function_at(const std::vector<std::string>& lines, std::size_t at) {
  static const std::regex definition(R"(^[A-Za-z_][^;]*?([A-Za-z_]\w*)\s*\()");
  for (std::size_t i = at + 1; i-- > 0;) {
    std::smatch m;
    if (std::regex_search(lines[i], m, definition) && lines[i].rfind("namespace", 0) != 0) return m[1];
  }
  return "?";
}

std::set<std::string> deferred_transactions() {
  // A snapshot helper, or BEGIN without IMMEDIATE or EXCLUSIVE as the whole of a statement text.
  static const std::regex opens(R"(ReadTransaction\s+\w+\s*\(|"BEGIN(\s+DEFERRED)?(\s+TRANSACTION)?\s*;?")");
  std::set<std::string> found;
  for (const auto& [file, lines] : test_support::backend_sources()) {
    if (file == "backend/src/protection/sql.cpp" || file == "backend/src/protection/sql.hpp") continue;  // the helpers
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto comment = lines[i].find("//");
      const std::string code = lines[i].substr(0, comment);
      if (std::regex_search(code, opens)) found.insert(file + " " + function_at(lines, i));
    }
  }
  return found;
}

TEST(WriteTransactions, EveryDeferredTransactionOfTheStoresIsListedAsReadOnly) {
  const std::set<std::string> found = deferred_transactions();
  for (const std::string& site : found)
    EXPECT_TRUE(kReadOnly.count(site)) << site << " opens a deferred transaction: begin it as a writer "
                                       << "(sql::WriteTransaction) if it may write, else list it here as read only";
  for (const auto& [site, why] : kReadOnly)
    EXPECT_TRUE(found.count(site)) << site << " is listed but opens no deferred transaction any more";
}

// The refusal the stores' tests rely on: a write over a read of the same connection, in each of its forms, is
// refused before it runs; a write that begins as a writer is not.
TEST(WriteTransactions, AWriteOverAnOpenReadIsRefused) {
  test_support::TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "t.sqlite").c_str(), &db), SQLITE_OK);
  sql::exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2)");
  const auto count = [&] { return sql::integer_of(db, "SELECT COUNT(*) FROM t"); };

  const struct {
    const char* label;
    std::function<void()> write;
  } cases[] = {
      {"a write transaction while a statement is mid-read",
       [&] {
         sql::Statement read(db, "SELECT n FROM t");
         read.step();
         sql::WriteTransaction write(db);
         sql::exec(db, "INSERT INTO t VALUES (3)");
         write.commit();
       }},
      {"a plain write while a statement is mid-read",
       [&] {
         sql::Statement read(db, "SELECT n FROM t");
         read.step();
         sql::Statement(db, "INSERT INTO t VALUES (3)").run();
       }},
      {"a write inside a snapshot that has read",
       [&] {
         sql::ReadTransaction snapshot(db);
         sql::integer_of(db, "SELECT COUNT(*) FROM t");
         sql::Statement(db, "INSERT INTO t VALUES (3)").run();
       }},
      {"a write transaction inside a snapshot that has read",
       [&] {
         sql::ReadTransaction snapshot(db);
         sql::integer_of(db, "SELECT COUNT(*) FROM t");
         sql::WriteTransaction write(db);
         write.commit();
       }},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(c.write(), std::exception) << c.label;
    EXPECT_EQ(count(), 2) << c.label;
  }

  {
    sql::WriteTransaction write(db);
    sql::Statement read(db, "SELECT n FROM t");
    read.step();
    sql::Statement(db, "INSERT INTO t VALUES (3)").run();
    write.commit();
  }
  EXPECT_EQ(count(), 3);
  sqlite3_close(db);
}

}  // namespace
