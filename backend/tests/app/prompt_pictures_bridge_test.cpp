// The bridge's side of the asset protocol: stored prompt pictures by name, with the run's token, and nothing else.
#include <gtest/gtest.h>

#include <fstream>

#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

// A picture is fetched from the bridge over HTTP by its stored name with the token in the query,
// and its bytes and content type are checked. Requests with a missing or wrong token, another kind
// of name, an absent picture or an encoded path out of the folder must get a 404, so a refusal
// looks the same as a picture that does not exist.
TEST(PromptPictureAssets, OnlyStoredPictureNamesAreServedAndOnlyWithTheToken) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir / "prompt-images");
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  std::ofstream(dir / "prompt-images" / "p-0123456789abcdef.png", std::ios::binary) << png;
  std::ofstream(dir / "prompt-images" / "p-0123456789abcdef.jpg", std::ios::binary) << "\xFF\xD8\xFF";
  // This file really exists, so its 404 below is due to its name and not to its absence.
  std::ofstream(dir / "prompt-images" / "notes.txt") << "private";
  test_support::BridgeProcess bridge(dir.path());
  auto client = bridge.client();
  const std::string with_token = "?token=" + bridge.token();

  auto picture = client.Get("/asset/prompt-images/p-0123456789abcdef.png" + with_token);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body, png);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(client.Get("/asset/prompt-images/p-0123456789abcdef.jpg" + with_token)->get_header_value("Content-Type"),
            "image/jpeg");

  // Both encoded forms, ..%2F and %2E%2E%2F, decode to ../ and so name a place above the folder.
  for (const std::string& path : std::vector<std::string>{
           "/asset/prompt-images/p-0123456789abcdef.png", "/asset/prompt-images/p-0123456789abcdef.png?token=wrong",
        "/asset/prompt-images/notes.txt" + with_token, "/asset/prompt-images/p-00000000000000aa.png" + with_token,
        "/asset/prompt-images/..%2Fvoxmere-prompts.sqlite" + with_token,
        "/asset/prompt-images/%2E%2E%2Fsettings.json" + with_token}) {
    auto refused = client.Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
  }
}

}  // namespace
