// Listing the backup files of a folder from their headers: which files count, the two orders, and the newest
// locked backup that encryption asks for.
#include <gtest/gtest.h>

#include <fstream>

#include "backup/base/backup_crypto.hpp"
#include "backup/backup_run_list.hpp"
#include "common/files.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
// Shared by each container built here, with or without a passphrase, because make_backup passes it
// to the writer in both cases.
constexpr backup_crypto::KeySettings kQuick{64, 1, 1};

// A real container file; `created` is then written into its header, which only a passphrase check would notice.
void make_backup(const fs::path& path, std::optional<std::string> passphrase, std::uint64_t created) {
  {
    // The inner block ends the writer's life, and with it the file sink it owns, before the same
    // path is opened again below. finish() has to run first, so that the bytes patched afterwards
    // belong to a complete container.
    auto writer = backup_crypto::BackupWriter::create(std::make_unique<backup_crypto::FileSink>(path),
                                                      passphrase ? std::optional<std::string_view>(*passphrase)
                                                                 : std::nullopt,
                                                      kQuick);
    writer.write("records");
    writer.finish();
  }
  // Opening with both in and out keeps the existing content, where out alone would truncate the
  // container to nothing.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(64);
  // Writes created as eight bytes from offset 64, highest byte first. 1'700'000'000 is 0x6553F100,
  // so the bytes are 00 00 00 00 65 53 F1 00.
  for (int i = 0; i < 8; ++i) file.put(char(created >> (56 - 8 * i)));
}

