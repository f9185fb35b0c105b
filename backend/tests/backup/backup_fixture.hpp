/*
 * Gives a backup test its own data folder and backup folder, and points the process-wide folder
 * override and lock state at what the test needs. A test picks the lock state first, then calls
 * the fill methods it wants, then backs up, so stores are written and read under one key or none.
 * Counts, marks and golden records in the creation tests are worked out from these exact rows, so
 * a changed row here means changed expectations there.
 */
#pragma once
// A data folder with something in every store a backup carries, built through the stores' own openers: history
// rows with recordings as blob, text and empty blob, deleted rows, archive rows, notes, personal prompts with a
// shared and a renamed picture, both snippet forms, blank vocabulary lines, and a task store with every child
// row, dangling references, a " reminder " kind and a removed task.
#include <gtest/gtest.h>

#include <fstream>

#include "assistant/store/assistant_store.hpp"
#include "backup/backup_data.hpp"
#include "library/history_db.hpp"
#include "library/history_import.hpp"
#include "library/prompts.hpp"
#include "library/prompts_pictures.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"

namespace backup_fixture {

// Small settings that go into the creation tests' backup plans, so that deriving a key from a
// passphrase costs little per run.
inline constexpr backup_crypto::KeySettings kQuick{64, 1, 1};
inline const history_key::Key kKey = sql_support::key_of(7);

class DataFolder : public ::testing::Test {
 protected:
  // Lock state and folder override outlive a single test, so both are set afresh before any store
  // is opened.
  void SetUp() override {
    data_lock::set_state({});
    data_folder::set_data_dir_override(dir.path());
    std::filesystem::create_directories(backups.path());
  }
  // Runs before the members are destroyed, so the override has stopped naming dir by the time dir
  // goes.
  void TearDown() override {
    data_lock::set_state({});
    data_folder::set_data_dir_override({});
  }
  // Changes what later opens see, so call it before the fill methods, as the encrypted round trip
  // does.
  void encrypt_from_now_on() { data_lock::set_state({data_lock::Phase::Ready, kKey}); }

  void fill_history() {
    auto db = history_db::open_history_db();
    // The loosely typed cells pin the conversions: ' 12 ' is exported as 12 words, '12.5' as 13
    // and 'abc' as none, while a 'NaN' duration becomes null. The empty blob still counts as a
    // recording, unlike NULL.
    sql::exec(db.get(),
              "INSERT INTO History(timestamp, asrText, formattedText, app, numWords, duration, audio) VALUES "
              "('2026-01-01 10:00:00.000 +00:00', 'one', 'One.', 'Mail', 1, 1.5, x'0102030405'),"
              "('2026-01-01 10:01:00.000 +00:00', 'two', NULL, NULL, ' 12 ', 4, 'text audio'),"
              "('2026-01-01 10:02:00.000 +00:00', 'three', NULL, 3.0, '12.5', 'NaN', x''),"
              "('2026-01-01 10:03:00.000 +00:00', 'four', NULL, NULL, 'abc', NULL, NULL),"
              "('2026-01-01 10:04:00.000 +00:00', 'gone', NULL, NULL, NULL, NULL, x'09')");
    // The row is marked, not removed, so the history mark still reaches 5 although only four rows
    // are exported.
    sql::exec(db.get(), "UPDATE History SET deletedAt = '2026-01-02' WHERE asrText = 'gone'");
    sql::exec(db.get(),
              "INSERT INTO Notes(createdAt, updatedAt, title, body, audio) VALUES ('c1', 'u1', NULL, 'first', NULL),"
              "('c2', 'u2', 'Second', 'second', x'0a0b')");
    // The deleted third row works the same way here: two archive rows are counted, but the mark is
    // 3.
    auto archive = history_import::ensure_archive();
    sql::exec(archive.get(),
              "INSERT INTO History(transcriptEntityId, timestamp, asrText, audio, sourceApp, deletedAt) VALUES "
              "('e-1', 't1', 'imported one', x'cafe', 'wispr', NULL), ('e-2', 't2', 'imported two', NULL, 'wispr', "
              "NULL), ('e-3', 't3', 'deleted', NULL, 'wispr', 'd')");
  }

  // More dictations, as the person goes on talking.
  void add_dictations(int n) {
    // Text and time are the same in each row, so only the row ids tell them apart. Four of these
    // after fill_history make a set total of 4 + 4 = 8.
    auto db = history_db::open_history_db();
    for (int i = 0; i < n; ++i)
      sql::exec(db.get(), "INSERT INTO History(timestamp, asrText) VALUES ('2026-01-03 10:00:00.000 +00:00', 'more')");
  }

  // Only the eight signature bytes are real PNG; the rest is plain text, so different text gives
  // different picture bytes.
  std::string png(const std::string& pixels) { return "\x89PNG\r\n\x1a\n" + pixels; }

  void fill_prompts() {
    auto db = prompts::open_prompts_db(dir.path());
    const auto folder = dir.path() / prompts::kImageFolder;
    const std::string shared = prompts::store_image(folder, png("shared"));
    // No prompt names this picture; it only supplies the bytes for the renamed copy, so it adds
    // nothing to the image count.
    const std::string other = prompts::store_image(folder, png("other"));
    // A valid picture name whose bytes belong to another name: never exported.
    const std::string renamed = "p-0000000000000001.png";
    // copy_file throws when the target exists, so fill_prompts can run only once per data folder.
    std::filesystem::copy_file(folder / other, folder / renamed);
    prompts::PromptInput first;
    first.title = "With pictures";
    first.body = "Write {topic}";
    first.image = shared;
    // With the prompt's own image and the second prompt, the shared picture is named three times,
    // yet the backup holds it once.
    first.examples = {{shared, "same again", "image"}, {renamed, "renamed", "image"}};
    prompts::insert(db.get(), "user", first, prompts::derive_variables(first.body, {}));
    prompts::PromptInput second;
    second.title = "Shares the picture";
    second.body = "Plain";
    second.image = shared;
    prompts::insert(db.get(), "user", second, {});
  }

