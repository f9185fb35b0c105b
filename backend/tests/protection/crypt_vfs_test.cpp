// The encrypting layer through the real SQLite: what each kind of file gives with the right, a wrong or no key,
// that every changed byte is an error rather than altered rows, and that SQLite's features keep working.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <map>
#include <random>

#include "common/failure.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/data_lock.hpp"
#include "protection/history_key.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"

namespace {

using data_lock::open_with;
using history_key::Key;
using sql_support::column;
using sql_support::exec;
using sql_support::key_of;
using sql_support::read_bytes;
using sql_support::scalar;
using sql_support::write_bytes;

const Key kKey = key_of(1);
const Key kOtherKey = key_of(2);
const std::string kSecretText = "a dictated sentence about the harbour";

void make_database(const std::filesystem::path& path, const std::optional<Key>& key, int rows = 40) {
  auto db = open_with(path, key);
  exec(db.get(), "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)");
  exec(db.get(), "BEGIN");
  for (int i = 1; i <= rows; ++i)
    exec(db.get(), "INSERT INTO notes(body) VALUES ('" + kSecretText + " " + std::to_string(i) + "')");
  exec(db.get(), "COMMIT");
}

std::vector<std::string> all_bodies(sqlite3* db) { return column(db, "SELECT body FROM notes ORDER BY id"); }

// What a reader gets: the rows, or the error that stopped it.
struct Outcome {
  bool opened = false;
  std::string error;
  std::vector<std::string> rows;
};
Outcome read_back(const std::filesystem::path& path, const std::optional<Key>& key) {
  Outcome out;
  try {
    auto db = open_with(path, key);
    out.opened = true;
    out.rows = all_bodies(db.get());
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

bool contains(const std::vector<std::uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST(CryptLayer, FileKindTimesKeyTable) {
  test_support::TempDir dir;
  make_database(dir / "plain.sqlite", std::nullopt);
  make_database(dir / "sealed.sqlite", kKey);
  const auto expected = read_back(dir / "plain.sqlite", std::nullopt).rows;
  ASSERT_EQ(expected.size(), 40u);

  struct Case {
    const char* file;
    std::optional<Key> key;
    std::string error;  // empty: the rows come back
  };
  const std::vector<Case> cases = {
      {"plain.sqlite", std::nullopt, ""},
      {"plain.sqlite", kKey, data_lock::kWrongKeySentence},
      {"sealed.sqlite", kKey, ""},
      {"sealed.sqlite", kOtherKey, data_lock::kWrongKeySentence},
      {"sealed.sqlite", std::nullopt, data_lock::kLockedSentence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.key ? (c.key == kKey ? " right key" : " other key") : " no key"));
    Outcome out = read_back(dir / c.file, c.key);
    EXPECT_EQ(out.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(out.rows, expected);
    }
  }

  auto sealed = read_bytes(dir / "sealed.sqlite");
  EXPECT_NE(std::memcmp(sealed.data(), "SQLite format 3", 16), 0);
  EXPECT_FALSE(contains(sealed, kSecretText));
  EXPECT_TRUE(contains(read_bytes(dir / "plain.sqlite"), kSecretText));
  EXPECT_EQ(history_key::file_kind(dir / "sealed.sqlite"), history_key::FileKind::Encrypted);
}

// Flips one byte at a time in `file` and reopens the database, each try on fresh copies of `originals` (file
// name → bytes); the tries are spread over worker threads, each in a folder of its own.
using Originals = std::map<std::string, std::vector<std::uint8_t>>;
void expect_every_flip_refused(const std::string& db_name, const std::string& file, std::size_t from, std::size_t to,
                               const Originals& originals, const std::vector<std::string>& rows) {
  const unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> refused{0};
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      test_support::TempDir dir;
      for (std::size_t at = from + w; at < to; at += workers) {
        for (const auto& [name, bytes] : originals) write_bytes(dir / name, bytes);
        std::filesystem::remove(dir / (db_name + "-shm"));
        auto changed = originals.at(file);
        changed[at] ^= 0xFF;
        write_bytes(dir / file, changed);
        Outcome out = read_back(dir / db_name, kKey);
        if (!out.error.empty()) {
          ++refused;
          continue;
        }
        ADD_FAILURE() << "byte " << at << " of " << file << " changed without an error"
                      << (out.rows == rows ? " (rows intact)" : " (rows altered)");
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused.load(), to - from);
}

TEST(CryptLayer, EveryFlippedByteOfAPageIsAnError) {
  test_support::TempDir dir;
  const auto db = dir / "sealed.sqlite";
  make_database(db, kKey, 60);
  const auto rows = read_back(db, kKey).rows;
  const auto bytes = read_bytes(db);
  ASSERT_GE(bytes.size(), 2u * crypt_vfs::kPageSize);
  expect_every_flip_refused("sealed.sqlite", "sealed.sqlite", 0, 2 * crypt_vfs::kPageSize, {{"sealed.sqlite", bytes}},
                            rows);
}

TEST(CryptLayer, SwappedPagesAreAnError) {
  test_support::TempDir dir;
  const auto db = dir / "sealed.sqlite";
  {
    auto c = open_with(db, kKey);
    exec(c.get(), "CREATE TABLE a(x TEXT); CREATE TABLE b(x TEXT)");
    exec(c.get(), "INSERT INTO a VALUES ('first'); INSERT INTO b VALUES ('second')");
  }
  auto bytes = read_bytes(db);
  ASSERT_EQ(bytes.size(), 3u * crypt_vfs::kPageSize);
  std::swap_ranges(bytes.begin() + crypt_vfs::kPageSize, bytes.begin() + 2 * crypt_vfs::kPageSize,
                   bytes.begin() + 2 * crypt_vfs::kPageSize);
  write_bytes(db, bytes);
  auto c = open_with(db, kKey);
  EXPECT_THROW(column(c.get(), "SELECT x FROM a"), std::runtime_error);
  EXPECT_THROW(column(c.get(), "SELECT x FROM b"), std::runtime_error);
}

// A rollback journal left behind mid-transaction (the state a crash leaves): a copy of the database and its
// journal taken while a writer has spilled changed pages into the file.
struct HotJournal {
  std::filesystem::path db;
  std::filesystem::path journal;
  std::vector<std::string> rows;
};
HotJournal make_hot_journal(const test_support::TempDir& dir) {
  const auto live = dir / "live.sqlite";
  make_database(live, kKey, 120);
  HotJournal hot{dir / "copy.sqlite", dir / "copy.sqlite-journal", read_back(live, kKey).rows};
  auto writer = open_with(live, kKey);
  exec(writer.get(), "PRAGMA cache_size = 2");
  exec(writer.get(), "BEGIN");
  exec(writer.get(), "UPDATE notes SET body = 'overwritten ' || id");
  std::filesystem::copy_file(live, hot.db);
  std::filesystem::copy_file(live.string() + "-journal", hot.journal);
  exec(writer.get(), "ROLLBACK");
  return hot;
}

TEST(CryptLayer, HotJournalRollsBackAndEveryFlippedJournalByteIsAnError) {
  test_support::TempDir dir;
  HotJournal hot = make_hot_journal(dir);
  const auto db_bytes = read_bytes(hot.db);
  const auto journal_bytes = read_bytes(hot.journal);
  EXPECT_FALSE(contains(journal_bytes, kSecretText));

  // Untouched, the journal puts the original rows back.
  EXPECT_EQ(read_back(hot.db, kKey).rows, hot.rows);
  // The first record follows the first header, which fills one sector (its size is kept at offset 20): the
  // record's page number, its page image and its checksum.
  const std::size_t sector = (std::size_t(journal_bytes[20]) << 24) | (std::size_t(journal_bytes[21]) << 16) |
                             (std::size_t(journal_bytes[22]) << 8) | journal_bytes[23];
  ASSERT_GT(journal_bytes.size(), sector + 4 + 4096);
  expect_every_flip_refused("copy.sqlite", "copy.sqlite-journal", sector, sector + 4 + crypt_vfs::kPageSize + 4,
                            {{"copy.sqlite", db_bytes}, {"copy.sqlite-journal", journal_bytes}}, hot.rows);
}

// A write-ahead log with two committed transactions that were never copied into the database.
struct LeftLog {
  std::filesystem::path db;
  std::filesystem::path wal;
  std::vector<std::string> rows;
};
LeftLog make_left_log(const test_support::TempDir& dir) {
  const auto live = dir / "live.sqlite";
  make_database(live, kKey, 5);
  auto writer = open_with(live, kKey);
  exec(writer.get(), "PRAGMA journal_mode = WAL");
  exec(writer.get(), "PRAGMA wal_autocheckpoint = 0");
  exec(writer.get(), "INSERT INTO notes(body) VALUES ('in the log one')");
  exec(writer.get(), "INSERT INTO notes(body) VALUES ('in the log two')");
  LeftLog left{dir / "copy.sqlite", dir / "copy.sqlite-wal", all_bodies(writer.get())};
  std::filesystem::copy_file(live, left.db);
  std::filesystem::copy_file(live.string() + "-wal", left.wal);
  return left;
}

TEST(CryptLayer, LeftWalIsRecoveredAndEveryFlippedFrameByteIsAnError) {
  test_support::TempDir dir;
  LeftLog left = make_left_log(dir);
  const auto db_bytes = read_bytes(left.db);
  const auto wal_bytes = read_bytes(left.wal);
  EXPECT_FALSE(contains(wal_bytes, "in the log"));
  EXPECT_EQ(read_back(left.db, kKey).rows, left.rows);
  // The first frame: its 24-byte header and its page.
  expect_every_flip_refused("copy.sqlite", "copy.sqlite-wal", 32, 32 + 24 + crypt_vfs::kPageSize,
                            {{"copy.sqlite", db_bytes}, {"copy.sqlite-wal", wal_bytes}}, left.rows);
}

// A crash between a frame's header and its page, after the log had started over: the frame has a header of
// the current generation in front of a page left from an older frame. The log ends there, as SQLite's own
// checksums would say; it is not an error.
// "copy.sqlite" and its log, as such a crash leaves them; the rows the log held.
std::vector<std::string> make_torn_copy(const test_support::TempDir& dir) {
  const auto live = dir / "live.sqlite";
  make_database(live, kKey, 5);
  auto writer = open_with(live, kKey);
  exec(writer.get(), "PRAGMA journal_mode = WAL");
  exec(writer.get(), "PRAGMA wal_autocheckpoint = 0");
  for (int i = 0; i < 10; ++i) exec(writer.get(), "INSERT INTO notes(body) VALUES (hex(randomblob(3000)))");
  exec(writer.get(), "PRAGMA wal_checkpoint(PASSIVE)");
  exec(writer.get(), "INSERT INTO notes(body) VALUES ('after the log started over')");  // frame 1 again
  const auto rows = all_bodies(writer.get());
  std::filesystem::copy_file(live, dir / "copy.sqlite");
  auto wal = read_bytes(live.string() + "-wal");
  writer.reset();
  const std::size_t frame = 24 + crypt_vfs::kPageSize;
  EXPECT_GT(wal.size(), 32 + 4 * frame);
  // Frame 2 gets a header of this generation (frame 1's); its page is still the older frame's.
  EXPECT_NE(std::memcmp(wal.data() + 32 + 8, wal.data() + 32 + frame + 8, 8), 0) << "frame 2 is from before";
  std::copy(wal.begin() + 32, wal.begin() + 32 + 24, wal.begin() + 32 + std::ptrdiff_t(frame));
  write_bytes(dir / "copy.sqlite-wal", wal);
  return rows;
}

TEST(CryptLayer, TornLastFrameAfterTheLogStartedOverEndsTheLog) {
  test_support::TempDir dir;
  const auto rows = make_torn_copy(dir);
  Outcome out = read_back(dir / "copy.sqlite", kKey);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.rows, rows);
}

// Whether another process sees a lock of this one on the database's shared range.
bool others_see_a_shared_lock(const std::filesystem::path& database) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(database.c_str(), O_RDWR);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000 + 2;  // SQLite's shared range, after its pending and reserved bytes
    probe.l_len = 510;
    _exit(fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Telling a torn frame from a wrong key reads the database's first page while the reader holds its lock: that
// read must leave the lock in place, or another process could change the file under the reader.
TEST(CryptLayer, ReadingATornLogKeepsTheReadersLock) {
  test_support::TempDir dir;
  make_torn_copy(dir);
  auto reader = open_with(dir / "copy.sqlite", kKey);
  exec(reader.get(), "BEGIN");
  EXPECT_FALSE(all_bodies(reader.get()).empty());
  EXPECT_TRUE(others_see_a_shared_lock(dir / "copy.sqlite")) << "the reader's lock on the database was dropped";
  exec(reader.get(), "COMMIT");
}

TEST(CryptLayer, WrongKeyLeavesALeftWalInPlace) {
  test_support::TempDir dir;
  LeftLog left = make_left_log(dir);
  EXPECT_EQ(read_back(left.db, kOtherKey).error, data_lock::kWrongKeySentence);
  EXPECT_TRUE(std::filesystem::exists(left.wal));
  EXPECT_EQ(read_back(left.db, kKey).rows, left.rows);
}

TEST(CryptLayer, Fts5WithUnicodeTokensAndRanking) {
  test_support::TempDir dir;
  auto db = open_with(dir / "fts.sqlite", kKey);
  exec(db.get(), "CREATE VIRTUAL TABLE entries USING fts5(body, tokenize = 'unicode61 remove_diacritics 2')");
  exec(db.get(),
       "INSERT INTO entries(body) VALUES ('Café meeting about the harbour'),"
       "('harbour harbour harbour crane schedule'), ('Ölflasche und Brötchen'), ('nothing relevant here')");
  EXPECT_EQ(column(db.get(), "SELECT body FROM entries WHERE entries MATCH 'cafe'"),
            std::vector<std::string>{"Café meeting about the harbour"});
  EXPECT_EQ(column(db.get(), "SELECT body FROM entries WHERE entries MATCH 'olflasche'"),
            std::vector<std::string>{"Ölflasche und Brötchen"});
  EXPECT_EQ(column(db.get(), "SELECT body FROM entries WHERE entries MATCH 'harbour' ORDER BY bm25(entries)"),
            (std::vector<std::string>{"harbour harbour harbour crane schedule", "Café meeting about the harbour"}));
  db.reset();
  auto again = open_with(dir / "fts.sqlite", kKey);
  EXPECT_EQ(scalar(again.get(), "SELECT count(*) FROM entries WHERE entries MATCH 'brötchen'"), "1");
}

TEST(CryptLayer, IntegrityAfterTenThousandRandomTransactions) {
  test_support::TempDir dir;
  const auto path = dir / "random.sqlite";
  std::mt19937 random(20261221);
  std::map<int, std::string> model;
  {
    auto db = open_with(path, kKey);
    exec(db.get(), "PRAGMA synchronous = OFF");  // no crash here; the transactions still go through the journal
    exec(db.get(), "CREATE TABLE items(id INTEGER PRIMARY KEY, body TEXT)");
    exec(db.get(), "CREATE INDEX items_body ON items(body)");
    for (int t = 0; t < 10000; ++t) {
      if (t == 5000) {
        // The second half goes through the write-ahead log, with a cache so small that transactions spill and
        // overwrite their own frames.
        exec(db.get(), "PRAGMA journal_mode = WAL");
        exec(db.get(), "PRAGMA cache_size = 4");
      }
      exec(db.get(), "BEGIN");
      int changes = 1 + int(random() % (t % 50 == 0 ? 60 : 4));
      for (int c = 0; c < changes; ++c) {
        int id = int(random() % 2000);
        int what = int(random() % 3);
        if (what == 2) {
          exec(db.get(), "DELETE FROM items WHERE id = " + std::to_string(id));
          model.erase(id);
        } else {
          std::string body(1 + random() % 3000, char('a' + random() % 26));
          exec(db.get(), "INSERT OR REPLACE INTO items VALUES (" + std::to_string(id) + ", '" + body + "')");
          model[id] = body;
        }
      }
      if (random() % 20 == 0) {
        exec(db.get(), "ROLLBACK");
        // Reload the model from the database after a rollback.
        model.clear();
        auto ids = column(db.get(), "SELECT id FROM items");
        auto bodies = column(db.get(), "SELECT body FROM items ORDER BY id");
        std::sort(ids.begin(), ids.end(), [](auto& a, auto& b) { return std::stoi(a) < std::stoi(b); });
        for (std::size_t i = 0; i < ids.size(); ++i) model[std::stoi(ids[i])] = bodies[i];
      } else {
        exec(db.get(), "COMMIT");
      }
    }
  }
  auto db = open_with(path, kKey);
  EXPECT_EQ(scalar(db.get(), "PRAGMA integrity_check"), "ok");
  auto bodies = column(db.get(), "SELECT body FROM items ORDER BY id");
  std::vector<std::string> expected;
  for (const auto& [id, body] : model) expected.push_back(body);
  EXPECT_EQ(bodies, expected);
}

TEST(CryptLayer, ReadersAndAWriterOnSeparateConnections) {
  test_support::TempDir dir;
  const auto path = dir / "shared.sqlite";
  {
    auto db = open_with(path, kKey);
    exec(db.get(), "PRAGMA journal_mode = WAL");
    exec(db.get(), "CREATE TABLE t(n INTEGER PRIMARY KEY, body TEXT)");
  }
  // Connections are opened first: the opener sets no busy timeout, so its probe may meet a busy log.
  auto writer_db = open_with(path, kKey);
  std::vector<data_lock::Connection> reader_dbs;
  for (int r = 0; r < 3; ++r) reader_dbs.push_back(open_with(path, kKey));
  std::atomic<bool> done{false};
  std::atomic<int> reader_errors{0};
  std::thread writer([&] {
    sqlite3* db = writer_db.get();
    exec(db, "PRAGMA busy_timeout = 5000; PRAGMA wal_autocheckpoint = 50");
    for (int i = 1; i <= 400; ++i) exec(db, "INSERT INTO t(body) VALUES (hex(randomblob(1500)))");
    done = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&, r] {
      sqlite3* db = reader_dbs[std::size_t(r)].get();
      exec(db, "PRAGMA busy_timeout = 5000");
      long last = 0;
      while (!done) {
        try {
          long count = std::stol(scalar(db, "SELECT count(*) FROM t"));
          if (count < last) ++reader_errors;  // a snapshot never goes back
          last = count;
        } catch (const std::exception&) {
          ++reader_errors;
        }
      }
    });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(reader_errors.load(), 0);
  writer_db.reset();
  reader_dbs.clear();
  auto db = open_with(path, kKey);
  EXPECT_EQ(scalar(db.get(), "SELECT count(*) FROM t"), "400");
  EXPECT_EQ(scalar(db.get(), "PRAGMA integrity_check"), "ok");
}

TEST(CryptLayer, KeyedAttachOfExistingAndNewFiles) {
  test_support::TempDir dir;
  data_lock::set_state({data_lock::Phase::Ready, kKey});
  make_database(dir / "archive.sqlite", kKey, 3);
  make_database(dir / "main.sqlite", std::nullopt, 1);
  auto db = open_with(dir / "main.sqlite", std::nullopt);
  auto attach = [&](const std::filesystem::path& path, const char* name) {
    std::string key = data_lock::attach_key(path);
    sqlite3_stmt* statement = nullptr;
    std::string sql = std::string("ATTACH DATABASE ?1 AS ") + name + " KEY ?2";
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_text(statement, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, key.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db.get());
    sqlite3_finalize(statement);
  };
  attach(dir / "archive.sqlite", "archive");
  EXPECT_EQ(scalar(db.get(), "SELECT count(*) FROM archive.notes"), "3");
  attach(dir / "fresh.sqlite", "fresh");
  exec(db.get(), "CREATE TABLE fresh.t(x TEXT); INSERT INTO fresh.t VALUES ('" + kSecretText + "')");
  db.reset();
  EXPECT_EQ(history_key::file_kind(dir / "fresh.sqlite"), history_key::FileKind::Encrypted);
  EXPECT_FALSE(contains(read_bytes(dir / "fresh.sqlite"), kSecretText));
  auto fresh = open_with(dir / "fresh.sqlite", kKey);
  EXPECT_EQ(scalar(fresh.get(), "SELECT x FROM t"), kSecretText);
  data_lock::set_state({});
}

TEST(CryptLayer, ExportBetweenPlainAndEncrypted) {
  test_support::TempDir dir;
  make_database(dir / "plain.sqlite", std::nullopt, 25);
  const auto rows = read_back(dir / "plain.sqlite", std::nullopt).rows;
  {
    auto db = open_with(dir / "plain.sqlite", std::nullopt);
    exec(db.get(), "PRAGMA user_version = 7");
    EXPECT_EQ(crypt_vfs::export_database(db.get(), dir / "sealed.sqlite", kKey.data()), "");
  }
  EXPECT_EQ(history_key::file_kind(dir / "sealed.sqlite"), history_key::FileKind::Encrypted);
  EXPECT_EQ(read_back(dir / "sealed.sqlite", kKey).rows, rows);
  {
    auto db = open_with(dir / "sealed.sqlite", kKey);
    EXPECT_EQ(scalar(db.get(), "PRAGMA user_version"), "7");
    EXPECT_EQ(scalar(db.get(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(crypt_vfs::export_database(db.get(), dir / "back.sqlite", nullptr), "");
  }
  EXPECT_EQ(history_key::file_kind(dir / "back.sqlite"), history_key::FileKind::Plain);
  EXPECT_EQ(read_back(dir / "back.sqlite", std::nullopt).rows, rows);
}

TEST(CryptLayer, TemporaryStorageStaysInMemory) {
  test_support::TempDir dir;
  auto db = open_with(dir / "sealed.sqlite", kKey);
  exec(db.get(), "CREATE TEMP TABLE scratch(x TEXT)");
  exec(db.get(), "INSERT INTO scratch VALUES ('" + kSecretText + "')");
  exec(db.get(), "CREATE TABLE big(x TEXT)");
  exec(db.get(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                 "INSERT INTO big SELECT hex(randomblob(500)) FROM n");
  EXPECT_EQ(column(db.get(), "SELECT x FROM big ORDER BY x LIMIT 1").size(), 1u);  // a sort that may spill
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    EXPECT_FALSE(contains(read_bytes(entry.path()), kSecretText)) << entry.path();
  }
  EXPECT_EQ(files, 1u);
}

// The layer counts a thread's commits, plain or keyed: a write transaction that commits, also one whose pages
// spilled to the file before its end; never a rollback (spilled or not), a read or a transaction that changed
// nothing, nor a commit of set-up work. Its watch hears of every commit once the connection has let the file go, so
// that another connection can take the file at that moment.
TEST(CryptLayer, CommitsAreCountedAndToldOnceTheFileIsLetGo) {
  struct Case {
    const char* label;
    std::string statements;
    bool commits;
    bool set_up = false;  // made as set-up work: told to the watch, not counted as the person's
  };
  const std::string many = "INSERT INTO notes(body) SELECT printf('%.2000c', 'x') FROM notes, notes AS b LIMIT 400";
  const Case cases[] = {
      {"a commit", "INSERT INTO notes(body) VALUES ('tea')", true},
      {"a commit after a spill", "BEGIN; " + many + "; COMMIT", true},
      {"a rollback", "BEGIN; INSERT INTO notes(body) VALUES ('tea'); ROLLBACK", false},
      {"a rollback after a spill", "BEGIN; " + many + "; ROLLBACK", false},
      {"a read", "SELECT count(*) FROM notes", false},
      {"a write that changed nothing", "DELETE FROM notes WHERE id < 0", false},
      {"a commit of set-up work", "CREATE TABLE IF NOT EXISTS tags (name TEXT)", true, true},
  };
  for (const std::optional<Key>& key : {std::optional<Key>(), std::optional<Key>(kKey)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (key ? ", keyed" : ", plain"));
      test_support::TempDir dir;
      const auto path = dir.path() / "notes.sqlite";
      make_database(path, key);
      auto db = open_with(path, key);
      exec(db.get(), "PRAGMA cache_size = 2");  // a transaction of many pages spills them to the file
      std::vector<std::string> told;
      bool taken = false;
      crypt_vfs::watch_commits([&](const std::string& store) {
        told.push_back(store);
        auto other = open_with(path, key);
        taken = sqlite3_exec(other.get(), "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
      });
      const std::uint64_t before = crypt_vfs::commits_on_this_thread();
      {
        std::optional<crypt_vfs::Bookkeeping> setting_up;
        if (c.set_up) setting_up.emplace();
        sqlite3_exec(db.get(), c.statements.c_str(), nullptr, nullptr, nullptr);
      }
      crypt_vfs::watch_commits({});
      EXPECT_EQ(crypt_vfs::commits_on_this_thread() - before, c.commits && !c.set_up ? 1u : 0u);
      EXPECT_EQ(told.size(), c.commits ? 1u : 0u);
      if (c.commits) {
        EXPECT_TRUE(taken) << "the watch heard of the commit while the file was still held";
        EXPECT_EQ(told.front(), std::filesystem::weakly_canonical(path).string());
      }
    }
  }
}

}  // namespace
