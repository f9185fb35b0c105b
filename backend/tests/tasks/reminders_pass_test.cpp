// The follow-up pass on a real tasks database: which reminders fire, with which words, moments and bodies.
#include "tasks/reminders_pass.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/computer_zone.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

// Tests insert tasks and reminders as raw SQL, run the pass at a chosen UTC stamp, and then look
// both at the returned list and at what the pass left in the reminder and meta tables. Writing the
// rows by hand lets a test set a fire moment, an offset and a base independently of the code that
// creates tasks.
class FollowUpPass : public tasks_fixture::TasksDb {
 protected:
  // A zone offset of 0 makes a stored UTC stamp and the clock reading the same, so 09:00:00 in a
  // row is expected as "9:00 AM". Tests about zones build their own context instead.
  reminders::Ctx at(const char* now) {
    auto ctx = reminders::Ctx::create(now, 0);
    ctx.main_person = "boss";
    return ctx;
  }
  // The extra columns and values are spliced in after the fixed ones, so each string must begin
  // with a comma and both must list the same fields in the same order. created_at lies weeks
  // before the passes, well beyond a task's first week.
  void task(int id, const std::string& columns = "", const std::string& values = "") {
    exec("INSERT INTO task (id, uid, title, created_at, updated_at" + columns + ") VALUES (" + std::to_string(id) +
         ", 'u" + std::to_string(id) + "', 'Task " + std::to_string(id) + "', '2024-01-01 08:00:00', 's'" + values +
         ");");
  }
  // The offset and base go into the SQL as they are, which lets NULL through; a base must
  // therefore bring its own quotes, as in "'start'". The fire moment is quoted here.
  void reminder(int id, int task_id, const char* fire_at, const char* offset = "NULL", const char* base = "NULL") {
    exec("INSERT INTO reminder (id, task_id, offset_min, fire_at, created_at, base) VALUES (" + std::to_string(id) +
         ", " + std::to_string(task_id) + ", " + offset + ", '" + fire_at + "', 's', " + base + ");");
  }
};

// A reminder set inside a gap rings at the gap's end, and the card and the spoken line both name that moment as the
// clock shows it. The rule puts the clock ten minutes forward at 15:30 on 10 June 2027, five minutes after the
// reminder for 15:35 is set: it rings at 15:40, and no card may say 3:35 PM, a time that clock never showed.
TEST_F(FollowUpPass, AReminderSetInAGapNamesTheTimeItRingsOnCardAndLine) {
  // A POSIX zone rule, where a minus means east of UTC: one hour ahead, then 1:10 ahead from day
  // 161, which is 10 June, at 15:30. That instant is 14:30 UTC, and clocks jump from 15:30 to
  // 15:40, so 15:35 is never shown.
  const test_support::ComputerZone zone("AAA-1BBB-1:10,J161/15:30,J300/3");
  const std::regex clock("[0-9]{1,2}:[0-9]{2} [AP]M");
  // Some wordings may name no time, and for those the loop below checks nothing. This flag makes
  // the test fail if none of the lines named one.
  bool spoken_with_time = false;
  for (const char* kind : {"task", "reminder"}) {
    // Several seeds let the choice of wording vary. Clearing meta on each turn drops the follow-up
    // memory, so each seed starts without lines already said.
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      exec("DELETE FROM reminder; DELETE FROM task; DELETE FROM meta;");
      tasks::NewTask r;
      r.title = "Call the bank";
      r.kind = kind;
      r.due_date = "2027-06-10";
      r.due_time = "15:35";
      r.reminder = "at_time";
      // 14:25 UTC at offset 60 is 15:25 on the clock, five minutes before the jump.
      tasks::create_task_with(db.get(), r, "2027-06-10 14:25:00", 60, false);
      ASSERT_EQ(scalar("SELECT fire_at FROM reminder"), "2027-06-10 14:30:00");
      // The pass runs after the jump, so the offset is now 70: 14:31 UTC reads 15:41, one minute
      // after the ring at 15:40.
      auto ctx = reminders::Ctx::create("2027-06-10 14:31:00", 70);
      ctx.main_person = "boss";
      const auto fired = reminders::run_pass(db.get(), ctx, seed);
      ASSERT_EQ(fired.size(), 1u) << kind;
      EXPECT_EQ(fired[0].time, "3:40 PM") << kind;
      EXPECT_EQ(fired[0].notify_body, std::string(kind) == "task" ? "Starts now" : "Set for 3:40 PM");
      for (auto said = std::sregex_iterator(fired[0].text.begin(), fired[0].text.end(), clock);
           said != std::sregex_iterator(); ++said) {
        EXPECT_EQ(said->str(), "3:40 PM") << kind << ": " << fired[0].text;
        spoken_with_time = true;
      }
    }
  }
  EXPECT_TRUE(spoken_with_time);
}

