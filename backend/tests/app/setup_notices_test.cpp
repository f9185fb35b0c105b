// The first-run commands and the open-source notices, called over the bridge shell of the real executable.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "settings/settings.hpp"
#include "common/files.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::BridgeProcess;
using test_support::TempDir;

// Checks the first-run commands, the agreement commands and the notices document by preparing
// files in a temporary folder, starting a bridge process on it and reading the replies. Setup
// counts as done either through a mark in settings.json or through an installed speech model,
// while the accepted terms live in their own agreement.json. The notices come back as one JSON
// document, which is checked for inner consistency and against the front end's lock file. Files a
// test depends on are written before its bridge starts, and table-driven cases take a new folder
// each so that nothing carries over.
TEST(SetupCommands, SetupIsDueUntilMarkedCompleteAndTheMarkKeepsTheOtherSettings) {
  TempDir folder;
  {
    // The stream is an unnamed temporary, destroyed at the end of the statement, so the text is
    // flushed and the file closed before the bridge starts.
    std::ofstream(folder.path() / "settings.json") << R"({"hotkey": "right_option"})";
  }
  BridgeProcess bridge(folder.path());
  // A settings file on its own does not end setup; this one lacks the completion mark.
  EXPECT_EQ(bridge.invoke("setup_needed").body, "true");

  auto done = bridge.invoke("complete_setup");
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, "null");
  EXPECT_EQ(bridge.invoke("setup_needed").body, "false");

  // Calling value() on a missing file throws and fails the test, so no separate check for
  // existence is needed.
  auto record = settings::from_json_text(vx::read_text_file(folder.path() / "settings.json").value());
  EXPECT_TRUE(record.setup_completed);
  EXPECT_EQ(record.hotkey, "right_option");
}

// No settings file exists in these cases, so the answer depends on the model alone. The file holds
// a single letter, which shows that its name decides and its content is not examined.
TEST(SetupCommands, AnInstalledEnglishSpeechModelMeansSetupIsNotDue) {
  struct Case {
    const char* file;
    const char* needed;
  } cases[] = {
      {"ggml-tiny.en.bin", "false"},
      {"ggml-base.en.bin", "false"},
      {"ggml-small.en.bin", "false"},
      {"ggml-medium.bin", "true"},  // not one of the three that count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Declared inside the loop so that a model from an earlier case cannot make a later one look
    // installed.
    TempDir folder;
    std::filesystem::create_directories(folder.path() / "models");
    std::ofstream(folder.path() / "models" / c.file) << "x";
    BridgeProcess bridge(folder.path());
    EXPECT_EQ(bridge.invoke("setup_needed").body, c.needed);
  }
}

TEST(SetupCommands, AFailedSaveIsReportedAndSetupStaysDue) {
  TempDir folder;
  // A folder in place of the settings file makes the save fail.
  std::filesystem::create_directories(folder.path() / "settings.json" / "x");
  BridgeProcess bridge(folder.path());
  auto done = bridge.invoke("complete_setup");
  EXPECT_EQ(done.status, 400);
  // The wording of the failure is left open; what matters is that an error text is present and not
  // empty.
  EXPECT_NE(vx::json::parse(done.body).value("error", ""), "");
  // Asked of the same process, so a failed save must not leave setup marked as complete in memory
  // either.
  EXPECT_EQ(bridge.invoke("setup_needed").body, "true");
}

TEST(AgreementCommands, AcceptingTheCurrentTermsIsStoredAndReadBack) {
  TempDir folder;
  BridgeProcess bridge(folder.path());
  auto before = vx::json::parse(bridge.invoke("get_agreement").body);
  EXPECT_EQ(before["version"], "1.0");
  EXPECT_EQ(before["accepted"], false);
  EXPECT_EQ(before["previousVersion"], nullptr);
  // Compares the last five characters, the length of "/eula". An address shorter than that would
  // make substr throw.
  EXPECT_EQ(before["eulaUrl"].get<std::string>().substr(before["eulaUrl"].get<std::string>().size() - 5), "/eula");
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
  // address starts with this prefix.
  EXPECT_EQ(before["privacyUrl"].get<std::string>().rfind("https://", 0), 0u);

  // Accepting 0.9 while 1.0 is current is refused, and the check on agreement.json below shows
  // that the refusal writes nothing.
  auto old = bridge.invoke("accept_agreement", R"({"version": "0.9"})");
  EXPECT_EQ(old.status, 400);
  EXPECT_EQ(vx::json::parse(old.body)["error"], "This agreement has been updated. Please read the new version.");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "agreement.json"));

  EXPECT_EQ(bridge.invoke("accept_agreement", R"({"version": "1.0"})").body, "null");
  auto after = vx::json::parse(bridge.invoke("get_agreement").body);
  EXPECT_EQ(after["accepted"], true);
  // Before acceptance there is no time to report; afterwards it must be an integer. Its value
  // depends on the clock and is not compared.
  EXPECT_TRUE(after["acceptedAt"].is_number_integer());
  auto stored = vx::json::parse(vx::read_text_file(folder.path() / "agreement.json").value());
  EXPECT_EQ(stored["version"], "1.0");
}

