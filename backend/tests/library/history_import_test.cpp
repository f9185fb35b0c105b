// Imports of the three other applications' histories, from small files the tests build with each application's
// tables: summaries, rows written, unusable and already-imported counts, recordings, refusals, the writer
// registration, an import killed part way, and imports beside readers and a dictation being saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "common/failure.hpp"
#include "library/history.hpp"
#include "library/history_fixture.hpp"
#include "library/history_import.hpp"
#include "library/insights.hpp"
#include "protection/sql.hpp"

namespace {

using sql_support::exec;
using sql_support::scalar;

// An outside file, plain SQLite through the default VFS, as the other application leaves it.
void make_source(const std::filesystem::path& path, const std::string& statements) {
  std::filesystem::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  // An ASSERT in a helper returns from the helper only; the calling test goes on and then fails on
  // the missing rows.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  exec(db, statements);
  sqlite3_close(db);
}

// The table is kept apart from the rows, so that the tests with many rows can fill the same table
// from a generator.
const char* kWisprTable =
    "CREATE TABLE History (transcriptEntityId TEXT PRIMARY KEY, timestamp TEXT, asrText TEXT, formattedText TEXT, "
    "editedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB);";

// Four rows can be used and four cannot. w1 to w4 cover the time forms, a word count with spaces
// round it and text where audio belongs. w5 has an unreadable time, w6 only blank texts, w7 no
// time, and the last no id, which SQLite allows in a TEXT primary key.
const char* kWispr =
    "INSERT INTO History VALUES "
    "('w1', '2024-03-01 09:00:00.000 +00:00', 'um hello', 'Hello.', NULL, 'Mail', 1, 1.5, x'52494646'),"
    "('w2', '2024-03-02T10:00:00Z', 'second', NULL, 'Second!', NULL, ' 12 ', 2.0, 'not a blob'),"
    "('w3', 1709380800123, 'ms since 1970', NULL, NULL, NULL, NULL, NULL, NULL),"
    "('w4', '2024-03-04T12:00:00+02:00', 'with offset', '  two   words  ', NULL, NULL, NULL, NULL, x'00'),"
    "('w5', 'last tuesday', 'unreadable time', NULL, NULL, NULL, NULL, NULL, NULL),"
    "('w6', '2024-03-06 10:00:00.000 +00:00', '   ', '', NULL, NULL, NULL, NULL, NULL),"
    "('w7', NULL, 'no time', NULL, NULL, NULL, NULL, NULL, NULL),"
    "(NULL, '2024-03-08 10:00:00.000 +00:00', 'no id', NULL, NULL, NULL, NULL, NULL, NULL);";

// One dictation is spread over three tables, joined by id and by folder name. The first has no
// datetime, so its folder name serves as seconds since 1970; the second has a name that is no
// number, so its datetime counts. The third has no text anywhere and cannot be used.
const char* kSuperwhisper =
    "CREATE TABLE recording (id BLOB, folderName TEXT, datetime TEXT, duration INTEGER, rawWordCount INTEGER);"
    "CREATE TABLE recording_fts (recordingId BLOB, rawResult TEXT, result TEXT, llmResult TEXT);"
    "CREATE TABLE recording_stat_lines (folderName TEXT, appName TEXT);"
    "INSERT INTO recording VALUES (x'01', '1709370000', NULL, 2500, 4), (x'02', 'draft', '2024-03-05 08:00:00', "
    "1000, NULL), (x'03', '1709380000', NULL, 100, 0);"
    "INSERT INTO recording_fts VALUES (x'01', '', 'result text', 'Polished text'), (x'02', 'raw words here', "
    "'ignored', '   '), (x'03', NULL, NULL, NULL);"
    "INSERT INTO recording_stat_lines VALUES ('1709370000', 'Notes'), ('draft', '  ');";

// Handy keeps seconds since 1970 and two texts, and no word count, duration or recording, so the
// import has to count the words itself and leave the duration empty.
const char* kHandy =
    "CREATE TABLE transcription_history (id INTEGER PRIMARY KEY, timestamp INTEGER, transcription_text TEXT, "
    "post_processed_text TEXT);"
    "INSERT INTO transcription_history VALUES (1, 1709300000, 'first', ''), (2, 1709400000, 'second', 'Second.'), "
    "(3, 1709500000, 'third', NULL);";

// Gives the sentence of a refusal, or an empty text if the work went through. Exceptions of other
// types pass on and fail the test.
std::string failure_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const vx::Failure& failure) {
    return failure.what();
  }
  return "";
}

