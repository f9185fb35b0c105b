// This process's writers of one store take its write lock in the order they asked for it: a writer that lets the
// lock go and asks again at once (the usual shape of many calls on a busy machine) waits behind the one already
// waiting, whether it asks with a transaction or a lone statement; readers pass; a writer that gives up leaves
// the line; and no store code waits for a lock by SQLite's own polling.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "protection/writer_queue.hpp"
#include "support/source_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct Store {
  test_support::TempDir dir;
  fs::path path = dir / "store.sqlite";
  std::string key;  // the name the file layer queues the store's writers under

  Store() {
    auto db = data_lock::open_with(path, std::nullopt);
    sql::exec(db.get(), "CREATE TABLE said (id INTEGER PRIMARY KEY, who TEXT NOT NULL)");
    key = fs::weakly_canonical(path).string();
  }
  data_lock::Connection connect() const { return data_lock::open_with(path, std::nullopt); }
  std::vector<std::string> order() const {
    auto db = connect();
    std::vector<std::string> who;
    sql::Statement rows(db.get(), "SELECT who FROM said ORDER BY id");
    while (rows.step()) who.push_back(rows.text(0));
    return who;
  }
  // Until one of this process's writers waits in line (the waiting thread has asked and been refused).
  void until_someone_waits() const {
    while (writer_queue::queued(key) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(WriterQueue, AWriterThatLetsTheLockGoAndAsksAgainWaitsBehindTheOneWaiting) {
  struct Case {
    const char* name;
    const char* again;  // how the first writer writes again at once
  };
  for (const Case c : {Case{"a transaction", "BEGIN IMMEDIATE; INSERT INTO said (who) VALUES ('first again'); COMMIT"},
                       Case{"a lone statement", "INSERT INTO said (who) VALUES ('first again')"}}) {
    SCOPED_TRACE(c.name);
    Store store;
    auto first = store.connect();
    auto second = store.connect();
    auto reader = store.connect();
    sql::exec(first.get(), "BEGIN IMMEDIATE; INSERT INTO said (who) VALUES ('first')");
    std::thread waiting([&] { sql::exec(second.get(), "INSERT INTO said (who) VALUES ('second')"); });
    store.until_someone_waits();
    // A reader is never queued: it reads while the lock is held and a writer waits.
    sql::Statement count(reader.get(), "SELECT count(*) FROM said");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), 0);
    count.reset();
    sql::exec(first.get(), "COMMIT");
    sql::exec(first.get(), c.again);
    waiting.join();
    EXPECT_EQ(store.order(), (std::vector<std::string>{"first", "second", "first again"}));
    EXPECT_EQ(writer_queue::queued(store.key), 0u);
  }
}

TEST(WriterQueue, AWriterThatGivesUpLeavesTheLine) {
  Store store;
  auto holder = store.connect();
  auto impatient = store.connect();
  auto later = store.connect();
  writer_queue::wait_when_busy(impatient.get(), 50);
  sql::exec(holder.get(), "BEGIN IMMEDIATE; INSERT INTO said (who) VALUES ('holder')");
  EXPECT_FALSE(sql::try_exec(impatient.get(), "INSERT INTO said (who) VALUES ('impatient')") == std::nullopt);
  EXPECT_EQ(writer_queue::queued(store.key), 0u);
  sql::exec(holder.get(), "COMMIT");
  // With no wait at all: nobody left in line holds it back.
  writer_queue::wait_when_busy(later.get(), 0);
  sql::exec(later.get(), "INSERT INTO said (who) VALUES ('later')");
  EXPECT_EQ(store.order(), (std::vector<std::string>{"holder", "later"}));
}

// A refusal that no one waited out (a connection that does not wait, say) once stayed noted on its thread, and
// the next wait there, for the commit of another store, queued the refused connection in the first store's line:
// first in it, with no one to take the lock, it held every writer of that store back until its place was deemed
// forsaken.
TEST(WriterQueue, ARefusalNoOneWaitedForHoldsNoPlaceInLine) {
  Store store, other;
  auto holder = store.connect();
  auto refused = store.connect();
  auto writer = other.connect();
  auto reader = other.connect();
  writer_queue::wait_when_busy(refused.get(), 0);
  // The other store's commit will wait for a reader of another thread to finish.
  std::promise<void> reading;
  std::thread finishing([&] {
    sql::exec(reader.get(), "BEGIN; SELECT count(*) FROM said");
    reading.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sql::exec(reader.get(), "COMMIT");
  });
  reading.get_future().wait();
  sql::exec(writer.get(), "BEGIN IMMEDIATE; INSERT INTO said (who) VALUES ('writer')");
  sql::exec(holder.get(), "BEGIN IMMEDIATE; INSERT INTO said (who) VALUES ('holder')");
  EXPECT_FALSE(sql::try_exec(refused.get(), "INSERT INTO said (who) VALUES ('refused')") == std::nullopt);
  sql::exec(holder.get(), "COMMIT");
  sql::exec(writer.get(), "COMMIT");
  finishing.join();
  EXPECT_EQ(writer_queue::queued(store.key), 0u);
  auto later = store.connect();
  writer_queue::wait_when_busy(later.get(), 0);
  EXPECT_EQ(sql::try_exec(later.get(), "INSERT INTO said (who) VALUES ('later')"), std::nullopt);
  EXPECT_EQ(store.order(), (std::vector<std::string>{"holder", "later"}));
}

// A lone statement that waited in line and took the lock once rejoined the line while its commit waited for a
// reader: it held the lock and counted as waiting, and stood behind anyone who came to wait meanwhile.
TEST(WriterQueue, AWriterWhoseCommitWaitsForAReaderIsOutOfLine) {
  Store store;
  auto holder = store.connect();
  auto waiting = store.connect();
  auto reader = store.connect();
  auto probe = store.connect();
  writer_queue::wait_when_busy(probe.get(), 0);
  sql::exec(holder.get(), "BEGIN IMMEDIATE; INSERT INTO said (who) VALUES ('rolled back')");
  sql::exec(reader.get(), "BEGIN; SELECT count(*) FROM said");
  std::thread writing([&] { sql::exec(waiting.get(), "INSERT INTO said (who) VALUES ('waiting')"); });
  store.until_someone_waits();
  sql::exec(holder.get(), "ROLLBACK");  // it lets the lock go without a commit of its own to wait for the reader
  // Until the waiting one's commit holds back new readers: it has the lock and waits for the reader to finish.
  while (sql::try_exec(probe.get(), "SELECT count(*) FROM said") == std::nullopt)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its commit's wait looks again meanwhile
  EXPECT_EQ(writer_queue::queued(store.key), 0u);
  sql::exec(reader.get(), "COMMIT");
  writing.join();
  EXPECT_EQ(store.order(), (std::vector<std::string>{"waiting"}));
}

// A store that set SQLite's own wait would put its writers back on polling, where one can lose every try.
TEST(WriterQueue, EveryWaitOfTheStoreCodeIsTheQueuedOne) {
  static const std::regex polling(R"(sqlite3_busy_(timeout|handler)\s*\()");
  std::vector<std::string> found;
  for (const auto& [file, lines] : test_support::backend_sources()) {
    if (file.starts_with("backend/src/protection/writer_queue.")) continue;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (std::regex_search(lines[i], polling)) found.push_back(file + ":" + std::to_string(i + 1) + ": " + lines[i]);
  }
  EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

}  // namespace
