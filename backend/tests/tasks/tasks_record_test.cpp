/*
 * Checks how task rows are read from a real store into task records and written as JSON, above all
 * the values a task takes from other rows. The fixture opens a store in a temporary folder and
 * fills it with six linked tasks. One test reads them all and compares the borrowed values and the
 * exact JSON; the other checks that a wrongly typed column, a missing bound value and an unknown
 * id throw instead of giving a partial result.
 */
#include "tasks/tasks_record.hpp"

#include <gtest/gtest.h>

#include "common/failure.hpp"
#include "platform/data_folder.hpp"
#include "protection/sql.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"

namespace {

// Six tasks that show every borrowed value: a top-level task, its sub-task, an orphan sub-task, a reminder item
// taken twice, a task with two offset reminders and one with only a snooze row.
constexpr const char* kSixTasks = R"sql(
INSERT INTO category (id, name, colour) VALUES (1, 'Home', 'green'), (2, 'Work', 'blue');
INSERT INTO goal_tag (id, uid, name, colour, created_at, updated_at) VALUES (1, 'g1', 'Garden', 'olive', 's', 's');
INSERT INTO task (id, uid, parent_id, title, priority, category_id, goal_id, goal_scope, began, created_at, updated_at,
                  end_checkin)
  VALUES (1, 'u1', NULL, 'Plant roses', 'high', 1, 1, ' added ', 'planned', '2024-05-01 08:00:00', '2024-05-01 08:00:00', 0),
         (2, 'u2', 1, 'Buy soil', 'low', 2, NULL, 'original', 'logged', '2024-05-01 08:01:00', '2024-05-01 08:01:00', NULL),
         (3, 'u3', 99, 'Lost child', NULL, NULL, NULL, NULL, 'other', '2024-05-01 08:02:00', '2024-05-01 08:02:00', 1);
INSERT INTO task (id, uid, title, kind, paused, due_date, due_time, created_at, updated_at)
  VALUES (4, 'u4', 'Pills', 'reminder', 1, '2024-05-02', '08:00', '2024-05-01 08:03:00', '2024-05-01 08:03:00'),
         (5, 'u5', 'Dentist', 'task', 0, '2024-05-03', '10:00', '2024-05-01 08:04:00', '2024-05-01 08:04:00'),
         (6, 'u6', 'Snoozed', 'task', 0, NULL, NULL, '2024-05-01 08:05:00', '2024-05-01 08:05:00');
INSERT INTO task_event (task_id, at, kind, field, from_value, to_value) VALUES
  (4, '2024-05-02 08:01:00', 'taken', NULL, '2024-05-02', '08:01'),
  (4, '2024-05-03 08:02:00', 'taken', NULL, '2024-05-03', ''),
  (1, '2024-05-01 09:00:00', 'status', 'status', 'in_progress', 'todo');
INSERT INTO reminder (id, task_id, offset_min, fire_at, created_at, base) VALUES
  (1, 5, 30, '2024-05-03 09:30:00', 's', NULL), (2, 5, 60, '2024-05-03 09:00:00', 's', 'deadline'),
  (3, 6, NULL, '2024-05-03 09:00:00', 's', NULL);
)sql";

class TaskRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the open, which takes no path and finds its folder through this setting.
    data_folder::set_data_dir_override(dir.path());
    db = tasks::open_tasks_db();
    sql::exec(db.get(), kSixTasks);
  }
  // Resets the override so that it does not outlive this test's folder.
  void TearDown() override { data_folder::set_data_dir_override({}); }

  // Declared before db, so it is destroyed after it: the connection goes first, then the folder it
  // used.
  test_support::TempDir dir;
  data_lock::Connection db;
};

