// The vocabulary, snippet and code-mode commands through the real command table and dispatch, against files in
// a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/settings.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "dictation/side_files.hpp"
#include "platform/data_folder.hpp"
#include "platform/keychain.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using window_shell::Answer;

// Each test sends commands by name through call() and then checks the effect from outside the
// command: in the raw file, through the side_files or settings loaders, or in the events the shell
// recorded.
class CleanupCommands : public test_support::CommandHarnessWithData {
 protected:
  // An absent file gives a visible marker, so a failed comparison shows at once that nothing was
  // written, rather than looking like an empty file.
  std::string file_text(const std::string& name) { return vx::read_text_file(dir / name).value_or("<missing>"); }
};

TEST_F(CleanupCommands, VocabularyRoundTrip) {
  EXPECT_EQ(call("get_vocabulary").value, vx::json::array());
  // Three entries go in and two lines come out: the spaces around Acme are trimmed and the empty
  // term is dropped. Each remaining term ends with a newline in the file.
  auto saved = call("save_vocabulary", {{"terms", {"  Acme  ", "", "Zed"}}});
  ASSERT_EQ(saved.kind, Answer::Kind::Json) << saved.failure;
  EXPECT_TRUE(saved.value.is_null());
  EXPECT_EQ(file_text("vocabulary.txt"), "Acme\nZed\n");
  EXPECT_EQ(call("get_vocabulary").value, (vx::json{"Acme", "Zed"}));
}

TEST_F(CleanupCommands, GetVocabularyLeavesTheCodePhrasesOutEvenWithCodeModeOn) {
  call("save_vocabulary", {{"terms", {"Acme"}}});
  ASSERT_EQ(call("set_code_mode", {{"enabled", true}}).value, true);
  EXPECT_EQ(call("get_vocabulary").value, (vx::json{"Acme"}));
  // The loader adds the code phrases in memory while code mode is on: 1 saved term plus the 106
  // glossary terms gives 107. If the get command answered with this list, the page's next save
  // would write all the phrases into the person's file.
  EXPECT_EQ(side_files::load_vocabulary(dir.path()).size(), 107u);
  // The page's next save writes the person's terms only.
  call("save_vocabulary", {{"terms", call("get_vocabulary").value}});
  EXPECT_EQ(file_text("vocabulary.txt"), "Acme\n");
}

TEST_F(CleanupCommands, SnippetsRoundTrip) {
  // Each entry tests one clean-up rule: the first has spaces around its trigger and an extra id
  // field, the second has a blank trigger and disappears as a whole, and the third has a line
  // break inside its expansion, which must survive.
  vx::json snippets = vx::json::array({{{"trigger", " omw "}, {"expansion", "On my way!"}, {"id", 7}},
                                       {{"trigger", "   "}, {"expansion", "dropped"}},
                                       {{"trigger", "addr"}, {"expansion", "1 Lane\nTown"}}});
  auto saved = call("save_snippets", {{"snippets", snippets}});
  ASSERT_EQ(saved.kind, Answer::Kind::Json) << saved.failure;
  // The comparison is byte for byte: two-space indentation, trigger before expansion, the line
  // break escaped, the id gone and no newline after the closing bracket.
  EXPECT_EQ(file_text("snippets.json"),
            "[\n  {\n    \"trigger\": \"omw\",\n    \"expansion\": \"On my way!\"\n  },\n"
            "  {\n    \"trigger\": \"addr\",\n    \"expansion\": \"1 Lane\\nTown\"\n  }\n]");
  EXPECT_EQ(call("get_snippets").value,
            (vx::json::array({{{"trigger", "omw"}, {"expansion", "On my way!"}},
                              {{"trigger", "addr"}, {"expansion", "1 Lane\nTown"}}})));
}

