// Whole-file reads and writes in folders that others can put files into: only a regular file is ever read, and
// nothing a reader or a writer meets under one of our names can block it or lead it through a link.
#include <gtest/gtest.h>
#include <linux/capability.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "support/privileges.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Special;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RegularFiles, EveryEntryThatIsNoRegularFileIsRefusedWithoutBlocking) {
  for (const auto& special : test_support::kSpecialCases) {
    SCOPED_TRACE(special.label);
    test_support::TempDir dir;
    fs::path entry = dir / "settings.json";
    if (!test_support::make_special(entry, special.kind, "{}")) {
      ASSERT_EQ(special.kind, Special::Device) << "could not make the entry";
      const auto lacking = test_support::lacking(CAP_MKNOD, "CAP_MKNOD", "Making a device node");
      std::printf("[skipped] %s\n", lacking.value_or("This system refuses device nodes here.").c_str());
      continue;
    }
    std::error_code error;
    bool opened = true;
    std::optional<std::string> text;
    bool threw = false;
    EXPECT_TRUE(test_support::finishes_within(1s, dir.path(), [&] {
      opened = vx::open_regular_file(entry, error).has_value();
      try {
        text = vx::read_text_file(entry);
      } catch (const std::system_error& e) {
        threw = true;
        EXPECT_EQ(e.code(), error);
      }
    }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, vx::FileError::NotRegular);
    EXPECT_EQ(vx::error_text(error), "That is not a regular file.");
    EXPECT_TRUE(threw);
    EXPECT_EQ(text, std::nullopt);
  }
}

// A file error reaches the person as a sentence of our own: never the system's text or its "(os error N)".
TEST(RegularFiles, AFileErrorIsASentenceOfOurOwn) {
  struct Case {
    int error;
    const char* sentence;
  } cases[] = {
      {ENOENT, "That file or folder could not be found."},
      {EACCES, "Voxmere is not allowed to use that file or folder."},
      {ENAMETOOLONG, "That name is too long for this computer."},
      {ENOTDIR, "Part of that path is not a folder."},
      {EIO, "The drive could not be read or written. Check that it is connected, then try again."},
      {ENOSPC, "The disk is full, so nothing was saved."},
      {EPROTO, "The file could not be used (system error 71)."},
  };
  for (const auto& c : cases) {
    const std::error_code code(c.error, std::system_category());
    EXPECT_EQ(vx::error_text(code), c.sentence);
    EXPECT_EQ(vx::error_text(code).find(code.message()), std::string::npos) << code.message();
  }
}

// A place chosen as a folder is told for what it is: a file is a file, never "could not be found".
TEST(RegularFiles, APlaceThatIsNoFolderIsNamedForWhatItIs) {
  test_support::TempDir dir;
  std::ofstream(dir / "notes.txt") << "x";
  ASSERT_TRUE(test_support::make_special(dir / "pipe", Special::Fifo));
  ASSERT_TRUE(test_support::make_special(dir / "linked", Special::LinkToFile));
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "to-folder");
  const auto quoted = [&](const char* name) { return "\"" + (dir / name).string() + "\""; };
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"notes.txt", quoted("notes.txt") + " is a file, not a folder."},
      {"linked", quoted("linked") + " is a file, not a folder."},
      {"pipe", quoted("pipe") + " is not a folder."},
      {"folder", std::nullopt},
      {"to-folder", std::nullopt},
      {"nowhere", std::nullopt},
  };
  for (const auto& [name, sentence] : cases) EXPECT_EQ(vx::not_a_folder(dir / name), sentence) << name;

  // A long path is quoted by its first 200 characters only.
  fs::path deep = dir.path();
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  std::ofstream(deep / "f") << "x";
  const std::string told = *vx::not_a_folder(deep / "f");
  EXPECT_EQ(told, "\"" + (deep / "f").string().substr(0, 200) + "…\" is a file, not a folder.");
}

