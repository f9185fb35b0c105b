/*
 * Checks what opening does to a file: a new one gets its tables and markers, and an old one is
 * migrated, swept and repaired in a single call. The old file is written over a raw connection, so
 * the store's own opening is the first to bring it up to date. Its stamps are counted back from
 * the current time, because the sweep judges rows by their age. The fixture clears the process
 * state before a test, so a second opening inside the same test is a later opening of the same
 * process.
 */
#include <gtest/gtest.h>

#include <thread>

#include "assistant/store/assistant_store.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "support/log_watch.hpp"
#include "store_fixture.hpp"

namespace {

using assistant_store::stamp_of;
using assistant_store::stamp_secs;
using store_fixture::kNow;

// An assistant database as an early release left it: no payload, rating, pending or facts columns, a kind check
// without 'proposal', the newest messages erased (the counter stands above every id left), replies cut off while
// streaming, a conversation removed long ago, a job left running for a day and the ember marker of an old
// picture repair.
std::string old_file(const std::string& now) {
  // `now` must be a stamp that stamp_secs can read, since the result is used without a test. The
  // ages below are subtracted from these seconds.
  const auto seconds = *stamp_secs(now);
  // The text is cut where a stamp relative to `now` goes in. The removals at 121 and 100 seconds
  // lie on either side of the age at which a conversation is erased, and the jobs at a day and a
  // minute on either side of the age at which one is stopped. Ids 5 and 6 are inserted and
  // deleted, so the counter stands at 6 while the highest id left is 4. The draft version hangs on
  // message 4, which must go together with conversation 2.
  return R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE profile (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE conversation (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE,
  person TEXT NOT NULL DEFAULT 'plain', title TEXT NOT NULL DEFAULT '', title_set INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL, summary TEXT NOT NULL DEFAULT '', summary_upto INTEGER,
  context_from INTEGER, archived INTEGER NOT NULL DEFAULT 0, removed_at TEXT);
CREATE TABLE message (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE,
  conversation_id INTEGER NOT NULL REFERENCES conversation(id),
  role TEXT NOT NULL CHECK (role IN ('user','assistant','card')), text TEXT NOT NULL DEFAULT '',
  source TEXT CHECK (source IS NULL OR source IN ('typed','dictated')), engine TEXT,
  kind TEXT NOT NULL DEFAULT 'chat' CHECK (kind IN ('chat','draft','safety','notice','question','result')),
  status TEXT NOT NULL DEFAULT 'complete' CHECK (status IN ('complete','streaming','partial','error','cancelled')),
  error TEXT, error_code TEXT, title TEXT, draft_kind TEXT, version INTEGER, reply_to INTEGER,
  in_context INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE draft_version (id INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER NOT NULL REFERENCES message(id),
  n INTEGER NOT NULL CHECK (n >= 1), tone TEXT, text TEXT NOT NULL, instruction TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL, UNIQUE (message_id, n));
CREATE TABLE job (id INTEGER PRIMARY KEY AUTOINCREMENT, conversation_id INTEGER NOT NULL, user_message_id INTEGER NOT NULL,
  reply_id INTEGER, goal TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'running', created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
INSERT INTO meta VALUES ('schema_version', '5'), ('picture_moved_to_ember', '1');
INSERT INTO profile VALUES ('picture', 'ember');
INSERT INTO conversation (id, uid, created_at, updated_at, removed_at) VALUES
  (1, 'c1', '2024-05-01 08:00:00', '2024-05-01 08:00:00', NULL),
  (2, 'c2', '2024-05-01 08:00:00', '2024-05-01 08:00:00', ')sql" +
         stamp_of(seconds - 121) + R"sql('),
  (3, 'c3', '2024-05-01 08:00:00', '2024-05-01 08:00:00', ')sql" +
         stamp_of(seconds - 100) + R"sql(');
INSERT INTO message (id, uid, conversation_id, role, text, status, in_context, created_at, updated_at) VALUES
  (1, 'm1', 1, 'user', 'Hello', 'complete', 1, '2024-05-01 08:00:00', '2024-05-01 08:00:00'),
  (2, 'm2', 1, 'assistant', '   ', 'streaming', 1, '2024-05-01 08:00:01', '2024-05-01 08:00:01'),
  (3, 'm3', 1, 'assistant', 'Half an answer', 'streaming', 1, '2024-05-01 08:00:02', '2024-05-01 08:00:02'),
  (4, 'm4', 2, 'user', 'Gone soon', 'complete', 1, '2024-05-01 08:00:03', '2024-05-01 08:00:03'),
  (5, 'm5', 1, 'user', 'Erased', 'complete', 1, '2024-05-01 08:00:04', '2024-05-01 08:00:04'),
  (6, 'm6', 1, 'user', 'Erased too', 'complete', 1, '2024-05-01 08:00:05', '2024-05-01 08:00:05');
DELETE FROM message WHERE id > 4;
INSERT INTO draft_version (message_id, n, text, created_at) VALUES (4, 1, 'v1', '2024-05-01 08:00:03');
INSERT INTO job (conversation_id, user_message_id, status, created_at, updated_at) VALUES
  (1, 1, 'running', '2024-05-01 08:00:00', ')sql" + stamp_of(seconds - 86400) + R"sql('),
  (1, 1, 'running', '2024-05-01 08:00:00', ')sql" + stamp_of(seconds - 60) + R"sql(');
)sql";
}

class StoreOpen : public store_fixture::StoreDb {
 protected:
  // The raw connection closes at the end of this method, before the store opens the same path.
  void write_old_file() {
    auto raw = data_lock::open(path());
    sql::exec(raw.get(), old_file(retention::now_utc()));
  }
  // Everything a second opening must leave alone.
  std::string snapshot() {
    // sqlite_sequence is in the list so that a moved id counter shows up too. A null is written as
    // a word, which keeps it apart from empty text.
    std::string all;
    for (const char* table : {"meta", "profile", "conversation", "message", "draft_version", "job", "sqlite_sequence"}) {
      sql::Statement rows(db.get(), std::string("SELECT * FROM ") + table);
      while (rows.step()) {
        for (int i = 0; i < sqlite3_column_count(rows.get()); ++i)
          all += (rows.is_null(i) ? "NULL" : rows.text(i)) + "|";
        all += "\n";
      }
    }
    return all;
  }
};

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, StoreOpen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(StoreOpen, NewFileGetsEveryTableAndBothMarkers) {
  open();
  // Names beginning with sqlite_ are left out because SQLite makes sqlite_sequence itself for the
  // AUTOINCREMENT tables.
  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"card_note", "conversation", "draft_version", "job", "message", "meta", "profile"}));
  // Both picture markers are set although the profile is empty, so a new file counts as already
  // repaired.
  EXPECT_EQ(column("SELECT key || '=' || value FROM meta ORDER BY key"),
            (std::vector<std::string>{"picture_back_to_lotus=1", "picture_moved_to_ember=1", "schema_version=7"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM profile"), "0");
  EXPECT_EQ(column("SELECT name FROM pragma_table_info('message')").size(), 20u);
  // Indexes that SQLite makes for UNIQUE and PRIMARY KEY have no SQL text, so this condition
  // leaves the ones created by name.
  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"card_note_conversation", "job_conversation", "job_reply", "message_conversation"}));
}

TEST_P(StoreOpen, OlderFileComesBackCurrentWithIdsAndCounterKept) {
  write_old_file();
  open();
  // The check on kind is part of the table's stored CREATE text. Finding 'proposal' there shows
  // that the table was rebuilt, not merely given more columns.
  EXPECT_NE(scalar("SELECT sql FROM sqlite_master WHERE name = 'message'").find("'proposal'"), std::string::npos);
  // The old table has 18 columns; payload and rating make 20.
  EXPECT_EQ(column("SELECT name FROM pragma_table_info('message')").size(), 20u);
  EXPECT_EQ(column("SELECT name FROM pragma_table_info('conversation') WHERE name IN ('pending','facts')").size(), 2u);
  EXPECT_EQ(column("SELECT id || ' ' || uid FROM message ORDER BY id"),
            (std::vector<std::string>{"1 m1", "2 m2", "3 m3"}));  // m4 left with its conversation
  // Cut-off replies: blank text is cancelled and leaves the context, some text is partial and stays.
  EXPECT_EQ(column("SELECT status || ' ' || in_context || ' ' || COALESCE(error, '-') FROM message WHERE id IN (2, 3) "
                   "ORDER BY id"),
            (std::vector<std::string>{"cancelled 0 The reply stopped before it finished.",
                                      "partial 1 The reply stopped before it finished."}));
  // Removed 121 s ago: erased with its messages and versions; 100 s ago: kept for its undo.
  EXPECT_EQ(column("SELECT uid FROM conversation ORDER BY id"), (std::vector<std::string>{"c1", "c3"}));
  // The one version belonged to message 4, which was erased with conversation 2.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM draft_version"), "0");
  // The job untouched for a day is stopped; the one updated a minute ago may still be at work and
  // is left running.
  EXPECT_EQ(column("SELECT status FROM job ORDER BY id"), (std::vector<std::string>{"stopped", "running"}));
  // The old file carries the ember marker but not the one for going back to lotus, so this opening
  // changes its picture.
  EXPECT_EQ(scalar("SELECT value FROM profile WHERE key = 'picture'"), "lotus");
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'schema_version'"), "7");

  // The next message gets an id above every id ever used, even the erased ones.
  const auto c = assistant_store::get_conversation(db.get(), 1);
  // Three messages are left, but ids up to 6 were used. The rebuild must carry the counter over;
  // counting on from the highest id left would give 4 and hand out an old id again.
  EXPECT_EQ(store_fixture::StoreDb::say(c.id, "Next"), 7);

  // A second opening in this process changes nothing, and a picture chosen again after the repair survives.
  assistant_store::set_value(db.get(), "picture", "ember");
  // Taken before the connection is dropped, so that the comparison spans a real close and a new
  // opening.
  const std::string before = snapshot();
  db.reset();
  open();
  EXPECT_EQ(snapshot(), before);
}

TEST_P(StoreOpen, SchemaVersionIsRaisedButNeverLowered) {
  // A higher number, as a newer release would leave, is kept; a lower one is raised to 7, and text
  // that is no number is replaced by 7.
  for (const auto& [stored, after] : std::vector<std::pair<std::string, std::string>>{
           {"9", "9"}, {"7", "7"}, {"6", "7"}, {"seven", "7"}}) {
    // The cases share one file. The first pass creates it, and later passes overwrite whatever
    // version the one before left.
    open();
    exec("UPDATE meta SET value = '" + stored + "' WHERE key = 'schema_version'");
    db.reset();
    open();
    EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'schema_version'"), after) << stored;
  }
}

TEST_P(StoreOpen, ForeignKeysAreOnAgainAfterTheRebuild) {
  write_old_file();
  auto raw = data_lock::open(path());
  // swap_message_table is called on its own here, so the two columns the old table lacks are added
  // by hand. Foreign keys are switched on first, to see that they are on again afterwards.
  sql::exec(raw.get(), "ALTER TABLE message ADD COLUMN payload TEXT; ALTER TABLE message ADD COLUMN rating TEXT; "
                       "PRAGMA foreign_keys = ON");
  assistant_store::swap_message_table(raw.get());
  // In SQLite this setting belongs to the connection and not to the file, so it has to be read on
  // the handle that did the swap.
  EXPECT_EQ(sql::integer_of(raw.get(), "PRAGMA foreign_keys"), 1);
  EXPECT_NE(sql_support::scalar(raw.get(), "SELECT sql FROM sqlite_master WHERE name = 'message'").find("'proposal'"),
            std::string::npos);
}

TEST_P(StoreOpen, EightThreadsOpeningOneFreshFileAllSucceed) {
  // The vector gets its full size before the threads start, and a thread writes just the slot of
  // its own number, so no lock is needed. The number is captured by value because the loop goes on
  // while the threads run.
  std::vector<std::string> failures(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { failures[i] = store_fixture::failure_of([&] { assistant_store::open(path()); }); });
  // The results may be read once all threads have ended. An empty text means that the opening
  // threw nothing.
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  open();
  // Eight openings competing to set up the file still leave one row for each marker and one for
  // the version.
  EXPECT_EQ(column("SELECT key FROM meta ORDER BY key"),
            (std::vector<std::string>{"picture_back_to_lotus", "picture_moved_to_ember", "schema_version"}));
}

TEST_P(StoreOpen, AFailureIsTheStoresSentenceWithItsStepInTheLog) {
  write_old_file();
  {
    // The block closes this connection before the store opens the file.
    auto raw = data_lock::open(path());
    // A column that cannot be added: a view in the way of the table's name.
    sql::exec(raw.get(), "ALTER TABLE message RENAME TO message_old; CREATE VIEW message AS SELECT * FROM message_old");
  }
  // The watch must exist before the opening, or the line logged on failure would be missed. The
  // caller gets the store's general sentence, while the log names the store.
  test_support::LogWatch log;
  EXPECT_EQ(store_fixture::failure_of([&] { open(); }), sql::kStoreFault);
  EXPECT_TRUE(log.has("[sql] assistant store ")) << log.text();
}

}  // namespace