class Import : public history_fixture::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    // The other applications' locations are resolved below XDG_DATA_HOME. Pointing it into the
    // test's own folder keeps a scan from finding real histories on the computer that runs the
    // tests.
    home = dir.path() / "home";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variable must not outlive the folder it
    // points to.
    unsetenv("XDG_DATA_HOME");
    DataFolder::TearDown();
  }
  // Takes the location from the same table the scan uses, so a source built here lies exactly
  // where the scan will look. An unknown tag gives an empty path.
  std::filesystem::path place(const char* tag) {
    for (const auto& kind : history_import::kSources)
      if (std::string(kind.tag) == tag) return home / kind.location;
    return {};
  }
  // Reads the archive through a fresh connection, after the import has finished. The order is that
  // of the keys, so the rows come grouped by application: handy, superwhisper, wispr.
  std::vector<std::string> archived(const std::string& columns) {
    return sql_support::column(raw(archive_path()).get(),
                               "SELECT " + columns + " FROM History ORDER BY transcriptEntityId");
  }
  std::filesystem::path home;
};

TEST_F(Import, WisprFlowRowsTimesAndRecordings) {
  make_source(place("wispr"), std::string(kWisprTable) + kWispr);
  const auto summary = history_import::inspect_history_file(place("wispr"));
  EXPECT_EQ(summary["app"], "wispr");
  EXPECT_EQ(summary["name"], "Wispr Flow");
  EXPECT_EQ(summary["rows"], 8);
  // The blobs of w1 and w4 have 4 + 1 bytes and the text in w2 has ten characters.
  EXPECT_EQ(summary["audio_bytes"], 5 + 10);  // LENGTH counts the text too, as the file reports it
  EXPECT_EQ(summary["already"], 0);
  EXPECT_GT(summary["file_bytes"].get<std::uint64_t>(), 0u);
  // The keys are not in alphabetical order, so this also fails if the JSON object sorts them
  // instead of keeping the order of insertion.
  std::vector<std::string> keys;  // sent in this order, as the Import page's summary reads them
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "name", "path", "rows", "first", "last", "file_bytes",
                                            "audio_bytes", "already"}));

  const auto result = history_import::import_history("wispr", place("wispr"), true);
  // Here audio_bytes is 5 and not the 15 of the summary: only real blobs are copied, and the text
  // in w2's audio column is left behind.
  EXPECT_EQ(result.to_json().dump(), R"({"added":4,"already":0,"unusable":4,"audio_bytes":5})");
  // Each key is the tag, a dash and the source's own id. w3 is 1709380800123 milliseconds, so .123
  // survives; w4 moves from 12:00 at +02:00 to 10:00 UTC. Counts missing in the source are made
  // from the text: "ms since 1970" gives 3 and "two words" gives 2.
  EXPECT_EQ(archived("transcriptEntityId || '|' || timestamp || '|' || numWords || '|' || hasAudio || '|' || "
                     "sourceApp || '|' || sourceRowId"),
            (std::vector<std::string>{"wispr-w1|2024-03-01 09:00:00.000 +00:00|1|1|wispr|w1",
                                      "wispr-w2|2024-03-02 10:00:00.000 +00:00|12|0|wispr|w2",
                                      "wispr-w3|2024-03-02 12:00:00.123 +00:00|3|0|wispr|w3",
                                      "wispr-w4|2024-03-04 10:00:00.000 +00:00|2|1|wispr|w4"}));
  // Index 3 is w4. Its spaces are kept in the stored text although the word count passed over
  // them.
  EXPECT_EQ(archived("quote(formattedText)")[3], "'  two   words  '");  // written as read

  // The same file again adds nothing; the summary knows what is there.
  EXPECT_EQ(history_import::import_history("wispr", place("wispr"), true).to_json().dump(),
            R"({"added":0,"already":4,"unusable":4,"audio_bytes":0})");
  // Only one source was built, so it is entry 0. The count covers the rows present in the archive;
  // the four unusable ones were never stored and are counted as unusable again at each import.
  EXPECT_EQ(history_import::scan_history_sources()[0]["already"], 4);
}

