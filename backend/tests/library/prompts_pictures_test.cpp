// Prompt pictures: kinds, names, storing once, the size limit of a chosen file, and pruning.
#include <gtest/gtest.h>

#include <fstream>

#include "common/failure.hpp"
#include "library/prompts_pictures.hpp"
#include "library/prompts_test_support.hpp"

namespace {

using prompts_test::failure_of;
using test_support::TempDir;

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

TEST(PromptPictures, KindsAreToldByTheFirstBytesAndNamesByTheHash) {
  using K = prompts::ImageKind;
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
  EXPECT_EQ(prompts::image_name("abc", K::Png), "p-e71fa2190541574b.png");
  EXPECT_EQ(prompts::image_name("", K::Png), "p-cbf29ce484222325.png");
  for (const char* good : {"p-0123456789ABCDEF.webp", "p-0123456789abcdef.jpg", "p-0123456789abcdef.png"})
    EXPECT_TRUE(prompts::is_image_name(good)) << good;
  for (const char* bad : {"p-0123456789abcdef.jpeg", "p-0123456789abcde.png", "p-0123456789abcdef.png.bak",
                          "x-0123456789abcdef.png", "p-0123456789abcdeg.png", "../p-0123456789abcdef.png", ""})
    EXPECT_FALSE(prompts::is_image_name(bad)) << bad;
}

TEST(PromptPictures, TheSameBytesAreStoredOnceAndANameIsNeverReusedForOtherBytes) {
  TempDir dir;
  const auto folder = dir / "deep" / "prompt-images";
  std::string name = prompts::store_image(folder, kPng);
  auto first_write = std::filesystem::last_write_time(folder / name);
  EXPECT_EQ(prompts::store_image(folder, kPng), name);
  EXPECT_EQ(std::filesystem::last_write_time(folder / name), first_write);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  EXPECT_EQ(failure_of([&] { prompts::store_image(folder, "plain text"); }),
            "That is not a PNG, JPEG or WebP image.");
  write(folder / name, kPng + "changed");
  EXPECT_EQ(failure_of([&] { prompts::store_image(folder, kPng); }),
            "Could not save the image: another picture already has this name.");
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
    bytes.resize(c.size, 'x');
    write(dir / c.file, bytes);
    EXPECT_EQ(failure_of([&] { EXPECT_EQ(prompts::read_image_source(dir / c.file).size(), c.size); }), c.failure)
        << c.file;
  }
  EXPECT_EQ(failure_of([&] { prompts::read_image_source(dir / "missing.png"); }).rfind("Could not read that file: ", 0),
            0u);
}

TEST(PromptPictures, PruningDeletesOnlyUnreferencedPictureFiles) {
  TempDir dir;
  for (const char* name : {"p-0123456789abcdef.png", "p-00000000000000aa.jpg", "notes.txt"}) write(dir / name, "x");
  EXPECT_EQ(prompts::prune_images(dir.path(), {"p-00000000000000aa.jpg"}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "p-0123456789abcdef.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "p-00000000000000aa.jpg"));
  EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));
  EXPECT_EQ(prompts::prune_images(dir / "missing", {}), 0);
}

}  // namespace
