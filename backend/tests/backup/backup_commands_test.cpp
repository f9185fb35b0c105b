// The backup file commands through the real command table: the size estimate and inspection, with the bad
// input a page or a person can send.
#include <gtest/gtest.h>

#include <fstream>

#include "backup/backup_data.hpp"
#include "support/command_harness.hpp"
#include "support/special_files.hpp"

namespace {

namespace fs = std::filesystem;

class BackupCommands : public test_support::CommandHarnessWithData {};

TEST_F(BackupCommands, EstimateOfAFreshFolderCreatesOnlyTheLibraryId) {
  auto answer = call("backup_estimate");
  ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
  ASSERT_TRUE(answer.in_order);
  EXPECT_EQ(answer.in_order->dump(),
            R"({"historyRows":0,"archiveRows":0,"notes":0,"prompts":0,"audioBytes":0,"tasks":0,"conversations":0})");
  for (const char* file : {"voxmere-prompts.sqlite", "voxmere-tasks.sqlite", "voxmere-assistant.sqlite"})
    EXPECT_FALSE(fs::exists(dir / file)) << file;
  std::ifstream id_file(dir / "library-id");
  std::string id((std::istreambuf_iterator<char>(id_file)), {});
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  call("backup_estimate");
  std::ifstream again(dir / "library-id");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), id);
}

TEST_F(BackupCommands, LibraryIdForms) {
  struct Case {
    std::string content;
    bool kept;
  } cases[] = {{"00112233445566778899AABBCCDDEEFF\n", true},
               {std::string(31, 'a'), false},
               {std::string(33, 'a'), false},
               {std::string(31, 'a') + "g", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    { std::ofstream(dir / "library-id") << c.content; }
    auto id = backup_data::library_id(dir.path());
    std::ifstream file(dir / "library-id");
    std::string now((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(now == c.content, c.kept);
    if (c.kept) EXPECT_EQ(backup_data::hex(id), "00112233445566778899aabbccddeeff");
  }
}

TEST_F(BackupCommands, InspectionRefusesWhatIsNoBackupFile) {
  EXPECT_EQ(call("backup_inspect_file", vx::json::object()).kind, window_shell::Answer::Kind::Failure);
  ASSERT_TRUE(test_support::make_special(dir / "pipe.vxbackup", test_support::Special::Fifo));
  std::ofstream(dir / "words.txt") << std::string(200, 'w');
  struct Case {
    fs::path path;
    std::string sentence;
  } cases[] = {
      {dir.path(), "The backup could not be read or written: it is not a regular file"},
      {dir / "pipe.vxbackup", "The backup could not be read or written: it is not a regular file"},
      {dir / "words.txt", "This is not a Voxmere backup."},
  };
  const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::future<window_shell::Answer> pending = std::async(std::launch::async, [&] {
      return call("backup_inspect_file", {{"path", c.path.string()}, {"passphrase", nullptr}});
    });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "blocked";
    auto answer = pending.get();
    ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Failure);
    EXPECT_EQ(answer.failure, c.sentence);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before);
}

}  // namespace
