// A refusal is one finished sentence that quotes at most 200 characters of a value, never the words of the
// database or the system: a 1 MB value, a NUL inside a value and a path the system refuses, sent to the commands
// that once echoed a value whole, passed on SQLite's or the system's text, or cut a sentence at a NUL. Nothing is
// stored by a refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "support/command_harness.hpp"
#include "support/log_watch.hpp"
#include "support/special_files.hpp"
#include "tasks/tasks.hpp"

namespace {

using window_shell::Answer;
namespace fs = std::filesystem;

// The words of SQLite, the system and the JSON reader that once reached a person.
constexpr const char* kRawWords[] = {"os error", "SQLite", "unterminated", "LIKE or GLOB", "No such file",
                                     "File name too long", "Input/output error", "Not a directory", "expected struct"};

// Why the text is not a finished sentence of a few hundred characters, or nothing.
std::optional<std::string> fault_of(const std::string& text) {
  if (text.size() > 400) return "it is " + std::to_string(text.size()) + " bytes long";
  if (text.find('\0') != std::string::npos) return "it holds a NUL";
  // A sentence may open with the path the person named, as the import's sentences do.
  if (text.empty() || (!std::isupper(static_cast<unsigned char>(text.front())) && text.front() != '/'))
    return "it does not begin a sentence";
  if (text.back() != '.' && text.back() != '?' && text.back() != '!') return "it does not end a sentence";
  for (const char* word : kRawWords)
    if (text.find(word) != std::string::npos) return std::string("it says \"") + word + "\"";
  return std::nullopt;
}

class RefusalSentences : public test_support::CommandHarnessWithData {
 protected:
  // What a refusal must leave as it was: the settings file, the categories and the notes.
  std::string stored() {
    std::ifstream in(dir / "settings.json");
    std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return settings + call("category_list").value.dump() + call("list_notes", {{"search", ""}}).value.dump();
  }
};

TEST_F(RefusalSentences, HugeValuesNulsAndRefusedPathsAnswerAFinishedSentenceAndStoreNothing) {
  ASSERT_EQ(call("accept_agreement", {{"version", "1.0"}}).kind, Answer::Kind::Json);
  const auto category = call("category_create", {{"name", "Errands"}});
  ASSERT_EQ(category.kind, Answer::Kind::Json) << category.failure;
  const std::int64_t category_id = category.value["id"];

  const std::string huge(1 << 20, 'a');
  const std::string nul("tea\0time", 8);
  const std::string refused = "/proc/self/mem";  // a regular file by its entry that no read gets bytes from
  struct Value {
    const char* label;
    std::string text;
  } values[] = {{"1 MB", huge}, {"a NUL", nul}, {"a refused path", refused}, {"a 1 MB path", "/" + huge}};

  struct Case {
    const char* command;
    std::function<vx::json(const std::string&)> args;
    bool names_a_value = true;  // false: a name that takes any short text, so only the huge and NUL values
  } cases[] = {
      {"set_hotkey", [](auto& v) { return vx::json{{"hotkey", v}}; }},
      {"set_speech_engine", [](auto& v) { return vx::json{{"engine", v}}; }},
      {"set_model", [](auto& v) { return vx::json{{"model", v}}; }},
      {"set_polish_provider", [](auto& v) { return vx::json{{"provider", v}}; }},
      {"set_palette_hotkey", [](auto& v) { return vx::json{{"hotkey", v}}; }},
      {"set_provider_api_key", [](auto& v) { return vx::json{{"provider", v}, {"key", "k"}}; }},
      {"delete_ai_model", [](auto& v) { return vx::json{{"id", v}}; }},
      {"insights", [](auto& v) { return vx::json{{"today", v}, {"tzOffsetMinutes", 0}}; }},
      {"get_audio", [](auto& v) { return vx::json{{"id", v}}; }},
      {"prompt_facet_values", [](auto& v) { return vx::json{{"column", v}, {"scope", "personal"}}; }},
      {"probe_audio_file", [](auto& v) { return vx::json{{"path", v}}; }},
      {"backup_inspect_file", [](auto& v) { return vx::json{{"path", v}}; }},
      {"set_overlay_custom_icon", [](auto& v) { return vx::json{{"path", v}}; }},
      {"read_prompt_image_source", [](auto& v) { return vx::json{{"path", v}}; }},
      {"category_create", [](auto& v) { return vx::json{{"name", v}}; }, false},
      {"category_rename", [&](auto& v) { return vx::json{{"id", category_id}, {"name", v}}; }, false},
  };
  const std::string before = stored();
  for (const auto& c : cases) {
    for (const auto& v : values) {
      if (!c.names_a_value && v.text == refused) continue;
      SCOPED_TRACE(std::string(c.command) + " with " + v.label);
      const Answer answer = call(c.command, c.args(v.text));
      ASSERT_EQ(answer.kind, Answer::Kind::Failure) << answer.value.dump().substr(0, 200);
      const auto fault = fault_of(answer.failure);
      EXPECT_FALSE(fault) << *fault << ": " << answer.failure.substr(0, 300);
    }
  }
  EXPECT_EQ(stored(), before);
}

// A search is a text to look for: with a NUL or longer than any pattern the database takes it is refused with a
// sentence, where it once answered SQLite's "unterminated string" or "LIKE or GLOB pattern too complex".
TEST_F(RefusalSentences, SearchesTheDatabaseCannotTakeAreRefusedWithASentence) {
  ASSERT_EQ(call("create_note", {{"body", "tea time at four"}}).kind, Answer::Kind::Json);
  const std::string nul("tea\0time", 8), huge(1 << 20, 'a');
  struct Case {
    const char* command;
    std::function<vx::json(const std::string&)> args;
  } cases[] = {
      {"get_history",
       [](auto& v) { return vx::json{{"offset", 0}, {"limit", 50}, {"search", v}, {"origin", "all"}, {"tzOffsetMinutes", 0}}; }},
      {"get_history_count", [](auto& v) { return vx::json{{"search", v}, {"origin", "all"}, {"tzOffsetMinutes", 0}}; }},
      {"list_notes", [](auto& v) { return vx::json{{"search", v}}; }},
  };
  for (const auto& c : cases) {
    for (const std::string* value : {&nul, &huge}) {
      SCOPED_TRACE(std::string(c.command) + (value == &nul ? " with a NUL" : " with 1 MB"));
      const Answer answer = call(c.command, c.args(*value));
      ASSERT_EQ(answer.kind, Answer::Kind::Failure);
      const auto fault = fault_of(answer.failure);
      EXPECT_FALSE(fault) << *fault << ": " << answer.failure.substr(0, 300);
    }
    const Answer plain = call(c.command, c.args("tea"));
    EXPECT_EQ(plain.kind, Answer::Kind::Json) << plain.failure;
  }
  EXPECT_EQ(call("list_notes", {{"search", "tea time"}}).value.size(), 1u);
}

// A fault of the store once answered SQLite's own words ("UNIQUE constraint failed: task.title"): the person is
// told our sentence, the words go to the log, and nothing is stored.
TEST_F(RefusalSentences, AStoreFaultIsOurSentenceWithTheDatabasesWordsOnlyInTheLog) {
  const auto create = [&] {
    return call("task_create", {{"input", {{"title", "Water ferns"}}}, {"tzOffsetMinutes", 0}});
  };
  ASSERT_EQ(create().kind, Answer::Kind::Json);
  const auto tasks_db = data_lock::open(tasks::tasks_db_path());
  sql::exec(tasks_db.get(), "CREATE UNIQUE INDEX one_title ON task(title)");

  test_support::LogWatch log;
  const Answer refused = create();
  ASSERT_EQ(refused.kind, Answer::Kind::Failure);
  EXPECT_EQ(refused.failure, "That could not be saved because it clashes with what is already stored.");
  EXPECT_TRUE(log.has("UNIQUE constraint failed: task.title")) << log.text();
  EXPECT_EQ(sql::integer_of(tasks_db.get(), "SELECT COUNT(*) FROM task"), 1);
}

// A category name with a NUL was stored, and the next name clash quoted it in a sentence cut at the NUL.
TEST_F(RefusalSentences, ACategoryNameWithAControlCharacterIsRefusedWhole) {
  for (const std::string name : {std::string("Tea\0time", 8), std::string("Tea\ntime")}) {
    const Answer answer = call("category_create", {{"name", name}});
    ASSERT_EQ(answer.kind, Answer::Kind::Failure);
    EXPECT_EQ(answer.failure, "A category name cannot contain control characters.");
  }
  EXPECT_TRUE(call("category_list").value.empty());
}

// A record argument is checked by the dispatch like any other, so its mismatch comes in the decoder's form
// naming the argument and the command, never as the reader's bare text.
TEST_F(RefusalSentences, EveryNamedRecordIsCheckedBeforeTheBody) {
  for (const auto& row : table.rows())
    for (const auto& param : row.params)
      if (param.kind.base == command_table::Kind::Base::Named)
        EXPECT_NE(table.record_check(param.kind.named), nullptr) << param.kind.named << " of " << row.name;
  const Answer answer = call("profile_set", {{"patch", nullptr}});
  ASSERT_EQ(answer.kind, Answer::Kind::Failure);
  EXPECT_EQ(answer.failure.rfind("invalid args `patch` for command `profile_set`: ", 0), 0u) << answer.failure;
}

// A FIFO or a plain file chosen as the backup folder is told what it is, not that the folder is missing.
TEST_F(RefusalSentences, ABackupFolderThatIsNoFolderIsToldSo) {
  ASSERT_TRUE(test_support::make_special(dir / "pipe", test_support::Special::Fifo));
  std::ofstream(dir / "plain") << "not a folder";
  for (const char* name : {"pipe", "plain"}) {
    SCOPED_TRACE(name);
    const std::size_t seen = shell.events().size();
    const Answer started = call("backup_start", {{"folder", (dir / name).string()}, {"includeAudio", false}});
    ASSERT_EQ(started.kind, Answer::Kind::Json) << started.failure;
    std::optional<std::string> failed;
    for (int i = 0; i < 300 && !failed; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      const auto events = shell.events();
      for (std::size_t at = seen; at < events.size(); ++at)
        if (events[at].name == "backup-failed") failed = events[at].payload["message"];
    }
    const std::string what = std::string(name) == "pipe" ? " is not a folder." : " is a file, not a folder.";
    EXPECT_EQ(failed, "\"" + (dir / name).string() + "\"" + what + " Choose a folder for the backups.");
  }
}

}  // namespace
