/*
 * Covers the assistant's profile on a plain file: how stored rows are read, how a JSON patch is
 * cleaned, refused or written, and how the picture and its data depend on each other. A patch is
 * parsed first and then applied, and the profile that comes back is checked next to the raw rows,
 * since reading can replace a bad row by a default. The last two tests call the picture and entry
 * checks directly and need no database.
 */
#include <gtest/gtest.h>

#include "assistant/store/assistant_store.hpp"
#include "common/base64.hpp"
#include "store_fixture.hpp"

namespace {

namespace as = assistant_store;
using store_fixture::failure_of;

// The length is given because the zero bytes would otherwise end the string early. Eight signature
// bytes and four zeros make 12, the fewest accepted here: the JPEG case with 11 below is refused.
std::string png() { return "data:image/png;base64," + vx::base64_encode(std::string("\x89PNG\r\n\x1A\n\0\0\0\0", 12)); }

class Profiles : public store_fixture::StoreDb {
 protected:
  void SetUp() override {
    StoreDb::SetUp();
    open();
  }
  // Parsing comes before any write, so a value of the wrong type fails without touching the file.
  as::Profile patch(const char* json) { return as::set_profile(db.get(), as::profile_patch_from(vx::json::parse(json))); }
  // The marker text tells a row that is missing from one that holds an empty value.
  std::string stored(const char* key) { return as::profile_value(db.get(), key).value_or("(none)"); }
};

INSTANTIATE_TEST_SUITE_P(Plain, Profiles, ::testing::Values(false));

TEST_P(Profiles, EmptyProfileReadsWithItsDefaultsInTheKeyOrder) {
  // The profile table is still empty, so these defaults come from the reading and not from stored
  // rows.
  EXPECT_EQ(as::to_json(as::get_profile(db.get())).dump(),
            R"({"name":"Nelka","picture":"lotus","pictureData":null,"role":null,"about":"","howIWork":"",)"
            R"("firstRunDone":false,"personName":null,"roles":[{"id":"student","label":"Studying"},)"
            R"({"id":"employee","label":"Working for an employer"},{"id":"founder","label":"Running my own business"},)"
            R"({"id":"retired","label":"Retired"},{"id":"other","label":"Something else"}],)"
            R"("limits":{"name":24,"about":280,"howIWork":140}})");
}

TEST_P(Profiles, StoredPicturesReadByTheirRules) {
  struct Case {
    const char* picture;
    std::string data;
    const char* reads;
    bool with_data;
  };
  // A name with a space falls back to lotus, and so does 'custom' without data. Data stored next
  // to another picture is ignored: 'ember' reads as itself and brings none along.
  const std::vector<Case> cases = {{"sunset-2", "", "sunset-2", false},
                                   {"sun set", "", "lotus", false},
                                   {"", "", "lotus", false},
                                   {"custom", "", "lotus", false},
                                   {"custom", png(), "custom", true},
                                   {"ember", png(), "ember", false}};
  for (const auto& k : cases) {
    // Clears the rows of the case before, or its picture_data would still be there for the next
    // one.
    exec("DELETE FROM profile");
    as::set_value(db.get(), "picture", k.picture);
    if (!k.data.empty()) as::set_value(db.get(), "picture_data", k.data);
    const auto p = as::get_profile(db.get());
    EXPECT_EQ(p.picture, k.reads) << k.picture;
    EXPECT_EQ(p.picture_data.has_value(), k.with_data) << k.picture;
  }
  // The letters are all allowed; 65 of them are too many, so the default is read.
  as::set_value(db.get(), "picture", std::string(65, 'a'));
  EXPECT_EQ(as::get_profile(db.get()).picture, "lotus");
}

TEST_P(Profiles, PatchesAreCleanedOrRefusedWhole) {
  // Outer spaces go, inner runs shrink to one space, a line break becomes a space, and an unknown
  // key is ignored.
  EXPECT_EQ(patch(R"({"name":"  Ada   Byte ","role":" student ","howIWork":"Early\nand quiet","other":1})").name,
            "Ada Byte");
  EXPECT_EQ(stored("role") + "|" + stored("how_i_work"), "student|Early and quiet");
  // Null means different things by field: the name stays as it was, while the role is cleared.
  EXPECT_EQ(patch(R"({"name":null})").name, "Ada Byte");
  EXPECT_EQ(patch(R"({"role":null})").role, std::nullopt);
  // A patch may also be an array read by position, where the fourth place is the role and the
  // fifth the about text.
  EXPECT_EQ(patch(R"([null, null, null, "founder", "About me", null])").role, "founder");
  EXPECT_EQ(stored("about"), "About me");
  EXPECT_EQ(patch(R"({"about":"  "})").about, "");
  // Blank text deletes the row; it does not store an empty value.
  EXPECT_EQ(stored("about"), "(none)");
  EXPECT_EQ(patch(("{\"name\":\"" + std::string(24, 'n') + "\"}").c_str()).name.size(), 24u);

  // The long texts are one character over their limits: 25, 281 and 141. 'sunset' is refused here
  // although a stored name of that form, such as 'sunset-2', is read back.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"name":" "})", "Give your assistant a name."},
      {"{\"name\":\"" + std::string(25, 'n') + "\"}", "A name can be at most 24 characters."},
      {R"({"picture":"sunset"})", "That picture cannot be used."},
      {R"({"role":"Student"})", "Choose one of the answers."},
      {"{\"about\":\"" + std::string(281, 'a') + "\"}", "Keep About you to 280 characters."},
      {"{\"howIWork\":\"" + std::string(141, 'w') + "\"}", "Keep it to one line of 140 characters."},
      {R"({"pictureData":"data:image/gif;base64,R0lGODlh"})",
       "That picture cannot be used. Try a PNG, JPEG or WebP picture."},
  };
  const std::string name = stored("name");
  // substr(1) drops the opening brace so that the tested field follows a valid name. In the two
  // name cases the key then stands twice, and the expected sentence shows that the later one
  // counts.
  for (const auto& [json, sentence] : refused) {
    // A refusal late in the patch leaves its earlier, valid fields unwritten too.
    const std::string with_name = R"({"name":"Other",)" + json.substr(1);
    EXPECT_EQ(failure_of([&] { patch(with_name.c_str()); }), sentence) << json;
    EXPECT_EQ(stored("name"), name) << json;
  }
  EXPECT_EQ(failure_of([&] { as::profile_patch_from(vx::json::parse(R"({"name":5})")); }),
            "invalid type: integer `5`, expected a string");
}

