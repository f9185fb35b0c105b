/*
 * Runs the detail view of a task, the search over done tasks and the upkeep of its full-text index
 * against a real database file. The fixture seeds six tasks, some with done stamps near month
 * ends, and the tests read them back as ids or as hits. The last test changes titles, notes and
 * categories through the store and plain SQL, then compares the index with a scan of its source.
 */
#include "tasks/tasks_detail.hpp"

#include <gtest/gtest.h>

#include "support/computer_zone.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_list.hpp"

namespace {

using tasks_fixture::failure_of;
using tasks_fixture::kNow;

class DoneWork : public tasks_fixture::TasksDb {
 protected:
  // Done work in May 2024 (UTC stamps), a done sub-task under a task in Home, and a done reminder item.
  void SetUp() override {
    TasksDb::SetUp();
    // Task 3 hangs under 2 and 6 under 3, which gives a tree two levels deep. The stamps of 3 and
    // 5 lie within two hours of a month's end, so a shift of 120 minutes moves both across it.
    exec(R"sql(
INSERT INTO category (id, name, colour) VALUES (1, 'Home', 'teal');
INSERT INTO task (id, uid, parent_id, title, category_id, kind, status, created_at, updated_at, done_at, removed_at)
VALUES
  (1, 'a', NULL, 'Call the bank', NULL, 'task', 'done', 'c', 'c', '2024-05-02 10:00:00', NULL),
  (2, 'b', NULL, 'Water plants', 1, 'task', 'todo', 'c', 'c', NULL, NULL),
  (3, 'c', 2, 'Buy a can', NULL, 'task', 'done', 'c', 'c', '2024-05-31 22:30:00', NULL),
  (4, 'd', NULL, 'Call mum', NULL, 'reminder', 'done', 'c', 'c', '2024-05-03 10:00:00', NULL),
  (5, 'e', NULL, 'File taxes', NULL, 'task', 'done', 'c', 'c', '2024-04-30 23:30:00', NULL),
  (6, 'f', 3, 'Grandchild', NULL, 'task', 'removed', 'c', 'c', NULL, 'r');
INSERT INTO completion (task_id, note, created_at) VALUES (5, 'called them twice', 'c'), (5, 'sent the forms', 'c'),
  (5, '', 'c');
)sql");
  }
  std::vector<std::int64_t> ids(const std::vector<tasks::CompletedHit>& hits) {
    std::vector<std::int64_t> out;
    for (const auto& hit : hits) out.push_back(hit.task_id);
    return out;
  }
  std::vector<tasks::CompletedHit> search(std::string text, std::optional<tasks::Month> month = {},
                                          std::int64_t offset = 0) {
    return tasks::search_completed(db.get(), text, month, std::nullopt, offset, 0);
  }
};

TEST_F(DoneWork, DetailOfATaskAndItsTree) {
  const auto empty = tasks::detail_to_json(tasks::get_detail(db.get(), 1));
  EXPECT_EQ(empty["completion"], nullptr);
  EXPECT_EQ(empty["repeat"], nullptr);
  EXPECT_EQ(empty["subtasks"].dump(), "[]");
  EXPECT_EQ(empty["movedCount"], 0);
  const auto with_notes = tasks::get_detail(db.get(), 5);
  ASSERT_TRUE(with_notes.completion);
  EXPECT_EQ(with_notes.completion->note, "");  // the newest row, whatever it holds
  // Task 6 is left out: it hangs under 3, not directly under 2, and is removed as well.
  EXPECT_EQ(tasks::get_detail(db.get(), 2).subtasks.size(), 1u);
  EXPECT_EQ(failure_of([&] { tasks::get_detail(db.get(), 99); }), "That task no longer exists.");
  const auto below = tasks::descendants(db.get(), 2);
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[0].id, 6);  // the grandchild before its parent
  EXPECT_EQ(tasks::open_descendants(db.get(), 2).size(), 0u);
}

