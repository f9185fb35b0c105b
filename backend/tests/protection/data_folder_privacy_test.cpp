// Data folder privacy, the protected-file list and legacy file names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "protection/data_folder_privacy.hpp"
#include "support/temp_dir.hpp"

namespace {

using data_folder_privacy::lock_files;
using data_folder_privacy::migrate_renamed_file;
using data_folder_privacy::restrict_data_folder;

// The stream is a temporary, so the file is flushed and closed when the statement ends, and a
// chmod, stat or rename on the next line sees it finished. An existing file is emptied first.
void touch(const std::filesystem::path& path, const std::string& text = "x") { std::ofstream(path) << text; }
// Gives "" for a file that cannot be opened, so a missing file fails a comparison with non-empty
// content instead of throwing.
std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DataFolderPrivacy, FoldersBecomePrivateAndMissingOnesAreSkipped) {
  test_support::TempDir dir;
  auto local = dir / "local";
  std::filesystem::create_directory(local);
  // The mode is set by hand because create_directory is subject to the umask: under 077 the folder
  // would start as 0700 and the check below would prove nothing.
  chmod(local.c_str(), 0755);
  touch(local / "settings.json");
  chmod((local / "settings.json").c_str(), 0644);
  // A name built on that of the settings file must still count as the application's own; taken for
  // a foreign file, it would leave the folder at 0755 and write to stderr.
  touch(local / "settings.json.unreadable-1700000000");
  testing::internal::CaptureStderr();
  // The missing folder comes first, so the check on the second one also shows that a skipped entry
  // does not end the walk through the list.
  restrict_data_folder({dir / "never-created", local});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  struct stat info {};
  stat(local.c_str(), &info);
  // st_mode also carries the file type, so it is masked down to the nine permission bits before
  // the comparison.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  stat((local / "settings.json").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "files inside are not touched";
}

// A folder of the person's named as the data folder, which holds files that are not the application's, keeps its
// mode: it once became 0700 under the person's other files.
TEST(DataFolderPrivacy, AFolderThatAlsoHoldsThePersonsFilesKeepsItsMode) {
  // One foreign entry is a file and the other a folder; either alone is enough to leave the mode
  // as it is, even with a settings.json beside it.
  for (const char* other : {"notes for me.txt", "thesis"}) {
    SCOPED_TRACE(other);
    test_support::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    touch(dir / "settings.json");
    if (std::string(other) == "thesis") std::filesystem::create_directory(dir / other);
    else touch(dir / other);
    testing::internal::CaptureStderr();
    restrict_data_folder({dir.path()});
    // Only the name of the entry is looked for, so the wording of the message can change as long
    // as it tells the person what stood in the way.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(other), std::string::npos);
    struct stat info {};
    stat(dir.path().c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
  }
}

TEST(DataFolderPrivacy, TheProtectedListIsAlwaysWhole) {
  test_support::TempDir dir;
  const auto& d = dir.path();
  // The folder is empty here, yet all the paths are expected: the list must not depend on which
  // files exist. The vectors are compared element by element, so order counts too.
  data_lock::Files files = lock_files(d);
  EXPECT_EQ(files.databases,
            (std::vector<std::filesystem::path>{d / "voxmere-history.sqlite", d / "archive" / "imported-history.sqlite",
                                                d / "archive" / "wispr-flow-history.sqlite",
                                                d / "voxmere-prompts.sqlite", d / "voxmere-tasks.sqlite",
                                                d / "voxmere-assistant.sqlite"}));
  EXPECT_EQ(files.side_files,
            (std::vector<std::filesystem::path>{d / "snippets.json", d / "before-restore" / "latest" / "snippets.json",
                                                d / "vocabulary.txt",
                                                d / "before-restore" / "latest" / "vocabulary.txt"}));
  EXPECT_EQ(files.spare, d / "history-key.vxkey");
  // Without a folder the list must be empty. Joining names to an empty path would give relative
  // ones, which resolve against the working directory.
  data_lock::Files none = lock_files({});
  EXPECT_TRUE(none.databases.empty() && none.side_files.empty() && none.spare.empty());
}

TEST(DataFolderPrivacy, LegacyNamesMoveWithTheirSiblings) {
  struct Case {
    const char* what;
    std::vector<std::string> present;
    // Each file is created with its own name as content, so content shows where a file came from:
    // voxmere-history.sqlite holding "qib-history.sqlite" is the legacy file after its move.
    std::vector<std::pair<std::string, std::string>> after;  // name → content
    // The whole of stderr. A sibling that moves along gets no line of its own: the -wal case
    // expects just the one for the main file.
    std::string log;
  };
  const std::vector<Case> cases = {
      {"both present: nothing moves",
       {"qib-history.sqlite", "voxmere-history.sqlite"},
       {{"qib-history.sqlite", "qib-history.sqlite"}, {"voxmere-history.sqlite", "voxmere-history.sqlite"}},
       ""},
      {"legacy with a -wal",
       {"qib-history.sqlite", "qib-history.sqlite-wal"},
       {{"voxmere-history.sqlite", "qib-history.sqlite"}, {"voxmere-history.sqlite-wal", "qib-history.sqlite-wal"}},
       "[rename] qib-history.sqlite -> voxmere-history.sqlite\n"},
      {"a -shm whose new name exists stays",
       {"qib-history.sqlite", "qib-history.sqlite-wal", "qib-history.sqlite-shm", "voxmere-history.sqlite-shm"},
       {{"voxmere-history.sqlite", "qib-history.sqlite"},
        {"voxmere-history.sqlite-wal", "qib-history.sqlite-wal"},
        {"qib-history.sqlite-shm", "qib-history.sqlite-shm"},
        {"voxmere-history.sqlite-shm", "voxmere-history.sqlite-shm"}},
       "[rename] qib-history.sqlite -> voxmere-history.sqlite\n"},
      {"nothing to migrate", {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    for (const auto& name : c.present) touch(dir / name, name);
    testing::internal::CaptureStderr();
    migrate_renamed_file(dir.path(), "qib-history.sqlite", "voxmere-history.sqlite");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    // The loop over `after` checks only the names it lists. The count catches a leftover, such as
    // a legacy file that was copied instead of moved, which would make three files where two are
    // expected.
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it)
      ++count;
    EXPECT_EQ(count, c.after.size());
    for (const auto& [name, content] : c.after) EXPECT_EQ(text_of(dir / name), content) << name;
  }
}

}  // namespace
