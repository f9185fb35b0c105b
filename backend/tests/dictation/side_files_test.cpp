#include "dictation/side_files.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/failure.hpp"
#include "common/files.hpp"
#include "settings/settings.hpp"
#include "platform/data_folder.hpp"
#include "support/temp_dir.hpp"

namespace {

using side_files::Snippet;

std::string file_text(const std::filesystem::path& path) { return vx::read_text_file(path).value_or("<missing>"); }

TEST(SnippetsJson, WritesTheFixedLayout) {
  EXPECT_EQ(side_files::snippets_json({}), "[]");
  EXPECT_EQ(side_files::snippets_json({{"my address", "12 Harbour Lane"}}),
            "[\n  {\n    \"trigger\": \"my address\",\n    \"expansion\": \"12 Harbour Lane\"\n  }\n]");
  EXPECT_EQ(side_files::snippets_json({{"a", "b"}, {"c", "d"}}),
            "[\n  {\n    \"trigger\": \"a\",\n    \"expansion\": \"b\"\n  },\n"
            "  {\n    \"trigger\": \"c\",\n    \"expansion\": \"d\"\n  }\n]");
}

TEST(SnippetsJson, EscapesOnlyWhatJsonRequires) {
  std::string expansion = "q\" b\\ n\n r\r t\t b\b f\f \x01\x1f / é 日 \x7f";
  EXPECT_EQ(side_files::snippets_json({{"x", expansion}}),
            "[\n  {\n    \"trigger\": \"x\",\n    \"expansion\": \"q\\\" b\\\\ n\\n r\\r t\\t b\\b f\\f \\u0001\\u001f / é 日 \x7f\"\n"
            "  }\n]");
  auto back = side_files::parse_snippets_json(side_files::snippets_json({{"x", expansion}}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at(0).expansion, expansion);
}

TEST(SnippetsJson, TheReaderIsStrict) {
  using List = std::vector<Snippet>;
  const std::pair<std::string, std::optional<List>> cases[] = {
      {" [ {\"expansion\": \"E\", \"id\": 3, \"trigger\": \"T\"} ]\n", List{{"T", "E"}}},
      {"[]", List{}},
      {"[{\"trigger\": \" padded \", \"expansion\": \"\"}, {\"trigger\": \"a\", \"expansion\": \"a\"}]",
       List{{" padded ", ""}, {"a", "a"}}},
      {"[{\"trigger\": \"a\", \"trigger\": \"b\", \"expansion\": \"c\"}]", std::nullopt},
      {"[{\"trigger\": \"a\", \"expansion\": \"b\", \"id\": 1, \"id\": 2}]", std::nullopt},
      {"[{\"trigger\": \"a\", \"expansion\": \"b\", \"x\": {\"k\": 1, \"k\": 2}}]", List{{"a", "b"}}},
      {"[{\"trigger\": \"a\", \"expansion\": \"b\"}, {\"expansion\": \"c\", \"trigger\": \"a\"}]",
       List{{"a", "b"}, {"a", "c"}}},
      {"[{\"trigger\": \"a\", \"expansion\": \"b\"}, {\"trigger\": \"c\"}]", std::nullopt},
      {"[{\"Trigger\": \"a\", \"expansion\": \"b\"}]", std::nullopt},
      {"[{\"trigger\": 1, \"expansion\": \"b\"}]", std::nullopt},
      {"[\"a\"]", std::nullopt},
      {"{\"trigger\": \"a\", \"expansion\": \"b\"}", std::nullopt},
      {"[] x", std::nullopt},
      {"[{\"trigger\": \"a\", \"expansion\": \"b\"},]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(side_files::parse_snippets_json(text), expected) << text;
}

TEST(VocabularyText, OneTermPerLine) {
  EXPECT_EQ(side_files::vocabulary_text({}), "");
  EXPECT_EQ(side_files::vocabulary_text({"Acme", "Zed Corp"}), "Acme\nZed Corp\n");
  EXPECT_EQ(side_files::parse_vocabulary_text("Acme\r\n\n  Zed Corp  \nAcme"),
            (std::vector<std::string>{"Acme", "Zed Corp", "Acme"}));
  EXPECT_EQ(side_files::parse_vocabulary_text("\xC2\xA0Term\xE2\x80\x83\n\t\n"), (std::vector<std::string>{"Term"}));
  EXPECT_TRUE(side_files::parse_vocabulary_text("").empty());
}

class SideFilesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override { data_folder::set_data_dir_override(dir.path()); }
  static void set_code_mode(bool on) {
    ASSERT_FALSE(settings::update([&](settings::AppSettings& record) { record.code_mode = on; }));
  }
  test_support::TempDir dir;
};

TEST_F(SideFilesOnDisk, SavesCleanAndReplaceTheWholeFile) {
  side_files::save_vocabulary(dir.path(), {"  Acme  ", "", "Zed"});
  EXPECT_EQ(file_text(dir / "vocabulary.txt"), "Acme\nZed\n");
  side_files::save_vocabulary(dir.path(), {" ", "\t"});
  EXPECT_EQ(file_text(dir / "vocabulary.txt"), "");

  side_files::save_snippets(dir.path(), {{"  omw  ", "  On my way!\n  "}, {"   ", "kept?"}, {"x", " "}});
  EXPECT_EQ(file_text(dir / "snippets.json"),
            "[\n  {\n    \"trigger\": \"omw\",\n    \"expansion\": \"On my way!\"\n  }\n]");
  EXPECT_EQ(side_files::load_snippets(dir.path()), (std::vector<Snippet>{{"omw", "On my way!"}}));
  side_files::save_snippets(dir.path(), {});
  EXPECT_EQ(file_text(dir / "snippets.json"), "[]");
  EXPECT_FALSE(std::filesystem::exists(dir / "snippets.json.tmp"));
}

TEST_F(SideFilesOnDisk, ATermWithLineBreaksStaysOneTerm) {
  side_files::save_vocabulary(dir.path(), {"Acme\nCorp", "Big\r\n\r\nData", "a\vb\fc", "x\u0085y\u2028z\u2029w",
                                           "\nLead\n", "two  spaces\n kept"});
  EXPECT_EQ(side_files::read_vocabulary_for_page(dir.path()),
            (std::vector<std::string>{"Acme Corp", "Big Data", "a b c", "x y z w", "Lead", "two  spaces  kept"}));
}

TEST_F(SideFilesOnDisk, SaveCreatesAMissingDataFolder) {
  side_files::save_vocabulary(dir / "not-yet", {"Acme"});
  EXPECT_EQ(file_text(dir / "not-yet" / "vocabulary.txt"), "Acme\n");
}

TEST_F(SideFilesOnDisk, LoadersNeverFail) {
  EXPECT_TRUE(side_files::load_snippets(dir.path()).empty());
  EXPECT_TRUE(side_files::load_vocabulary(dir.path()).empty());

  vx::write_file_atomic(dir / "snippets.json", "[{\"trigger\": \"a\", \"trigger\": \"b\", \"expansion\": \"c\"}]");
  EXPECT_TRUE(side_files::load_snippets(dir.path()).empty());
  EXPECT_TRUE(side_files::read_snippets_for_page(dir.path()).empty());
  EXPECT_EQ(file_text(dir / "snippets.json").substr(0, 2), "[{");  // left as it was until the next save

  vx::write_file_atomic(dir / "vocabulary.txt", "Acme\n\xFF\xFEZed\n");
  EXPECT_TRUE(side_files::load_vocabulary(dir.path()).empty());
  EXPECT_THROW(side_files::read_vocabulary_for_page(dir.path()), std::exception);
}

TEST_F(SideFilesOnDisk, CodeModePhrasesJoinOnlyTheDictationVocabulary) {
  side_files::save_vocabulary(dir.path(), {"Acme"});
  set_code_mode(true);
  auto vocabulary = side_files::load_vocabulary(dir.path());
  ASSERT_EQ(vocabulary.size(), 107u);
  EXPECT_EQ(vocabulary[0], "Acme");
  EXPECT_EQ(vocabulary[1], "equals equals equals");
  EXPECT_EQ(vocabulary.back(), "constant case");
  EXPECT_EQ(side_files::load_vocabulary_terms(dir.path()), (std::vector<std::string>{"Acme"}));
  EXPECT_EQ(side_files::read_vocabulary_for_page(dir.path()), (std::vector<std::string>{"Acme"}));
  set_code_mode(false);
  EXPECT_EQ(side_files::load_vocabulary(dir.path()).size(), 1u);
}

// The names in the folder that start with `prefix`.
std::vector<std::filesystem::path> named_like(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path());
  return out;
}

// A side file that cannot be read was replaced by the next save with no copy kept. It is now moved aside first,
// and the save is refused with a sentence that says where it went; the next save starts the file afresh.
TEST_F(SideFilesOnDisk, AFileThatCannotBeReadIsKeptAsideAndTheSaveSaysSo) {
  const std::string not_text = "[{\"trigger\": \"omw\", \"expansion\": \"On my way\xff\"}]";
  auto save_snippets = [&] { side_files::save_snippets(dir.path(), {{"brb", "Be right back"}}); };
  auto save_snippets_over = [&] { side_files::save_snippets_over(dir.path(), {}, {{"brb", "Be right back"}}); };
  struct Case {
    const char* label;
    std::string file;
    std::string damaged;
    std::function<void()> save;
  } cases[] = {
      {"snippets, not text", side_files::kSnippetsFile, not_text, save_snippets},
      // Text cut off mid-save by another program, or edited by hand: the page reads no list from it, and a
      // save must not replace what the person may still need.
      {"snippets, no snippet list", side_files::kSnippetsFile, "[{\"trigger\": \"omw\", \"expan", save_snippets},
      {"snippets over a base, no snippet list", side_files::kSnippetsFile, "{\"omw\": \"On my way\"}",
       save_snippets_over},
      {"vocabulary", side_files::kVocabularyFile, not_text, [&] { side_files::save_vocabulary(dir.path(), {"Tollanvik"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir / c.file;
    const std::string& damaged = c.damaged;
    for (const auto& earlier : named_like(dir.path(), c.file + ".unreadable-")) std::filesystem::remove(earlier);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(damaged.data(), 1, damaged.size(), f);
    std::fclose(f);
    try {
      c.save();
      ADD_FAILURE() << "the save went on over a file that does not read";
    } catch (const vx::Failure& refused) {
      const auto aside = named_like(dir.path(), c.file + ".unreadable-");
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(refused.what(), "Voxmere could not read " + c.file + ", so it is kept as " +
                                    aside[0].filename().string() + " and nothing was saved. Save again to start it afresh.");
      EXPECT_EQ(vx::read_text_file(aside[0]), damaged);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    c.save();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

// The same for a file the application's own user may not read (mode 0000). The superuser reads any file, so as
// root the save runs in a child process as the unprivileged user "nobody", which owns the folder and the file.
TEST_F(SideFilesOnDisk, AFileWithoutReadPermissionIsKeptAsideBeforeASave) {
  const auto path = dir / side_files::kSnippetsFile;
  side_files::save_snippets(dir.path(), {{"omw", "On my way!"}});
  const auto kept = vx::read_text_file(path);
  const uid_t nobody = 65534;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
  }
  std::filesystem::permissions(path, std::filesystem::perms::none);
  auto save = [&]() -> std::string {
    try {
      side_files::save_snippets(dir.path(), {{"brb", "Be right back"}});
      return "saved";
    } catch (const vx::Failure& refused) {
      return refused.what();
    }
  };
  std::string answer;
  if (::geteuid() != 0) {
    answer = save();
  } else {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(out[0]);
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) _exit(2);
      const std::string said = save();
      (void)!::write(out[1], said.data(), said.size());
      _exit(0);
    }
    ::close(out[1]);
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become nobody";
  }
  const auto aside = named_like(dir.path(), std::string(side_files::kSnippetsFile) + ".unreadable-");
  ASSERT_EQ(aside.size(), 1u) << answer;
  EXPECT_EQ(answer, "Voxmere could not read snippets.json, so it is kept as " + aside[0].filename().string() +
                        " and nothing was saved. Save again to start it afresh.");
  std::filesystem::permissions(aside[0], std::filesystem::perms::owner_read);
  EXPECT_EQ(vx::read_text_file(aside[0]), kept);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