TEST_F(FollowUpPass, MomentsWordsAndBodies) {
  // One reminder on one task per row. The columns and values feed task(), and the offset and base
  // feed reminder(), so they follow the quoting rules of those two.
  struct Case {
    const char* name;
    std::string columns, values;
    const char* fire_at;
    const char* offset;
    const char* base;
    const char* now;
    const char* moment;
    const char* time;
    const char* body;
    const char* character;  // "boss" for the coach's live line
    const char* text;       // exact for fixed wording, else empty
    bool missed;
  };
  // The first two rows differ just in lateness: three minutes late still says "Starts now" in the
  // main voice, six minutes late says "Was due" in the plain one. The last two sit on either side
  // of the missed limit: from 06:00 to 08:01 is 121 minutes and missed, to 08:00 is 120 and not.
  const Case cases[] = {
      {"absolute, on time", ", due_date, due_time", ", '2024-02-29', '09:00'", "2024-02-29 09:00:00", "NULL", "NULL",
       "2024-02-29 09:03:00", "at_start", "9:00 AM", "Starts now", "boss", "", false},
      {"absolute, six minutes late", ", due_date, due_time", ", '2024-02-29', '09:00'", "2024-02-29 09:00:00", "NULL",
       "NULL", "2024-02-29 09:06:00", "at_start", "9:00 AM", "Was due 9:00 AM", "plain", "", false},
      {"offset 0", ", due_date, due_time", ", '2024-02-29', '09:00'", "2024-02-29 09:00:00", "0", "'start'",
       "2024-02-29 09:01:00", "at_start", "9:00 AM", "Starts now", "boss", "", false},
      {"offset ahead of the start", ", due_date, due_time", ", '2024-02-29', '10:00'", "2024-02-29 09:30:00", "30",
       "'start'", "2024-02-29 09:30:00", "before_start", "10:00 AM", "Starts 10:00 AM", "plain", "", false},
      {"deadline base", ", deadline_date, deadline_time", ", '2024-02-29', '17:00'", "2024-02-29 16:00:00", "60",
       "'deadline'", "2024-02-29 16:00:00", "deadline", "5:00 PM", "Deadline 5:00 PM", "plain",
       "Reminder: Task 1, deadline 5:00 PM.", false},
      {"an item", ", kind, due_date, due_time", ", 'reminder', '2024-02-29', '08:00'", "2024-02-29 08:00:00", "NULL",
       "NULL", "2024-02-29 08:00:00", "at_start", "8:00 AM", "Set for 8:00 AM", "plain", "Reminder: Task 1, 8:00 AM.",
       false},
      {"due yesterday, missed", ", due_date", ", '2024-02-28'", "2024-02-29 06:00:00", "NULL", "NULL",
       "2024-02-29 08:01:00", "at_start", "yesterday", "Was due yesterday", "plain", "", true},
      {"120 minutes late still notifies", ", due_date", ", '2024-02-28'", "2024-02-29 06:00:00", "NULL", "NULL",
       "2024-02-29 08:00:00", "at_start", "yesterday", "Was due yesterday", "plain", "", false},
  };
  for (const Case& c : cases) {
    // Deleting meta as well keeps the lines remembered in one case from steering the wording of
    // the next.
    exec("DELETE FROM reminder; DELETE FROM task; DELETE FROM meta;");
    task(1, c.columns, c.values);
    reminder(1, 1, c.fire_at, c.offset, c.base);
    const auto fired = reminders::run_pass(db.get(), at(c.now), 5);
    ASSERT_EQ(fired.size(), 1u) << c.name;
    const auto& f = fired[0];
    EXPECT_EQ(f.moment, c.moment) << c.name;
    EXPECT_EQ(f.time, c.time) << c.name;
    EXPECT_EQ(f.notify_body, c.body) << c.name;
    EXPECT_EQ(f.character, c.character) << c.name;
    // The coach's lines vary with the seed and the memory, so an exact text is expected just for
    // the fixed wordings. The title check that follows holds for both sorts.
    if (*c.text) EXPECT_EQ(f.text, c.text) << c.name;
    EXPECT_NE(f.text.find("Task 1"), std::string::npos) << c.name << ": " << f.text;
    EXPECT_EQ(f.missed, c.missed) << c.name;
    // A missed reminder is still returned and stamped as fired; what it loses is the notification.
    // The quiet hours test shows the exception.
    EXPECT_EQ(f.notify, !c.missed) << c.name;
    EXPECT_EQ(f.fired_at, c.now);
    EXPECT_EQ(f.unhandled, 1) << c.name;
    // The stamp is the moment of the pass, not the moment the reminder was set for, so lateness
    // can still be worked out from the two columns.
    EXPECT_EQ(scalar("SELECT fired_at FROM reminder WHERE id = 1"), c.now) << c.name;
  }
}

