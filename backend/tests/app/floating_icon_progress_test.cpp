// Today's progress of the floating icon over a real tasks database: which tasks count for today, which one is
// next, and the empty progress while tasks are off or there is no database yet.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/floating_icon_tasks.hpp"
#include "library/floating_icon.hpp"
#include "platform/data_folder.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tray_tasks.hpp"

namespace {

class IconProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    floating_icon_tasks::bind();
  }
  void TearDown() override { floating_icon::bind_task_side(nullptr); }

  // Adds a task; answers its id.
  std::int64_t add(const std::string& title, const std::string& status, const char* due_date, const char* due_time,
                   const char* deadline = nullptr, std::optional<std::int64_t> parent = std::nullopt,
                   const std::string& kind = "task", int sort = 0) {
    auto quoted = [](const char* v) { return v ? fmt::format("'{}'", v) : std::string("NULL"); };
    std::string sql = fmt::format(
        "INSERT INTO task (uid, title, status, due_date, due_time, deadline_date, parent_id, kind, sort, created_at, "
        "updated_at, done_at) VALUES ('{}', '{}', '{}', {}, {}, {}, {}, '{}', {}, 'x', 'x', {})",
        title + std::to_string(++serial), title, status, quoted(due_date), quoted(due_time), quoted(deadline),
        parent ? std::to_string(*parent) : "NULL", kind, sort, status == "done" ? "'x'" : "NULL");
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    return sqlite3_last_insert_rowid(db.get());
  }
  vx::ordered_json at(std::int64_t minute, const std::string& day = "2026-03-10") {
    auto progress = floating_icon::icon_progress_at(db.get(), day, minute);
    if (auto* failure = std::get_if<std::string>(&progress)) ADD_FAILURE() << *failure;
    return std::get<vx::ordered_json>(progress);
  }

  test_support::TempDir dir;
  data_lock::Connection db;
  int serial = 0;
};

TEST_F(IconProgress, TodaysTasksAndTheNextOne) {
  db = tasks::open_tasks_db();
  add("Morning call", "todo", "2026-03-10", "09:00");
  add("Review", "in_progress", "2026-03-10", "15:30");
  add("Loose end", "waiting", "2026-03-10", nullptr);
  add("Breakfast", "done", "2026-03-10", "08:00");
  std::int64_t parent = add("Parent elsewhere", "todo", "2026-04-01", nullptr);
  add("Sub-task today", "todo", "2026-03-10", "10:00", nullptr, parent);
  add("A reminder item", "todo", "2026-03-10", "11:00", nullptr, std::nullopt, "reminder");
  add("Deadline tomorrow", "todo", nullptr, nullptr, "2026-03-11");
  add("Deadline later", "todo", nullptr, nullptr, "2026-03-12");
  add("Someday", "someday", "2026-03-10", nullptr);
  add("Odd time", "todo", "2026-03-10", "nine");

  auto p = at(840);  // 14:00
  EXPECT_EQ(p["done"], 1);
  EXPECT_EQ(p["total"], 6);  // the four of today, the deadline tomorrow, the odd time
  EXPECT_EQ(p["next"], (vx::ordered_json{{"title", "Review"}, {"time", "3:30 PM"}}));
  EXPECT_EQ(p["quietStart"], nullptr);
  p = at(931);  // 15:31: the time passed longest ago comes next
  EXPECT_EQ(p["next"], (vx::ordered_json{{"title", "Morning call"}, {"time", "9:00 AM"}}));
  // A day text that is not a date: only what is due that "day" counts, no deadline tomorrow.
  EXPECT_EQ(at(840, "not a day")["total"], 0);
}

