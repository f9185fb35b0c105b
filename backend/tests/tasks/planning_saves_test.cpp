// Planning saves: the day, week and evening saves with their receipts, their refusals (nothing written), faults
// at each write step (everything the receipt covers put back), and the undo from a receipt.
#include <gtest/gtest.h>

#include "common/json_read.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_plan.hpp"

namespace {

using planning::Receipt;
using tasks_fixture::failure_of;
using tasks_fixture::kRaisedSentence;

// Monday 6 May 2024, 08:00 UTC.
constexpr const char* kMorning = "2024-05-06 08:00:00";

class PlanningSaves : public tasks_fixture::TasksDb {
 protected:
  reminders::Ctx ctx(const char* now = kMorning) { return reminders::Ctx::create(now, 0); }

  std::int64_t add(const std::string& title, const std::string& extra_columns = "", const std::string& values = "") {
    exec("INSERT INTO task (uid, title, created_at, updated_at" + extra_columns + ") VALUES ('u-" + title + "', '" +
         title + "', 'c', 'u'" + values + ")");
    return std::stoll(scalar("SELECT last_insert_rowid()"));
  }
  // Every row a save may touch, byte for byte.
  std::string rows() {
    std::string out;
    for (const char* table : {"task", "plan", "profile", "meta", "reminder", "goal_tag", "task_event"}) {
      sql::Statement select(db.get(), std::string("SELECT * FROM ") + table + " ORDER BY rowid");
      while (select.step()) {
        out += table;
        for (int i = 0; i < sqlite3_column_count(select.get()); ++i)
          out += "|" + select.optional_text(i).value_or("NULL");
        out += "\n";
      }
    }
    return out;
  }
  // The fields a receipt covers, and the plan, the notes and the memory's values it puts back.
  std::string covered() {
    std::string out;
    for (const auto& row : column("SELECT id || ' ' || status || ' ' || IFNULL(due_date, '-') || ' ' || "
                                  "IFNULL(due_time, '-') || ' ' || starred || ' ' || IFNULL(timebox_start, '-') || ' ' "
                                  "|| IFNULL(timebox_min, '-') FROM task WHERE status <> 'removed' ORDER BY id"))
      out += row + "\n";
    for (const auto& row : column("SELECT kind || starts_on || IFNULL(top1, '-') || ifthen_when FROM plan"))
      out += row + "\n";
    for (const auto& row : column("SELECT key || '=' || value FROM profile WHERE key LIKE 'day_note:%'"))
      out += row + "\n";
    const planning::Memory memory = planning::Memory::load(db.get());
    out += std::to_string(memory.skips_in_row) + " " + std::to_string(memory.tomorrow_first.value_or(0));
    return out;
  }
  planning::DaySave day(const char* json) { return planning::day_save_from_json(vx::json::parse(json)); }
  planning::WeekSave week(const std::string& json) { return planning::week_save_from_json(vx::json::parse(json)); }
  planning::EveningSave evening(const std::string& json) {
    return planning::evening_save_from_json(vx::json::parse(json));
  }
  std::string task_line(std::int64_t id) {
    return scalar("SELECT status || ' ' || IFNULL(due_date, '-') || ' ' || IFNULL(due_time, '-') || ' ' || starred || "
                  "' ' || IFNULL(timebox_start, '-') || ' ' || IFNULL(timebox_min, '-') FROM task WHERE id = " +
                  std::to_string(id));
  }
};

TEST_F(PlanningSaves, ADaySaveWritesTasksPlanAndMemoryAndItsReceiptReadsBackByteForByte) {
  const auto moved = add("Moved", ", due_date, starred", ", '2024-05-03', 1");
  const auto let_go = add("Let go", ", due_date", ", '2024-05-02'");
  const auto starred = add("Starred", ", starred", ", 1");
  const auto first = add("First", ", due_date", ", '2024-05-05'");
  const auto second = add("Second", ", due_date, due_time", ", '2024-05-06', '14:00'");
  const auto third = add("Third", ", due_date", ", '2024-05-20'");
  planning::Memory memory;
  memory.skips_in_row = 2;
  memory.skips_total = 4;
  memory.save(db.get());
  const std::string before = covered();

  const std::string input = R"({"carried":[{"taskId":)" + std::to_string(moved) +
                            R"(,"action":"move","to":"2024-05-07"},{"taskId":)" + std::to_string(let_go) +
                            R"(,"action":" let_go "}],"three":[{"taskId":)" + std::to_string(first) +
                            R"(,"start":"09:30","minutes":45},{"taskId":)" + std::to_string(second) +
                            R"(,"start":"09:30"},[)" + std::to_string(third) +
                            R"(,"10:00"]],"ifthenWhen":" it rains ","ifthenThen":"I work inside"})";
  const Receipt receipt = planning::save_day(db.get(), ctx(), day(input.c_str()));

  EXPECT_EQ(task_line(moved), "todo 2024-05-07 - 0 - -");
  EXPECT_EQ(task_line(let_go), "someday 2024-05-02 - 0 - -");
  EXPECT_EQ(task_line(starred), "todo - - 0 - -");
  EXPECT_EQ(task_line(first), "todo 2024-05-06 09:30 1 09:30 45");
  EXPECT_EQ(task_line(second), "todo 2024-05-06 14:00 1 09:30 -");
  EXPECT_EQ(task_line(third), "todo 2024-05-20 - 1 10:00 -");
  EXPECT_EQ(scalar("SELECT top1 || ',' || top2 || ',' || top3 || ',' || ifthen_when || ',' || ifthen_then FROM plan"),
            std::to_string(first) + "," + std::to_string(second) + "," + std::to_string(third) +
                ",it rains,I work inside");
  const planning::Memory settled = planning::Memory::load(db.get());
  EXPECT_EQ(settled.day_answered, "2024-05-06");
  EXPECT_EQ(settled.skips_in_row, 0u);

  const std::string written = planning::receipt_to_json(receipt).dump();
  EXPECT_EQ(written,
            R"({"created":[],"changed":[)"
            R"({"id":1,"status":"todo","dueDate":"2024-05-03","dueTime":null,"starred":true,"timeboxStart":null,"timeboxMin":null},)"
            R"({"id":2,"status":"todo","dueDate":"2024-05-02","dueTime":null,"starred":false,"timeboxStart":null,"timeboxMin":null},)"
            R"({"id":3,"status":"todo","dueDate":null,"dueTime":null,"starred":true,"timeboxStart":null,"timeboxMin":null},)"
            R"({"id":4,"status":"todo","dueDate":"2024-05-05","dueTime":null,"starred":false,"timeboxStart":null,"timeboxMin":null},)"
            R"({"id":5,"status":"todo","dueDate":"2024-05-06","dueTime":"14:00","starred":false,"timeboxStart":null,"timeboxMin":null},)"
            R"({"id":6,"status":"todo","dueDate":"2024-05-20","dueTime":null,"starred":false,"timeboxStart":null,"timeboxMin":null}],)"
            R"("completed":[],"plan":{"kind":"day","startsOn":"2024-05-06","before":null},"notes":[],"skipsInRow":2,)"
            R"("skipsTotal":4,"tomorrowFirst":null,"tomorrowFor":null,"ownTimeKept":[5],"reminderAdded":[],"goalsFinished":[]})");
  EXPECT_EQ(planning::receipt_to_json(planning::receipt_from_json(json_read::parse_strict(written))).dump(), written);

  EXPECT_EQ(planning::undo(db.get(), ctx("2024-05-06 09:00:00"), receipt), std::nullopt);
  EXPECT_EQ(covered(), before);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM plan"), "0");
}

TEST_F(PlanningSaves, DayRefusalsComeInCheckOrderAndWriteNothing) {
  const auto open = add("Open");
  const auto other = add("Other");
  const auto someday = add("Someday", ", status", ", 'someday'");
  const auto reminder = add("Reminder", ", kind", ", 'reminder'");
  const auto child = add("Child", ", parent_id", ", 1");
  const std::string o = std::to_string(open), x = std::to_string(other);
  std::string hundred_and_one = R"({"carried":[)";
  for (int i = 0; i < 101; ++i) hundred_and_one += std::string(i ? "," : "") + R"({"taskId":999})";
  hundred_and_one += "]}";
  const std::string long_half(201, 'a');
  struct Row {
    std::string input, error;
  } const rows_[] = {
      {R"({"three":[{"taskId":1},{"taskId":2},{"taskId":3},{"taskId":4}],"carried":[{"taskId":999}]})",
       "Three is the most."},
      {hundred_and_one, "That is more than one plan can hold."},
      {R"({"carried":[{"taskId":)" + o + R"(,"action":"keep"},{"taskId":)" + o + R"(,"action":"keep"}]})",
       "Each of the three is a different task."},
      {R"({"carried":[{"taskId":)" + std::to_string(someday) + R"(,"action":"keep"}]})",
       "That task is not open any more."},
      {R"({"carried":[{"taskId":)" + std::to_string(child) + R"(,"action":"keep"}]})",
       "That task is not open any more."},
      {R"({"three":[{"taskId":)" + std::to_string(reminder) + R"(}]})", "That is a reminder, not a task."},
      {R"({"carried":[{"taskId":)" + o + R"(,"action":"Let_go"}]})",
       "That is not something a task can be asked to do."},
      {R"({"carried":[{"taskId":)" + o + R"(,"action":"move","to":"2024-05-06"}]})", "Pick a later day."},
      {R"({"carried":[{"taskId":)" + o + R"(,"action":"move","to":"  "}]})", "Pick a later day."},
      {R"({"carried":[{"taskId":)" + o + R"(,"action":"move","to":"2024-02-30"}]})", "That date is not a real date."},
      {R"({"carried":[{"taskId":)" + o + R"(,"action":"let_go"}],"three":[{"taskId":)" + o + "}]}",
       "A task that was moved or let go cannot be one of today's three."},
      {R"({"three":[{"taskId":)" + o + R"(,"start":"9:30"}]})", "That time is not a real time."},
      {R"({"three":[{"taskId":)" + o + R"(,"minutes":1441}]})", "A time box is between 1 minute and 24 hours."},
      {R"({"three":[{"taskId":)" + x + R"(},{"taskId":)" + x + "}]}", "Each of the three is a different task."},
      {R"({"ifthenWhen":"it rains"})", "An if-then plan needs both halves."},
      {R"({"ifthenWhen":")" + long_half + R"(","ifthenThen":"b"})", "That is too long to keep with one plan."},
  };
  const std::string before = rows();
  for (const Row& row : rows_) {
    EXPECT_EQ(failure_of([&] { planning::save_day(db.get(), ctx(), day(row.input.c_str())); }), row.error)
        << row.input;
    EXPECT_EQ(rows(), before) << row.input;
  }
}

TEST(PlanningPickPatch, StarsAndPlacesTheStartByTheTasksOwnDates) {
  struct Row {
    const char* name;
    std::optional<std::string> due_date, due_time, start;
    std::optional<std::int64_t> minutes;
    std::string expected;  // due date, due time, time box start, minutes; "=" for left out
  } const rows[] = {
      {"no start only stars", "2024-05-01", std::nullopt, std::nullopt, 30, "= = = ="},
      {"due yesterday, no time", "2024-05-05", std::nullopt, "09:30", std::nullopt, "2024-05-06 09:30 09:30 ="},
      {"no due date", std::nullopt, std::nullopt, "09:30", 20, "2024-05-06 09:30 09:30 20"},
      {"due today at 14:00 keeps its time", "2024-05-06", "14:00", "09:30", std::nullopt, "= = 09:30 ="},
      {"due next week keeps its dates", "2024-05-13", "08:00", "09:30", 15, "= = 09:30 15"},
  };
  const auto field = [](const tasks::Clearable<std::string>& v) { return v ? v->value_or("none") : "="; };
  for (const Row& row : rows) {
    tasks::Task task;
    task.due_date = row.due_date;
    task.due_time = row.due_time;
    const auto patch = planning::pick_patch(task, "2024-05-06", row.start, row.minutes);
    EXPECT_EQ(patch.starred, true) << row.name;
    const std::string minutes =
        patch.timebox_min ? (patch.timebox_min->has_value() ? std::to_string(**patch.timebox_min) : "none") : "=";
    EXPECT_EQ(field(patch.due_date) + " " + field(patch.due_time) + " " + field(patch.timebox_start) + " " + minutes,
              row.expected)
        << row.name;
  }
}

TEST_F(PlanningSaves, AStartReminderOnlyForALaterStartWithoutAWaitingOffsetReminder) {
  const auto plain = add("Plain");
  const auto past = add("Past");
  const auto waiting = add("Waiting");
  exec("INSERT INTO reminder (task_id, offset_min, fire_at, created_at) VALUES (" + std::to_string(waiting) +
       ", 10, '2024-05-06 09:20:00', 'c')");
  auto c = ctx();
  c.remind_at_task_time = true;
  const auto on = [&](std::int64_t id, const char* start) {
    const auto task = *tasks::get_task(db.get(), id);
    return planning::start_reminder(db.get(), c, task, planning::pick_patch(task, "2024-05-06", start, 30))
        .value_or("none");
  };
  EXPECT_EQ(on(plain, "09:30"), "at_time");
  EXPECT_EQ(on(past, "07:30"), "none");
  EXPECT_EQ(on(waiting, "09:30"), "none");
  c.remind_at_task_time = false;
  EXPECT_EQ(on(plain, "09:30"), "none");
}

TEST_F(PlanningSaves, AFaultAtEachWriteStepPutsBackEverythingTheReceiptCovers) {
  struct Row {
    const char* name;
    const char* trigger;  // raised once, on the forward write only
    std::string error;
  } const rows_[] = {
      {"first carried task", "BEFORE UPDATE ON task WHEN OLD.id = 1 AND NEW.due_date = '2024-05-08'", kRaisedSentence},
      {"an unstar", "BEFORE UPDATE ON task WHEN OLD.id = 3 AND NEW.starred = 0", kRaisedSentence},
      {"the second pick", "BEFORE UPDATE ON task WHEN OLD.id = 5 AND NEW.starred = 1", kRaisedSentence},
      {"the plan write", "BEFORE INSERT ON plan", kRaisedSentence},
      {"settle's save",
       "BEFORE UPDATE ON meta WHEN NEW.key = 'planning_memory' AND NEW.value LIKE '%day_answered\":\"2024-05-06%'",
       kRaisedSentence},
  };
  for (const Row& row : rows_) {
    exec("DELETE FROM task; DELETE FROM plan; DELETE FROM meta WHERE key = 'planning_memory'");
    add("Carried", ", id, due_date", ", 1, '2024-05-03'");
    add("Other", ", id", ", 2");
    add("Starred", ", id, starred", ", 3, 1");
    add("Pick one", ", id", ", 4");
    add("Pick two", ", id, due_date", ", 5, '2024-05-01'");
    planning::Memory memory;
    memory.skips_in_row = 1;
    memory.save(db.get());
    exec(std::string("CREATE TRIGGER fault ") + row.trigger + " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const std::string before = covered();
    const auto input = day(R"({"carried":[{"taskId":1,"action":"move","to":"2024-05-08"}],)"
                           R"("three":[{"taskId":4,"start":"10:00"},{"taskId":5,"start":"11:00","minutes":30}]})");
    EXPECT_EQ(failure_of([&] { planning::save_day(db.get(), ctx(), input); }), row.error) << row.name;
    EXPECT_EQ(covered(), before) << row.name;
    exec("DROP TRIGGER fault");
  }
}

TEST_F(PlanningSaves, WhenTheCompensationFailsTooTheSaveSaysItWasOnlyPartlySaved) {
  add("Pick one", ", id", ", 1");
  add("Pick two", ", id", ", 2");
  exec("CREATE TRIGGER fault BEFORE UPDATE ON task WHEN OLD.id = 2 AND NEW.starred = 1 BEGIN SELECT RAISE(ABORT, "
       "'disk full'); END; CREATE TRIGGER stuck BEFORE UPDATE ON task WHEN OLD.id = 1 AND NEW.starred = 0 BEGIN "
       "SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(failure_of([&] {
              planning::save_day(db.get(), ctx(), day(R"({"three":[{"taskId":1},{"taskId":2}]})"));
            }),
            planning::kPartlySaved);
}