TEST_F(CleanupCommands, APageSaveFromAnOlderListKeepsWhatCameMeanwhile) {
  const vx::json omw = {{"trigger", "omw"}, {"expansion", "On my way!"}};
  const vx::json brb = {{"trigger", "brb"}, {"expansion", "Be right back"}};
  const vx::json addr = {{"trigger", "addr"}, {"expansion", "1 Lane"}};
  // No base is passed here, so the list is stored without a comparison against what the page last
  // saw.
  ASSERT_EQ(call("save_snippets", {{"snippets", vx::json::array({omw})}}).failure, "");
  const vx::json page = call("get_snippets").value;
  // A snippet comes from elsewhere (the chat's card) while the page shows its older list.
  side_files::save_snippets(dir.path(), {{"omw", "On my way!"}, {"brb", "Be right back"}});
  // Counted after both earlier saves, so the checks below see only the events that the stale and
  // the fresh save cause.
  const std::size_t told = shell.events().size();

  // The base holds only omw while the file already holds omw and brb. Writing this list would
  // silently lose brb, so the save is refused and the stored list stays as it was.
  const auto stale = call("save_snippets", {{"snippets", vx::json::array({omw, addr})}, {"base", page}});
  EXPECT_EQ(stale.failure, side_files::kSnippetsChangedSince);
  EXPECT_EQ(call("get_snippets").value, vx::json::array({omw, brb}));
  EXPECT_EQ(shell.events().size(), told);  // nothing changed, nothing to follow

  // The base is read again just before the save and matches the stored list, so this one goes
  // through and sends exactly one event.
  const auto fresh = call("save_snippets", {{"snippets", vx::json::array({omw, brb, addr})}, {"base", call("get_snippets").value}});
  ASSERT_EQ(fresh.failure, "");
  EXPECT_EQ(call("get_snippets").value, vx::json::array({omw, brb, addr}));
  ASSERT_EQ(shell.events().size(), told + 1);
  EXPECT_EQ(shell.events().back().name, "snippets-changed");
}

TEST_F(CleanupCommands, BadSnippetArgumentsFailBeforeAnythingIsWritten) {
  call("save_snippets", {{"snippets", vx::json::array({{{"trigger", "a"}, {"expansion", "b"}}})}});
  // The second key is absent, and the failure has to name it so that the caller can tell which
  // field is wrong.
  auto missing = call("save_snippets", {{"snippets", vx::json::array({{{"trigger", "x"}}})}});
  ASSERT_EQ(missing.kind, Answer::Kind::Failure);
  EXPECT_NE(missing.failure.find("expansion"), std::string::npos) << missing.failure;
  auto wrong = call("save_snippets", {{"snippets", vx::json::array({{{"trigger", 1}, {"expansion", "b"}}})}});
  EXPECT_EQ(wrong.kind, Answer::Kind::Failure);
  // Still the single snippet from the first save: neither refused list replaced it, not even
  // partly.
  EXPECT_EQ(side_files::load_snippets(dir.path()).size(), 1u);
}

TEST_F(CleanupCommands, AnUnparsableSnippetFileReadsAsAnEmptyList) {
  // The first entry is complete and the second lacks its expansion. The file is taken as a whole,
  // so the good entry is not returned alone, and the answer is an empty list rather than a
  // failure.
  vx::write_file_atomic(dir / "snippets.json", "[{\"trigger\": \"a\", \"expansion\": \"b\"}, {\"trigger\": \"c\"}]");
  auto answer = call("get_snippets");
  ASSERT_EQ(answer.kind, Answer::Kind::Json);
  EXPECT_EQ(answer.value, vx::json::array());
}

TEST_F(CleanupCommands, AFileThatCannotBeReadFailsTheGetCommandsWithASentence) {
  // A directory under that name exists but cannot be read as a file, which differs from a missing
  // file: that one simply reads as an empty list.
  std::filesystem::create_directory(dir / "snippets.json");  // a folder where the file should be
  // The byte C3 opens a two-byte UTF-8 sequence, but the bracket after it is no continuation byte,
  // so the text is invalid although its first line is fine.
  vx::write_file_atomic(dir / "vocabulary.txt", "ok\n\xC3(\n");
  auto snippets = call("get_snippets");
  ASSERT_EQ(snippets.kind, Answer::Kind::Failure);
  EXPECT_EQ(snippets.failure.back(), '.');
  EXPECT_NE(snippets.failure.find("snippets.json"), std::string::npos) << snippets.failure;
  auto vocabulary = call("get_vocabulary");
  ASSERT_EQ(vocabulary.kind, Answer::Kind::Failure);
  EXPECT_NE(vocabulary.failure.find("UTF-8"), std::string::npos) << vocabulary.failure;
  // The loaders meet the same two broken files and return empty lists instead of failing; only the
  // commands report the problem.
  EXPECT_TRUE(side_files::load_snippets(dir.path()).empty());
  EXPECT_TRUE(side_files::load_vocabulary(dir.path()).empty());
}