TEST_F(Import, WisprFlowTimeForms) {
  // Every readable form ends as UTC with milliseconds. A time without a zone is read as UTC, and a
  // bare number as seconds or milliseconds by its size. An offset can change the date: 01:00 at
  // +0200 on 1 March is 23:00 on 29 February. A date alone, an impossible month or hour, a zone
  // name and a negative number give nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"2024-03-01 09:00:00.000 +00:00", "2024-03-01 09:00:00.000 +00:00"},
      {"2024-03-01T09:00:00Z", "2024-03-01 09:00:00.000 +00:00"},
      {"2024-03-01T09:00:00.5Z", "2024-03-01 09:00:00.500 +00:00"},
      {"2024-03-01T00:30:00-05:00", "2024-03-01 05:30:00.000 +00:00"},
      {"2024-03-01T01:00:00+0200", "2024-02-29 23:00:00.000 +00:00"},
      {"2024-03-01 09:00:00", "2024-03-01 09:00:00.000 +00:00"},
      {"1709283600", "2024-03-01 09:00:00.000 +00:00"},
      {"1709283600250", "2024-03-01 09:00:00.250 +00:00"},
      {"1709283600.25", "2024-03-01 09:00:00.250 +00:00"},
      {"yesterday", std::nullopt},
      {"2024-03-01", std::nullopt},
      {"2024-13-01T09:00:00Z", std::nullopt},
      {"2024-03-01T25:00:00Z", std::nullopt},
      {"2024-03-01T09:00:00 Europe/Paris", std::nullopt},
      {"-5", std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(history_import::history_time(value), expected) << value;
}

TEST_F(Import, SuperwhisperAndHandy) {
  make_source(place("superwhisper"), kSuperwhisper);
  make_source(place("handy"), kHandy);
  // No Wispr Flow file was built, and a source that is not there is left out of the list instead
  // of being shown as empty.
  const auto scan = history_import::scan_history_sources();
  ASSERT_EQ(scan.size(), 2u);
  EXPECT_EQ(scan[0]["app"], "superwhisper");
  // The summary gives days only: 1709370000 falls on 2 March, and the row named "draft" on 5 March
  // by its datetime.
  EXPECT_EQ(scan[0]["first"], "2024-03-02");
  EXPECT_EQ(scan[0]["last"], "2024-03-05");
  EXPECT_EQ(scan[1]["app"], "handy");
  EXPECT_EQ(scan[1]["rows"], 3);
  EXPECT_EQ(scan[1]["audio_bytes"], 0);

  EXPECT_EQ(history_import::import_history("superwhisper", place("superwhisper"), true).to_json().dump(),
            R"({"added":2,"already":0,"unusable":1,"audio_bytes":0})");
  EXPECT_EQ(history_import::import_history("handy", place("handy"), true).to_json().dump(),
            R"({"added":3,"already":0,"unusable":0,"audio_bytes":0})");
  // COALESCE is needed round the columns that may be NULL, because in SQL a NULL joined with ||
  // makes the whole line NULL. Durations change from milliseconds to seconds, 2500 to 2.5. Blank
  // texts and a blank application name are stored as NULL and show as a dash.
  EXPECT_EQ(archived("transcriptEntityId || '|' || timestamp || '|' || asrText || '|' || "
                     "COALESCE(formattedText, '-') || '|' || COALESCE(app, '-') || '|' || numWords || '|' || "
                     "COALESCE(duration, '-') || '|' || hasAudio"),
            (std::vector<std::string>{
                "handy-1|2024-03-01 13:33:20.000 +00:00|first|-|-|1|-|0",
                "handy-2|2024-03-02 17:20:00.000 +00:00|second|Second.|-|1|-|0",
                "handy-3|2024-03-03 21:06:40.000 +00:00|third|-|-|1|-|0",
                "superwhisper-1709370000|2024-03-02 09:00:00.000 +00:00|result text|Polished text|Notes|4|2.5|0",
                "superwhisper-draft|2024-03-05 08:00:00.000 +00:00|raw words here|-|-|3|1.0|0"}));
  // An application without archived rows has no entry, so wispr is missing here and not 0.
  EXPECT_EQ(history_import::already_counts(),
            (std::map<std::string, std::int64_t>{{"handy", 3}, {"superwhisper", 2}}));

  // Without the stat lines the app is NULL.
  std::filesystem::remove(place("superwhisper"));
  make_source(place("superwhisper"), std::string(kSuperwhisper) + "DROP TABLE recording_stat_lines;");
  // With the old archive in place, both rows would count as already imported and nothing would be
  // written again.
  std::filesystem::remove(archive_path());
  history_import::import_history("superwhisper", place("superwhisper"), false);
  EXPECT_EQ(archived("COALESCE(app, '-')"), (std::vector<std::string>{"-", "-"}));
}

TEST_F(Import, RefusalsAreSentences) {
  make_source(place("handy"), kHandy);
  // Being in the right place is not enough: the scan also looks at the tables, so only the real
  // Handy file is listed.
  make_source(place("wispr"), kHandy);  // a Handy file where Wispr Flow's would be
  EXPECT_EQ(history_import::scan_history_sources().size(), 1u);
  std::ofstream(dir / "notes.txt") << "just some text that is long enough";
  // Starts as an SQLite file does but ends before the 16-byte signature is complete.
  std::ofstream(dir / "short.db") << "SQLite";
  ASSERT_EQ(mkfifo((dir / "pipe.db").c_str(), 0600), 0);  // would block a plain open for good
  {
    // This file has the tables an import of Handy looks for, but it is encrypted. It must be
    // turned away as no history at all, even though this program wrote it.
    encrypt_from_now_on();
    exec(raw(dir / "sealed.sqlite").get(), "CREATE TABLE transcription_history(transcription_text, timestamp)");
    data_lock::set_state({});
  }
  // The archive must really exist for the link to lead to something; the refusal then has to
  // follow the link to the program's own file.
  history_import::ensure_archive();
  std::filesystem::create_symlink(archive_path(), dir / "link.sqlite");
  // Tags are compared exactly, so "Handy" is refused, and a tag must fit the tables of the file.
  // The test never creates history_path() itself, yet expects the sentence about the own history
  // there, not the one about a missing file.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"handy", (dir / "notes.txt").string(), history_import::kNotAHistorySentence},
      {"handy", (dir / "short.db").string(), history_import::kNotAHistorySentence},
      {"handy", (dir / "pipe.db").string(), history_import::kNotAHistorySentence},
      {"handy", (dir / "sealed.sqlite").string(), history_import::kNotAHistorySentence},
      {"handy", (dir / "missing.db").string(), history_import::kMissingFileSentence},
      {"Handy", place("handy").string(), history_import::kNotAHistorySentence},
      {"wispr", place("handy").string(), history_import::kNotAHistorySentence},
      {"wispr", archive_path().string(), history_import::kOwnHistorySentence},
      {"wispr", (dir / "link.sqlite").string(), history_import::kOwnHistorySentence},
      {"wispr", history_path().string(), history_import::kOwnHistorySentence},
  };
  for (const auto& [tag, path, sentence] : cases) {
    EXPECT_EQ(failure_of([&] { history_import::import_history(tag, path, false); }), sentence) << tag << " " << path;
    // A refused import must give its registration back at once, whichever check stopped it. A
    // count left above zero would stand for a writer that never finishes.
    EXPECT_EQ(data_lock::WRITERS.load(), 0u);
  }
  EXPECT_EQ(failure_of([&] { history_import::inspect_history_file((dir / "link.sqlite").string()); }),
            history_import::kOwnHistorySentence);
  EXPECT_EQ(failure_of([&] { history_import::inspect_history_file((dir / "missing.db").string()); }),
            history_import::kMissingFileSentence);

  // Raised by hand to look like a conversion in progress. The fixture does not reset this counter,
  // so it is lowered again below.
  ++data_lock::CONVERTING;
  EXPECT_EQ(failure_of([&] { history_import::import_history("handy", place("handy"), false); }),
            data_lock::kConvertingSentence);
  --data_lock::CONVERTING;
  EXPECT_EQ(data_lock::WRITERS.load(), 0u);
}