TEST_F(TaskRecord, BorrowedValuesAndTheirJson) {
  // The arguments are a condition, an order and the values to bind; "1" is true for every row.
  // Ordering by id makes list[n] the task with id n + 1.
  const auto list = tasks::tasks_where(db.get(), "1", "t.id", {});
  // Stops the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(list.size(), 6u);
  const vx::ordered_json top = tasks::task_to_json(list[0]);
  // The stored scope ' added ' comes out trimmed, and statusAt is the time of the status event at
  // 09:00, not the creation time an hour earlier.
  EXPECT_EQ(top.dump(),
            R"({"id":1,"uid":"u1","parentId":null,"title":"Plant roses","notes":"","status":"todo","priority":"high",)"
            R"("categoryId":1,"category":"Home","categoryColour":"green","starred":false,"evening":false,)"
            R"("dueDate":null,"dueTime":null,"timeboxStart":null,"timeboxMin":null,"repeatId":null,"source":"typed",)"
            R"("sourceText":"","sort":0,"createdAt":"2024-05-01 08:00:00","updatedAt":"2024-05-01 08:00:00",)"
            R"("doneAt":null,"removedAt":null,"subtaskCount":1,"openSubtasks":1,"follower":null,)"
            R"("statusAt":"2024-05-01 09:00:00","goalId":1,"goal":"Garden","goalColour":"olive","goalScope":"added",)"
            R"("began":"planned","logged":false,"parentTitle":null,"goalReopened":null,"goalReopenRefused":null,)"
            R"("deadlineDate":null,"deadlineTime":null,"endCheckin":false,"kind":"task","paused":false,)"
            R"("reminderBase":null,"lastTaken":null})");

  const tasks::Task& sub = list[1];  // shows its parent's priority, category and goal, never a scope of its own
  // The row itself stores 'low', category 2 and no goal; what is read comes from task 1.
  EXPECT_EQ(sub.priority, "high");
  EXPECT_EQ(sub.category, "Home");
  EXPECT_EQ(sub.goal, "Garden");
  EXPECT_EQ(sub.goal_scope, std::nullopt);
  EXPECT_EQ(sub.parent_title, "Plant roses");
  EXPECT_TRUE(sub.logged);
  EXPECT_TRUE(sub.end_checkin);
  // No status event exists for this task, so the time falls back to its creation.
  EXPECT_EQ(sub.status_at, sub.created_at);

  const tasks::Task& orphan = list[2];  // read like a top-level task
  EXPECT_EQ(orphan.parent_id, 99);
  EXPECT_EQ(orphan.parent_title, std::nullopt);
  // The stored word 'other' is not a known value and reads as none.
  EXPECT_EQ(orphan.began, std::nullopt);
  EXPECT_EQ(orphan.category, std::nullopt);

  // The later of the two taken events wins, and its empty to_value becomes a null local time.
  EXPECT_EQ(tasks::task_to_json(list[3])["lastTaken"].dump(), R"({"at":"2024-05-03 08:02:00","round":"2024-05-03","local":null})");
  EXPECT_TRUE(list[3].paused);
  EXPECT_EQ(list[3].kind, "reminder");
  EXPECT_EQ(list[4].reminder_base, "deadline");  // the newer of its two offset reminders
  // Its one reminder row has no offset, so it gives the task no base.
  EXPECT_EQ(list[5].reminder_base, std::nullopt);
}

TEST_F(TaskRecord, AValueOfTheWrongTypeFailsTheRead) {
  // SQLite keeps text that does not convert to a number as text, even in an integer column, so
  // this update succeeds and the read has to notice.
  sql::exec(db.get(), "UPDATE task SET sort = 'first' WHERE id = 2");
  try {
    tasks::tasks_where(db.get(), "1", "t.id", {});
    ADD_FAILURE() << "read a text sort";
  } catch (const vx::Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "Invalid column type Text at index: 19, name: sort");
  }
  // SQLite treats an unbound ?1 as NULL, which would quietly match no row, so the missing value
  // has to be caught as a failure.
  EXPECT_THROW(tasks::tasks_where(db.get(), "t.id = ?1", "t.id", {}), vx::Failure);  // too few values
  EXPECT_THROW(tasks::require_task(db.get(), 77), vx::Failure);
}

}  // namespace