  void fill_words() {
    // Both forms come back as trigger and expansion pairs; the extra "note" is not carried. The
    // stream is a temporary, so the file is closed when the statement ends.
    std::ofstream(dir / "snippets.json")
        << R"([{"trigger":"sig","expansion":"Best wishes","note":"x"},["hi","hello there"]])";
    // Read back as Voxmere, Tollanvik, Voxmere: line endings and outer spaces go, blank lines are
    // dropped and the duplicate stays.
    std::ofstream(dir / "vocabulary.txt") << "Voxmere\r\n\n   \n  Tollanvik  \nVoxmere\n";
  }

  void fill_tasks() {
    auto db = data_lock::open(dir / backup_data::kTasksFile);
    tasks::init_schema(db.get());
    // Foreign keys must be off on this connection, or the rows pointing at the absent ids 99, 42,
    // 77 and 55 would be refused. Categories 2 and 3 share sort 1 and are exported as 2, 3, 1, so
    // ties go by id and not by name. Reminder 2 is inserted before 1 to show that child rows come
    // out in id order.
    sql::exec(db.get(), R"sql(
PRAGMA foreign_keys = OFF;
INSERT INTO category(id, name, colour, sort) VALUES (1, 'Home', 'red', 2), (3, 'Work', '', 1), (2, 'Zed', '', 1);
INSERT INTO repeat_rule(id, kind, every, by_day, anchor) VALUES (1, 'weekly', 1, 'mo,we', 'fixed');
INSERT INTO goal_tag(id, uid, name, status, created_at, updated_at) VALUES (1, 'goal-1', 'Run a race', 'active', 'c', 'u');
INSERT INTO task(id, uid, parent_id, title, status, category_id, starred, repeat_id, created_at, updated_at, goal_id, kind, end_checkin, done_at, removed_at)
  VALUES (1, 'task-1', NULL, 'Parent', 'todo', 1, 5, 1, 'c', 'u', 1, 'task', NULL, NULL, NULL),
         (2, 'task-2', 1, 'Child', 'done', NULL, 0, 1, 'c', 'u', NULL, 'task', 0, 'd', NULL),
         (3, 'task-3', 99, 'Dangling', 'todo', NULL, 0, 42, 'c', 'u', 77, ' reminder ', 1, NULL, NULL),
         (4, 'task-4', NULL, 'Gone', 'removed', NULL, 0, NULL, 'c', 'u', NULL, 'task', NULL, NULL, 'r');
INSERT INTO reminder(id, task_id, offset_min, fire_at, snooze_of, created_at) VALUES
  (2, 1, NULL, '2026-02-01 09:00', NULL, 'c'), (1, 1, 10, '2026-03-01 09:00', NULL, 'c'),
  (3, 1, NULL, '2026-02-01 09:10', 2, 'c'), (4, 55, NULL, 'f', NULL, 'c');
INSERT INTO task_event(task_id, at, kind, actor) VALUES (1, 'a', 'created', 'person'), (55, 'a', 'created', 'person');
INSERT INTO completion(task_id, note, said, created_at) VALUES (2, 'did it', 1, 'c');
INSERT INTO attachment(task_id, kind, name, stored_path, size, created_at) VALUES (1, 'link', 'site', '', 0, 'c');
INSERT INTO goal(kind, target, active, updated_at) VALUES ('weekly_count', 5, 1, 'u');
INSERT INTO plan(kind, starts_on, top1, top2, top3, created_at, updated_at) VALUES ('week', '2026-01-05', 1, 99, 2, 'c', 'u');
INSERT INTO profile(key, value) VALUES ('wake', '07:00');
)sql");
  }

  // Two live conversations (one with a reply), a removed one that stays behind, and two profile values.
  void fill_conversations() {
    auto db = assistant_store::open(dir / backup_data::kAssistantFile);
    const char* now = "2026-01-04 09:00:00";
    auto first = assistant_store::create_conversation(db.get(), "plain", now);
    assistant_store::NewMessage question;
    question.role = "user";
    question.text = "What is on today?";
    // The reply is linked by this row id; the exported record names the question by its uid
    // instead.
    const auto asked = assistant_store::add_message(db.get(), first.id, question, now);
    assistant_store::NewMessage answer;
    answer.role = "assistant";
    answer.text = "Two tasks.";
    answer.reply_to = asked;
    assistant_store::add_message(db.get(), first.id, answer, now);
    // Has no messages, and must stay the second one created: a later test spoils the conversation
    // with id 2 and expects one to remain.
    assistant_store::create_conversation(db.get(), "plain", now);
    auto gone = assistant_store::create_conversation(db.get(), "plain", now);
    assistant_store::remove_conversation(db.get(), gone.id, now);
    assistant_store::set_value(db.get(), "name", "Ada");
    assistant_store::set_value(db.get(), "role", "Writer");
  }

  void fill_everything() {
    fill_history();
    fill_prompts();
    fill_words();
    fill_tasks();
    fill_conversations();
  }

  // Kept apart from backups, so that listing the backup folder shows nothing but what a backup
  // wrote.
  test_support::TempDir dir;
  test_support::TempDir backups;
};

}  // namespace backup_fixture
