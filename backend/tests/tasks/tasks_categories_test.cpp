/*
 * Runs category creation, renaming, deletion and listing against the fixture's database and
 * compares refusals by their exact message. The steps inside a test build on each other: later
 * expectations rely on the names, sort numbers and task rows left by earlier ones. Task rows are
 * inserted with plain SQL, so their states and stamps are fixed by the test.
 */
#include "tasks/tasks_categories.hpp"

#include <gtest/gtest.h>

#include "tasks/tasks_fixture.hpp"

namespace {

using tasks_fixture::failure_of;
using tasks_fixture::kNow;

class Categories : public tasks_fixture::TasksDb {};

TEST_F(Categories, NamesAndColoursAreChecked) {
  struct Row { const char* name; std::optional<std::string> colour; const char* want; };
  for (const Row& r : {
           Row{"   ", {}, "A category needs a name."},
           Row{"ééééééééééééééééééééééééééééééé", {}, "A category name can be up to 30 characters."},
           Row{"Light", "light blue", "That color is not one the app knows."},
           Row{"Umlaut", "Ü", "That color is not one the app knows."},
           Row{"Long", std::string(21, 'a'), "That color is not one the app knows."},
       }) {
    // The name doubles as the failure label, since the rows share one expectation.
    EXPECT_EQ(failure_of([&] { tasks::create_category(db.get(), r.name, r.colour); }), r.want) << r.name;
  }
  const auto work = tasks::create_category(db.get(), " Work ", " teal ");
  EXPECT_EQ(work.name, "Work");
  EXPECT_EQ(work.colour, "teal");
  // A sort of 1 also shows that the five refused rows above took no place in the order.
  EXPECT_EQ(work.sort, 1);
  // Thirty characters is the longest name accepted.
  EXPECT_EQ(tasks::create_category(db.get(), std::string(30, 'e'), "#3A7BD5").colour, "#3A7BD5");
  EXPECT_EQ(tasks::create_category(db.get(), "É", "my-colour_2").sort, 3);
  EXPECT_EQ(tasks::create_category(db.get(), "é", std::nullopt).colour, "");  // only ASCII letters fold
  // "work" collides with the stored "Work" because ASCII case is ignored, and the message quotes
  // the name as typed, not as stored.
  EXPECT_EQ(failure_of([&] { tasks::create_category(db.get(), "work", std::nullopt); }),
            "There is already a category called work.");
  // The duplicate check has to leave out the category being renamed, or changing only the case of
  // its own name would be refused.
  EXPECT_EQ(tasks::rename_category(db.get(), work.id, "WORK", std::nullopt).name, "WORK");
  EXPECT_EQ(failure_of([&] { tasks::rename_category(db.get(), work.id, "Jobs", "light blue"); }),
            "That color is not one the app knows.");
  EXPECT_EQ(tasks::get_category(db.get(), work.id).name, "WORK");  // the refused colour kept the name too
  EXPECT_EQ(failure_of([&] { tasks::rename_category(db.get(), 99, "Jobs", std::nullopt); }),
            "That category no longer exists.");
}

TEST_F(Categories, DeletingMovesOrRefuses) {
  const auto home = tasks::create_category(db.get(), "Home", std::nullopt);
  const auto work = tasks::create_category(db.get(), "Work", std::nullopt);
  const auto id = std::to_string(home.id);
  // One done and one removed task: the refusal below says 1 task, so done tasks count and removed
  // ones do not.
  exec("INSERT INTO task (id, uid, title, status, category_id, created_at, updated_at, done_at, removed_at) VALUES "
       "(1, 'a', 'done one', 'done', " + id + ", 's', 's', 's', NULL), "
       "(2, 'b', 'removed one', 'removed', " + id + ", 's', 's', NULL, 's')");
  EXPECT_EQ(failure_of([&] { tasks::delete_category(db.get(), home.id, std::nullopt, kNow); }),
            "Home has 1 task, completed ones included. Move them to another category first.");
  // No status is given, so the column default applies; the task counts as open further down, and
  // the message turns to the plural.
  exec("INSERT INTO task (id, uid, title, category_id, created_at, updated_at) VALUES (3, 'c', 'open', " + id +
       ", 's', 's')");
  EXPECT_EQ(failure_of([&] { tasks::delete_category(db.get(), home.id, std::nullopt, kNow); }),
            "Home has 2 tasks, completed ones included. Move them to another category first.");
  EXPECT_EQ(failure_of([&] { tasks::delete_category(db.get(), home.id, home.id, kNow); }),
            "Choose a different category to move them to.");
  EXPECT_EQ(failure_of([&] { tasks::delete_category(db.get(), home.id, 99, kNow); }),
            "That category no longer exists.");
  tasks::delete_category(db.get(), home.id, work.id, kNow);
  // Tasks 1 and 3 move to Work and are stamped with kNow. Removed task 2 does not follow: it loses
  // its category and keeps its old stamp 's'.
  EXPECT_EQ(column("SELECT id || '/' || COALESCE(category_id, 'none') || '/' || updated_at FROM task ORDER BY id"),
            (std::vector<std::string>{"1/" + std::to_string(work.id) + "/" + kNow, "2/none/s",
                                      "3/" + std::to_string(work.id) + "/" + kNow}));
  EXPECT_EQ(tasks::get_category(db.get(), work.id).task_count, 2);
  EXPECT_EQ(tasks::get_category(db.get(), work.id).open_count, 1);
  EXPECT_EQ(tasks::list_categories(db.get()).size(), 1u);
  // The index follows the category rename and the move.
  tasks::rename_category(db.get(), work.id, "Office", std::nullopt);
  // No title holds the word, so a match can come only from the indexed category name. Task 2 has
  // no category and stays out.
  EXPECT_EQ(column("SELECT rowid FROM task_fts WHERE task_fts MATCH 'office' ORDER BY rowid"),
            (std::vector<std::string>{"1", "3"}));
  // FTS5 treats this insert as a command, not a row; the statement fails if the index is found
  // corrupt.
  exec("INSERT INTO task_fts(task_fts) VALUES ('integrity-check')");
}

}  // namespace
