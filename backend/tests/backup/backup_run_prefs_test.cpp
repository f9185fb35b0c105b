// The backup preferences file: strict reading that falls back to the defaults whole, the written text, and the
// commands that read and change it.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "backup/backup_run_files.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "backup/backup_run_prefs.hpp"
#include "common/files.hpp"
#include "platform/data_folder.hpp"
#include "support/command_harness.hpp"
#include "support/full_disk.hpp"
#include "support/temp_dir.hpp"

namespace {

using backup_run::Prefs;

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller reads it. Earlier content is replaced.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(BackupPrefs, ReadingFallsBackToTheDefaultsWhole) {
  test_support::TempDir dir;
  // The folder is still empty: a missing file reads as the defaults.
  EXPECT_EQ(backup_run::read_prefs(dir.path()), Prefs{});
  // What a file naming just these two keys should give, with each absent key at its default.
  Prefs configured;
  configured.configured = true;
  configured.folder = "/backups";
  struct Case {
    const char* text;
    Prefs expected;
  };
  // The first two rows read well: surrounding spaces, unknown keys and a key in other letter case
  // do no harm. Each row from the first keepSets one on keeps a good configured and folder but
  // spoils something else, such as a number out of range, a repeated key or trailing text.
  // Dropping just the bad value would still give "/backups", so expecting plain defaults proves
  // that the whole file is rejected.
  const Case cases[] = {
      {R"({"configured":true,"folder":"/backups"})", configured},
      {R"( {"configured":true,"folder":"/backups","extra":[1,{"x":2}],"Configured":false} )", configured},
      {"", Prefs{}},
      {"null", Prefs{}},
      {R"({"configured":true,"folder":"/backups","keepSets":300})", Prefs{}},
      {R"({"configured":true,"folder":"/backups","keepSets":-1})", Prefs{}},
      {R"({"configured":true,"folder":"/backups","keepSets":2.5})", Prefs{}},
      {R"({"configured":true,"folder":"/backups","schedule":"Weekly"})", Prefs{}},
      {R"({"configured":true,"folder":7})", Prefs{}},
      {R"({"configured":true,"folder":"/backups","configured":true})", Prefs{}},
      {R"({"configured":true,"folder":"/backups"} {})", Prefs{}},
      {"{\"configured\":true,\"folder\":\"/b\xff\"}", Prefs{}},
  };
  for (const auto& c : cases) {
    write(dir / "backup-prefs.json", c.text);
    EXPECT_EQ(backup_run::read_prefs(dir.path()), c.expected) << c.text;
  }
  // A choice may also be written as an object with a single key and null, which reads like the
  // bare word "daily". A keepSets of 0 is accepted here as it stands; the schedule command is what
  // raises it to 1.
  write(dir / "backup-prefs.json", R"({"schedule":{"daily":null},"automaticStyle":"updates","keepSets":0})");
  auto prefs = backup_run::read_prefs(dir.path());
  EXPECT_EQ(prefs.schedule, backup_run::Schedule::Daily);
  EXPECT_EQ(prefs.automatic_style, backup_run::AutomaticStyle::Updates);
  EXPECT_EQ(prefs.keep_sets, 0);
}

TEST(BackupPrefs, WrittenAsPrettyTextWithoutAFinalLineEnd) {
  test_support::TempDir dir;
  Prefs prefs;
  prefs.configured = true;
  prefs.folder = "/media/drive/Backups";
  prefs.keep_sets = 5;
  // The folder "nested" does not exist yet, so writing has to create it. An empty result means
  // success; a failure comes back as a sentence.
  ASSERT_EQ(backup_run::write_prefs(dir / "nested", prefs), std::nullopt);
  // Compared byte for byte, which pins the key order, the two-space indent and the writing of
  // every field, including those left at their defaults.
  EXPECT_EQ(*vx::read_text_file(dir / "nested" / "backup-prefs.json"),
            "{\n  \"configured\": true,\n  \"folder\": \"/media/drive/Backups\",\n  \"includeAudio\": true,\n"
            "  \"protected\": true,\n  \"schedule\": \"off\",\n  \"automaticStyle\": \"complete\",\n"
            "  \"keepSets\": 5,\n  \"rememberPassphrase\": false\n}");
  // After a successful write no side file may remain next to the real one.
  EXPECT_FALSE(std::filesystem::exists(dir / "nested" / "backup-prefs.json.saving"));
  EXPECT_EQ(backup_run::read_prefs(dir / "nested"), prefs);
}

// On a disk filled to the last byte the write is refused with the one sentence of a full disk, and the old
// choices stay as they were.
TEST(BackupPrefs, AFailedWriteLeavesTheOldFile) {
  test_support::FullDisk disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs of the test's own cannot be mounted here (" << disk.why_not_mounted()
                                    << "); only root may mount one";
  Prefs old;
  // Differs from the default of 3, so a fall back to the defaults could not pass for the old
  // choices at the end.
  old.keep_sets = 7;
  ASSERT_EQ(backup_run::write_prefs(disk.path(), old), std::nullopt);
  const auto before = vx::read_binary_file(disk / "backup-prefs.json");
  // Has to come after the first write, which needs free space to put the old file in place.
  disk.fill();
  EXPECT_EQ(backup_run::write_prefs(disk.path(), Prefs{}), "The disk is full, so nothing was saved.");
  EXPECT_EQ(vx::read_binary_file(disk / "backup-prefs.json"), before);
  EXPECT_EQ(backup_run::read_prefs(disk.path()), old);
}

// Choices that no longer read are kept aside before new ones are written, rather than lost to the defaults.
TEST(BackupPrefs, AFileThatDoesNotReadIsKeptAside) {
  test_support::TempDir dir;
  // Valid JSON, but with a word where a number belongs, so it reads as the defaults.
  std::FILE* f = std::fopen((dir / "backup-prefs.json").c_str(), "wb");
  std::fputs("{\"keepSets\": \"many\"}", f);
  std::fclose(f);
  // The change is applied to what was read, here the defaults, and the result is then saved under
  // the usual name.
  ASSERT_EQ(backup_run::update_prefs(dir.path(), [](Prefs& prefs) { prefs.keep_sets = 4; }), std::nullopt);
  EXPECT_EQ(backup_run::read_prefs(dir.path()).keep_sets, 4);
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind("backup-prefs.json.unreadable-", 0) == 0) {
      // Only the start of the name is matched, as what follows "unreadable-" is left open. The
      // count makes sure that one copy was kept, no more.
      ++aside;
      EXPECT_EQ(vx::read_text_file(entry.path()), "{\"keepSets\": \"many\"}");
    }
  EXPECT_EQ(aside, 1);
}