// A full disk makes SQLite roll the whole save back by itself; the save then once went on to take back steps that
// no longer stood, failed at that, and said the plan was only partly saved though nothing had changed. Nothing
// stood, so the save's own failure is the answer, and the tasks are as they were.
TEST_F(PlanningSaves, ASaveTheStoreRolledBackWholeSaysWhatFailedNotPartlySaved) {
  struct Row {
    const char* name;
    const char* trigger;
  } const rows_[] = {
      {"the second pick", "BEFORE UPDATE ON task WHEN OLD.id = 2 AND NEW.starred = 1"},
      {"the plan write", "BEFORE INSERT ON plan"},
      {"settle's save", "BEFORE UPDATE ON meta WHEN NEW.key = 'planning_memory' AND NEW.value LIKE '%day_answered%'"},
  };
  for (const Row& row : rows_) {
    exec("DELETE FROM task; DELETE FROM plan; DELETE FROM meta WHERE key = 'planning_memory'");
    add("Pick one", ", id", ", 1");
    add("Pick two", ", id", ", 2");
    planning::Memory memory;
    memory.skips_in_row = 1;
    memory.save(db.get());
    exec(std::string("CREATE TRIGGER fault ") + row.trigger + " BEGIN SELECT RAISE(ROLLBACK, 'disk full'); END");
    const std::string before = covered();
    const std::string failure = failure_of([&] {
      planning::save_day(db.get(), ctx(), day(R"({"three":[{"taskId":1,"start":"10:00"},{"taskId":2}]})"));
    });
    EXPECT_NE(failure, planning::kPartlySaved) << row.name;
    EXPECT_EQ(failure, kRaisedSentence) << row.name;
    EXPECT_EQ(covered(), before) << row.name;
    exec("DROP TRIGGER fault");
  }
}