TEST_P(Profiles, PictureAndItsDataMoveTogether) {
  // Data given alone also switches the picture to 'custom'. Choosing a built-in picture deletes
  // the data, and empty data brings back lotus.
  auto p = patch(("{\"pictureData\":\"" + png() + "\"}").c_str());
  EXPECT_EQ(p.picture, "custom");
  EXPECT_EQ(p.picture_data, png());
  p = patch(R"({"picture":"lotus"})");
  EXPECT_EQ(stored("picture_data"), "(none)");
  patch(("{\"pictureData\":\"" + png() + "\"}").c_str());
  EXPECT_EQ(patch(R"({"pictureData":""})").picture, "lotus");
  EXPECT_EQ(patch(R"({"picture":" custom "})").picture, "lotus");  // custom without data
  EXPECT_EQ(patch(R"({"picture":"ember"})").picture, "ember");
}

TEST(PictureData, NeedsStrictBase64AndTheTypesSignature) {
  // An empty result means that the picture was accepted.
  const auto refusal = [](const std::string& text) {
    return failure_of([&] { as::check_picture_data(text); });
  };
  const std::string unusable = "That picture cannot be used. Try a PNG, JPEG or WebP picture.";
  const std::string jpeg = "data:image/jpeg;base64,";
  const std::string webp = "data:image/webp;base64,";
  EXPECT_EQ(refusal(png()), "");
  EXPECT_EQ(refusal(jpeg + vx::base64_encode(std::string("\xFF\xD8\xFF", 3) + std::string(9, 'j'))), "");
  EXPECT_EQ(refusal(webp + vx::base64_encode(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16))), "");
  // 3 + 8 = 11 bytes, one fewer than the accepted case above, though the signature is right.
  EXPECT_EQ(refusal(jpeg + vx::base64_encode(std::string("\xFF\xD8\xFF", 3) + std::string(8, 'j'))), unusable);  // 11
  // RIFF at the start is not enough: the four letters after the length must be WEBP.
  EXPECT_EQ(refusal(webp + vx::base64_encode(std::string("RIFF\x10\0\0\0WAVEVP8 ", 16))), unusable);
  EXPECT_EQ(refusal(jpeg + vx::base64_encode(std::string("\x89PNG\r\n\x1A\n\0\0\0\0", 12))), unusable);
  const std::string body = vx::base64_encode(std::string("\x89PNG\r\n\x1A\n\0\0\0\0x", 13));  // ends "eA=="
  EXPECT_EQ(refusal("data:image/png;base64," + body.substr(0, 8) + "\n" + body.substr(8)), unusable);
  // The last byte 'x' is 01111000. Its first six bits give 'e' and its last two, filled up with
  // four zeros, give 'A'. Turning that 'A' into 'B' sets a filler bit, which a lax decoder would
  // drop without notice.
  std::string leftover = "data:image/png;base64," + body;
  leftover[leftover.size() - 3] = 'B';  // "eB==": bits beyond the last byte
  EXPECT_EQ(refusal(leftover), unusable);

  // The size limit is on the whole address, checked before anything else.
  const std::string prefix = "data:image/png;base64,";
  // 12 bytes make 16 letters without padding, so more letters can follow them.
  const std::string head = vx::base64_encode(std::string("\x89PNG\r\n\x1A\n\0\0\0\0", 12));
  std::string exact = prefix + head + std::string(307200 - prefix.size() - head.size(), 'A');
  ASSERT_EQ(exact.size(), 307200u);
  // Base64 comes in groups of four. The prefix has 22 characters, which leaves 307,178; the two
  // left over are cut off, so the address checked has 307,198.
  exact.resize(prefix.size() + (exact.size() - prefix.size()) / 4 * 4);
  EXPECT_EQ(refusal(exact), "");
  // The 307,179 letters after the prefix are no multiple of four either, yet the answer is about
  // the size, so that check came first.
  EXPECT_EQ(refusal(prefix + head + std::string(307201 - prefix.size() - head.size(), 'A')),
            "That picture is too big. Choose a smaller one.");
}

// An entry is a key with its stored text. The key must be known, and the value must pass the same
// limits and picture check as a patch.
TEST(ProfileEntries, OnlyKnownKeysWithinTheirLimits) {
  EXPECT_TRUE(as::profile_entry_ok({"first_run_done", "1"}));
  EXPECT_TRUE(as::profile_entry_ok({"about", std::string(280, 'a')}));
  EXPECT_TRUE(as::profile_entry_ok({"picture_data", png()}));
  EXPECT_FALSE(as::profile_entry_ok({"tips_used", "1"}));
  EXPECT_FALSE(as::profile_entry_ok({"about", std::string(281, 'a')}));
  EXPECT_FALSE(as::profile_entry_ok({"picture_data", "data:image/png;base64,!!!!"}));
}

}  // namespace