TEST_F(DoneWork, SearchOfDoneTasks) {
  // Newest done stamp first: 31 May, 2 May, 30 April. Task 4 is done too but is a reminder, so it
  // is left out.
  EXPECT_EQ(ids(search("")), (std::vector<std::int64_t>{3, 1, 5}));
  EXPECT_EQ(ids(search("?!")), (std::vector<std::int64_t>{3, 1, 5}));
  EXPECT_EQ(ids(search("CALL")), (std::vector<std::int64_t>{1, 5}));  // a prefix of "called" in a note too
  // Both words must match: task 5 has "called" in a note but no "bank".
  EXPECT_EQ(ids(search("call bank")), (std::vector<std::int64_t>{1}));
  const auto can = search("can");
  ASSERT_EQ(can.size(), 1u);
  EXPECT_EQ(can[0].category, "Home");  // a sub-task shows its task's category
  // The hit carries the note that matched. When the title matched instead, as for "taxes", it
  // carries the newest note with text, skipping the empty row that get_detail returns.
  EXPECT_EQ(search("called")[0].note, "called them twice");
  EXPECT_EQ(search("taxes")[0].note, "sent the forms");
  // May in UTC, and May at two hours east of UTC: the last hours of April and of May change sides.
  EXPECT_EQ(ids(search("", tasks::Month{2024, 5})), (std::vector<std::int64_t>{3, 1}));
  {
    const test_support::ComputerZone east(120);
    // 22:30 on 31 May becomes 00:30 on 1 June, so task 3 drops out; 23:30 on 30 April becomes
    // 01:30 on 1 May, so task 5 comes in.
    EXPECT_EQ(ids(search("", tasks::Month{2024, 5}, 120)), (std::vector<std::int64_t>{1, 5}));
  }
  EXPECT_EQ(ids(search("", tasks::Month{2024, 12})), std::vector<std::int64_t>{});
  // The last value would overflow a 32-bit year if the start of the following month were worked
  // out before the range check.
  for (const tasks::Month bad : {tasks::Month{2024, 0}, tasks::Month{2024, 13}, tasks::Month{-1, 5},
                                 tasks::Month{10000, 1}, tasks::Month{2147483647, 12}}) {
    EXPECT_EQ(failure_of([&] { search("", bad); }), "That date is not a real date.") << bad.year << "-" << bad.month;
  }
  EXPECT_EQ(failure_of([&] { search("", {}, 961); }), "The computer's time zone was not understood.");
}

// After a mix of edits, notes, a category renamed and deleted with a move, and a deleted task row, the index
// agrees with its source and answers every search as a scan of the source would.
TEST_F(DoneWork, TheSearchIndexStaysEqualToItsSource) {
  auto add = [&](const char* title) {
    tasks::NewTask record;
    record.title = title;
    return tasks::create_task_with(db.get(), record, kNow, 0, false).id;
  };
  const auto work = tasks::create_category(db.get(), "Work", std::nullopt);
  const std::int64_t a = add("Draft the report"), b = add("Review slides");
  tasks::TaskPatch patch;
  patch.title = "Draft the annual report";
  patch.category_id.emplace(work.id);
  tasks::update_task(db.get(), a, patch, kNow, 0, false);
  exec("INSERT INTO completion (task_id, note, created_at) VALUES (" + std::to_string(b) + ", 'shared with Ana', 'c')");
  exec("UPDATE completion SET note = 'shared with Bo' WHERE task_id = " + std::to_string(b));
  tasks::rename_category(db.get(), work.id, "Office", std::nullopt);
  tasks::delete_category(db.get(), 1, work.id, kNow);
  exec("DELETE FROM completion WHERE task_id = 5 AND note = 'sent the forms'");
  exec("DELETE FROM task WHERE id = 4");
  // FTS5 takes this insert as a command to check the index and fails the statement on damage.
  exec("INSERT INTO task_fts(task_fts) VALUES ('integrity-check')");
  // Some words are still in the source and some have just left it, such as "mum" with task 4; for
  // those both lists must be empty.
  for (const char* word : {"annual", "report", "office", "home", "bo", "ana", "forms", "called", "mum", "plants"}) {
    const auto indexed = column(std::string("SELECT rowid FROM task_fts WHERE task_fts MATCH '\"") + word +
                                "\"*' ORDER BY rowid");
    // The space put before the text and before the word limits LIKE to word starts, which matches
    // the prefix query on the index.
    const auto scanned = column(std::string("SELECT id FROM task_search_source WHERE ' ' || lower(title || ' ' || "
                                            "notes || ' ' || note || ' ' || category) LIKE '% ") +
                                word + "%' ORDER BY id");
    EXPECT_EQ(indexed, scanned) << word;
  }
}

}  // namespace
