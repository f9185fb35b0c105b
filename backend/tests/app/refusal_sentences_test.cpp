// A refusal is one finished sentence that quotes at most 200 characters of a value, never the words of the
// database or the system: a 1 MB value, a NUL inside a value and a path the system refuses, sent to the commands
// that once echoed a value whole, passed on SQLite's or the system's text, or cut a sentence at a NUL. Nothing is
// stored by a refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <fstream>
#include <thread>

#include "library/retention.hpp"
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

// A FIFO or a plain file chosen as the backup folder is told what it is, not that the folder is missing; so is a
// folder whose name is too long for the system, and one that cannot be written (a folder of the system's own
// answers "no such file" to a new file in it).
TEST_F(RefusalSentences, ABackupFolderThatCannotTakeABackupIsToldWhy) {
  ASSERT_TRUE(test_support::make_special(dir / "pipe", test_support::Special::Fifo));
  std::ofstream(dir / "plain") << "not a folder";
  const std::string too_long = (dir / std::string(300, 'x')).string();
  struct Case {
    std::string folder;
    std::string told;
  } cases[] = {
      {(dir / "pipe").string(), "\"" + (dir / "pipe").string() + "\" is not a folder. Choose a folder for the backups."},
      {(dir / "plain").string(),
       "\"" + (dir / "plain").string() + "\" is a file, not a folder. Choose a folder for the backups."},
      {too_long, "That folder's name is too long for this computer. Choose a folder with a shorter name for the backups."},
      {"/proc/sys", "Voxmere cannot save into that folder. Choose another folder for the backups."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.substr(0, 80));
    const std::size_t seen = shell.events().size();
    const Answer started = call("backup_start", {{"folder", c.folder}, {"includeAudio", false}});
    ASSERT_EQ(started.kind, Answer::Kind::Json) << started.failure;
    std::optional<std::string> failed;
    for (int i = 0; i < 300 && !failed; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      const auto events = shell.events();
      for (std::size_t at = seen; at < events.size(); ++at)
        if (events[at].name == "backup-failed") failed = events[at].payload["message"];
    }
    EXPECT_EQ(failed, c.told);
  }
}