// Keeps the order of the listing, so comparing the result checks the sorting as well as which
// files were found.
std::vector<std::string> names(const std::vector<backup_run::BackupFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

// A listing once opened whatever bore a backup's name and blocked for good on a FIFO, one thread per call.
TEST(BackupList, EntriesThatAreNoRegularFileAreSkippedWithoutBlocking) {
  using namespace std::chrono_literals;
  for (const auto& special : test_support::kSpecialCases) {
    SCOPED_TRACE(special.label);
    test_support::TempDir dir;
    make_backup(dir / "real.vxbackup", std::nullopt, 1'700'000'000);
    // A device node is the one kind whose creation may fail. Any other failure ends the test
    // instead of silently dropping the case.
    if (!test_support::make_special(dir / "odd.vxbackup", special.kind)) {
      ASSERT_EQ(special.kind, test_support::Special::Device) << "could not make the entry";
      continue;  // no right to make device nodes here
    }
    // The link has to lead to a valid header, otherwise it could be left out merely for bad
    // content. The target's own name ends in .target, so it does not count as a backup either.
    if (special.kind == test_support::Special::LinkToFile) {
      fs::remove(dir / "odd.vxbackup.target");
      make_backup(dir / "odd.vxbackup.target", std::nullopt, 1'700'000'100);  // a real backup, reached by a link
    }
    std::vector<backup_run::BackupFile> files;
    // The result goes into a vector declared outside the call, since the time limit's own answer
    // is just whether the listing came back within one second.
    EXPECT_TRUE(test_support::finishes_within(1s, dir.path(), [&] { files = backup_run::list_backups(dir.path()); }));
    EXPECT_EQ(names(files), std::vector<std::string>{"real.vxbackup"});
  }
}

TEST(BackupList, AFileThatCannotBeOpenedIsLeftOut) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold back the superuser";
  test_support::TempDir dir;
  make_backup(dir / "real.vxbackup", std::nullopt, 1'700'000'000);
  make_backup(dir / "closed.vxbackup", std::nullopt, 1'700'000'100);
  // The name stays visible in the folder, so the listing still meets this file and has to cope
  // with the failed open. Being newer than real.vxbackup, it would come first if it were listed.
  fs::permissions(dir / "closed.vxbackup", fs::perms::none);
  EXPECT_EQ(names(backup_run::list_backups(dir.path())), std::vector<std::string>{"real.vxbackup"});
}

TEST(BackupList, OnlyFilesWithABackupHeaderAndTheRightExtension) {
  test_support::TempDir dir;
  make_backup(dir / "Voxmere 2026-01-01.vxbackup", "a long passphrase", 1'700'000'000);
  make_backup(dir / "LOUD.VXBACKUP", std::nullopt, 1'700'000'100);
  // Holds a valid header, so its extension, which is .partial, is what rules it out.
  make_backup(dir / "Voxmere 2026-01-01.vxbackup.partial", std::nullopt, 1'700'000'200);
  std::ofstream(dir / "notes.txt") << "not a backup";
  std::ofstream(dir / "empty.vxbackup");
  // Right extension and 4096 bytes, but every one is an x, so neither the name's ending nor the
  // size is enough.
  std::ofstream(dir / "._Voxmere 2026-01-01.vxbackup") << std::string(4096, 'x');
  std::ofstream(dir / ".vxbackup") << "a name whose only dot leads has no extension";
  // The byte ff is not valid UTF-8. The file is still listed, and its reported name carries the
  // replacement character EF BF BD in that place.
  make_backup(dir / "bad-\xff-name.vxbackup", std::nullopt, 1'600'000'000);

  auto files = backup_run::list_backups(dir.path());
  EXPECT_EQ(names(files), (std::vector<std::string>{"LOUD.VXBACKUP", "Voxmere 2026-01-01.vxbackup",
                                                    "bad-\xEF\xBF\xBD-name.vxbackup"}));
  // Index 1 rests on the newest-first order checked just above: LOUD has the later time, ...100
  // against ...000.
  const auto& locked = files[1];
  EXPECT_TRUE(locked.is_protected);
  EXPECT_FALSE(files[0].is_protected);
  EXPECT_EQ(locked.created_unix, 1'700'000'000);
  EXPECT_EQ(locked.set_id.size(), 32u);
  EXPECT_EQ(locked.set_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(locked.bytes, fs::file_size(dir / "Voxmere 2026-01-01.vxbackup"));
  // The modification time comes from the file system and is the moment of this test run, whereas
  // created_unix is the number patched into the header.
  EXPECT_GT(locked.modified_unix, 1'700'000'000);
  auto json = backup_run::backup_file_json(locked).dump();
  // Only fixed pieces of the JSON are compared, because the folder, size, modification time and
  // set id differ from run to run.
  EXPECT_EQ(json.find(R"({"path":")"), 0u);
  EXPECT_NE(json.find(R"(","name":"Voxmere 2026-01-01.vxbackup","bytes":)"), std::string::npos);
  EXPECT_NE(json.find(R"(,"createdUnix":1700000000,"protected":true,"setId":")"), std::string::npos);

  // A folder that does not exist and an empty path both give an empty list, not an exception.
  EXPECT_TRUE(backup_run::list_backups(dir / "missing").empty());
  EXPECT_TRUE(backup_run::list_backups("").empty());
}

TEST(BackupList, HeadersDecideTheOrderNotTheFileTimes) {
  test_support::TempDir dir;
  make_backup(dir / "set-1.vxbackup", std::nullopt, 1'700'000'000);
  make_backup(dir / "set-2.vxbackup", std::nullopt, 1'700'000'500);
  make_backup(dir / "same-1.vxbackup", std::nullopt, 1'600'000'000);
  make_backup(dir / "same-2.vxbackup", std::nullopt, 1'600'000'000);
  // Puts set-1 a day into the future, so it would lead the list if file times counted.
  fs::last_write_time(dir / "set-1.vxbackup", fs::file_time_type::clock::now() + std::chrono::hours(24));

  auto files = backup_run::list_backups(dir.path());
  // Newest header first. The two files with equal times fall back to the name in descending order,
  // so same-2 precedes same-1.
  EXPECT_EQ(names(files), (std::vector<std::string>{"set-2.vxbackup", "set-1.vxbackup", "same-2.vxbackup",
                                                    "same-1.vxbackup"}));
  // Reorders the vector in place. For these four files the result is the exact reverse: oldest
  // first, equal times by rising name.
  backup_run::set_listing(files);
  EXPECT_EQ(names(files), (std::vector<std::string>{"same-1.vxbackup", "same-2.vxbackup", "set-1.vxbackup",
                                                    "set-2.vxbackup"}));
}

TEST(BackupList, NewestLockedBackupOfTheConfiguredFolder) {
  test_support::TempDir dir;
  make_backup(dir / "old-locked.vxbackup", "a long passphrase", 1'700'000'000);
  // The newest file of all, but without a passphrase, so the search has to pass over it and settle
  // on new-locked.
  make_backup(dir / "newer-open.vxbackup", std::nullopt, 1'700'000'900);
  make_backup(dir / "new-locked.vxbackup", "a long passphrase", 1'700'000'500);
  // is_protected is not set here because its default is already true; the loop below turns it off.
  backup_run::Prefs prefs;
  prefs.configured = true;
  prefs.folder = dir.path();
  auto newest = backup_run::newest_locked_backup(prefs);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->name, "new-locked.vxbackup");
  EXPECT_EQ(newest->created_unix, 1'700'000'500);

  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and could not share one braced list.
  for (auto change : {+[](backup_run::Prefs& p) { p.configured = false; },
                      +[](backup_run::Prefs& p) { p.is_protected = false; },
                      +[](backup_run::Prefs& p) { p.folder.reset(); }}) {
    // A fresh copy per case, so exactly one condition is broken at a time.
    auto other = prefs;
    change(other);
    EXPECT_FALSE(backup_run::newest_locked_backup(other));
  }
  // With both locked files gone just newer-open remains, and the answer is empty although the
  // preferences are still in order.
  fs::remove(dir / "old-locked.vxbackup");
  fs::remove(dir / "new-locked.vxbackup");
  EXPECT_FALSE(backup_run::newest_locked_backup(prefs));
}

}  // namespace