TEST_F(Import, KilledPartWayLeavesNothingHalfDone) {
  // 60000 rows with 200 bytes of audio each make the import long enough to be hit in the middle.
  std::string rows = kWisprTable;
  rows += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 60000) INSERT INTO History "
          "SELECT 'id' || i, '2024-03-01 09:00:00.000 +00:00', 'words of row ' || i, NULL, NULL, NULL, NULL, NULL, "
          "randomblob(200) FROM n;";
  make_source(place("wispr"), rows);
  // Created before the first kill, so that the count below finds a History table even if the child
  // dies before doing anything.
  history_import::ensure_archive();
  // The delays aim at different stages. The archive is kept between rounds, so once one round has
  // finished, the later ones find 60000 rows and add none.
  for (int delay_ms : {5, 40, 120}) {
    const pid_t child = fork();
    // The child must leave through _exit and let no exception out. Otherwise it would return into
    // the test runner and carry on with the remaining tests as a second process.
    if (child == 0) {
      try {
        history_import::import_history("wispr", place("wispr"), true);
      } catch (...) {
      }
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(child, SIGKILL);
    // Besides clearing away the child, this waits until it is really gone, and its file locks with
    // it.
    waitpid(child, nullptr, 0);
    const auto count = scalar(raw(archive_path()).get(), "SELECT count(*) FROM History");
    // Either no row or all of them: anything between would mean that the import committed in
    // parts.
    EXPECT_TRUE(count == "0" || count == "60000") << delay_ms << " ms: " << count;
    EXPECT_EQ(scalar(raw(archive_path()).get(), "PRAGMA integrity_check"), "ok");
  }
}