// An undated task's reminder set for 01:30 on the night New York's clocks go forward, fired late after the change:
// its time is the clock's reading at the fire moment, not that moment read in today's offset (02:30, a time the
// night never had).
TEST_F(FollowUpPass, AFireTimeFromBeforeADaylightChangeReadsAsTheClockShowedThen) {
  const test_support::ComputerZone zone("America/New_York");
  task(1);
  // 06:30 UTC less five hours is 1:30 AM, half an hour before the clocks change at 07:00 UTC.
  reminder(1, 1, "2027-03-14 06:30:00");
  // -240 is the offset after the change. Applied to the fire moment it would give 2:30 AM, so the
  // expected time shows that the zone's rule for that moment was used.
  auto ctx = reminders::Ctx::create("2027-03-14 13:00:00", -240);
  ctx.main_person = "boss";
  const auto fired = reminders::run_pass(db.get(), ctx, 5);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_TRUE(fired[0].missed);
  EXPECT_EQ(fired[0].time, "1:30 AM");
}

TEST_F(FollowUpPass, TwoRemindersOfOneTaskGetTwoLinesBothRemembered) {
  task(1, ", due_date, due_time, parent_id", ", '2024-02-29', '09:00', NULL");
  // Task 2 is a step of task 1, which is why its title carries the parent's name in the card.
  task(2, ", due_date, due_time, parent_id", ", '2024-02-29', '09:00', 1");
  reminder(1, 2, "2024-02-29 09:00:00");
  reminder(2, 2, "2024-02-29 09:01:00", "0", "'start'");
  const auto fired = reminders::run_pass(db.get(), at("2024-02-29 09:02:00"), 11);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].reminder_id, 1);
  EXPECT_EQ(fired[0].title, "Task 2, step of Task 1");
  // The count covers the whole pass: the first reminder already reports 2, although the second
  // comes after it in the list.
  EXPECT_EQ(fired[0].unhandled, 2);
  const auto memory = reminders::Memory::load(db.get());
  ASSERT_EQ(memory.history.shown.size(), 2u);
  // The second line is chosen with the first already in the memory. Were the memory updated just
  // once at the end, both reminders could get the same line.
  EXPECT_NE(memory.history.shown[0].line_id, memory.history.shown[1].line_id);
  // The exact JSON, keys in order. The line's text depends on the wording chosen, so it is escaped
  // and put in from the result itself. The time is the task's 9:00 AM, not the 9:01 at which this
  // reminder was set to fire.
  EXPECT_EQ(reminders::fired_to_json(fired[1]).dump(),
            R"({"reminderId":2,"taskId":2,"title":"Task 2, step of Task 1","time":"9:00 AM","text":)" +
                vx::json(fired[1].text).dump() +
                R"(,"character":"boss","missed":false,"firedAt":"2024-02-29 09:02:00","unhandled":2,)"
                R"("moment":"at_start","status":"todo","lengthMin":null,"kind":"task"})");
}

TEST_F(FollowUpPass, QuietHoursHoldEveryReminderAndWriteNothingThenFireInOrder) {
  // The span crosses midnight, and its end is outside it: 06:59 is held, 07:00 rings.
  reminders::set_quiet_hours(db.get(), "22:00", "07:00");
  task(1, ", due_date", ", '2024-02-29'");
  // The reminder with the lower id has the later fire moment, so the order expected below can come
  // from fire_at but not from the id or the order of insertion.
  reminder(1, 1, "2024-02-29 05:00:00");
  reminder(2, 1, "2024-02-29 04:00:00");
  EXPECT_TRUE(reminders::run_pass(db.get(), at("2024-02-29 06:59:00"), 1).empty());
  // A held pass must leave no mark. A fired_at written now would take the reminder out of the
  // morning's pass, and a remembered line would count as said though nobody heard it.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM reminder WHERE fired_at IS NOT NULL"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key = 'coach_history'"), "0");
  const auto fired = reminders::run_pass(db.get(), at("2024-02-29 07:00:00"), 1);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].reminder_id, 2);
  EXPECT_EQ(fired[1].reminder_id, 1);
  // Held through the night, three hours late: missed, and still notified because the coach held it back.
  EXPECT_TRUE(fired[0].missed);
  EXPECT_TRUE(fired[0].notify);
  EXPECT_TRUE(fired[1].notify);
  auto off = at("2024-02-29 07:00:00");
  off.tasks_enabled = false;
  EXPECT_TRUE(reminders::run_pass(db.get(), off, 1).empty());
}

