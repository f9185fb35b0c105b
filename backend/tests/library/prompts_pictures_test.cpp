// Prompt pictures: kinds, names, storing once, the size limit of a chosen file, and pruning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "common/failure.hpp"
#include "library/prompts_pictures.hpp"
#include "library/prompts_test_support.hpp"

namespace {

using prompts_test::failure_of;
using test_support::TempDir;

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed before
// the call returns, and a later age() is not undone by a late write.
void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The length is given because these are raw bytes. The signature alone is enough for the kind
// check, so the rest need not be a real picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

// A picture left over from two hours ago: past the prune's grace.
void age(const std::filesystem::path& path) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
}

// Tells a file left in place from one replaced by a new file, which the name and the bytes cannot
// show. Answers 0 when the file cannot be looked up.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(PromptPictures, KindsAreToldByTheFirstBytesAndNamesByTheHash) {
  using K = prompts::ImageKind;
  // Lengths are passed where bytes matter: the seven-byte JPEG holds a zero byte, at which a plain
  // C string would end. WebP needs "RIFF", any four bytes, then "WEBP", so 12 bytes; the 10-byte
  // text is too short to tell.
  const std::pair<std::string, std::optional<K>> kinds[] = {
      {kPng, K::Png},
      {std::string("\xFF\xD8\xFF", 3), K::Jpeg},
      {std::string("\xFF\xD8\xFF\x00\x01\x02\x03", 7), K::Jpeg},
      {std::string("\xFF\xD8", 2), std::nullopt},
      {"RIFF1234WEBP", K::Webp},
      {"RIFF123456", std::nullopt},
      {"RIFF1234WEBX", std::nullopt},
      {"GIF89a", std::nullopt}};
  for (const auto& [bytes, kind] : kinds) EXPECT_EQ(prompts::sniff_image(bytes), kind) << bytes;
  // The exact names are fixed here because stored records refer to pictures by name. With another
  // hash the same bytes would be stored a second time under a new name.
  EXPECT_EQ(prompts::image_name("abc", K::Png), "p-e71fa2190541574b.png");
  EXPECT_EQ(prompts::image_name("", K::Png), "p-cbf29ce484222325.png");
  for (const char* good : {"p-0123456789ABCDEF.webp", "p-0123456789abcdef.jpg", "p-0123456789abcdef.png"})
    EXPECT_TRUE(prompts::is_image_name(good)) << good;
  // In order: an unlisted extension, 15 digits instead of 16, something after the extension, a
  // wrong prefix, a letter that is not a hex digit, a path, and nothing.
  for (const char* bad : {"p-0123456789abcdef.jpeg", "p-0123456789abcde.png", "p-0123456789abcdef.png.bak",
                          "x-0123456789abcdef.png", "p-0123456789abcdeg.png", "../p-0123456789abcdef.png", ""})
    EXPECT_FALSE(prompts::is_image_name(bad)) << bad;
}