// The icon's next line and the menu bar's name a due time as the moment it rings, by the computer's zone in every
// form TZ takes: a time the clocks skip is named as the gap's end, a time that comes twice as it stands.
TEST_F(IconProgress, TheNextTimeIsTheMomentItRingsAcrossDaylightChanges) {
  struct Case {
    const char* tz;
    const char* day;
    const char* due;
    const char* named;
  };
  const Case cases[] = {
      {"EST5EDT,J364/2,J365/2", "2026-12-30", "02:30", "3:00 AM"},  // the 23-hour day
      {"EST5EDT,J364/2,J365/2", "2026-12-30", "01:59", "1:59 AM"},
      {"EST5EDT,J364/2,J365/2", "2026-12-30", "03:00", "3:00 AM"},
      {"EST5EDT,J364/2,J365/2", "2026-12-31", "00:30", "12:30 AM"},  // still summer time, for one more hour
      {"EST5EDT,J364/2,J365/2", "2026-12-31", "01:30", "1:30 AM"},  // the 25-hour day
      {"Europe/Berlin", "2026-03-29", "02:30", "3:00 AM"},
      {":America/New_York", "2026-03-08", "02:15", "3:00 AM"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29", "02:00", "3:00 AM"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25", "02:30", "2:30 AM"},
      {"Australia/Lord_Howe", "2026-10-04", "02:10", "2:30 AM"},  // a half-hour gap
      {"UTC0", "2026-12-30", "02:30", "2:30 AM"},
  };
  const std::string before = getenv("TZ") ? getenv("TZ") : "";
  db = tasks::open_tasks_db();
  for (const auto& c : cases) {
    ASSERT_EQ(setenv("TZ", c.tz, 1), 0);
    const std::int64_t id = add("Call the bank", "todo", c.day, c.due);
    auto next = at(0, c.day)["next"];
    EXPECT_EQ(next["time"], c.named) << c.tz << " " << c.day << " " << c.due;
    EXPECT_EQ(tray_tasks::next_line(tray_tasks::NextTask{next.value("title", ""), next.value("time", "")}, false),
              std::string("Next: Call the bank, ") + c.named)
        << c.tz;
    sqlite3_exec(db.get(), fmt::format("DELETE FROM task WHERE id = {}", id).c_str(), nullptr, nullptr, nullptr);
  }
  if (before.empty()) unsetenv("TZ"); else setenv("TZ", before.c_str(), 1);
}

TEST_F(IconProgress, AllDoneLeavesNoNextTask) {
  db = tasks::open_tasks_db();
  add("One", "done", "2026-03-10", nullptr);
  add("Two", "done", "2026-03-10", "07:00");
  auto p = at(600);
  EXPECT_EQ(p["done"], 2);
  EXPECT_EQ(p["total"], 2);
  EXPECT_EQ(p["next"], nullptr);
}

TEST_F(IconProgress, TodaysThreeCountWhateverTheirDates) {
  db = tasks::open_tasks_db();
  add("Due today", "todo", "2026-03-10", nullptr);
  const std::int64_t undated = add("Undated pick", "todo", nullptr, nullptr);
  const std::int64_t later = add("Picked from next week", "done", "2026-03-17", nullptr);
  add("Not picked", "todo", "2026-03-17", nullptr);
  ASSERT_EQ(sqlite3_exec(db.get(),
                         fmt::format("INSERT INTO plan (kind, starts_on, top1, top3, created_at, updated_at) VALUES "
                                     "('day', '2026-03-10', {}, {}, 'x', 'x'), ('day', '2026-03-11', 4, NULL, 'x', 'x')",
                                     undated, later)
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto p = at(600);
  EXPECT_EQ(p["done"], 1);
  EXPECT_EQ(p["total"], 3);
  EXPECT_EQ(p["next"], (vx::ordered_json{{"title", "Undated pick"}, {"time", nullptr}}));
}

TEST_F(IconProgress, UntimedTasksGoPicksFirstThenByOrder) {
  std::vector<floating_icon::Row> rows(3);
  rows[0].title = "first in order";
  rows[0].sort = 1;
  rows[1].title = "picked";
  rows[1].sort = 2;
  rows[1].pick = 0;
  rows[2].title = "timed, still to come";
  rows[2].sort = 3;
  rows[2].due_minute = 900;
  auto order = floating_icon::progress_of(rows, 1000);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0]->title, "timed, still to come");  // passed, but timed tasks come before untimed ones
  EXPECT_EQ(order[1]->title, "picked");
  EXPECT_EQ(order[2]->title, "first in order");
}

TEST_F(IconProgress, EmptyWhileTasksAreOffOrThereIsNoDatabase) {
  auto empty = floating_icon::empty_progress();
  auto progress = floating_icon::icon_progress(60);
  ASSERT_TRUE(std::holds_alternative<vx::ordered_json>(progress));
  EXPECT_EQ(std::get<vx::ordered_json>(progress), empty);
  EXPECT_FALSE(std::filesystem::exists(tasks::tasks_db_path()));

  db = tasks::open_tasks_db();
  add("Today", "todo", nullptr, nullptr, "2099-01-01");
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.tasks_enabled = false; }), std::nullopt);
  EXPECT_EQ(std::get<vx::ordered_json>(floating_icon::icon_progress(60)), empty);
  // An offset the clock refuses is the command's error.
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.tasks_enabled = true; }), std::nullopt);
  for (const std::int64_t offset : {961, -961, 1000}) {
    auto refused = floating_icon::icon_progress(offset);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << offset;
    EXPECT_EQ(std::get<std::string>(refused), "The computer's time zone was not understood.");
  }
}

}  // namespace
