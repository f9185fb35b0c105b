// Retention of recordings over real files: the windows and the setting, measuring before dropping, the archive's
// own outcome, compaction of plain and encrypted files beside the long-job lock, and the sweeper's timing.
#include <gtest/gtest.h>

#include "backup/base/backup_run_lock.hpp"
#include "common/failure.hpp"
#include "library/history_fixture.hpp"
#include "library/history_import.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"

namespace {

using sql_support::exec;
using sql_support::scalar;

// Puts recordings, notes and archived recordings of a chosen age and size into real database
// files, runs a retention call on them, and checks what is left. The add helpers write rows
// straight into the history or the archive, so a test decides what lies past a window. The checks
// then compare three things: the rows and bytes a call returns, the audio still stored, and the
// exact text on stderr, where retention reports outcomes it does not throw. Saved settings, the
// key state, the job lock and the writer count are shared with the code under test, so a test that
// changes one midway puts it back before going on.
class Retention : public history_fixture::DataFolder {
 protected:
  // A stamp `days_ago` days before now, in the stored form.
  static std::string days_ago(int days) { return *retention::cutoff(retention::now_utc(), days) + ".000 +00:00"; }

  // The blob's length is what the tests measure; its content is filler. Ages count back from the
  // present, so a row's place inside or outside a window does not depend on the day the test runs.
  void add_recording(int days, std::size_t bytes) {
    auto db = history_db::open_history_db();
    sql::Statement insert(db.get(), "INSERT INTO History(timestamp, asrText, audio) VALUES (?1, 'words', ?2)");
    insert.bind(1, days_ago(days)).bind_blob(2, std::vector<std::uint8_t>(bytes, 7)).run();
  }
  // One bound stamp fills both createdAt and updatedAt.
  void add_note(int updated_days_ago, std::size_t bytes) {
    auto db = history_db::open_history_db();
    sql::Statement insert(db.get(), "INSERT INTO Notes(createdAt, updatedAt, body, audio) VALUES (?1, ?1, 'n', ?2)");
    insert.bind(1, days_ago(updated_days_ago)).bind_blob(2, std::vector<std::uint8_t>(bytes, 9)).run();
  }
  // Opening through ensure_archive brings the archive file into being, so a test that never calls
  // this helper runs without one. The id also serves as the source row's id; a test adding two
  // archived recordings gives them different ids.
  void add_archived_recording(int days, std::size_t bytes, const std::string& id) {
    auto db = history_import::ensure_archive();
    sql::Statement insert(db.get(),
                          "INSERT INTO History(transcriptEntityId, timestamp, asrText, audio, sourceApp, sourceRowId) "
                          "VALUES (?1, ?2, 'w', ?3, 'wispr', ?1)");
    insert.bind(1, id).bind(2, days_ago(days)).bind_blob(3, std::vector<std::uint8_t>(bytes, 3)).run();
  }
  // count(audio) skips NULL, so a row that stays after its recording was cleared is not counted.
  // The result is text, hence the comparisons with "1" rather than 1.
  std::string kept_in(const std::filesystem::path& path, const std::string& table = "History") {
    return scalar(raw(path).get(), "SELECT count(audio) FROM " + table);
  }
  // Lets one comparison check rows and bytes together.
  static std::pair<std::int64_t, std::int64_t> pair(const retention::AudioStats& stats) {
    return {stats.rows, stats.bytes};
  }
};

TEST_F(Retention, WindowsAndTheSetting) {
  for (std::int64_t refused : {7, 60, -1}) {
    try {
      retention::set_audio_retention(refused);
      // Reached only when the call returns normally, which means the value was accepted.
      FAIL() << refused;
    } catch (const vx::Failure& failure) {
      EXPECT_EQ(failure.what(), std::to_string(refused) +
                                    " is not one of the retention windows: Forever, 30 days, 90 days, 6 months or 1 year.");
    }
  }
  // Still 0 after three refused values: a refusal saves nothing.
  EXPECT_EQ(settings::load_settings().audio_retention_days, 0);
  EXPECT_EQ(retention::get_audio_retention()["label"], "Forever");
  EXPECT_EQ(retention::get_audio_retention()["choices"],
            vx::json::parse(R"([{"days":0,"label":"Forever"},{"days":30,"label":"30 days"},
              {"days":90,"label":"90 days"},{"days":180,"label":"6 months"},{"days":365,"label":"1 year"}])"));

  add_recording(200, 10);
  add_recording(100, 10);
  add_note(1, 5);    // edited yesterday: its recording's age is the edit's
  add_note(181, 5);
  add_archived_recording(200, 4, "a");
  testing::internal::CaptureStderr();
  // Choosing a window clears the history at once. With 180 days, the recording of 200 days and the
  // note of 181 go, which makes the 2 in the message; the recording of 100 days and the note of 1
  // day stay.
  retention::set_audio_retention(180);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[retention] 2 recording(s) older than 180 days cleared on the new setting\n");
  EXPECT_EQ(settings::load_settings().audio_retention_days, 180);
  EXPECT_EQ(retention::get_audio_retention()["label"], "6 months");
  EXPECT_EQ(kept_in(history_path()), "1");
  EXPECT_EQ(kept_in(history_path(), "Notes"), "1");
  EXPECT_EQ(kept_in(archive_path()), "1");  // the archive waits for the next sweep

  // A value set by hand reads as "Forever" but the sweeper still applies it.
  ASSERT_EQ(settings::update([](settings::AppSettings& record) { record.audio_retention_days = 45; }), std::nullopt);
  EXPECT_EQ(retention::get_audio_retention()["days"], 45);
  EXPECT_EQ(retention::get_audio_retention()["label"], "Forever");
  testing::internal::CaptureStderr();
  // The sweep covers both files and counts them together: the history's recording of 100 days and
  // the archive's of 200 make 2. The note edited yesterday is inside the 45 days.
  retention::sweep();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[retention] swept 2 recording(s) past the 45 day window\n");
  EXPECT_EQ(kept_in(history_path()), "0");
  EXPECT_EQ(kept_in(archive_path()), "0");
}

// A new window refused because the history could not be written, or because the setting could not be saved,
// once left the new window saved (the conversion's refusal came after the save) and the next sweep erased the
// recordings. Now a refusal leaves the setting and every recording as they were.
TEST_F(Retention, ARefusedWindowLeavesTheSettingAndTheRecordingsAsTheyWere) {
  struct Fault {
    const char* name;
    std::function<void()> bring_on, take_away;
    std::int64_t stored_before;  // what the setting reads while the fault is there
  };
  const std::filesystem::path settings_file = dir / "settings.json";
  const std::vector<Fault> faults = {
      {"the history being converted", [&] { data_lock::REWRITING.add(history_path()); },
       [&] { data_lock::REWRITING.remove(history_path()); }, 90},
      {"the history locked", [] { data_lock::set_state({data_lock::Phase::Absent, std::nullopt}); },
       [&] { encrypt_from_now_on(); }, 90},
      {"a settings file that cannot be saved",
       [&] {
         std::filesystem::remove(settings_file);
         // A directory under the settings file's name makes the save fail. It also leaves no
         // setting to read, so this case expects 0 while the fault lasts, not 90.
         std::filesystem::create_directory(settings_file);
       },
       [&] {
         std::filesystem::remove(settings_file);
         // The fault deleted the saved setting along with its file, so 90 has to be written again
         // before the common checks below.
         ASSERT_EQ(settings::update([](settings::AppSettings& r) { r.audio_retention_days = 90; }), std::nullopt);
       },
       0},
  };
  // Comes before the rows are added, so that the case that takes the key away finds an encrypted
  // history to lock.
  encrypt_from_now_on();
  add_recording(200, 10);
  add_recording(40, 10);
  add_note(45, 5);
  // Saving through settings::update clears nothing, so the recording of 200 days survives although
  // it is past 90. All three rows are older than 30 days, so a refused call that still cleared
  // would show in the counts.
  ASSERT_EQ(settings::update([](settings::AppSettings& r) { r.audio_retention_days = 90; }), std::nullopt);
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    fault.bring_on();
    testing::internal::CaptureStderr();
    EXPECT_THROW(retention::set_audio_retention(30), vx::Failure);
    // Ends the capture and drops the text; only the refusal and its effects matter here.
    testing::internal::GetCapturedStderr();
    // Read while the fault is still there; the recordings are counted after it is gone, when the
    // history can be opened again.
    EXPECT_EQ(settings::load_settings().audio_retention_days, fault.stored_before);
    fault.take_away();
    EXPECT_EQ(settings::load_settings().audio_retention_days, 90);
    EXPECT_EQ(kept_in(history_path()), "2");
    EXPECT_EQ(kept_in(history_path(), "Notes"), "1");
  }
  // The same call without a fault clears everything, which shows that the rows were kept above
  // because of the refusals and not because of their age.
  retention::set_audio_retention(30);
  EXPECT_EQ(settings::load_settings().audio_retention_days, 30);
  EXPECT_EQ(kept_in(history_path()), "0");
  EXPECT_EQ(kept_in(history_path(), "Notes"), "0");
}

