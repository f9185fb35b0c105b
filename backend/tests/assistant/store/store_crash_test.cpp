// Crash safety of the two long writes of the store: a child process merging a 200-conversation backup, or
// opening an old file whose message table must be rebuilt, is killed with SIGKILL at random moments. After every
// kill the file passes its integrity check, the merge is all there or not at all, and the rebuild keeps every id
// and the AUTOINCREMENT counter.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "assistant/store/assistant_store.hpp"
#include "store_fixture.hpp"

namespace {

namespace as = assistant_store;
using store_fixture::kNow;

as::AssistantStore backup_of_200() {
  as::AssistantStore store;
  for (int c = 0; c < 200; ++c) {
    as::ConversationRecord record;
    record.uid = "conv-" + std::to_string(c);
    record.person = "plain";
    record.created_at = record.updated_at = kNow;
    for (int m = 0; m < 4; ++m) {
      as::MessageRecord message;
      message.uid = record.uid + "-m" + std::to_string(m);
      message.role = m % 2 ? "assistant" : "user";
      message.kind = "chat";
      message.status = "complete";
      message.text = std::string(200, 'a' + m);
      message.created_at = message.updated_at = kNow;
      if (m > 0) message.reply_to = record.uid + "-m" + std::to_string(m - 1);
      record.messages.push_back(message);
    }
    record.summary_upto = record.uid + "-m1";
    store.conversations.push_back(record);
  }
  return store;
}

// An old message table (no 'proposal', no payload or rating) with many rows, the newest erased.
constexpr const char* kOldMessages = R"sql(
CREATE TABLE conversation (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE,
  person TEXT NOT NULL DEFAULT 'plain', title TEXT NOT NULL DEFAULT '', title_set INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL, summary TEXT NOT NULL DEFAULT '', summary_upto INTEGER,
  context_from INTEGER, archived INTEGER NOT NULL DEFAULT 0, removed_at TEXT);
CREATE TABLE message (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE,
  conversation_id INTEGER NOT NULL REFERENCES conversation(id),
  role TEXT NOT NULL CHECK (role IN ('user','assistant','card')), text TEXT NOT NULL DEFAULT '',
  source TEXT, engine TEXT, kind TEXT NOT NULL DEFAULT 'chat' CHECK (kind IN ('chat','draft','safety','notice','question','result')),
  status TEXT NOT NULL DEFAULT 'complete', error TEXT, error_code TEXT, title TEXT, draft_kind TEXT, version INTEGER,
  reply_to INTEGER, in_context INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO conversation (uid, created_at, updated_at) VALUES ('c', '2024-05-01 08:00:00', '2024-05-01 08:00:00');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
  INSERT INTO message (uid, conversation_id, role, text, created_at, updated_at)
  SELECT 'm' || i, 1, 'user', printf('%.300c', 'x'), '2024-05-01 08:00:00', '2024-05-01 08:00:00' FROM n;
DELETE FROM message WHERE id > 2990;
)sql";

class StoreCrash : public store_fixture::StoreDb {
 protected:
  // Runs `work` in a child killed at a random moment within about the time it takes; `check` then looks at the
  // file the child left.
  template <typename Prepare, typename Work, typename Check>
  void kill_at_random(Prepare&& prepare, Work&& work, Check&& check) {
    prepare();
    const auto started = std::chrono::steady_clock::now();
    work();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::int64_t> moment(0, took.count() * 5 / 4 + 1000);
    for (int round = 0; round < 100; ++round) {
      prepare();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        try {
          work();
        } catch (...) {
          _exit(2);
        }
        pause();
        _exit(0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
      auto raw = data_lock::open(path());
      ASSERT_EQ(sql_support::scalar(raw.get(), "PRAGMA integrity_check"), "ok") << "after kill " << round;
      check(raw.get(), round);
    }
  }
  void fresh(const char* statements = nullptr) {
    std::filesystem::remove(path());
    std::filesystem::remove(path().string() + "-journal");
    auto raw = data_lock::open(path());
    if (statements) sql::exec(raw.get(), statements);
  }
};

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, StoreCrash, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(StoreCrash, AKilledMergeIsAllOrNothing) {
  const as::AssistantStore backup = backup_of_200();
  int whole = 0;
  kill_at_random(
      [&] {
        fresh();
        store_fixture::reset_process_state();
        as::open(path());
      },
      [&] {
        auto db = as::open(path());
        as::merge(db.get(), backup);
      },
      [&](sqlite3* db, int round) {
        const std::string counts = sql_support::scalar(db, "SELECT (SELECT COUNT(*) FROM conversation) || ' ' || (SELECT COUNT(*) "
                                              "FROM message) || ' ' || (SELECT COUNT(*) FROM message WHERE reply_to IS "
                                              "NULL)");
        ASSERT_TRUE(counts == "0 0 0" || counts == "200 800 200") << counts << " after kill " << round;
        whole += counts != "0 0 0";
      });
  // Kills landed both before and after commits.
  EXPECT_GT(whole, 0);
  EXPECT_LT(whole, 100);
}

TEST_P(StoreCrash, AKilledRebuildKeepsIdsAndTheCounter) {
  int rebuilt = 0;
  kill_at_random(
      [&] {
        fresh(kOldMessages);
        store_fixture::reset_process_state();
      },
      [&] { as::open(path()); },
      [&](sqlite3* db, int round) {
        ASSERT_EQ(sql_support::scalar(db, "SELECT COUNT(*) || ' ' || MIN(id) || ' ' || MAX(id) FROM message"), "2990 1 2990")
            << "after kill " << round;
        ASSERT_EQ(sql_support::scalar(db, "SELECT seq FROM sqlite_sequence WHERE name = 'message'"), "3000") << "after kill " << round;
        rebuilt += sql_support::scalar(db, "SELECT sql FROM sqlite_master WHERE name = 'message'").find("'proposal'") !=
                   std::string::npos;
      });
  // An opening after the kill finishes the work and the next message still gets a new id.
  store_fixture::reset_process_state();
  open();
  EXPECT_EQ(say(1, "after"), 3001);
  EXPECT_GT(rebuilt, 0);
  EXPECT_LT(rebuilt, 100);
}

}  // namespace