TEST_F(CleanupCommands, SetCodeModeStoresEmitsAndAnswersTheNewValue) {
  EXPECT_EQ(call("set_code_mode", {{"enabled", true}}).value, true);
  EXPECT_TRUE(settings::load_settings().code_mode);
  EXPECT_EQ(call("get_code_mode").value, true);
  EXPECT_EQ(call("set_code_mode", {{"enabled", false}}).value, false);
  EXPECT_FALSE(settings::load_settings().code_mode);
  auto events = shell.events();
  // Two switches give two events; the get command between them adds none.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "code-mode");
  EXPECT_EQ(events[0].payload, true);
  EXPECT_EQ(events[1].payload, false);
}

TEST_F(CleanupCommands, AFailedSaveOfTheSwitchFailsTheCommandAndSendsNoEvent) {
  // With directories under both the temporary and the final name, the save cannot complete at
  // either step.
  std::filesystem::create_directory(dir / "settings.json.tmp");  // the save's temporary name is taken
  std::filesystem::create_directory(dir / "settings.json");
  auto answer = call("set_code_mode", {{"enabled", true}});
  ASSERT_EQ(answer.kind, Answer::Kind::Failure);
  EXPECT_FALSE(answer.failure.empty());
  // The event must follow a successful save, otherwise listeners would show a mode that was never
  // stored.
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(CleanupCommands, CodeModePhrasesForTheHelpList) {
  auto answer = call("get_code_mode_phrases");
  // 57 distinct symbols plus one example for each of the four casings make 61, so the last index
  // is 60.
  ASSERT_EQ(answer.value.size(), 61u);
  EXPECT_EQ(answer.value[0]["symbol"], "===");
  EXPECT_EQ(answer.value[60]["symbol"], "GET_USER_NAME");
}

TEST_F(CleanupCommands, PolishSettingsCommandsAnswerRefuseAndStoreWithoutEvents) {
  // Keys are looked up in memory for this test, and none is stored, so all three providers read as
  // false below.
  keychain::set_client(std::make_shared<keychain::MemoryClient>());
  EXPECT_EQ(call("get_polish_settings").value,
            (vx::json{{"provider", ""}, {"keys", {{"groq", false}, {"openai", false}, {"anthropic", false}}}}));
  auto refused = call("set_polish_provider", {{"provider", "groq"}});
  ASSERT_EQ(refused.kind, Answer::Kind::Failure);
  EXPECT_EQ(refused.failure, "Add a Groq API key for AI polish on the Cloud page before selecting it.");
  // Clearing the provider needs no key, unlike choosing one.
  EXPECT_TRUE(call("set_polish_provider", {{"provider", ""}}).value.is_null());
  auto switched = call("set_ai_polish_enabled", {{"enabled", false}});
  ASSERT_EQ(switched.kind, Answer::Kind::Json) << switched.failure;
  EXPECT_FALSE(settings::load_settings().ai_polish_enabled);
  EXPECT_TRUE(shell.events().empty());
  // The client is set globally, so it is taken out again before other tests run.
  keychain::set_client(nullptr);
}

TEST_F(CleanupCommands, ATermSavedWithALineBreakReadsBackAsOneTerm) {
  // The file keeps one term per line, so a raw line break would come back as two terms, Acme and
  // Corp. It is stored as a space instead.
  ASSERT_EQ(call("save_vocabulary", {{"terms", {"Acme\nCorp", "Zed"}}}).kind, Answer::Kind::Json);
  EXPECT_EQ(call("get_vocabulary").value, (vx::json{"Acme Corp", "Zed"}));
}

}  // namespace