TEST_F(PlanningSaves, AWeekSavePlacesOldAndNewLinesAndTakesThemBack) {
  const auto someday = add("Someday", ", status", ", 'someday'");
  const auto dated = add("Dated", ", status, due_date", ", 'someday', '2024-05-20'");
  const auto later = add("Later");
  const auto to_someday = add("To someday");
  const std::string before = covered();
  const std::string input =
      R"({"items":[{"taskId":)" + std::to_string(someday) + R"(,"bucket":"week","title":"ignored"},{"taskId":)" +
      std::to_string(dated) + R"(,"bucket":" week "},{"taskId":)" + std::to_string(later) +
      R"(,"bucket":"later"},{"taskId":)" + std::to_string(to_someday) +
      R"(,"bucket":"someday"},{"title":" Plain week ","dueTime":"09:00","durationMin":30,"bucket":"week"},)"
      R"({"title":"Own date","dueDate":"2024-05-30","dueTime":"09:00","durationMin":30,"reminder":"none","bucket":"later"},)"
      R"({"title":"Not dated","dueDate":"2024-05-30","bucket":"someday"},{"title":"No date","bucket":"later"}],)"
      R"("top":[4,0],"ifthenWhen":"it is Friday","ifthenThen":"I review"})";
  const Receipt receipt = planning::save_week(db.get(), ctx("2024-05-08 08:00:00"), week(input));

  EXPECT_EQ(task_line(someday), "todo 2024-05-12 - 0 - -");
  EXPECT_EQ(task_line(dated), "todo 2024-05-20 - 0 - -");
  EXPECT_EQ(task_line(later), "todo - - 0 - -");
  EXPECT_EQ(task_line(to_someday), "someday - - 0 - -");
  ASSERT_EQ(receipt.created.size(), 4u);
  EXPECT_EQ(task_line(receipt.created[0]), "todo 2024-05-12 - 0 - -");
  EXPECT_EQ(task_line(receipt.created[1]), "todo 2024-05-30 09:00 0 09:00 30");
  EXPECT_EQ(task_line(receipt.created[2]), "someday - - 0 - -");
  EXPECT_EQ(task_line(receipt.created[3]), "todo - - 0 - -");
  EXPECT_EQ(receipt.changed.size(), 4u);  // the later line too, though nothing was written to it
  EXPECT_EQ(scalar("SELECT starts_on || ' ' || top1 || ' ' || top2 || ' ' || ifthen_then FROM plan"),
            "2024-05-06 " + std::to_string(receipt.created[0]) + " " + std::to_string(someday) + " I review");
  EXPECT_EQ(planning::Memory::load(db.get()).week_answered, "2024-05-06");

  EXPECT_EQ(planning::undo(db.get(), ctx("2024-05-08 08:05:00"), receipt), std::nullopt);
  EXPECT_EQ(covered(), before);
}

