// The catalogue list of the models page: which entries show, what fits the memory, which one is active, and
// the sweep of stale partial downloads.
#include <gtest/gtest.h>

#include "dictation/model_catalogue.hpp"
#include "models_fixture.hpp"

namespace {

using model_catalogue::DownloadGuard;

// Each test lists the models of the fixture's own data folder, so an entry counts as installed
// only through the files the test puts there.
class Catalogue : public test_support::ModelsTest {
 protected:
  vx::json list() { return model_catalogue::list_ai_models(dir.path()); }
  // The pointer leads into the listing passed in, so keep that listing in a variable for as long
  // as the entry is used. Null means the id is not listed.
  static const vx::json* entry(const vx::json& listing, const std::string& id) {
    for (const auto& model : listing["models"])
      if (model["id"] == id) return &model;
    return nullptr;
  }
  // The ids come out in the order of the listing, so a comparison with a vector checks the order
  // of the entries as well as the flag.
  static std::vector<std::string> ids(const vx::json& listing, const char* flag) {
    std::vector<std::string> out;
    for (const auto& model : listing["models"])
      if (model[flag].get<bool>()) out.push_back(model["id"]);
    return out;
  }
};

TEST_F(Catalogue, MemoryDecidesWhatFits) {
  put_model_file("qwen2.5-1.5b-instruct-q4_k_m.gguf");  // so the retired model is listed
  // The figure is in bytes: 8 shifted by 30 is 8589934592. The cast comes first because the same
  // shift in a plain int would overflow.
  facts->memory = std::uint64_t(8) << 30;
  auto eight = list();
  EXPECT_EQ(eight["ramGb"], 8);
  EXPECT_EQ(ids(eight, "fitsRam"), (std::vector<std::string>{"whisper-tiny", "whisper-base", "qwen-1.5b"}));

  facts->memory = std::uint64_t(16) << 30;
  EXPECT_EQ(ids(list(), "fitsRam").size(), 6u);  // exactly 16 fits the 16 GB entries

  // When the memory cannot be read, the listing reports 8 GB.
  facts->memory = std::nullopt;
  EXPECT_EQ(list()["ramGb"], 8);
}

TEST_F(Catalogue, TheRetiredModelShowsOnlyWhileItsFileIsThere) {
  auto without = list();
  EXPECT_EQ(without["models"].size(), 5u);
  EXPECT_EQ(entry(without, "qwen-1.5b"), nullptr);

  put_model_file("qwen2.5-1.5b-instruct-q4_k_m.gguf");
  auto with = list();
  ASSERT_EQ(with["models"].size(), 6u);
  const vx::json& retired = *entry(with, "qwen-1.5b");
  EXPECT_TRUE(retired["installed"]);
  EXPECT_FALSE(retired["active"]);
  EXPECT_FALSE(retired["cleanupCapable"]);
  EXPECT_EQ(retired["name"], "Small (1.5B), not suitable for cleanup");
  // The file put there holds only the five bytes "model", so this size comes from the catalogue
  // and not from the disk.
  EXPECT_EQ(retired["sizeMb"], 1117);
}

TEST_F(Catalogue, TheSettingsChooseTheActiveEntryOfEachKind) {
  struct Case {
    std::string model;
    std::string active_speech;
  };
  // The setting may hold the short name or the full id of a speech model. "large" and the empty
  // setting match no entry and fall back to whisper-base.
  for (const Case& c : {Case{"small", "whisper-small"}, Case{"whisper-tiny", "whisper-tiny"},
                        Case{"large", "whisper-base"}, Case{"", "whisper-base"}}) {
    change([&](settings::AppSettings& s) {
      s.model = c.model;
      s.assistant_model = "qwen3-4b";  // not an assistant model: the built-in one stays active
    });
    auto listing = list();
    std::vector<std::string> active = ids(listing, "active");
    // One entry is active for each kind, in listing order: speech, clean-up, assistant. This test
    // puts no model file in place, so the flag follows the settings and not what is installed.
    EXPECT_EQ(active, (std::vector<std::string>{c.active_speech, "qwen3-4b", "qwen3.5-4b"})) << c.model;
    // The defaults stay the same in each case, whatever the settings choose.
    EXPECT_EQ(ids(listing, "isDefault"), (std::vector<std::string>{"whisper-base", "qwen3-4b", "qwen3.5-4b"}));
  }
}

TEST_F(Catalogue, TheSweepRemovesStalePartsAndSparesRunningOnes) {
  put_model_file("ggml-base.en.bin.part");
  put_model_file("ggml-tiny.en.bin.part");
  // This name and the next only resemble a partial download: one goes on after ".part", the other
  // has it in capitals. Both must survive the sweep.
  put_model_file("ggml-small.en.bin.part.tmp");
  put_model_file("ggml-small.en.bin.PART");
  {
    // The guard marks whisper-base as downloading until the inner block closes.
    auto guard = DownloadGuard::take("whisper-base");
    ASSERT_TRUE(guard);
    // Called for its side effect: building the list is what sweeps the folder.
    list();
    EXPECT_TRUE(model_file("ggml-base.en.bin.part"));  // its download runs
    EXPECT_FALSE(model_file("ggml-tiny.en.bin.part"));
    EXPECT_TRUE(log.has("[models] removed stale partial download: " + (models() / "ggml-tiny.en.bin.part").string()));
  }
  // The guard is gone, so the part file that was spared a moment ago now counts as stale.
  list();
  EXPECT_FALSE(model_file("ggml-base.en.bin.part"));
  EXPECT_TRUE(model_file("ggml-small.en.bin.part.tmp"));
  EXPECT_TRUE(model_file("ggml-small.en.bin.PART"));
  EXPECT_EQ(list()["models"][0]["installed"], false);  // a part file is not the model
}

TEST_F(Catalogue, AMissingModelsFolderListsEverythingAsNotInstalled) {
  std::filesystem::path blocked = dir.path() / "blocked";
  // A regular file at this path means that no models folder can be created below it. The temporary
  // stream is closed at the end of the statement, so the file exists before the listing starts.
  std::ofstream(blocked) << "a file where the data folder should be";
  auto listing = model_catalogue::list_ai_models(blocked);
  EXPECT_EQ(listing["models"].size(), 5u);
  EXPECT_TRUE(ids(listing, "installed").empty());
  // The listing copes with the missing folder, while asking for the folder itself throws.
  EXPECT_THROW(model_catalogue::models_dir(blocked), vx::Failure);
}

TEST(CatalogueLookups, IdsMatchExactlyAndTheSpeechSettingNamesItsFile) {
  EXPECT_NE(model_catalogue::spec_for("whisper-base"), nullptr);
  EXPECT_EQ(model_catalogue::spec_for("Whisper-base"), nullptr);
  EXPECT_EQ(model_catalogue::spec_for("whisper-base "), nullptr);

  // Short name and full id lead to the same file. An empty setting, a wrong capital and the id of
  // a model that is not for speech all lead to the base file.
  const std::pair<const char*, const char*> files[] = {
      {"tiny", "models/ggml-tiny.en.bin"},         {"whisper-tiny", "models/ggml-tiny.en.bin"},
      {"small", "models/ggml-small.en.bin"},       {"whisper-small", "models/ggml-small.en.bin"},
      {"base", "models/ggml-base.en.bin"},         {"", "models/ggml-base.en.bin"},
      {"Small", "models/ggml-base.en.bin"},        {"qwen3-4b", "models/ggml-base.en.bin"}};
  for (const auto& [setting, file] : files) EXPECT_EQ(model_catalogue::model_filename(setting), file) << setting;

  EXPECT_TRUE(model_catalogue::is_valid_cleanup_model("qwen3-4b"));
  // The first two are in the catalogue as language models, yet neither is accepted for clean-up.
  for (const char* id : {"qwen-1.5b", "qwen3.5-4b", "whisper-base", "nope"})
    EXPECT_FALSE(model_catalogue::is_valid_cleanup_model(id)) << id;

  // Every entry carries a digest of its exact file, 64 lower-case hex digits.
  for (const auto& spec : model_catalogue::catalogue()) {
    // The checks below dereference the digest, so a missing one has to end the test here.
    ASSERT_TRUE(spec.sha256) << spec.id;
    // An empty digest would pass this check too; the length check after it rules that out.
    EXPECT_EQ(spec.sha256->find_first_not_of("0123456789abcdef"), std::string_view::npos) << spec.id;
    EXPECT_EQ(spec.sha256->size(), 64u) << spec.id;
  }
}

TEST(DownloadRegistry, OneGuardPerIdUntilItIsDropped) {
  auto first = DownloadGuard::take("qwen3-4b");
  ASSERT_TRUE(first);
  EXPECT_FALSE(DownloadGuard::take("qwen3-4b"));
  // The guard returned here is a temporary and dies with the statement, which is why the registry
  // can be empty at the end of the test.
  EXPECT_TRUE(DownloadGuard::take("whisper-tiny"));  // another id is free (and released at once)
  first.reset();
  EXPECT_TRUE(DownloadGuard::take("qwen3-4b"));
  EXPECT_TRUE(model_catalogue::downloads_running().empty());
}

class DownloadAddress : public test_support::ModelsTest {};

TEST_F(DownloadAddress, OnlyALoopbackStandInReplacesTheBase) {
  const auto& small = *model_catalogue::spec_for("qwen3-4b");
  EXPECT_EQ(model_catalogue::download_url(small),
            "https://huggingface.co/bartowski/Qwen_Qwen3-4B-Instruct-2507-GGUF/resolve/"
            "ae44f08e1392f39c0e474af10c3ff8355c8b6688/Qwen_Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
  const std::pair<const char*, const char*> stand_ins[] = {
      {"http://127.0.0.1:9/m/", "http://127.0.0.1:9/m/Qwen_Qwen3-4B-Instruct-2507-Q4_K_M.gguf"},
      {"http://localhost:9", "http://localhost:9/Qwen_Qwen3-4B-Instruct-2507-Q4_K_M.gguf"},
      {"http://[::1]:9", "http://[::1]:9/Qwen_Qwen3-4B-Instruct-2507-Q4_K_M.gguf"}};
  for (const auto& [base, url] : stand_ins) {
    test_support::ScopedEnv env("VOXMERE_MODELS_URL", base);
    EXPECT_EQ(model_catalogue::download_url(small), url);
  }
  // Another host, a host name that merely begins with the loopback address, a user name before the
  // address and a scheme other than http: each leaves the built-in address in force.
  for (const char* elsewhere : {"https://mirror.example.com", "http://127.0.0.1.example.com", "http://user@127.0.0.1:9",
                                "ftp://127.0.0.1/"}) {
    test_support::ScopedEnv env("VOXMERE_MODELS_URL", elsewhere);
    EXPECT_TRUE(model_catalogue::download_url(small).starts_with("https://huggingface.co/")) << elsewhere;
  }
  EXPECT_TRUE(log.has("[net] VOXMERE_MODELS_URL is ignored: it does not name a loopback address"));
}

}  // namespace