TEST_F(FollowUpPass, ASnoozeWhoseChainBeganOnTheDeadlineStandsForTheDeadline) {
  // The start day and the deadline differ, so the result tells which of them the snooze stood for:
  // the deadline is tomorrow, the start is today.
  task(1, ", due_date, deadline_date, deadline_time", ", '2024-02-29', '2024-03-01', '17:00'");
  // The snooze has neither offset nor base of its own. What ties it to the deadline is snooze_of,
  // so the pass has to follow that link to reminder 1 and take the base from there.
  exec("INSERT INTO reminder (id, task_id, offset_min, fire_at, fired_at, acknowledged_at, created_at, base) VALUES "
       "(1, 1, 60, '2024-02-29 07:00:00', '2024-02-29 07:00:00', '2024-02-29 07:01:00', 's', 'deadline');"
       "INSERT INTO reminder (id, task_id, offset_min, fire_at, created_at, snooze_of) VALUES "
       "(2, 1, NULL, '2024-02-29 09:00:00', 's', 1);");
  const auto fired = reminders::run_pass(db.get(), at("2024-02-29 09:00:00"), 3);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].moment, "deadline");
  EXPECT_EQ(fired[0].time, "tomorrow at 5:00 PM");
  EXPECT_EQ(fired[0].text, "Reminder: Task 1, deadline tomorrow at 5:00 PM.");
  EXPECT_EQ(fired[0].notify_body, "Deadline tomorrow at 5:00 PM");
}

// Another connection holds the write lock when the pass begins its transaction; while the pass waits it answers
// the reminder. The pass's second look sees the answer and fires nothing.
TEST_F(FollowUpPass, AnAnswerBetweenTheTwoLooksIsSeenByTheSecond) {
  task(1, ", due_date", ", '2024-02-29'");
  reminder(1, 1, "2024-02-29 08:00:00");
  auto other = tasks::open_tasks_db();
  // IMMEDIATE takes the write lock at once rather than at the first write, so the lock is already
  // held when the pass asks for it.
  sql::exec(other.get(), "BEGIN IMMEDIATE");
  struct Waiting {
    sqlite3* other;
    bool answered = false;
  } waiting{other.get()};
  // SQLite calls this handler when the pass cannot get the lock. The handler answers the reminder
  // on the other connection and commits, which frees the lock; returning 1 asks SQLite to try
  // again, and that try can succeed.
  sqlite3_busy_handler(
      db.get(),
      [](void* data, int) {
        auto* w = static_cast<Waiting*>(data);
        // The handler may be called more than once. A second run would send COMMIT with no
        // transaction open, which is an error.
        if (!w->answered) {
          sql::exec(w->other, "UPDATE reminder SET fired_at = '2024-02-29 08:30:00', acknowledged_at = "
                              "'2024-02-29 08:31:00' WHERE id = 1; COMMIT;");
          w->answered = true;
        }
        return 1;
      },
      &waiting);
  EXPECT_TRUE(reminders::run_pass(db.get(), at("2024-02-29 09:00:00"), 1).empty());
  // Shows that the pass did wait for the lock. Without this, an empty result could come from a
  // pass that never met the other writer.
  EXPECT_TRUE(waiting.answered);
  // The other connection's stamp stands; the pass did not write its own 09:00 over it.
  EXPECT_EQ(scalar("SELECT fired_at FROM reminder WHERE id = 1"), "2024-02-29 08:30:00");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key = 'coach_history'"), "0");
}