TEST_F(Retention, MeasuredBeforeTheDropOverBothFiles) {
  add_recording(10, 100);
  add_recording(1, 50);
  add_note(3, 7);
  // Only the recording of 10 days is older than 5, so 1 row and 100 bytes.
  EXPECT_EQ(pair(retention::audio_storage(5)), std::make_pair(std::int64_t(1), std::int64_t(100)));
  testing::internal::CaptureStderr();
  // A window of 0 days takes everything: 100 + 50 + 7 = 157 bytes in 3 rows. The sizes must be
  // read before the audio is cleared, or there would be nothing left to add up.
  EXPECT_EQ(pair(retention::delete_recordings(0)), std::make_pair(std::int64_t(3), std::int64_t(157)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no archive, nothing said of it

  add_recording(10, 100);
  add_archived_recording(10, 30, "a");
  add_archived_recording(1, 20, "b");
  // -1 measures everything, here across both files: 100 + 30 + 20 = 150.
  EXPECT_EQ(pair(retention::audio_storage(-1)), std::make_pair(std::int64_t(3), std::int64_t(150)));
  // Past 5 days lie the history's 100 bytes and the archive's 30; the archived recording of 1 day
  // stays and is counted at the end.
  EXPECT_EQ(pair(retention::delete_recordings(5)), std::make_pair(std::int64_t(2), std::int64_t(130)));
  // A second call finds nothing and still compacts: free pages made meanwhile are given back.
  exec(raw(history_path()).get(), "CREATE TABLE filler(x); INSERT INTO filler SELECT randomblob(4000) FROM "
                                  "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50) "
                                  "SELECT i FROM n); DROP TABLE filler");
  // Proves that the dropped table left free pages; without them the check for 0 below would pass
  // even if nothing had been compacted.
  EXPECT_NE(scalar(raw(history_path()).get(), "PRAGMA freelist_count"), "0");
  EXPECT_EQ(pair(retention::delete_recordings(5)), std::make_pair(std::int64_t(0), std::int64_t(0)));
  EXPECT_EQ(scalar(raw(history_path()).get(), "PRAGMA freelist_count"), "0");
  EXPECT_EQ(kept_in(archive_path()), "1");
}

TEST_F(Retention, MissingSideTableIsMeasuredFromTheRecordings) {
  add_recording(10, 100);
  exec(raw(history_path()).get(), "DROP TABLE AudioSize");
  auto db = raw(history_path());
  // The 100 bytes can now come only from the stored audio itself.
  EXPECT_EQ(pair(retention::audio_stats(db.get(), retention::cutoff_of(5))),
            std::make_pair(std::int64_t(1), std::int64_t(100)));
}

TEST_F(Retention, ArchiveThatKeepsItsRecordingsIsNotReportedAsDeleted) {
  add_recording(10, 100);
  add_archived_recording(10, 30, "a");
  // The trigger makes any clearing of audio in the archive fail, while the history stays writable.
  exec(raw(archive_path()).get(),
       "CREATE TRIGGER refuse BEFORE UPDATE OF audio ON History BEGIN SELECT RAISE(ABORT, 'refused'); END");
  testing::internal::CaptureStderr();
  // The archive's 30 bytes are left out of the result, and its failure is reported on stderr
  // instead of being thrown, since the history's part succeeded.
  EXPECT_EQ(pair(retention::delete_recordings(0)), std::make_pair(std::int64_t(1), std::int64_t(100)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[sql] refused (error 1811)\n[retention] the imported archive kept its recordings: That could not be saved "
            "because it clashes with what is already stored.\n");
  EXPECT_EQ(kept_in(archive_path()), "1");
}

TEST_F(Retention, EncryptedCompactionStandsAsideForOtherJobsAndImports) {
  encrypt_from_now_on();
  add_recording(10, 5000);
  {
    auto held = backup_run::JobLock::take(backup_run::JobKind::Backup);
    ASSERT_TRUE(held);
    testing::internal::CaptureStderr();
    // The lock stops only the compaction: the recording is deleted and counted all the same.
    EXPECT_EQ(pair(retention::delete_recordings(0)), std::make_pair(std::int64_t(1), std::int64_t(5000)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[retention] compacting failed, the space will be reclaimed next time: a backup or another job is "
              "running\n");
    // The attempt that stood aside must not release a lock it does not own.
    EXPECT_TRUE(backup_run::held_by(backup_run::JobKind::Backup));
  }
  // Stands for an import under way. The count is process-wide, so it has to come down again before
  // the compaction below can run.
  data_lock::WRITERS++;
  EXPECT_THROW(
      {
        try {
          // Called directly, compaction throws its refusal, where delete_recordings above only
          // reported one.
          retention::compact_file(history_path());
        } catch (const vx::Failure& failure) {
          EXPECT_STREQ(failure.what(), retention::kImportRunningText);
          // Thrown on so that the outer EXPECT_THROW sees it; the inner catch is there to check
          // the text.
          throw;
        }
      },
      vx::Failure);
  data_lock::WRITERS--;
  exec(raw(history_path()).get(), "CREATE TABLE filler(x); INSERT INTO filler VALUES (randomblob(60000)); "
                                  "DROP TABLE filler");
  retention::compact_file(history_path());
  EXPECT_EQ(backup_run::running_job(), std::nullopt);
  // Compaction must leave the file encrypted, not write it back as plain.
  EXPECT_EQ(history_key::file_kind(history_path()), history_key::FileKind::Encrypted);
  EXPECT_EQ(scalar(raw(history_path()).get(), "PRAGMA freelist_count"), "0");
}

TEST_F(Retention, SweeperWaits45SecondsThenSixHoursAfterEachPass) {
  ASSERT_EQ(settings::update([](settings::AppSettings& record) { record.audio_retention_days = 30; }), std::nullopt);
  add_recording(40, 10);
  std::vector<std::pair<std::int64_t, std::string>> seen;  // each wait, with what the history kept before it
  // The callback takes the place of real waiting: it records the wait asked for, and its false on
  // the third call ends the sweeper.
  retention::run_sweeper([&](std::chrono::seconds wait) {
    seen.emplace_back(wait.count(), kept_in(history_path()));
    // Added after the count for this wait was taken. The "0" at the third wait therefore shows
    // that the second pass swept too.
    if (seen.size() == 2) add_recording(40, 10);
    return seen.size() < 3;
  });
  // The first wait comes before any pass, so the old recording is still there; 21600 seconds are
  // six hours.
  const std::vector<std::pair<std::int64_t, std::string>> expected = {{45, "1"}, {21600, "0"}, {21600, "0"}};
  EXPECT_EQ(seen, expected);

  ASSERT_EQ(settings::update([](settings::AppSettings& record) { record.audio_retention_days = 0; }), std::nullopt);
  add_recording(400, 10);
  testing::internal::CaptureStderr();
  // With 0 the window is "Forever", so even a recording of 400 days stays and nothing is reported.
  retention::sweep();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(kept_in(history_path()), "1");
}

}  // namespace
