// The history database's upgrade at every open (columns, the one-off fills, side table and triggers), the
// attaching of the archive, the preparation of the archive for writers, and the recording totals.
#include <gtest/gtest.h>

#include <fstream>

#include "common/failure.hpp"
#include "library/history_db.hpp"
#include "library/history_fixture.hpp"
#include "library/history_import.hpp"
#include "protection/sql.hpp"

namespace {

using sql_support::column;
using sql_support::exec;
using sql_support::scalar;

// The History table of the first release: eight columns, nothing else.
void make_first_release_history(sqlite3* db) {
  // Row 1 holds two bytes of audio, row 2 none and row 3 three bytes. AUTOINCREMENT numbers them 1
  // to 3, so later expectations such as "1=2 3=3" read as id and length.
  exec(db,
       "CREATE TABLE History (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, asrText TEXT, "
       "formattedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB);"
       "INSERT INTO History(timestamp, asrText, audio) VALUES ('2024-01-01 10:00:00.000 +00:00', 'a', x'0102'),"
       "('2024-01-02 10:00:00.000 +00:00', 'b', NULL), ('2024-01-03 10:00:00.000 +00:00', 'c', x'010203')");
}

std::string columns_of(sqlite3* db, const std::string& table) {
  std::string out;
  for (const auto& name : column(db, "SELECT name FROM pragma_table_info('" + table + "')")) out += name + " ";
  return out;
}

// (rowid, bytes) of every AudioSize entry and (rowid, hasAudio) of every row, as one text per schema.
std::string audio_state(sqlite3* db, const std::string& schema) {
  // The schema name is pasted into the SQL because SQLite cannot bind an identifier as a
  // parameter. Both lists are sorted, so the text does not depend on the order in which rows were
  // written.
  std::string out = "sizes:";
  for (const auto& row :
       column(db, "SELECT id || '=' || bytes FROM " + schema + ".AudioSize ORDER BY id"))
    out += " " + row;
  out += " flags:";
  for (const auto& row : column(db, "SELECT rowid || '=' || hasAudio FROM " + schema + ".History ORDER BY rowid"))
    out += " " + row;
  return out;
}

class HistoryDb : public history_fixture::DataFolder {};

TEST_F(HistoryDb, FirstReleaseFileGainsColumnsAndItsFillsOnce) {
  // The connection is a temporary and lasts only to the end of this statement, so the upgrade
  // below does not share the file with it.
  make_first_release_history(raw(history_path()).get());
  {
    auto db = history_db::open_history_db();
    // The eight original columns keep their places and the new ones follow, since ALTER TABLE can
    // only append.
    EXPECT_EQ(columns_of(db.get(), "History"),
              "id timestamp asrText formattedText app numWords duration audio sttMs engine model polishMs "
              "polishProvider importedFrom deletedAt hasAudio ");
    // Row 2 has no audio, so it gets a flag of 0 and no size entry at all, not an entry of 0
    // bytes.
    EXPECT_EQ(audio_state(db.get(), "main"), "sizes: 1=2 3=3 flags: 1=1 2=0 3=1");
    EXPECT_EQ(columns_of(db.get(), "Notes"), "id createdAt updatedAt title body audio ");
    EXPECT_EQ(scalar(db.get(), "SELECT count(*) FROM sqlite_master WHERE name = 'History_timestamp'"), "1");
    // Spoil both fills behind the triggers' backs: a later open must not redo them.
    exec(db.get(), "DELETE FROM AudioSize WHERE id = 1; UPDATE History SET hasAudio = 0 WHERE id = 3");
  }
  // The second open must leave the damage alone: entry 1 stays missing although row 1 still has
  // its two bytes, and row 3 keeps flag 0 although it has audio. A fill repeated at every open
  // would restore both.
  auto db = history_db::open_history_db();
  EXPECT_EQ(audio_state(db.get(), "main"), "sizes: 3=3 flags: 1=1 2=0 3=0");
}

TEST_F(HistoryDb, TriggersKeepSizesAndFlagsInStepInBothSchemas) {
  {
    // The archive has to exist before it can be attached: attach_archive answers false when there
    // is no such file. The block closes this connection first.
    auto archive = history_import::ensure_archive();
  }
  auto db = history_db::open_history_db();
  ASSERT_TRUE(history_db::attach_archive(db.get()));
  struct Schema {
    std::string name, insert;
  };
  // Both statements leave exactly two open parameters, audio and flag, so one helper serves both
  // schemas. The archive's key is text without a default, hence the random one; its rows are
  // followed by rowid instead.
  const Schema schemas[] = {
      {"main", "INSERT INTO main.History(timestamp, audio, hasAudio) VALUES ('t', ?, ?)"},
      {"arch", "INSERT INTO arch.History(transcriptEntityId, timestamp, audio, hasAudio) "
               "VALUES (hex(randomblob(8)), 't', ?, ?)"},
  };
  for (const auto& schema : schemas) {
    SCOPED_TRACE(schema.name);
    // An empty optional leaves parameter 1 unbound, and SQLite reads an unbound parameter as NULL.
    auto insert = [&](std::optional<std::vector<std::uint8_t>> audio, int flag) {
      sql::Statement statement(db.get(), schema.insert);
      if (audio) statement.bind_blob(1, *audio);
      statement.bind(2, flag).run();
    };
    insert(std::vector<std::uint8_t>(5, 1), 0);  // a writer that forgets the flag
    insert(std::nullopt, 1);                     // one that sets it wrongly
    insert(std::vector<std::uint8_t>(7, 1), 1);
    // The flags follow the audio and not the value the writer passed: row 1 was inserted with 0
    // and reads 1, row 2 was inserted with 1 and reads 0.
    EXPECT_EQ(audio_state(db.get(), schema.name), "sizes: 1=5 3=7 flags: 1=1 2=0 3=1");
    // Three kinds of update: audio taken away, audio added where there was none (ten bytes), and a
    // change of text that must touch neither the size nor the flag.
    exec(db.get(), "UPDATE " + schema.name + ".History SET audio = NULL WHERE rowid = 1;"
                   "UPDATE " + schema.name + ".History SET audio = x'0102030405060708090a' WHERE rowid = 2;"
                   "UPDATE " + schema.name + ".History SET asrText = 'edited' WHERE rowid = 3;");
    EXPECT_EQ(audio_state(db.get(), schema.name), "sizes: 2=10 3=7 flags: 1=0 2=1 3=1");
    exec(db.get(), "DELETE FROM " + schema.name + ".History WHERE rowid = 3");
    EXPECT_EQ(audio_state(db.get(), schema.name), "sizes: 2=10 flags: 1=0 2=1");
    // Only row 2 still has audio by now, so the total is its ten bytes in one recording.
    const auto total = history_db::audio_size_total(db.get(), schema.name);
    EXPECT_EQ(total.bytes, 10);
    EXPECT_EQ(total.count, 1);
  }
}

TEST_F(HistoryDb, FlagsAreCorrectedUntilTheirTriggerExists) {
  {
    auto db = history_db::open_history_db();
    // As a release that had the column but no triggers left it: the flags are wrong both ways.
    exec(db.get(),
         "DROP TRIGGER HasAudio_ins; DROP TRIGGER HasAudio_upd;"
         "INSERT INTO History(timestamp, audio, hasAudio) VALUES ('t', x'01', 0), ('t', NULL, 1)");
  }
  // With its triggers gone, this open has to put both wrong flags right and create the two
  // triggers again. A flag cannot be relied on for the time in which no trigger watched it.
  auto db = history_db::open_history_db();
  EXPECT_EQ(audio_state(db.get(), "main"), "sizes: 1=1 flags: 1=1 2=0");
  EXPECT_EQ(scalar(db.get(), "SELECT count(*) FROM sqlite_master WHERE name LIKE 'HasAudio%'"), "2");
}

TEST_F(HistoryDb, TotalsFallBackToTheRecordingsWithoutTheSideTable) {
  // A raw connection skips the upgrade, so the file has neither AudioSize nor hasAudio and the
  // total must come from the audio column itself: 2 + 3 bytes in two recordings, the NULL row not
  // counted.
  auto db = raw(history_path());
  make_first_release_history(db.get());
  const auto total = history_db::audio_size_total(db.get(), "main");
  EXPECT_EQ(total.bytes, 5);
  EXPECT_EQ(total.count, 2);
  // An unknown schema is a failure and not a total of zero, which would look like an empty
  // history.
  EXPECT_THROW(history_db::audio_size_total(db.get(), "nowhere"), vx::Failure);
}

TEST_F(HistoryDb, LegacyNameIsMovedAndEncryptedOpensNeedTheKey) {
  make_first_release_history(raw(dir / history_db::kLegacyFileName).get());
  // Asking for the path is what moves the file: nothing has opened the history yet, and the old
  // name is gone straight after this call.
  EXPECT_EQ(history_db::history_db_path(), history_path());
  EXPECT_FALSE(std::filesystem::exists(dir / history_db::kLegacyFileName));
  EXPECT_EQ(scalar(history_db::open_history_db().get(), "SELECT count(*) FROM History"), "3");

  // The plain file must go first. The next open then creates a new one while a key is set, and
  // that one is encrypted from its first byte.
  std::filesystem::remove(history_path());
  encrypt_from_now_on();
  exec(history_db::open_history_db().get(), "INSERT INTO History(timestamp) VALUES ('t')");
  EXPECT_EQ(history_key::file_kind(history_path()), history_key::FileKind::Encrypted);
  data_lock::set_state({data_lock::Phase::Absent, std::nullopt});
  try {
    history_db::open_history_db();
    FAIL() << "opened without its key";
  } catch (const vx::Failure& refusal) {
    EXPECT_STREQ(refusal.what(), data_lock::kLockedSentence);
  }
  // The key is still absent here, yet the expected sentence is the one about converting, so a path
  // under REWRITING is refused for that reason before the missing key is reported.
  data_lock::REWRITING.add(history_path());
  try {
    history_db::open_history_db();
    FAIL() << "opened while being converted";
  } catch (const vx::Failure& refusal) {
    EXPECT_STREQ(refusal.what(), data_lock::kConvertingSentence);
  }
  // The fixture resets the key state and the folder override but not this process-wide set, so the
  // test takes its own entry out.
  data_lock::REWRITING.remove(history_path());
}

TEST_F(HistoryDb, AttachArchiveRefusalsLeaveTheConnectionAsItWas) {
  auto attach_logging = [&](sqlite3* db) {
    testing::internal::CaptureStderr();
    const bool attached = history_db::attach_archive(db);
    return std::make_pair(attached, testing::internal::GetCapturedStderr());
  };
  auto db = history_db::open_history_db();
  // A connection without attachments lists one database, main. A count of 1 after a refusal
  // therefore shows that nothing stayed attached.
  auto databases = [&] { return column(db.get(), "SELECT name FROM pragma_database_list").size(); };

  // Having no archive is the normal case for someone who never imported, so it is refused without
  // a word in the log.
  auto [none, none_log] = attach_logging(db.get());
  EXPECT_FALSE(none);
  EXPECT_EQ(none_log, "");

  exec(raw(archive_path()).get(), "CREATE TABLE Other(x)");
  auto [no_history, no_history_log] = attach_logging(db.get());
  EXPECT_FALSE(no_history);
  EXPECT_EQ(no_history_log, "[history] the imported archive has no History table, carrying on without it\n");
  EXPECT_EQ(databases(), 1u);
  // The refused file still holds nothing but its own table: the attempt must not add tables,
  // columns or triggers to a database that is not an archive.
  EXPECT_EQ(scalar(raw(archive_path()).get(), "SELECT group_concat(name) FROM sqlite_master"), "Other");

  std::filesystem::remove(archive_path());
  encrypt_from_now_on();
  history_import::ensure_archive();
  // The archive was just created under the key, and now the key is withdrawn. The history
  // connection opened earlier is plain and stays usable, so only the attaching can fail.
  data_lock::set_state({data_lock::Phase::Absent, std::nullopt});
  auto [locked, locked_log] = attach_logging(db.get());
  EXPECT_FALSE(locked);
  EXPECT_EQ(locked_log, std::string("[history] the imported archive is locked, carrying on without it: ") +
                            data_lock::kLockedSentence + "\n");
  EXPECT_EQ(databases(), 1u);
}

TEST_F(HistoryDb, EncryptedArchiveAttachesToAPlainHistory) {
  // Order matters: the history is created before the key is set and stays plain, the archive after
  // it and is encrypted. One connection then has to read both kinds.
  auto db = history_db::open_history_db();
  encrypt_from_now_on();
  // The insert leaves hasAudio out, so the flag 1 expected below can only come from the archive's
  // own upkeep.
  exec(history_import::ensure_archive().get(),
       "INSERT INTO History(transcriptEntityId, timestamp, audio, sourceApp, sourceRowId) "
       "VALUES ('handy-1', 't', x'0102', 'handy', '1')");
  ASSERT_TRUE(history_db::attach_archive(db.get()));
  EXPECT_EQ(audio_state(db.get(), "arch"), "sizes: 1=2 flags: 1=1");
  EXPECT_TRUE(history_db::arch_has_column(db.get(), "sourceApp"));
  EXPECT_FALSE(history_db::arch_has_column(db.get(), "nothing"));
}

TEST_F(HistoryDb, ArchivePreparation) {
  // The legacy archive: Wispr Flow's rows under their own ids, no tags, no later columns, a WAL beside it.
  const auto folder = dir.path() / "archive";
  {
    auto legacy = raw(folder / history_db::kLegacyArchiveFileName);
    exec(legacy.get(),
         "CREATE TABLE History (transcriptEntityId TEXT NOT NULL PRIMARY KEY, timestamp TEXT NOT NULL, "
         "asrText TEXT, formattedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB);"
         "INSERT INTO History VALUES ('w-1', 't', 'a', NULL, NULL, 1, 1.0, NULL)");
  }
  // SQLite finds a write-ahead log by the database's name plus "-wal", so a renamed database must
  // take this file along or lose sight of what is in it.
  std::ofstream(folder / (std::string(history_db::kLegacyArchiveFileName) + "-wal")).flush();
  {
    auto db = history_import::ensure_archive();
    EXPECT_EQ(columns_of(db.get(), "History"),
              "transcriptEntityId timestamp asrText formattedText app numWords duration audio editedText deletedAt "
              "sourceApp sourceRowId hasAudio ");
    // An untagged row is taken to be Wispr Flow's, and its old key becomes its sourceRowId. That
    // lets a later import of the same row be recognised.
    EXPECT_EQ(scalar(db.get(), "SELECT sourceApp || ':' || sourceRowId FROM History"), "wispr:w-1");
    // The new key "wispr-w-1" differs from the old "w-1", so the primary key alone would accept
    // this row. It is ignored because the pair of sourceApp and sourceRowId must be unique as
    // well.
    exec(db.get(),
         "INSERT OR IGNORE INTO History(transcriptEntityId, timestamp, sourceApp, sourceRowId) "
         "VALUES ('wispr-w-1', 't', 'wispr', 'w-1')");
    EXPECT_EQ(scalar(db.get(), "SELECT count(*) FROM History"), "1");
  }
  EXPECT_FALSE(std::filesystem::exists(folder / history_db::kLegacyArchiveFileName));
  EXPECT_TRUE(std::filesystem::exists(folder / (std::string(history_db::kArchiveFileName) + "-wal")));
  EXPECT_FALSE(std::filesystem::exists(folder / (std::string(history_db::kLegacyArchiveFileName) + "-wal")));
  EXPECT_EQ(history_db::archive_db_path(), archive_path());

  // With both names present the legacy file stays where it is.
  exec(raw(folder / history_db::kLegacyArchiveFileName).get(), "CREATE TABLE Left(x)");
  // The one row shows that the current archive was opened: the legacy file just written holds only
  // the table Left.
  EXPECT_EQ(scalar(history_import::ensure_archive().get(), "SELECT count(*) FROM History"), "1");
  EXPECT_TRUE(std::filesystem::exists(folder / history_db::kLegacyArchiveFileName));
}

TEST_F(HistoryDb, ArchiveThatCannotBeOpenedIsOneSentence) {
  encrypt_from_now_on();
  history_import::ensure_archive();
  data_lock::set_state({data_lock::Phase::Absent, std::nullopt});
  testing::internal::CaptureStderr();
  try {
    history_import::ensure_archive();
    FAIL() << "opened without its key";
  } catch (const vx::Failure& refusal) {
    // The caller gets one fixed sentence whatever went wrong, and the details go to the error log,
    // which is checked below.
    EXPECT_STREQ(refusal.what(), history_import::kOpenSentence);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[history_import] could not open "), std::string::npos);
}

}  // namespace