TEST(BackupPrefs, ConcurrentWritersKeepEachOthersChanges) {
  test_support::TempDir dir;
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      for (int n = 0; n < 10; ++n)
        backup_run::update_prefs(dir.path(), [i](Prefs& prefs) {
          // The four odd threads add one ten times each, giving 40 on top of the default 3, hence
          // 43. The even threads set the flag instead. If reading, changing and writing were not
          // one step, a writer holding old values would lose some increments or reset the flag.
          if (i % 2) ++prefs.keep_sets;
          else prefs.remember_passphrase = true;
        });
    });
  for (auto& t : writers) t.join();
  auto prefs = backup_run::read_prefs(dir.path());
  EXPECT_EQ(prefs.keep_sets, 3 + 40);
  EXPECT_TRUE(prefs.remember_passphrase);
}

TEST(BackupPrefs, DescribesFileErrorsForThePerson) {
  EXPECT_EQ(backup_run::describe(std::make_error_code(std::errc::no_such_file_or_directory)),
            "That folder could not be found. It may be on a drive that is not connected.");
  // Just the opening words are compared, so the rest of the sentence may change freely.
  EXPECT_EQ(backup_run::describe(std::make_error_code(std::errc::permission_denied)).rfind("Voxmere is not allowed", 0),
            0u);
  EXPECT_EQ(backup_run::describe(std::make_error_code(std::errc::no_space_on_device)),
            "There is not enough free space in that folder.");
  EXPECT_EQ(backup_run::describe(std::make_error_code(std::errc::is_a_directory)), "That is a folder, not a file.");
  // The moment itself differs on each run, so the shape is checked: ten characters, a space and
  // eight more make 19, as in "2026-01-01 09:30:00".
  auto stamp = backup_run::local_stamp();
  EXPECT_EQ(stamp.size(), 19u);
  EXPECT_EQ(stamp[10], ' ');
}