TEST_F(Import, ReadersCarryOnAndADictationSavedMeanwhileIsKept) {
  std::string rows = kWisprTable;
  rows += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 20000) INSERT INTO History "
          "SELECT 'id' || i, '2024-03-01 09:00:00.000 +00:00', 'imported words ' || i, NULL, NULL, 'Mail', NULL, "
          "1.0, NULL FROM n;";
  make_source(place("wispr"), rows);
  exec(history_db::open_history_db().get(), "INSERT INTO History(timestamp, asrText) VALUES ('2024-01-01', 'own')");
  // The archive is in place before the threads start, so the readers can attach it from their
  // first query.
  history_import::ensure_archive();
  std::atomic<bool> importing{true};
  std::atomic<int> failures{0}, reads{0};
  std::atomic<unsigned> writers_seen{0};
  std::vector<std::thread> readers;
  // Each thread repeats one kind of read: a searched page, a count or the insights. The number t
  // is captured by value because the loop changes it while the threads run.
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&, t] {
      while (importing) {
        try {
          if (t == 0) history::get_history(0, 40, {"words"});
          if (t == 1) history::get_history_count({});
          if (t == 2) insights::insights("2024-03-10", 60);
          writers_seen = std::max(writers_seen.load(), data_lock::WRITERS.load());
          ++reads;
        } catch (const std::exception& error) {
          ++failures;
          ADD_FAILURE() << error.what();
        }
      }
    });
  // Writes to the person's own history through a connection of its own, while the import writes to
  // the archive, which is a different file.
  std::thread saver([&] {
    auto db = history_db::open_history_db();
    exec(db.get(), "INSERT INTO History(timestamp, asrText) VALUES ('2024-03-09 10:00:00.000 +00:00', 'meanwhile')");
  });
  const auto result = history_import::import_history("wispr", place("wispr"), false);
  // Must come before the joins, since the readers loop until they see it.
  importing = false;
  saver.join();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(result.added, 20000);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(reads.load(), 0);
  // 20000 imported rows, the own row from before and the one saved meanwhile.
  EXPECT_EQ(history::get_history_count({}), 20002);
  EXPECT_EQ(history::get_history_count({"meanwhile"}), 1);
  EXPECT_EQ(data_lock::WRITERS.load(), 0u);
}

}  // namespace