TEST_F(PlanningSaves, WeekRefusalsAndAFaultAtTheThirdNewTask) {
  const auto open = add("Open");
  const std::string o = std::to_string(open);
  struct Row {
    std::string input, error;
  } const rows_[] = {
      {R"({"items":[{"title":"a","bucket":"Week"}]})", "That is not a place a task can go."},
      {R"({"items":[{"title":"a"}]})", "That is not a place a task can go."},
      {R"({"items":[{"title":"  ","bucket":"week"}]})", "A task needs a title."},
      {R"({"items":[{"title":")" + std::string(121, 'x') + R"(","bucket":"week"}]})",
       "A task title can be up to 120 characters."},
      {R"({"items":[{"title":"a","dueDate":"2024-13-01","bucket":"someday"}]})", "That date is not a real date."},
      {R"({"items":[{"title":"a","durationMin":0,"bucket":"later"}]})", "A time box is between 1 minute and 24 hours."},
      {R"({"items":[{"taskId":)" + o + R"(,"bucket":"week"},{"taskId":)" + o + R"(,"bucket":"later"}]})",
       "Each of the three is a different task."},
      {R"({"items":[{"taskId":999,"bucket":"week"}]})", "That task is not open any more."},
      {R"({"items":[{"title":"a","bucket":"week"}],"top":[1]})", "That task is not open any more."},
      {R"({"items":[{"title":"a","bucket":"later"}],"top":[0]})",
       "Only a task you put in this week can be one of the three."},
      {R"({"items":[{"title":"a","bucket":"week"}],"top":[0,0]})", "Each of the three is a different task."},
      {R"({"items":[{"title":"a","bucket":"nowhere"}],"top":[0,1,2,3]})", "That is not a place a task can go."},
      {R"({"top":[0,1,2,3]})", "Three is the most."},
  };
  const std::string before = rows();
  for (const Row& row : rows_) {
    EXPECT_EQ(failure_of([&] { planning::save_week(db.get(), ctx(), week(row.input)); }), row.error) << row.input;
    EXPECT_EQ(rows(), before) << row.input;
  }

  const std::string covered_before = covered();
  exec("CREATE TRIGGER fault BEFORE INSERT ON task WHEN NEW.title = 'Third' BEGIN SELECT RAISE(ABORT, 'disk full'); "
       "END");
  const std::string input = R"({"items":[{"title":"First","bucket":"week"},{"taskId":)" + o +
                            R"(,"bucket":"someday"},{"title":"Second","bucket":"later"},{"title":"Third","bucket":"week"}]})";
  EXPECT_EQ(failure_of([&] { planning::save_week(db.get(), ctx(), week(input)); }), kRaisedSentence);
  EXPECT_EQ(covered(), covered_before);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task WHERE status <> 'removed'"), "1");
}

