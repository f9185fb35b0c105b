// What a person is told of a database failure: a real database provoked into each kind of failure answers one
// sentence of ours, SQLite's own words only in the log.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "common/failure.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"

namespace {

// Real SQLite connections are driven into failures, and each one is checked twice: the sentence
// thrown to the caller and SQLite's own words in the log. Raw is a bare connection that closes
// itself, so a case can pick its open flags and limits without going through the store's opener.
// The first test runs a table of failures over one prepared file, and the second sets two
// connections against each other for the write lock.
struct Raw {
  sqlite3* db = nullptr;
  Raw(const std::filesystem::path& path, int flags) { sqlite3_open_v2(path.c_str(), &db, flags, nullptr); }
  ~Raw() { sqlite3_close_v2(db); }
};

constexpr int kReadWrite = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Only the project's own failure type is caught; any other exception leaves the helper and fails
// the test. The text for no failure matches none of the expected sentences.
std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const vx::Failure& failure) {
    return failure.what();
  }
  return "(no failure)";
}

TEST(SqlSentences, EachKindOfFailureIsOurSentenceWithSQLitesWordsInTheLog) {
  test_support::TempDir dir;
  const auto path = dir / "store.sqlite";
  {
    // The inner block closes this connection before the cases open theirs. The table provides two
    // of the failures: an id that takes nothing but integers, and a unique name that is already
    // taken.
    Raw setup(path, kReadWrite);
    sql::exec(setup.db, "CREATE TABLE category (id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
                        "INSERT INTO category (name) VALUES ('Errands')");
  }
  // These 4096 bytes do not begin with SQLite's header. The stream is a temporary that closes at
  // the end of the statement, so they are on disk before a case opens the file.
  std::ofstream(dir / "garbage.sqlite") << std::string(4096, 'x');

  struct Case {
    const char* name;
    std::function<void()> fails;
    std::string sentence;
    const char* words;  // what SQLite says, which only the log may hold
  } cases[] = {
      {"a missing table",
       [&] { Raw c(path, kReadWrite); sql::Statement(c.db, "SELECT * FROM nowhere"); },
       sql::kStoreFault, "no such table: nowhere"},
      {"a name already taken",
       [&] {
         Raw c(path, kReadWrite);
         sql::Statement(c.db, "INSERT INTO category (name) VALUES ('Errands')").run();
       },
       "That could not be saved because it clashes with what is already stored.",
       "UNIQUE constraint failed: category.name"},
      {"a value of the wrong type",
       [&] { Raw c(path, kReadWrite); sql::exec(c.db, "INSERT INTO category (id, name) VALUES ('x', 'y')"); },
       sql::kStoreFault, "datatype mismatch"},
      {"a parameter that is not there",
       [&] {
         Raw c(path, kReadWrite);
         sql::Statement read(c.db, "SELECT ?1");
         // The statement has one parameter, so binding the fifth fails and leaves its error on the
         // connection. The result of the raw call is not looked at; the case throws the sentence
         // made from that error itself.
         sqlite3_bind_int64(read.get(), 5, 1);
         throw vx::Failure(sql::error_text(c.db));
       },
       sql::kStoreFault, "column index out of range"},
      {"a full disk",
       [&] {
         Raw c(path, kReadWrite);
         sql::exec(c.db, "PRAGMA max_page_count = 1");  // never below the file's size: no room to grow
         // A blob of 100000 bytes cannot fit into the pages the file already has, so the insert
         // needs growth that the page limit forbids.
         sql::exec(c.db, "INSERT INTO category (name) VALUES (randomblob(100000))");
       },
       "The disk is full, so nothing was saved.", "database or disk is full"},
      {"a file opened only for reading",
       [&] {
         // Opening for reading succeeds; the failure comes only with the insert.
         Raw c(path, SQLITE_OPEN_READONLY);
         sql::exec(c.db, "INSERT INTO category (name) VALUES ('Home')");
       },
       "Voxmere's data can only be read right now, so nothing was saved.", "attempt to write a readonly database"},
      {"a file that is no database",
       [&] { Raw c(dir / "garbage.sqlite", kReadWrite); sql::exec(c.db, "SELECT * FROM sqlite_master"); },
       "One of Voxmere's data files is damaged, so Voxmere could not use it.", "file is not a database"},
      {"a folder that is not there",
       [&] { data_lock::open(dir / "missing" / "store.sqlite"); },
       "Voxmere could not open one of its data files.", "unable to open database file"},
      {"a value larger than the store takes",
       [&] {
         Raw c(path, kReadWrite);
         // The limit of 100 bytes holds for this connection alone, so the 1000 characters bound
         // below are too many here while other cases keep the usual limit.
         sqlite3_limit(c.db, SQLITE_LIMIT_LENGTH, 100);
         sql::Statement(c.db, "INSERT INTO category (name) VALUES (?1)").bind(1, std::string(1000, 'a')).run();
       },
       "That is too large to store.", "string or blob too big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new watch for each case makes sure the words were logged by this failure and not by an
    // earlier one.
    test_support::LogWatch log;
    const std::string told = failure_of(c.fails);
    EXPECT_EQ(told, c.sentence);
    EXPECT_EQ(told.find(c.words), std::string::npos);
    EXPECT_TRUE(log.has(c.words)) << log.text();
  }
}

// Another connection's write lock is the opener's sentence; the step that failed is named in the log.
TEST(SqlSentences, AnotherWritersLockIsToldAsSuchAndTheStepIsLogged) {
  test_support::TempDir dir;
  Raw holder(dir / "store.sqlite", kReadWrite), waiter(dir / "store.sqlite", kReadWrite);
  // The table is created and committed before the transaction opens, so the other connection can
  // see it. BEGIN IMMEDIATE takes the write lock at once, without a write of its own, and keeps it
  // until the connection closes.
  sql::exec(holder.db, "CREATE TABLE t (x); BEGIN IMMEDIATE");
  // With no waiting time the insert fails immediately instead of retrying for a lock that is never
  // released during the test.
  sqlite3_busy_timeout(waiter.db, 0);
  test_support::LogWatch log;
  // The third argument names the step; it appears in the log line but not in the sentence the
  // caller gets.
  EXPECT_EQ(failure_of([&] { sql::exec(waiter.db, "INSERT INTO t VALUES (1)", "task store counts"); }),
            data_lock::kOtherWriterSentence);
  EXPECT_TRUE(log.has("[lock] task store counts: another connection held the database: database is locked"))
      << log.text();
}

}  // namespace