// Texts that were the code's own notes ("no audio for this note", "Nothing pending", "archive not found", a bare
// "7 is not one of the retention windows") are finished sentences for the person.
TEST_F(RefusalSentences, WhatIsNotThereIsToldInAFinishedSentence) {
  const auto note = call("create_note", {{"body", "a note without a recording"}});
  ASSERT_EQ(note.kind, Answer::Kind::Json) << note.failure;
  struct Case {
    const char* command;
    vx::json args;
    const char* told;
  } cases[] = {
      {"get_note_audio", {{"id", note.value}}, "This note has no recording."},
      {"create_note_from_pending", nullptr, "There is no dictation waiting to become a note."},
      {"set_audio_retention", {{"days", 7}},
       "7 is not one of the retention windows: Forever, 30 days, 90 days, 6 months or 1 year."},
      {"get_audio", {{"id", "arch:wispr-1"}}, "There is no imported history on this computer."},
      {"assistant_card_open_page", {{"page", "nowhere"}}, "The main window has no page called \"nowhere\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Answer answer = call(c.command, c.args);
    ASSERT_EQ(answer.kind, Answer::Kind::Failure);
    EXPECT_EQ(answer.failure, c.told);
  }
}

// The card's links once answered success for any page name and opened nothing: an unknown name, a huge one, one
// with a NUL or a path is refused with a sentence, and no page is asked for.
TEST_F(RefusalSentences, AnUnknownPageIsRefusedAndNothingOpens) {
  const std::size_t seen = shell.events().size();
  for (const std::string page : {std::string("nowhere"), std::string(1 << 20, 'p'), std::string("tasks\0x", 7),
                                 std::string("../../etc/passwd"), std::string("Tasks")}) {
    SCOPED_TRACE(page.substr(0, 40));
    const Answer answer = call("assistant_card_open_page", {{"page", page}});
    ASSERT_EQ(answer.kind, Answer::Kind::Failure);
    const auto fault = fault_of(answer.failure);
    EXPECT_FALSE(fault) << *fault << ": " << answer.failure.substr(0, 300);
  }
  const auto events = shell.events();
  for (std::size_t at = seen; at < events.size(); ++at) EXPECT_NE(events[at].name, "navigate") << events[at].payload;
  EXPECT_EQ(call("assistant_card_open_page", {{"page", "tasks"}}).kind, Answer::Kind::Json);
}

// A command name longer than any command's was echoed whole in "Command … not found": it is told that it is too
// long; a name with a NUL shows it as a replacement character.
TEST_F(RefusalSentences, ANameThatIsNoCommandIsNeverEchoedWhole) {
  const Answer long_name = call(std::string(1 << 16, 'n'));
  ASSERT_EQ(long_name.kind, Answer::Kind::Failure);
  EXPECT_EQ(long_name.failure, "That command name is too long: no command has a name of more than 33 characters.");
  const Answer nul = call(std::string("task\0list", 9));
  ASSERT_EQ(nul.kind, Answer::Kind::Failure);
  EXPECT_EQ(nul.failure, "Command task\uFFFDlist not found");
}

// A text a record keeps, as an answer gives it back: what is not a finished refusal holds no control character
// but line feeds and tabs.
std::optional<std::string> control_in(const vx::json& value) {
  if (value.is_string()) {
    for (unsigned char c : value.get<std::string>())
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return value.get<std::string>();
    return std::nullopt;
  }
  if (value.is_structured())
    for (const auto& element : value)
      if (auto found = control_in(element)) return found;
  return std::nullopt;
}

// Every text field of every record the command table takes: each is sent with a NUL and with control characters
// in it. The call is refused with a finished sentence, or what it answers, and what the record reads back,
// holds neither; one rule for all, as task titles have it. A record kind new to the table fails here until it has
// a sample below, or is named as holding no text a person writes.
TEST_F(RefusalSentences, ControlCharactersInTheTextFieldsOfRecordsAreCleanedOrRefused) {
  const std::string today = retention::now_utc().substr(0, 10);
  const auto task = call("task_create", {{"input", {{"title", "Water ferns"}}}, {"tzOffsetMinutes", 0}});
  ASSERT_EQ(task.kind, Answer::Kind::Json) << task.failure;
  const auto goal = call("goal_create", {{"input", {{"name", "Garden"}}}, {"today", today}, {"tzOffsetMinutes", 0}});
  ASSERT_EQ(goal.kind, Answer::Kind::Json) << goal.failure;
  const auto prompt = call("save_prompt", {{"input", {{"title", "Brew"}, {"body", "Brew it"}}}});
  ASSERT_EQ(prompt.kind, Answer::Kind::Json) << prompt.failure;
  const vx::json task_id = task.value["id"], goal_id = goal.value["goal"]["id"], prompt_id = prompt.value;
  const vx::json attachment = {{"kind", "file"}, {"name", "fern.txt"}, {"storedPath", ""}, {"size", 0}};
  struct Sample {
    const char* kind;
    const char* command;
    std::string record_key;  // the argument that holds the record
    vx::json args;
    const char* read_back = nullptr;  // a command whose answer shows what was kept, when the call answers nothing
    vx::json read_back_args = nullptr;
  };
  const Sample samples[] = {
      {"NewTask", "task_create", "input",
       {{"input", {{"title", "Tea"}, {"notes", "Steep it\nfor four minutes"}}}, {"tzOffsetMinutes", 0}}},
      {"TaskPatch", "task_update", "patch",
       {{"id", task.value["id"]}, {"patch", {{"title", "Tea"}, {"notes", "Steep it"}}}, {"tzOffsetMinutes", 0}}},
      {"Snippet", "save_snippets", "snippets", {{"snippets", {{{"trigger", "brb"}, {"expansion", "be right back"}}}}},
       "get_snippets"},
      {"ProfilePatch", "profile_set", "patch", {{"patch", {{"name", "Ada"}, {"about", "I garden"}, {"howIWork", "Mornings"}}}}},
      {"PromptInput", "save_prompt", "input",
       {{"input",
         {{"id", prompt_id}, {"title", "Tea"}, {"summary", "A cup"}, {"body", "Steep {{leaf}}\nfor a while"},
          {"overview", "Calm"},
          {"category", "Home"}, {"tags", {"tea"}}, {"audience", "Me"},
          {"variables", {{{"token", "{{leaf}}"}, {"label", "Leaf"}, {"description", "Which"}, {"example", "green"}}}},
          {"examples", {{{"image", ""}, {"caption", "A pot"}, {"kind", "image"}}}}}}},
       "get_prompt", {{"id", prompt_id}}},
      {"CompleteInput", "task_complete", "input",
       {{"id", task_id}, {"input", {{"note", "Watered\nall"}}}, {"today", today}, {"tzOffsetMinutes", 0}},
       "task_get", {{"id", task_id}}},
      {"LogDoneInput", "task_log_done", "input",
       {{"input", {{"title", "Swept"}, {"note", "The porch"}}}, {"today", today}, {"tzOffsetMinutes", 0}}},
      {"AttachmentInput", "task_add_completion_note", "attachments",
       {{"id", task_id}, {"note", "More"}, {"said", false}, {"attachments", {attachment}}}, "task_get",
       {{"id", task_id}}},
      {"GoalInput", "goal_create", "input",
       {{"input", {{"name", "Orchard"}, {"note", "Plant\ntrees"}}}, {"today", today}, {"tzOffsetMinutes", 0}}},
      {"GoalPatch", "goal_update", "patch",
       {{"id", goal_id}, {"patch", {{"name", "Grove"}, {"note", "Prune"}}}, {"today", today}}},
      {"DaySave", "planning_save_day", "input",
       {{"input", {{"ifthenWhen", "It rains"}, {"ifthenThen", "Read"}}}, {"tzOffsetMinutes", 0}}, "planning_get",
       {{"tzOffsetMinutes", 0}}},
      {"EveningSave", "planning_save_evening", "input", {{"input", {{"note", "A calm\nday"}}}, {"tzOffsetMinutes", 0}},
       "planning_get", {{"tzOffsetMinutes", 0}}},
      {"WeekSave", "planning_save_week", "input",
       {{"input", {{"ifthenWhen", "Monday"}, {"ifthenThen", "Plan"}}}, {"tzOffsetMinutes", 0}}, "planning_get",
       {{"tzOffsetMinutes", 0}}},
  };
  // Records of choices, numbers, dates and ids only.
  const std::set<std::string> without_person_text = {"ListFilter", "Snooze", "Schedule", "AutomaticStyle", "Receipt",
                                                     "MapLayout", "LaterChoice", "Query", "PlanInput",
                                                     "HelpingAnswer"};
  for (const auto& row : table.rows())
    for (const auto& param : row.params) {
      if (param.kind.base != command_table::Kind::Base::Named) continue;
      const bool sampled = std::any_of(std::begin(samples), std::end(samples),
                                       [&](const Sample& s) { return param.kind.named == s.kind; });
      EXPECT_TRUE(sampled || without_person_text.count(param.kind.named))
          << param.kind.named << " of " << row.name << " has no sample";
    }

  const std::string bad_values[] = {std::string("tea\0time", 8), "tea\x01time\x1b[2J", "tea\rtime\x7f"};
  for (const Sample& sample : samples) {
    // Each text leaf of the record, by its JSON pointer.
    const vx::json flat = sample.args[sample.record_key].flatten();
    for (const auto& [pointer, leaf] : flat.items()) {
      if (!leaf.is_string()) continue;
      for (const std::string& bad : bad_values) {
        SCOPED_TRACE(std::string(sample.command) + " " + pointer);
        vx::json args = sample.args;
        args[sample.record_key][vx::json::json_pointer(pointer)] = bad;
        const Answer answer = call(sample.command, args);
        if (answer.kind == Answer::Kind::Failure) {
          const auto fault = fault_of(answer.failure);
          EXPECT_FALSE(fault) << *fault << ": " << answer.failure.substr(0, 300);
          continue;
        }
        const vx::json kept = sample.read_back ? call(sample.read_back, sample.read_back_args).value : answer.value;
        EXPECT_EQ(control_in(kept), std::nullopt) << kept.dump().substr(0, 300);
      }
    }
  }
}

}  // namespace