// A reminder fired under the pass's feet (a trigger stands in for a writer the lock did not keep out) trips the
// row-count guard: nothing of the pass is written.
TEST_F(FollowUpPass, AReminderFiredMeanwhileTripsTheGuardAndNothingIsWritten) {
  task(1, ", due_date", ", '2024-02-29'");
  reminder(1, 1, "2024-02-29 08:00:00");
  reminder(2, 1, "2024-02-29 08:10:00");
  // Stamping reminder 1 makes the trigger stamp reminder 2 before the pass reaches it. The trigger
  // runs inside the pass's own transaction, so its write is undone together with the pass's, and
  // the count below is 0 rather than 1.
  exec("CREATE TEMP TRIGGER fire_the_second AFTER UPDATE OF fired_at ON reminder WHEN NEW.id = 1 BEGIN "
       "UPDATE reminder SET fired_at = '2024-02-29 08:59:00' WHERE id = 2; END;");
  EXPECT_EQ(tasks_fixture::failure_of([&] { reminders::run_pass(db.get(), at("2024-02-29 09:00:00"), 1); }),
            "Some reminders had already been handled.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM reminder WHERE fired_at IS NOT NULL"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key = 'coach_history'"), "0");
}

TEST_F(FollowUpPass, SpeaksNowSetsTheDaysStressAsideButNotACrisis) {
  coach::Facts facts;
  facts.stress = true;
  EXPECT_TRUE(reminders::speaks_now(facts, 1, "Task 1", {coach::Kind::Remind}));
  EXPECT_TRUE(reminders::speaks_now(facts, 1, "Task 1", {coach::Kind::Checkin}));
  // Stress is still set here, so this also shows that setting stress aside does not let a crisis
  // through.
  facts.crisis = true;
  EXPECT_FALSE(reminders::speaks_now(facts, 1, "Task 1", {coach::Kind::Remind}));
}

TEST_F(FollowUpPass, WaitingListsFiredUnhandledRemindersWithTheirMoments) {
  const auto ctx = at("2024-02-29 12:00:00");
  EXPECT_TRUE(reminders::waiting(db.get(), ctx).empty());
  task(1);  // no dates
  // A deadline on the next day and a start today, so that the entry's moment, time and start date
  // can be told apart.
  task(2, ", deadline_date, due_date", ", '2024-03-01', '2024-02-29'");
  task(3, ", status, done_at", ", 'done', 's'");
  // Two of the four rows must stay out of the list: reminder 2 is acknowledged and reminder 4
  // belongs to a done task. Reminder 2 still matters, because the snooze in reminder 3 takes its
  // deadline base from it.
  exec("INSERT INTO reminder (id, task_id, offset_min, fire_at, fired_at, created_at, base, snooze_of) VALUES "
       "(1, 1, NULL, '2024-02-29 08:00:00', '2024-02-29 10:01:00', 's', NULL, NULL),"
       "(2, 2, 60, '2024-02-29 07:00:00', '2024-02-29 07:00:00', 's', 'deadline', NULL),"
       "(3, 2, NULL, '2024-02-29 09:00:00', '2024-02-29 11:00:00', 's', NULL, 2),"
       "(4, 3, NULL, '2024-02-29 09:00:00', '2024-02-29 09:00:00', 's', NULL, NULL);"
       "UPDATE reminder SET acknowledged_at = '2024-02-29 07:05:00' WHERE id = 2;");
  const auto list = reminders::waiting(db.get(), ctx);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].reminder_id, 1);
  // Without dates on the task there is nothing to name, so the time is empty; it does not fall
  // back to the fire moment here.
  EXPECT_EQ(list[0].time, "");
  EXPECT_EQ(list[0].start_date, std::nullopt);
  EXPECT_TRUE(list[0].missed);  // fired 121 minutes late
  EXPECT_EQ(list[1].reminder_id, 3);
  EXPECT_EQ(list[1].moment, "deadline");  // the snooze's chain began on the deadline
  // The deadline has a day but no time, so the day stands alone, without "at" and a clock.
  EXPECT_EQ(list[1].time, "tomorrow");
  EXPECT_FALSE(list[1].missed);  // 120 minutes
  EXPECT_TRUE(list[1].snoozed);
  EXPECT_EQ(list[1].start_date, "2024-02-29");  // the day its card reads a time box's span on
  // The card of a waiting reminder carries fireAt and snoozed, and has no text, voice or unhandled
  // count, unlike the JSON of a reminder that has just fired.
  EXPECT_EQ(reminders::waiting_to_json(list[1]).dump(),
            R"({"reminderId":3,"taskId":2,"title":"Task 2","time":"tomorrow","fireAt":"2024-02-29 09:00:00",)"
            R"("firedAt":"2024-02-29 11:00:00","missed":false,"snoozed":true,"moment":"deadline","status":"todo",)"
            R"("lengthMin":null,"kind":"task"})");
}

}  // namespace
