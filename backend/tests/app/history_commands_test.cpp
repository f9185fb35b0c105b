// The history's commands through the real dispatcher on the memory shell: arguments, raw byte answers, sentences,
// the Scratchpad's navigation, and an import of another application's history racing a turn to encryption.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "backup/base/backup_crypto.hpp"
#include "backup/backup_run_prefs.hpp"
#include "platform/keychain.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql_support.hpp"
#include "support/command_harness.hpp"
#include "support/locked_backup.hpp"

namespace {

using window_shell::Answer;

// Runs history commands by name through `call` and compares what comes back: JSON values, raw
// bytes or the failure sentence. The fixture puts an in-memory keychain and a reset lock state in
// place before the base fixture starts, because both are set through free functions and outlive a
// single test. The first test works on one growing store, so later expectations rest on rows added
// earlier. The second runs an import on its own thread and reads the shared counters `WRITERS` and
// `CONVERTING` to know what is under way.
class HistoryCommands : public test_support::CommandHarnessWithData {
 protected:
  void SetUp() override {
    keychain::set_client(keys);
    data_lock::set_state({});
    CommandHarnessWithData::SetUp();
  }
  void TearDown() override {
    // The base goes down first, while the keychain it was set up with is still installed; only
    // then are the lock state and client cleared for the next test.
    CommandHarnessWithData::TearDown();
    data_lock::set_state({});
    keychain::set_client(nullptr);
  }
  // A call that unexpectedly succeeds yields a visible marker, so the comparison fails with a
  // readable text rather than reading a failure that isn't there.
  static std::string failure(const Answer& answer) {
    return answer.kind == Answer::Kind::Failure ? answer.failure : "<no failure>";
  }
  std::shared_ptr<keychain::MemoryClient> keys = std::make_shared<keychain::MemoryClient>();
};

TEST_F(HistoryCommands, AnswersAndSentences) {
  EXPECT_EQ(failure(call("get_history", {{"offset", 0}, {"limit", 10}, {"search", ""}, {"origin", "all"}})),
            "invalid args `tzOffsetMinutes` for command `get_history`: command get_history missing required key "
            "tzOffsetMinutes");
  const vx::json filters = {{"search", ""}, {"origin", "all"}, {"dateFrom", nullptr}, {"tzOffsetMinutes", 60}};
  vx::json page_args = filters;
  page_args["offset"] = 0;
  page_args["limit"] = 10;
  EXPECT_EQ(call("get_history", page_args).value, vx::json::array());
  EXPECT_EQ(call("get_history_count", filters).value, 0);

  const auto id = call("create_note", {{"body", "first words of a note"}}).value;
  // The upper-case search finds the lower-case body, and the title comes from the body because
  // none was given.
  EXPECT_EQ(call("list_notes", {{"search", "WORDS"}}).value[0]["title"], "first words of a note");
  EXPECT_EQ(failure(call("get_note_audio", {{"id", id}})), "This note has no recording.");
  EXPECT_EQ(failure(call("get_audio", {{"id", "qib:x"}})), "Bad id.");
  EXPECT_EQ(failure(call("set_audio_retention", {{"days", 7}})), 
            "7 is not one of the retention windows: Forever, 30 days, 90 days, 6 months or 1 year.");
  EXPECT_EQ(call("delete_recordings", {{"olderThanDays", 0}}).value, vx::json::parse(R"({"rows":0,"bytes":0})"));
  EXPECT_EQ(failure(call("insights", {{"today", "today"}, {"tzOffsetMinutes", 0}})), "Not a date: today.");
  EXPECT_EQ(failure(call("import_history", {{"sourceApp", "other"}, {"path", "/x"}, {"withAudio", false}})),
            "That does not look like a dictation history. Voxmere can read history from Wispr Flow, superwhisper and "
            "Handy.");
  // The note created above contains the word "note", yet the count is 0: note text does not count
  // as usage.
  EXPECT_EQ(call("vocabulary_usage", {{"terms", {"note"}}}).value, vx::json::parse(R"([["note",0]])"));

  {
    // The inner block closes this connection before the command reads the row. It is the first row
    // of History, hence `qib:1` below.
    auto db = data_lock::open(dir / "voxmere-history.sqlite");
    sql_support::exec(db.get(), "INSERT INTO History(timestamp, asrText, audio) VALUES ('t', 'a', x'52494646')");
  }
  const auto bytes = call("get_audio", {{"id", "qib:1"}});
  ASSERT_EQ(bytes.kind, Answer::Kind::Bytes);
  EXPECT_EQ(std::string(bytes.bytes.begin(), bytes.bytes.end()), "RIFF");

  window_shell::WindowOptions main_window;
  main_window.label = "main";
  shell.create_window(main_window);
  EXPECT_EQ(call("open_scratchpad").kind, Answer::Kind::Json);
  const auto events = shell.events();
  // Must be an ASSERT: `back()` on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "navigate");
  EXPECT_EQ(events.back().payload, "scratchpad");
}

// Whichever starts first wins: an import under way refuses the conversion, and a conversion under way refuses the
// import. Either way the archive is whole and readable afterwards.
TEST_F(HistoryCommands, ImportRacingTurningEncryptionOn) {
  const auto source = dir / "home" / "Wispr Flow" / "flow.sqlite";
  std::filesystem::create_directories(source.parent_path());
  {
    sqlite3* db = nullptr;
    sqlite3_open(source.c_str(), &db);
    // The recursion emits 1 to 40000, and each row carries a 100-byte blob, so the import has
    // enough to do to be caught in the middle.
    sql_support::exec(db,
                      "CREATE TABLE History (transcriptEntityId TEXT, timestamp TEXT, asrText TEXT, formattedText "
                      "TEXT, editedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 40000) INSERT INTO "
                      "History SELECT 'id' || i, '2024-03-01 09:00:00.000 +00:00', 'words ' || i, NULL, NULL, NULL, "
                      "NULL, NULL, randomblob(100) FROM n");
    sqlite3_close(db);
  }
  // A locked backup, which turning encryption on asks for.
  test_support::write_locked_backup(dir / "Backups" / "b.vxbackup", "a passphrase");
  ASSERT_EQ(test_support::point_backups_at(dir.path(), dir / "Backups"), std::nullopt);

  // `launch::async` is required: a deferred task would run only at `get()`, and the loop below
  // would spin forever waiting for it.
  auto import = std::async(std::launch::async, [&] {
    return call("import_history", {{"sourceApp", "wispr"}, {"path", source.string()}, {"withAudio", true}});
  });
  // Ends once the import has registered as a writer. The second condition stops the loop when an
  // import fails or finishes before it was seen.
  while (data_lock::WRITERS.load() == 0 && import.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    std::this_thread::yield();
  // Sampled before the conversion is tried, so a run in which the two never met fails as such
  // instead of blaming the refusal sentence.
  const bool overlapped = data_lock::WRITERS.load() > 0;
  const auto turn_on = call("encryption_turn_on", {{"passphrase", "a passphrase"}});
  const auto imported = import.get();
  ASSERT_TRUE(overlapped);
  EXPECT_EQ(failure(turn_on), "An import of another app's history is running. Wait for it to finish, then try again.");
  ASSERT_EQ(imported.kind, Answer::Kind::Json) << imported.failure;
  EXPECT_EQ(imported.value["added"], 40000);
  // The import has to give its count back, since a leftover writer would look like an import still
  // running.
  EXPECT_EQ(data_lock::WRITERS.load(), 0u);

  // And the other way round: while a conversion runs the import is refused before it writes anything.
  ++data_lock::CONVERTING;
  // The counter raised by hand stands in for a running conversion. EXPECT lets the test go on to
  // lower it again even when the sentence differs.
  EXPECT_EQ(failure(call("import_history", {{"sourceApp", "wispr"}, {"path", source.string()}, {"withAudio", true}})),
            data_lock::kConvertingSentence);
  --data_lock::CONVERTING;
  // `dateFrom` is left out here and was null in the first test; both forms are accepted.
  const vx::json count_args = {{"search", ""}, {"origin", "all"}, {"tzOffsetMinutes", 0}};
  EXPECT_EQ(call("get_history_count", count_args).value, 40000);
}

}  // namespace