// The commands work on the fixture's own folder, dir, so a test can prepare or inspect the
// preferences file there directly.
class BackupPrefCommands : public test_support::CommandHarnessWithData {};

TEST_F(BackupPrefCommands, GetAnswersTheDefaultsBeforeAnySetUp) {
  EXPECT_EQ(call("backup_get_prefs").value,
            vx::json::parse(R"({"configured":false,"folder":null,"includeAudio":true,"protected":true,
              "schedule":"off","automaticStyle":"complete","keepSets":3,"rememberPassphrase":false})"));
  // Both arguments are acceptable in themselves, so the refusal comes from the missing set-up
  // alone.
  EXPECT_EQ(call("backup_set_schedule", {{"schedule", "off"}, {"keepSets", 3}}).failure,
            "Set up backups first: choose where they are saved.");
  // Neither asking for the preferences nor a refused change may create the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "backup-prefs.json"));
}

TEST_F(BackupPrefCommands, SetScheduleKeepsItsRules) {
  Prefs prefs;
  prefs.configured = true;
  prefs.folder = (dir / "b").string();
  // Not the default style, so the cases below can tell a kept style from one that was reset.
  prefs.automatic_style = backup_run::AutomaticStyle::Updates;
  ASSERT_EQ(backup_run::write_prefs(dir.path(), prefs), std::nullopt);

  // By default the backup is locked and the passphrase is not remembered, and that pair rules out
  // a daily schedule. The cases below use "off", which needs no passphrase.
  auto refused = call("backup_set_schedule", {{"schedule", "daily"}, {"keepSets", 3}});
  EXPECT_EQ(refused.failure,
            "A locked backup can only be made automatically if this computer keeps your passphrase. Choose to keep "
            "it first.");
  EXPECT_EQ(backup_run::read_prefs(dir.path()), prefs);

  struct Case {
    vx::json args;
    int keep;
    const char* style;
  };
  // keepSets is held between 1 and 20: 0 becomes 1, 25 becomes 20, and 20 stays. A missing or null
  // style leaves the stored one alone. The rows share one file, so the row that changes the style
  // has to stay last.
  const Case cases[] = {
      {{{"schedule", "off"}, {"keepSets", 0}}, 1, "updates"},
      {{{"schedule", "off"}, {"keepSets", 25}, {"style", nullptr}}, 20, "updates"},
      {{{"schedule", "off"}, {"keepSets", 20}, {"style", "complete"}}, 20, "complete"},
  };
  for (const auto& c : cases) {
    auto answer = call("backup_set_schedule", c.args);
    ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
    EXPECT_EQ(answer.value["keepSets"], c.keep);
    EXPECT_EQ(answer.value["automaticStyle"], c.style);
    // Reads the file again, so the limited number must have been saved and not merely answered.
    EXPECT_EQ(backup_run::read_prefs(dir.path()).keep_sets, c.keep);
  }
  // 25 was pulled down to 20, but 256 makes the whole call fail.
  EXPECT_EQ(call("backup_set_schedule", {{"schedule", "off"}, {"keepSets", 256}}).kind,
            window_shell::Answer::Kind::Failure);
  // The words for a schedule are matched with their letter case, so "Weekly" is not known.
  EXPECT_NE(call("backup_set_schedule", {{"schedule", "Weekly"}, {"keepSets", 1}}).failure.find("unknown variant"),
            std::string::npos);
}

// Interrupts running work.
TEST_F(BackupPrefCommands, CancelAndJob) {
  EXPECT_TRUE(call("backup_job").value.is_null());
  {
    // Held until the end of this block, which is why the last check finds no job again. Taking the
    // lock also clears any earlier stop request, so the flag seen below comes from this cancel.
    auto lock = backup_run::JobLock::take(backup_run::JobKind::Encrypt);
    EXPECT_EQ(call("backup_job").value, "encrypt");
    // Answers null and raises the stop flag; the lock itself stays with its holder.
    EXPECT_TRUE(call("backup_cancel").value.is_null());
    EXPECT_TRUE(backup_run::cancel_requested());
  }
  EXPECT_TRUE(call("backup_job").value.is_null());
}

}  // namespace