TEST_F(PlanningSaves, AnEveningSaveCompletesKeepsTheNoteAndRemembersTomorrowThenUndoes) {
  const auto plain = add("Plain", ", status", ", 'in_progress'");
  tasks::NewTask series;
  series.title = "Water the plants";
  series.due_date = "2024-05-06";
  series.repeat = tasks::Repeat{{}, "daily", 1, {}, {}, {}, "fixed", {}};
  series.source = "typed";
  const auto repeating = tasks::create_task_with(db.get(), series, "2024-05-06 07:00:00", 0, false).id;
  const auto tomorrow = add("Tomorrow");
  exec("INSERT INTO goal_tag (id, uid, name, created_at, updated_at) VALUES (7, 'g7', 'Garden', 'c', 'u');"
       "UPDATE task SET goal_id = 7 WHERE id = " + std::to_string(plain));
  exec("INSERT INTO profile (key, value) VALUES ('day_note:2024-05-06', 'earlier')");
  const std::string before = covered();

  const auto input = evening("[[" + std::to_string(plain) + "," + std::to_string(repeating) + R"(],"  A good day  ",)" +
                             std::to_string(tomorrow) + "]");
  const Receipt receipt = planning::save_evening(db.get(), ctx("2024-05-06 18:00:00"), input);
  EXPECT_EQ(task_line(plain).substr(0, 4), "done");
  EXPECT_EQ(task_line(repeating), "todo 2024-05-07 - 0 - -");
  EXPECT_EQ(scalar("SELECT value FROM profile WHERE key = 'day_note:2024-05-06'"), "A good day");
  const planning::Memory memory = planning::Memory::load(db.get());
  EXPECT_EQ(memory.evening_answered, "2024-05-06");
  EXPECT_EQ(memory.tomorrow_first, tomorrow);
  EXPECT_EQ(memory.tomorrow_for, "2024-05-07");
  ASSERT_EQ(receipt.completed.size(), 2u);
  EXPECT_EQ(receipt.completed[0].record_id, plain);
  EXPECT_FALSE(receipt.completed[0].repeating);
  EXPECT_TRUE(receipt.completed[1].repeating);
  EXPECT_NE(receipt.completed[1].record_id, repeating);
  EXPECT_EQ(planning::receipt_to_json(receipt)["goalsFinished"].dump(), R"([{"id":7,"name":"Garden"}])");
  EXPECT_EQ(planning::receipt_to_json(receipt)["notes"].dump(), R"([{"key":"day_note:2024-05-06","value":"earlier"}])");

  EXPECT_EQ(planning::undo(db.get(), ctx("2024-05-06 18:01:00"), receipt), std::nullopt);
  EXPECT_EQ(covered(), before);
  EXPECT_EQ(scalar("SELECT status FROM goal_tag WHERE id = 7"), "active");
}

