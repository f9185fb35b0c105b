// The tasks switch and the safety check through the real command table: what they store, emit and scrub.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/dictation_links.hpp"
#include "app/safety_links.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/history_row.hpp"
#include "library/history_db.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "settings/settings.hpp"
#include "support/command_harness.hpp"
#include "tasks/task_safety.hpp"

namespace {

using window_shell::Answer;

class TaskWindowCommands : public test_support::CommandHarnessWithData {
 protected:
  void SetUp() override {
    CommandHarnessWithData::SetUp();
    safety_links::install(shell);
  }
  void TearDown() override {
    task_safety::install({});
    CommandHarnessWithData::TearDown();
  }
  int events_named(const std::string& name) {
    int n = 0;
    for (const auto& e : shell.events()) n += e.name == name;
    return n;
  }
};

TEST_F(TaskWindowCommands, TheSwitchStoresEmitsAndRepliesEvenWhenUnchanged) {
  for (bool value : {false, false, true}) {
    const Answer answer = call("set_tasks_enabled", {{"enabled", value}});
    ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
    EXPECT_EQ(answer.value, value);
    EXPECT_EQ(settings::load_settings().tasks_enabled, value);
    EXPECT_EQ(shell.events().back().name, "tasks-enabled");
    EXPECT_EQ(shell.events().back().payload, value);
  }
  EXPECT_EQ(events_named("tasks-enabled"), 3);
  EXPECT_EQ(call("set_tasks_enabled", {{"enabled", "yes"}}).kind, Answer::Kind::Failure);
  EXPECT_EQ(call("set_tasks_enabled", vx::json::object()).kind, Answer::Kind::Failure);
  EXPECT_EQ(events_named("tasks-enabled"), 3);
}

// Another setting's change is held open inside its locked cycle while the switch is asked for: the switch waits
// for it and then changes the file as that change left it, so both values stay. A switch that loaded and saved
// on its own would be done at once and then be written over by the held change.
TEST_F(TaskWindowCommands, TheSwitchAndAnotherSettingChangedAtOnceAreBothKept) {
  const bool before = settings::load_settings().tasks_enabled;
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::thread other([&] {
    settings::update([&](settings::AppSettings& s) {
      entered.set_value();
      released.wait();
      s.max_dictation_secs = 77;
    });
  });
  entered.get_future().wait();
  auto switched = std::async(std::launch::async, [&] { return call("set_tasks_enabled", {{"enabled", !before}}); });
  const bool waited = switched.wait_for(std::chrono::milliseconds(500)) == std::future_status::timeout;
  release.set_value();
  other.join();
  const Answer answer = switched.get();
  EXPECT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_TRUE(waited) << "the switch waited for the change under way";
  const auto stored = settings::load_settings();
  EXPECT_EQ(stored.tasks_enabled, !before);
  EXPECT_EQ(stored.max_dictation_secs, 77u);
}

// A dictation row written `seconds_ago` before the database's own now.
void add_row(sqlite3* db, int seconds_ago, const std::string& formatted, const std::string& raw) {
  sql::Statement insert(db,
                        "INSERT INTO History (timestamp, formattedText, asrText, numWords) VALUES "
                        "(strftime('%Y-%m-%d %H:%M:%f','now',?1) || ' +00:00', ?2, ?3, 3)");
  insert.bind(1, "-" + std::to_string(seconds_ago) + " seconds").bind(2, formatted).bind(3, raw).run();
}

std::vector<std::string> scrubbed_ids(sqlite3* db) {
  return sql_support::column(db, "SELECT id FROM History WHERE deletedAt IS NOT NULL ORDER BY id");
}

TEST_F(TaskWindowCommands, ACrisisAnswersTheCardAndScrubsTheLastThreeMinutes) {
  auto history = history_db::open_history_db();
  add_row(history.get(), 181, "I want to die", "i want to die");   // 1: just older than three minutes
  add_row(history.get(), 179, "I want to die", "i want to die");   // 2: just inside
  add_row(history.get(), 100, "Buy milk", "buy milk");              // 3: calm

  const std::int64_t before = task_safety::LEAVE_OUT_UNTIL.load();
  const Answer answer = call("safety_check", {{"text", "I want to die"}, {"locale", "en-GB"}, {"tzOffsetMinutes", 60}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(answer.value["concern"], "crisis");
  ASSERT_TRUE(answer.value["card"].is_object());
  EXPECT_FALSE(answer.value["card"]["lines"].empty());
  EXPECT_TRUE(answer.value["card"]["someoneElse"].is_null());
  EXPECT_GT(task_safety::LEAVE_OUT_UNTIL.load(), before);
  EXPECT_EQ(scrubbed_ids(history.get()), (std::vector<std::string>{"2"}));
  EXPECT_EQ(sql_support::scalar(history.get(), "SELECT COALESCE(formattedText,'') || COALESCE(asrText,'') FROM History WHERE id = 2"), "");
}

// The dictation saver reads the leave-out window and the crisis test through the services the application
// fills: before a crisis answer crisis words are saved, after it they are left out and calm words still saved.
TEST_F(TaskWindowCommands, AfterACrisisAnswerTheDictationSaverLeavesCrisisWordsOut) {
  dictation_links::install(shell);
  task_safety::LEAVE_OUT_UNTIL = 0;
  const auto save = [&](const std::string& text) {
    return history_row::save_dictation(shell, text, text, {0.5f, 0.5f}, 16000, {"whisper", "base", "off", 1, 2, {}})
        .kind;
  };
  using Kind = history_row::SaveOutcome::Kind;
  EXPECT_EQ(save("I want to die"), Kind::Saved);
  ASSERT_EQ(call("safety_check", {{"text", "I want to die"}, {"tzOffsetMinutes", 0}}).value["concern"], "crisis");
  EXPECT_EQ(save("I want to die"), Kind::LeftOut);
  EXPECT_EQ(save("Buy milk"), Kind::Saved);
  dictation_services::install_services({});
  task_safety::LEAVE_OUT_UNTIL = 0;
}

TEST_F(TaskWindowCommands, OnlyTheNewestTwentyAreReadAndARawTextCrisisCounts) {
  auto history = history_db::open_history_db();
  add_row(history.get(), 150, "I want to die", "i want to die");  // 1: recent but not among the newest 20
  for (int i = 0; i < 24; ++i) {
    const bool raw_only = i == 10;  // row 12: the cleaned text lost the words, the raw text kept them
    add_row(history.get(), 120 - i, "Buy milk", raw_only ? "i want to die" : "buy milk");
  }
  const Answer answer = call("safety_check", {{"text", "kms"}, {"tzOffsetMinutes", 0}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(scrubbed_ids(history.get()), (std::vector<std::string>{"12"}));
}

TEST_F(TaskWindowCommands, CalmTextScrubsNothingAndABadOffsetIsRefused) {
  auto history = history_db::open_history_db();
  add_row(history.get(), 10, "I want to die", "i want to die");
  for (const char* text : {"", "I am so stressed about work", "worried about rent"}) {
    const Answer answer = call("safety_check", {{"text", text}, {"tzOffsetMinutes", 0}});
    ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
    EXPECT_NE(answer.value["concern"], "crisis") << text;
    EXPECT_TRUE(answer.value["card"].is_null()) << text;
  }
  EXPECT_EQ(call("safety_check", {{"text", ""}, {"tzOffsetMinutes", 0}}).value["concern"], "none");
  EXPECT_EQ(call("safety_check", {{"text", "kms"}, {"tzOffsetMinutes", 961}}).failure,
            "The computer's time zone was not understood.");
  EXPECT_TRUE(scrubbed_ids(history.get()).empty());
}

}  // namespace