TEST(PromptPictures, TheSameBytesAreStoredOnceAndANameIsNeverReusedForOtherBytes) {
  TempDir dir;
  // Neither folder exists yet; store_image has to create both.
  const auto folder = dir / "deep" / "prompt-images";
  std::string name = prompts::store_image(folder, kPng);
  const ino_t first_file = inode_of(folder / name);
  age(folder / name);
  EXPECT_EQ(prompts::store_image(folder, kPng), name);
  EXPECT_EQ(inode_of(folder / name), first_file);  // not written again, only marked as chosen just now
  // The file was made two hours old and nothing refers to it, so it survives only because the
  // second store renewed its time.
  EXPECT_EQ(prompts::prune_images(folder, {}), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  EXPECT_EQ(failure_of([&] { prompts::store_image(folder, "plain text"); }),
            "That is not a PNG, JPEG or WebP image.");
  // Stands in for two pictures whose hashes are equal: the name is right but the bytes differ.
  // Storing must refuse, as answering the name would show the wrong picture.
  write(folder / name, kPng + "changed");
  EXPECT_EQ(failure_of([&] { prompts::store_image(folder, kPng); }),
            "Could not save the image, because another picture already has this name.");
  // Seven more bytes is the length of "changed": the refused store left the other file alone.
  EXPECT_EQ(prompts::stored_image(folder, name)->size(), kPng.size() + 7);
  EXPECT_FALSE(prompts::stored_image(folder, "../" + name));
}

TEST(PromptPictures, AChosenFileIsCheckedForSizeBeforeItIsRead) {
  TempDir dir;
  struct Case {
    std::string file;
    std::uint64_t size;
    std::string head;
    const char* failure;
  };
  // The limit itself is allowed and one byte more is not. Sizes in the message are rounded down in
  // units of 1,048,576 bytes: 25,000,000 bytes is 23.8 and reads as 23 MB.
  const Case cases[] = {
      {"limit.png", prompts::kImageLimit, kPng, ""},
      {"over.png", prompts::kImageLimit + 1, kPng, "That image is 10 MB. Choose one under 10 MB."},
      {"big.png", 25'000'000, kPng, "That image is 23 MB. Choose one under 10 MB."},
      {"three.jpg", 3, std::string("\xFF\xD8\xFF", 3), ""},
      {"two.jpg", 2, std::string("\xFF\xD8", 2), "That file is not a PNG, JPEG or WebP image."},
      {"riff.webp", 11, "RIFF", "That file is not a PNG, JPEG or WebP image."},
  };
  for (const auto& c : cases) {
    std::string bytes = c.head;
    // Pads the head to the wanted size. For riff.webp this gives "RIFF" and seven x, 11 bytes, one
    // short of a WebP head.
    bytes.resize(c.size, 'x');
    write(dir / c.file, bytes);
    // The inner check runs only when the read succeeds. An empty failure text therefore means that
    // the file was read and had its full size.
    EXPECT_EQ(failure_of([&] { EXPECT_EQ(prompts::read_image_source(dir / c.file).size(), c.size); }), c.failure)
        << c.file;
  }
  // Only the start is compared, since the reason after it comes from the system.
  EXPECT_EQ(failure_of([&] { prompts::read_image_source(dir / "missing.png"); }).rfind("Could not read that file, because ", 0),
            0u);
}

TEST(PromptPictures, PruningDeletesOnlyOldUnreferencedPictureFiles) {
  TempDir dir;
  struct Case {
    const char* name;
    bool old, referenced, kept;
  };
  // A file goes only if it is old, unreferenced and has a picture's name. Each kept row breaks at
  // least one of these conditions.
  const Case cases[] = {
      {"p-0123456789abcdef.png", true, false, false},  // a leftover
      {"p-00000000000000aa.jpg", true, true, true},    // in use
      {"p-00000000000000bb.webp", false, false, true}, // just chosen, not saved yet
      {"p-00000000000000cc.png", false, true, true},
      {"notes.txt", true, false, true},                // not a picture name
  };
  std::set<std::string> in_use;
  for (const auto& c : cases) {
    write(dir / c.name, "x");
    if (c.old) age(dir / c.name);
    if (c.referenced) in_use.insert(c.name);
  }
  EXPECT_EQ(prompts::prune_images(dir.path(), in_use), 1);
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir / c.name), c.kept) << c.name;
  // A folder that does not exist is nothing to prune, not an error.
  EXPECT_EQ(prompts::prune_images(dir / "missing", {}), 0);
}

TEST(PromptPictures, ASaveNamesOnlyStoredPicturesAndKeepsThemFromAPrune) {
  TempDir dir;
  const std::string name = prompts::store_image(dir.path(), kPng);
  age(dir / name);
  // Blank entries are skipped, spaces around a name are ignored, and a web address is accepted
  // without a file, whatever the case of its scheme.
  EXPECT_NO_THROW(prompts::hold_named_images(dir.path(), {"", " ", name, " " + name, "HTTPS://example.com/a.png"}));
  EXPECT_EQ(prompts::prune_images(dir.path(), {}), 0);  // named just now: spared until the save is in the store
  // A name is a name in the folder: a path that reaches a real picture elsewhere, or a folder, is no stored picture.
  TempDir elsewhere;
  const std::string outside = prompts::store_image(elsewhere.path(), kPng + std::string("elsewhere"));
  // A folder with a well-formed picture name, so a check of name and existence alone would let it
  // pass.
  std::filesystem::create_directory(dir / "p-00000000000000dd.png");
  // The absolute path matters because joining it to a folder with the path operator drops the
  // folder and reaches the real file elsewhere.
  for (const std::string& missing :
       {std::string("p-00000000000000aa.png"), std::string("chosen.png"), (elsewhere / outside).string(),
        "../" + elsewhere.path().filename().string() + "/" + outside, std::string("p-00000000000000dd.png")})
    EXPECT_EQ(failure_of([&] { prompts::hold_named_images(dir.path(), {name, missing}); }),
              "That picture is no longer stored. Choose it again.")
        << missing;
}

// A picture chosen again while another window prunes: the store's answer always names a file that is there.
TEST(PromptPictures, AStoreAnswersOnlyWithAPictureThatAPruneAtTheSameTimeLeft) {
  TempDir dir;
  const std::string name = prompts::store_image(dir.path(), kPng);
  std::atomic<bool> storing{true};
  std::thread pruner([&] {
    while (storing) prompts::prune_images(dir.path(), {});
  });
  int lost = 0;
  for (int i = 0; i < 300; ++i) {
    // The pruner may have removed the file already. The form with an error code ignores that,
    // where the other would throw.
    std::error_code ignored;
    std::filesystem::last_write_time(dir / name,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2), ignored);
    // The check holds although the pruner is still running: a store has to leave the picture with
    // a fresh time, and a prune spares fresh files.
    if (prompts::store_image(dir.path(), kPng) != name || !std::filesystem::exists(dir / name)) ++lost;
  }
  // Has to come before the join, or the pruner would loop on and the join would never return.
  storing = false;
  pruner.join();
  EXPECT_EQ(lost, 0);
}

}  // namespace