// A repeating task's round is taken back whole or not at all: when its day cannot be put back, the round stays
// done and the task stays on its next day, and a later undo takes back both.
TEST_F(PlanningSaves, AnUndoThatCannotPutARepeatingTasksDayBackLeavesTheRoundDone) {
  tasks::NewTask series;
  series.title = "Water the plants";
  series.due_date = "2024-05-06";
  series.repeat = tasks::Repeat{{}, "daily", 1, {}, {}, {}, "fixed", {}};
  const auto repeating = tasks::create_task_with(db.get(), series, "2024-05-06 07:00:00", 0, false).id;
  const std::string before = covered();
  const Receipt receipt = planning::save_evening(db.get(), ctx("2024-05-06 18:00:00"),
                                                 evening("[[" + std::to_string(repeating) + "],\"\",null]"));
  const std::string completed = covered();
  exec("CREATE TEMP TRIGGER fault BEFORE UPDATE OF due_date ON task BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(planning::undo(db.get(), ctx("2024-05-06 18:01:00"), receipt), kRaisedSentence);
  EXPECT_EQ(covered(), completed);
  EXPECT_EQ(column("SELECT status FROM task WHERE title = 'Water the plants' ORDER BY id"),
            (std::vector<std::string>{"todo", "done"}));
  exec("DROP TRIGGER fault");
  EXPECT_EQ(planning::undo(db.get(), ctx("2024-05-06 18:02:00"), receipt), std::nullopt);
  EXPECT_EQ(covered(), before);
}

TEST_F(PlanningSaves, EveningRefusalsAndAFaultAtTheSecondCompletion) {
  const auto a = add("A"), b = add("B"), c = add("C");
  const auto parent = add("Parent");
  add("Open child", ", parent_id", ", " + std::to_string(parent));
  const auto someday = add("Someday", ", status", ", 'someday'");
  const std::string A = std::to_string(a);
  struct Row {
    std::string input, error;
  } const rows_[] = {
      {R"({"note":")" + std::string(281, 'n') + R"(","done":[999]})", "One line about the day is up to 280 characters."},
      {R"({"done":[)" + A + "," + A + "]}", "Each of the three is a different task."},
      {R"({"done":[)" + std::to_string(someday) + "]}", "That task is not open any more."},
      {R"({"done":[)" + std::to_string(parent) + "]}", "A task with open sub-tasks is finished in the list."},
      {R"({"done":[)" + A + R"(],"firstTomorrow":)" + A + "}", "That task is not open any more."},
  };
  const std::string before = rows();
  for (const Row& row : rows_) {
    EXPECT_EQ(failure_of([&] { planning::save_evening(db.get(), ctx(), evening(row.input)); }), row.error)
        << row.input;
    EXPECT_EQ(rows(), before) << row.input;
  }
  EXPECT_EQ(failure_of([&] { evening(R"({"note":null})"); }), "invalid type: null, expected a string");
  EXPECT_NE(failure_of([&] { evening(R"([[],"",null,1])"); }), "");

  const std::string covered_before = covered();
  exec("CREATE TRIGGER fault BEFORE UPDATE ON task WHEN OLD.id = " + std::to_string(b) +
       " AND NEW.status = 'done' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const auto input = evening(R"({"done":[)" + A + "," + std::to_string(b) + "," + std::to_string(c) +
                             R"(],"note":"x"})");
  EXPECT_EQ(failure_of([&] { planning::save_evening(db.get(), ctx("2024-05-06 18:00:00"), input); }), kRaisedSentence);
  EXPECT_EQ(covered(), covered_before);
}

// A full disk can make SQLite roll the whole undo back by itself at any step. The undo once went on with its
// later steps, each then committing on its own: the plan was gone while its tasks stayed planned, and the memory
// was put back without them. An undo the store rolled back leaves the plan whole as saved, and says what failed.
TEST_F(PlanningSaves, AnUndoTheStoreRolledBackLeavesThePlanAsSaved) {
  struct Row {
    const char* name;
    const char* trigger;
  } const rows_[] = {
      {"the pick's star", "BEFORE UPDATE ON task WHEN OLD.id = 1 AND NEW.starred = 0"},
      {"the plan", "BEFORE DELETE ON plan"},
      {"the note", "BEFORE DELETE ON profile"},
  };
  for (const Row& row : rows_) {
    exec("DELETE FROM task; DELETE FROM plan; DELETE FROM profile; DELETE FROM meta WHERE key = 'planning_memory'");
    add("Pick one", ", id", ", 1");
    planning::Memory memory;
    memory.skips_in_row = 1;
    memory.save(db.get());
    const Receipt day_receipt =
        planning::save_day(db.get(), ctx(), day(R"({"three":[{"taskId":1,"start":"10:00"}]})"));
    const Receipt evening_receipt =
        planning::save_evening(db.get(), ctx("2024-05-06 18:00:00"), evening(R"([[],"A good day",null])"));
    Receipt receipt = day_receipt;
    receipt.notes = evening_receipt.notes;  // one receipt with a task, a plan and a note to take back
    const std::string saved = covered();
    exec(std::string("CREATE TRIGGER fault ") + row.trigger + " BEGIN SELECT RAISE(ROLLBACK, 'disk full'); END");
    const std::string failure = failure_of([&] {
      if (const auto first = planning::undo(db.get(), ctx(), receipt)) throw vx::Failure(*first);
    });
    EXPECT_EQ(failure, kRaisedSentence) << row.name;
    EXPECT_EQ(covered(), saved) << row.name << ": a part of the undo stood";
    exec("DROP TRIGGER fault");
  }
}

TEST_F(PlanningSaves, UndoRefusesAForgedReceiptAndGoesOnPastAnErasedTask) {
  const auto kept = add("Kept", ", starred", ", 1");
  exec("INSERT INTO profile (key, value) VALUES ('name', 'Ada'), ('planning_style', 'flow')");
  const std::string before = rows();
  for (const char* forged :
       {R"({"notes":[{"key":"name","value":null}]})", R"({"notes":[{"key":"day_note:2024-02-30"}]})",
        R"({"plan":{"kind":"month","startsOn":"2024-05-06"}})", R"({"plan":{"kind":"day","startsOn":"tomorrow"}})"}) {
    const Receipt receipt = planning::receipt_from_json(json_read::parse_strict(forged));
    EXPECT_EQ(failure_of([&] { planning::undo(db.get(), ctx(), receipt); }), planning::kNotAReceipt) << forged;
    EXPECT_EQ(rows(), before) << forged;
  }

  const Receipt receipt = planning::receipt_from_json(json_read::parse_strict(
      R"({"changed":[{"id":999,"status":"todo","starred":true},[)" + std::to_string(kept) +
      R"(,"waiting",null,null,false]],"skipsInRow":3,"tomorrowFirst":12})"));
  EXPECT_EQ(planning::undo(db.get(), ctx(), receipt), "That task no longer exists.");
  EXPECT_EQ(task_line(kept), "waiting - - 0 - -");
  const planning::Memory memory = planning::Memory::load(db.get());
  EXPECT_EQ(memory.skips_in_row, 3u);
  EXPECT_EQ(memory.tomorrow_first, 12);
}

TEST(PlanningReceipt, ReadsStrictly) {
  EXPECT_EQ(planning::receipt_from_json(json_read::parse_strict("{}")), Receipt{});
  EXPECT_EQ(planning::receipt_from_json(json_read::parse_strict(R"({"later":1,"created":[2]})")).created,
            std::vector<std::int64_t>{2});
  struct Row {
    const char* text;
    const char* error;
  } const rows[] = {
      {R"({"changed":[{"id":1,"status":"todo"}]})", "missing field `starred`"},
      {R"({"created":[1],"created":[2]})", "duplicate field `created`"},
      {R"({"skipsInRow":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"skipsTotal":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"created":["1"]})", "invalid type: string \"1\", expected i64"},
      {R"({"completed":[{"before":5,"recordId":1,"repeating":false}]})", "invalid type: integer `5`, expected struct Before"},
      {R"({"plan":"day"})", "invalid type: string \"day\", expected struct PlanBefore"},
      {R"({"notes":[7]})", "invalid type: integer `7`, expected struct NoteBefore"},
      {R"("x")", "invalid type: string \"x\", expected struct Receipt"},
      {R"({} {})", nullptr},
  };
  for (const Row& row : rows) {
    const std::string error = failure_of([&] { planning::receipt_from_json(json_read::parse_strict(row.text)); });
    if (row.error) EXPECT_EQ(error, row.error) << row.text;
    else EXPECT_NE(error, "") << row.text;
  }
}

}  // namespace