// The three files are a readable older acceptance, text that is not JSON, and JSON that is an
// array instead of an object. Only the first yields a previous version; the array does not count
// even though it contains the current version number.
TEST(AgreementCommands, AnOlderOrBrokenAcceptanceIsNotTheCurrentOne) {
  struct Case {
    const char* stored;
    // Held as JSON so that a case can expect either a string or null through the same comparison.
    vx::json previous;
  } cases[] = {
      {R"({"version": "0.9", "acceptedAt": 5})", "0.9"},
      {"not json", nullptr},
      {R"(["1.0"])", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TempDir folder;
    std::ofstream(folder.path() / "agreement.json") << c.stored;
    BridgeProcess bridge(folder.path());
    auto record = vx::json::parse(bridge.invoke("get_agreement").body);
    EXPECT_EQ(record["accepted"], false);
    // The time stored with version 0.9 is withheld, because it belongs to terms that are no longer
    // current.
    EXPECT_EQ(record["acceptedAt"], nullptr);
    EXPECT_EQ(record["previousVersion"], c.previous);
  }
}

// Starts a bridge of its own for each call. The status check is an EXPECT because GoogleTest's
// ASSERT macros cannot be used in a function that returns a value.
vx::json notices() {
  TempDir folder;
  BridgeProcess bridge(folder.path());
  auto reply = bridge.invoke("get_open_source_notices");
  EXPECT_EQ(reply.status, 200);
  // The inner parse decodes the reply into a string, and the outer parse turns that string into
  // the document.
  return vx::json::parse(vx::json::parse(reply.body).get<std::string>());  // the answer is the document as text
}

TEST(OpenSourceNotices, EveryItemIsCompleteAndNamesOnlyTextsThatExist) {
  vx::json doc = notices();
  EXPECT_EQ(doc["version"], "1.0.4");
  // Only the length is checked: ten characters, enough for year, month and day with two
  // separators.
  EXPECT_EQ(doc["generatedOn"].get<std::string>().size(), 10u);
  ASSERT_TRUE(doc["groups"].is_array());
  std::set<std::string> used;
  for (const auto& group : doc["groups"]) {
    EXPECT_FALSE(group["id"].get<std::string>().empty());
    EXPECT_FALSE(group["title"].get<std::string>().empty());
    for (const auto& item : group["items"]) {
      // The item's own JSON serves as the trace, cut to 200 characters to keep failure output
      // short.
      SCOPED_TRACE(item.dump().substr(0, 200));
      EXPECT_FALSE(item["name"].get<std::string>().empty());
      EXPECT_FALSE(item["licence"].get<std::string>().empty());
      // The prefix http also covers https addresses.
      EXPECT_EQ(item["url"].get<std::string>().rfind("http", 0), 0u);
      EXPECT_FALSE(item["texts"].empty());
      for (const auto& key : item["texts"]) {
        EXPECT_TRUE(doc["texts"].contains(key.get<std::string>()));
        // A set, because several items may name the same text and it should count once.
        used.insert(key.get<std::string>());
      }
    }
  }
  // Each used key was looked up in the document above, so equal counts mean that the two sets are
  // the same.
  EXPECT_EQ(used.size(), doc["texts"].size());  // no text that nothing names
}

TEST(OpenSourceNotices, NativeGroupListsTheLinkedLibraries) {
  vx::json doc = notices();
  std::map<std::string, std::string> licences;
  for (const auto& group : doc["groups"]) {
    // Libraries named in another group do not count towards this list.
    if (group["id"] != "native") continue;
    for (const auto& item : group["items"]) licences[item["name"]] = item["licence"];
  }
  // The libraries the top-level CMake file finds; test-only GoogleTest is not shipped.
  for (const char* name : {"sqlite3", "openssl", "argon2", "curl", "fmtlib", "nlohmann-json3", "brotli",
                           "cpp-httplib", "gtk+3.0", "webkit2gtk", "libsecret"}) {
    // count() looks a name up without adding it, whereas operator[] would insert an empty entry
    // for a missing one.
    EXPECT_TRUE(licences.count(name)) << name;
  }
  EXPECT_FALSE(licences.count("googletest"));
  EXPECT_EQ(licences["sqlite3"], "public-domain");
}

TEST(OpenSourceNotices, FrontEndGroupMatchesThePackagesTheLockFileShips) {
  vx::json doc = notices();
  // Points into doc, which stays unchanged for the rest of the test, so the pointer remains valid.
  // Null means that the document has no npm group.
  const vx::json* npm = nullptr;
  for (const auto& group : doc["groups"]) {
    if (group["id"] == "npm") npm = &group;
  }
  if (!npm) GTEST_SKIP() << "built without the front end: no npm package ships";

  auto lock = vx::json::parse(vx::read_text_file(std::filesystem::path(VX_SOURCE_DIR) / "frontend/package-lock.json").value());
  std::map<std::string, std::string> expected;
  for (const auto& [key, entry] : lock["packages"].items()) {
    // Entries outside node_modules, such as the one for the project itself, are passed over, as
    // are those marked dev, which defaults to false when the key is absent.
    if (key.rfind("node_modules/", 0) != 0 || entry.value("dev", false)) continue;
    // Drops the 13 characters of "node_modules/", so node_modules/react would become react.
    expected[key.substr(13)] = entry["version"];
  }
  // The fonts are copied out of their development package into the pages.
  expected["@fontsource/instrument-serif"] = lock["packages"]["node_modules/@fontsource/instrument-serif"]["version"];

  std::map<std::string, std::string> listed;
  for (const auto& item : (*npm)["items"]) listed[item["name"]] = item["version"];
  // Comparing whole maps catches a package missing from the notices, one listed without being
  // shipped, and one with a different version.
  EXPECT_EQ(listed, expected);
}

}  // namespace