TEST(RegularFiles, ARegularFileReadsWholeAndAMissingOneIsNothing) {
  test_support::TempDir dir;
  std::string big(200'000, 'v');
  std::ofstream(dir / "big.bin", std::ios::binary) << big;
  std::ofstream(dir / "empty.txt");
  EXPECT_EQ(vx::read_text_file(dir / "big.bin"), big);
  EXPECT_EQ(vx::read_binary_file(dir / "empty.txt"), vx::Bytes{});
  EXPECT_EQ(vx::read_text_file(dir / "missing.txt"), std::nullopt);

  std::error_code error;
  auto file = vx::open_regular_file(dir / "big.bin", error);
  ASSERT_TRUE(file) << error.message();
  EXPECT_EQ(file->info().st_size, 200'000);
  char head[4] = {};
  EXPECT_EQ(file->read_fully(head, 4), 4u);
  EXPECT_EQ(std::string(head, 4), "vvvv");
  EXPECT_FALSE(vx::open_regular_file(dir / "missing.txt", error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// A FIFO or a link left under the old fixed temporary name once blocked the save for good or wrote the settings
// into the link's target. A write now takes a temporary name of its own: what holds another name is not touched.
TEST(RegularFiles, AnAtomicWriteGoesThroughATemporaryFileOfItsOwn) {
  for (auto kind : {Special::Fifo, Special::LinkToFile, Special::Socket}) {
    test_support::TempDir dir;
    fs::path file = dir / "settings.json";
    fs::path temporary = dir / "settings.json.tmp";
    ASSERT_TRUE(test_support::make_special(temporary, kind, "elsewhere"));
    EXPECT_TRUE(test_support::finishes_within(1s, dir.path(), [&] { vx::write_file_atomic(file, "{\"model\":1}"); }));
    EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
    EXPECT_EQ(contents(file), "{\"model\":1}");
    EXPECT_TRUE(fs::exists(fs::symlink_status(temporary)));
    if (kind == Special::LinkToFile) EXPECT_EQ(contents(dir / "settings.json.tmp.target"), "elsewhere");
  }
}

// Writers of one file at once once shared one temporary file: one removed the other's, whose rename then failed.
// Each now writes its own, every write succeeds and the file holds one of them whole; a write that cannot be
// renamed into place leaves nothing behind.
TEST(RegularFiles, WritersAtOnceEachReplaceTheFileWholeAndAFailedOneLeavesNothing) {
  test_support::TempDir dir;
  const fs::path file = dir / "snippets.json";
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i) texts.push_back(std::string(20000 + i, char('a' + i)));
  std::atomic<int> failed{0};
  std::vector<std::thread> writers;
  for (const auto& text : texts)
    writers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) try {
          vx::write_file_atomic(file, text);
        } catch (const std::system_error&) {
          ++failed;
        }
    });
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failed, 0);
  EXPECT_NE(std::find(texts.begin(), texts.end(), contents(file)), texts.end());

  const fs::path folder = dir / "in-the-way";
  fs::create_directories(folder / "occupied");
  EXPECT_THROW(vx::write_file_atomic(folder, "text"), std::system_error);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{"in-the-way", "snippets.json"}));
}

TEST(RegularFiles, AFullDiskReadsAsNothingSaved) {
  EXPECT_EQ(vx::not_saved_text(std::error_code(ENOSPC, std::generic_category())), vx::kDiskFullSentence);
  EXPECT_EQ(vx::not_saved_text(std::error_code(EDQUOT, std::system_category()), "The picture could not be saved"),
            vx::kDiskFullSentence);
  EXPECT_EQ(vx::not_saved_text(std::error_code(EACCES, std::generic_category()), "The picture could not be saved"),
            "The picture could not be saved, because Voxmere is not allowed to use that file or folder.");
}

// What did not happen and why, as one sentence: the reason's first word loses its capital unless it is a name
// or an abbreviation, and what follows the reason's first sentence (advice) stays.
TEST(RegularFiles, AReasonJoinsWhatDidNotHappenAsOneSentence) {
  const std::vector<std::array<std::string, 3>> cases = {
      {"Could not read that file", "That file or folder could not be found.",
       "Could not read that file, because that file or folder could not be found."},
      {"The image could not be saved.", "Voxmere is not allowed to use that file or folder.",
       "The image could not be saved, because Voxmere is not allowed to use that file or folder."},
      {"Voxmere could not keep a copy of vocabulary.txt: ", "Too many files are open right now. Try again in a moment.",
       "Voxmere could not keep a copy of vocabulary.txt, because too many files are open right now. Try again in a "
       "moment."},
      {"The key could not be saved", "USB drives are slow.", "The key could not be saved, because USB drives are slow."},
      {"The key could not be saved", "", "The key could not be saved."},
      {"Voxmere could not read or save its data for the backup", "Voxmere's data can only be read right now.",
       "Voxmere could not read or save its data for the backup, because Voxmere's data can only be read right now."},
  };
  for (const auto& [outcome, reason, sentence] : cases) EXPECT_EQ(vx::because(outcome, reason), sentence);
}

TEST(RegularFiles, AFreshFileTakesTheNameFromALinkAndRefusesAFolder) {
  test_support::TempDir dir;
  ASSERT_TRUE(test_support::make_special(dir / "debug.log", Special::LinkToFile, "someone else's file"));
  std::error_code error;
  auto created = vx::create_file(dir / "debug.log", error);
  ASSERT_TRUE(created) << error.message();
  ASSERT_EQ(::write(created->fd(), "log", 3), 3);
  EXPECT_EQ(contents(dir / "debug.log"), "log");
  EXPECT_EQ(contents(dir / "debug.log.target"), "someone else's file");
  EXPECT_EQ(fs::status(dir / "debug.log").permissions() & fs::perms::all, fs::perms(0600));

  fs::create_directory(dir / "folder");
  EXPECT_FALSE(vx::create_file(dir / "folder", error));
  EXPECT_EQ(error, std::errc::is_a_directory);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(RegularFiles, AsideNamesCountUpPastTakenOnesDanglingLinksIncluded) {
  for (int attempt = 0; attempt < 3; ++attempt) {  // the name holds the second: try again should one pass
    test_support::TempDir dir;
    fs::path file = dir / "settings.json";
    std::string stem = vx::aside_name(file, ".unreadable").filename().string();
    ASSERT_EQ(stem.rfind("settings.json.unreadable-", 0), 0u);
    std::ofstream(dir / stem) << "taken";
    fs::create_symlink(dir / "nowhere", dir / (stem + "-1"));
    std::string next = vx::aside_name(file, ".unreadable").filename().string();
    if (next.rfind(stem, 0) != 0) continue;
    EXPECT_EQ(next, stem + "-2");
    return;
  }
  FAIL() << "the clock moved on during every attempt";
}

// A save killed between creating its temporary file and renaming it once left "<name>.<hex>.tmp" for good. The
// start-up sweep removes exactly those of the files and folders it is given, and nothing that only looks like one
// (another program's save in progress in the same folder once lost its temporary to it).
TEST(RegularFiles, TheStartUpSweepRemovesOnlyTheTemporariesOfKilledSaves) {
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"settings.json.0123456789abcdef.tmp", true},
      {"images/picture.png.fedcba9876543210.tmp", true},
      {"settings.json", false},
      {"settings.json.tmp", false},
      {"settings.json.0123456789ABCDEF.tmp", false},
      {"settings.json.0123456789abcde.tmp", false},
      {"settings.json.0123456789abcdefa.tmp", false},
      {"settings.json.0123456789abcdeg.tmp", false},
      {".0123456789abcdef.tmp", false},
      {"notes.0123456789abcdef.tmp.txt", false},
      {"images/deeper/picture.png.fedcba9876543210.tmp", false},
      // Another program's saves under way, in the folder and in a folder of the person's.
      {"notes for me.0123456789abcdef.tmp", false},
      {"my-own-folder/thesis.odt.0123456789abcdef.tmp", false},
      {"attached/x.0123456789abcdef.tmp", false},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    fs::create_directories((dir / c.name).parent_path());
    std::ofstream(dir / c.name) << "kept";
  }
  // What is not a regular file of that name stays: a link (to a file outside) and a folder.
  test_support::TempDir outside;
  std::ofstream(outside / "target") << "outside";
  fs::create_symlink(outside / "target", dir / "snippets.json.00000000000000aa.tmp");
  fs::create_directory(dir / "vocabulary.txt.00000000000000bb.tmp");

  const std::vector<fs::path> files = {dir / "settings.json", dir / "snippets.json", dir / "vocabulary.txt"};
  const auto removed = vx::remove_stale_temporaries(files, {dir / "images"});

  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_TRUE(fs::is_symlink(dir / "snippets.json.00000000000000aa.tmp"));
  EXPECT_EQ(contents(outside / "target"), "outside");
  EXPECT_TRUE(fs::is_directory(dir / "vocabulary.txt.00000000000000bb.tmp"));
  EXPECT_TRUE(vx::remove_stale_temporaries({dir / "missing" / "settings.json"}, {dir / "missing"}).empty());
}

}  // namespace
