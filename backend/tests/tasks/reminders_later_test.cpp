// Later and postpone, plain and with the coach's push-back ladder.
#include "tasks/reminders_later.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/computer_zone.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/task_safety.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks_fixture::failure_of;

// Answers one fired reminder of a task with Later, a new date or Not now, then compares the reply
// with the reminder, task and event rows and with the stored memory. The last argument of those
// calls turns the coach's push-back on, and the context's person decides how hard it pushes. A
// push changes no date and leaves the firing open, so the same call can be repeated until it is
// accepted. The fixture also installs a text screen of its own for the length of a test, which
// decides when a given reason makes the coach relent.
class ReminderLater : public tasks_fixture::TasksDb {
 protected:
  void SetUp() override {
    TasksDb::SetUp();
    task_safety::Hooks hooks;
    // Only a text that contains "can't cope" is flagged, so a test decides by its reason alone
    // whether the coach relents.
    hooks.assess = [](std::string_view text) {
      return task_safety::Screened{text.find("can't cope") != std::string_view::npos ? task_safety::Concern::Stress
                                                                                     : task_safety::Concern::None};
    };
    task_safety::install(hooks);
  }
  void TearDown() override {
    // The hooks are installed outside the fixture object and would outlive it. Empty ones are put
    // back so that the next test in the same process does not meet this screen.
    task_safety::install({});
    TasksDb::TearDown();
  }
  // The boss is the default because that voice pushes back. Tests that need an answer accepted at
  // once with the ladder on ask for "plain".
  reminders::Ctx at(const char* now, const char* person = "boss") {
    auto c = reminders::Ctx::create(now, 0);
    c.main_person = person;
    return c;
  }
  // Task 1 due on the date (high priority), with fired reminder 1.
  void fired_task(const std::string& due_date, const std::string& extra_columns = "",
                  const std::string& extra_values = "") {
    // The extra columns and values have to begin with a comma, since they are spliced in behind
    // the fixed ones. The reminder has fired but has no `acknowledged_at`, which makes it the one
    // waiting firing that the replies count in `unhandled`.
    exec("INSERT INTO task (id, uid, title, due_date, priority, created_at, updated_at" + extra_columns +
         ") VALUES (1, 'u1', 'Send the report', '" + due_date + "', 'high', '2024-01-01 08:00:00', 's'" +
         extra_values + ");"
         "INSERT INTO reminder (id, task_id, fire_at, fired_at, created_at) VALUES (1, 1, '2024-02-29 09:00:00', "
         "'2024-02-29 09:00:00', 's');");
  }
};

TEST(LaterChoices, EveningOnlyUntilHalfPastFiveAndTheWordsAreExact) {
  // The argument is the minute of the day: 17:30 is 1050 and still offers the evening, while 1051
  // leaves three choices.
  EXPECT_EQ(reminders::later_choices(17 * 60 + 30).size(), 4u);
  const auto late = reminders::later_choices(17 * 60 + 31);
  ASSERT_EQ(late.size(), 3u);
  EXPECT_EQ(late[2], (std::pair<std::string, std::string>{"tomorrow_morning", "Tomorrow morning"}));
  // A choice may come as a bare string or as an object with the choice as its key and null as its
  // value. A capital letter, a value other than null or a number is refused with the list of
  // accepted words.
  EXPECT_EQ(reminders::later_choice_from_json("one_hour"), reminders::LaterChoice::OneHour);
  EXPECT_EQ(reminders::later_choice_from_json(vx::json{{"this_evening", nullptr}}), reminders::LaterChoice::ThisEvening);
  for (const vx::json& bad : {vx::json("One_hour"), vx::json{{"one_hour", 1}}, vx::json(3)}) {
    EXPECT_EQ(tasks_fixture::failure_of([&] { reminders::later_choice_from_json(bad); })
                  .find("expected one of `ten_minutes`, `one_hour`, `this_evening`, `tomorrow_morning`") !=
                  std::string::npos,
              true)
        << bad.dump();
  }
}

TEST_F(ReminderLater, PlainSnoozeAcrossMidnightAndAnEveningAlreadyGone) {
  fired_task("2024-03-05");
  // Ten minutes after 23:55 is 00:05 on the next day, which in this leap year is 1 March, so the
  // reply has to carry a new date along with the new time.
  const auto reply = reminders::later(db.get(), at("2024-02-29 23:55:00"), 1, reminders::LaterChoice::TenMinutes, "",
                                      1, true);  // not due today: plain
  EXPECT_EQ(reply.kind, "accepted");
  EXPECT_EQ(reply.text, std::nullopt);
  EXPECT_TRUE(reply.applied);
  EXPECT_EQ(reply.new_date, "2024-03-01");
  EXPECT_EQ(reply.new_time, "00:05");
  ASSERT_TRUE(reply.new_reminder_id);
  EXPECT_TRUE(reply.why.empty());
  EXPECT_EQ(reply.unhandled, 0);
  // Firing 1 has been answered and its snooze took an id of its own, so a fresh firing with a
  // distant id is added for the refusal.
  exec("INSERT INTO reminder (id, task_id, fire_at, fired_at, created_at) VALUES (9, 1, '2024-02-29 09:00:00', "
       "'2024-02-29 09:00:00', 's');");
  EXPECT_EQ(failure_of([&] {
              reminders::later(db.get(), at("2024-02-29 18:30:00"), 9, reminders::LaterChoice::ThisEvening, "", 1,
                               false);
            }),
            "Pick a time later than now.");
  // The refusal comes without the firing being marked as handled, so another choice can still be
  // made for it.
  EXPECT_EQ(scalar("SELECT acknowledged_at IS NULL FROM reminder WHERE id = 9"), "1");
}

// Once the snooze is committed, reads of the tasks are refused (as a failing disk would): the answer still
// succeeds, so that a retry cannot snooze twice.
TEST_F(ReminderLater, ACountThatCannotBeReadAfterTheSnoozeStillAnswersSuccess) {
  fired_task("2024-03-05");
  // This second firing stays open, so a count that could be read would be 1. The 0 expected below
  // can therefore come only from the failed read.
  exec("INSERT INTO reminder (id, task_id, fire_at, fired_at, created_at) VALUES (2, 1, '2024-02-29 09:00:00', "
       "'2024-02-29 09:00:00', 's');");
  // SQLite takes the authorizer as a plain function pointer, so the lambda cannot capture anything
  // and the flag has to be static. The assignment that follows resets it when the test runs more
  // than once in a process.
  static bool committed = false;
  committed = false;
  // SQLite consults the authorizer while it prepares a statement. Preparing COMMIT sets the flag,
  // and from then on any statement that reads the `task` table fails to prepare.
  sqlite3_set_authorizer(
      db.get(),
      [](void*, int action, const char* first, const char*, const char*, const char*) {
        if (action == SQLITE_TRANSACTION && first && std::string_view(first) == "COMMIT") committed = true;
        if (committed && action == SQLITE_READ && first && std::string_view(first) == "task") return SQLITE_DENY;
        return SQLITE_OK;
      },
      nullptr);
  const auto reply =
      reminders::later(db.get(), at("2024-02-29 10:00:00"), 1, reminders::LaterChoice::OneHour, "", 1, false);
  // The authorizer is taken off again before the checks, which use the same connection.
  sqlite3_set_authorizer(db.get(), nullptr, nullptr);
  // Shows that the refusal was in force, without which the test would prove nothing.
  EXPECT_TRUE(committed);
  EXPECT_TRUE(reply.applied);
  EXPECT_EQ(reply.unhandled, 0);  // one is still waiting, but the count could not be read
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM reminder WHERE snooze_of = 1"), "1");
}

// A Later pressed again on the same firing (a second window, a retry) answers with the first snooze, so the
// first press's undo still takes it back; another choice puts the firing off again, replacing the snooze.
TEST_F(ReminderLater, ARepeatedLaterAnswersWithTheFirstSnoozeAndAnotherChoiceReplacesIt) {
  fired_task("2024-02-29");
  const auto first = reminders::later(db.get(), at("2024-02-29 10:00:00", "plain"), 1,
                                      reminders::LaterChoice::OneHour, "", 7, true);
  ASSERT_EQ(first.kind, "accepted");
  // Remembers how many lines the coach has said after the first press, to show later that the
  // repeats add none.
  const auto lines = reminders::Memory::load(db.get()).history.shown.size();
  // An hour counted from 10:01:30 would ring at 11:01. Getting 11:00 and the same reminder id
  // shows that the first snooze is returned and not worked out again.
  for (const char* again : {"2024-02-29 10:00:20", "2024-02-29 10:01:30"}) {
    const auto repeat = reminders::later(db.get(), at(again, "plain"), 1, reminders::LaterChoice::OneHour, "", 7, true);
    EXPECT_EQ(repeat.kind, "accepted") << again;
    EXPECT_TRUE(repeat.applied) << again;
    EXPECT_EQ(repeat.new_reminder_id, first.new_reminder_id) << again;
    EXPECT_EQ(repeat.new_date, "2024-02-29") << again;
    EXPECT_EQ(repeat.new_time, "11:00") << again;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE kind = 'snoozed'"), "1");
  EXPECT_EQ(reminders::Memory::load(db.get()).history.shown.size(), lines);  // the coach spoke for the first only
  // The undo names the id from the first press and still finds its row, which it could not if a
  // repeat had replaced the snooze.
  tasks::undo_snooze(db.get(), 1, *first.new_reminder_id, "2024-02-29 10:01:40", 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM reminder WHERE snooze_of = 1"), "0");

  // The undo has opened the firing again, so this press makes a new snooze at 10:12. The different
  // choice after it replaces that one, and a single row is left, for 09:00 the next morning.
  const auto soon = reminders::later(db.get(), at("2024-02-29 10:02:00", "plain"), 1,
                                     reminders::LaterChoice::TenMinutes, "", 7, false);
  const auto morning = reminders::later(db.get(), at("2024-02-29 10:02:00", "plain"), 1,
                                        reminders::LaterChoice::TomorrowMorning, "", 7, false);
  EXPECT_EQ(soon.new_time, "10:12");
  EXPECT_EQ(morning.new_time, "09:00");
  EXPECT_EQ(column("SELECT fire_at FROM reminder WHERE snooze_of = 1"),
            std::vector<std::string>{"2024-03-01 09:00:00"});
}

TEST_F(ReminderLater, TheBossPushesThreeTimesOnAnImportantTaskThenAccepts) {
  // The task is due on the day of the clock reading and has high priority, which gives the boss a
  // ladder of three pushes.
  fired_task("2024-02-29");
  const auto ctx = at("2024-02-29 10:00:00");
  // The calls are identical and the test passes no level along, so the step is worked out from
  // what the earlier calls left behind.
  for (int level = 1; level <= 3; ++level) {
    const auto push = reminders::later(db.get(), ctx, 1, reminders::LaterChoice::OneHour, "", 7, true);
    EXPECT_EQ(push.kind, "push");
    EXPECT_EQ(push.step, level);
    EXPECT_EQ(push.of, 3u);
    EXPECT_FALSE(push.applied);
    EXPECT_EQ(push.new_reminder_id, std::nullopt);
    ASSERT_TRUE(push.text);
    EXPECT_EQ(push.unhandled, 1);  // nothing changed
  }
  const auto accept = reminders::later(db.get(), ctx, 1, reminders::LaterChoice::OneHour, "", 7, true);
  EXPECT_EQ(accept.kind, "accepted");
  EXPECT_TRUE(accept.applied);
  EXPECT_TRUE(accept.text);
  // Three pushes and the acceptance make four remembered lines.
  EXPECT_EQ(reminders::Memory::load(db.get()).history.shown.size(), 4u);
  EXPECT_EQ(reminders::later_reply_to_json(accept).begin().key(), "kind");
}

TEST_F(ReminderLater, AFlaggedReasonRelentsAndHandlesTheReminder) {
  fired_task("2024-02-29");
  const auto reply =
      reminders::later(db.get(), at("2024-02-29 10:00:00"), 1, reminders::LaterChoice::OneHour, "I can't cope", 7, true);
  // Without the reason the boss would push here. Relenting asks for a new date and makes no
  // snooze, so `applied` is false, yet the firing counts as handled and nothing is left waiting.
  EXPECT_EQ(reply.kind, "relent");
  EXPECT_TRUE(reply.ask_date);
  EXPECT_FALSE(reply.applied);
  EXPECT_EQ(reply.unhandled, 0);
}

TEST_F(ReminderLater, AnItemTakesThePlainPathEvenWithTheLadder) {
  // Due today, high priority, the boss and the ladder switched on would lead to a push for a task.
  // The kind alone sends it down the plain path, where the coach says nothing.
  fired_task("2024-02-29", ", kind", ", 'reminder'");
  const auto reply = reminders::later(db.get(), at("2024-02-29 10:00:00"), 1, reminders::LaterChoice::OneHour, "", 7, true);
  EXPECT_EQ(reply.kind, "accepted");
  EXPECT_EQ(reply.text, std::nullopt);
}

TEST_F(ReminderLater, PostponeChecksTheNewMomentAndKeepsOrClearsTheTime) {
  fired_task("2024-02-29", ", due_time", ", '15:00'");
  const auto ctx = at("2024-02-29 10:00:00", "plain");
  struct Case {
    const char* date;
    std::optional<std::string> time;
    const char* error;
  };
  // The new moment has to be later than the task's present one, not just later than now: at 10:00
  // a move to 14:00 is refused because the task is due at 15:00. A date without a time keeps
  // 15:00, so the same day gives the same moment and is refused as well.
  for (const Case& c : {Case{"2024-02-29", std::nullopt, "Pick a later day or time."},
                        Case{"2024-02-29", "14:00", "Pick a later day or time."},
                        Case{"2024-02-30", std::nullopt, "That date is not a real date."},
                        Case{"2024-03-01", "7:30", "That time is not a real time."}}) {
    EXPECT_EQ(failure_of([&] { reminders::postpone_task(db.get(), ctx, 1, c.date, c.time, "", 1, false); }), c.error)
        << c.date;
  }
  // Spaces around the date are ignored, and the same day is fine as long as the time moves on,
  // here from 15:00 to 15:30.
  auto moved = reminders::postpone_task(db.get(), ctx, 1, " 2024-02-29 ", "15:30", "", 1, false);
  EXPECT_TRUE(moved.applied);
  EXPECT_EQ(moved.new_time, "15:30");
  // A blank time counts as none given, so it does not clear the stored one.
  moved = reminders::postpone_task(db.get(), ctx, 1, "2024-03-01", " ", "", 1, false);
  EXPECT_EQ(moved.new_time, "15:30");  // the time is kept
  EXPECT_EQ(scalar("SELECT due_date || ' ' || due_time FROM task WHERE id = 1"), "2024-03-01 15:30");
  // With no time stored and none given, the task stays without one and no time is made up for it.
  exec("UPDATE task SET due_time = NULL WHERE id = 1");
  moved = reminders::postpone_task(db.get(), ctx, 1, "2024-03-02", std::nullopt, "", 1, false);
  EXPECT_EQ(moved.new_time, std::nullopt);
  EXPECT_EQ(scalar("SELECT due_time IS NULL FROM task WHERE id = 1"), "1");
  exec("UPDATE task SET status = 'done', done_at = 's' WHERE id = 1");
  EXPECT_EQ(failure_of([&] { reminders::postpone_task(db.get(), ctx, 1, "2024-03-09", std::nullopt, "", 1, false); }),
            "That task is done. Reopen it first.");
}

// Later pressed three minutes before the clocks go forward: the coach's sentence, "newTime" and the stored moment
// all name the moment the snooze rings, read on the clock as it will be then. The rule string puts the clock ten
// minutes forward at 15:30 on 10 June 2027.
TEST_F(ReminderLater, LaterBeforeAChangeSaysTheTimeItRings) {
  struct Press {
    // `sent` is the offset at the moment of the press, before the change. `fire_at` is in UTC, and
    // the other two times are what the clock shows once it has changed.
    const char* zone; const char* now; std::int64_t sent; reminders::LaterChoice choice;
    const char* fire_at; const char* new_time; const char* said_time;
  };
  using reminders::LaterChoice;
  // In New York 06:57 UTC is 01:57, and ten minutes on is 07:07 UTC. The old offset would call
  // that 02:07, an hour the clock skips, so it is named 03:07. In the last row the offset grows
  // from 60 to 70 minutes, so 14:37 UTC reads 15:47 and not 15:37.
  const Press rows[] = {
      {"America/New_York", "2027-03-14 06:57:00", -300, LaterChoice::TenMinutes, "2027-03-14 07:07:00", "03:07",
       "3:07 AM"},
      {"America/New_York", "2027-03-14 06:57:00", -300, LaterChoice::OneHour, "2027-03-14 07:57:00", "03:57",
       "3:57 AM"},
      {"AAA-1BBB-1:10,J161/15:30,J300/3", "2027-06-10 14:27:00", 60, LaterChoice::TenMinutes, "2027-06-10 14:37:00",
       "15:47", "3:47 PM"},
  };
  for (const Press& row : rows) {
    const test_support::ComputerZone zone(row.zone);
    // Emptying `meta` drops the coach's memory too, so what was said in one row cannot shape the
    // sentence of the next.
    exec("DELETE FROM reminder; DELETE FROM task; DELETE FROM meta;");
    // The task is due on the day of the press. A task due later would take the plain path, and
    // there would be no sentence to check.
    fired_task(std::string(row.now).substr(0, 10));
    auto ctx = reminders::Ctx::create(row.now, row.sent);
    ctx.main_person = "plain";  // accepts at once, naming the new moment
    const auto reply = reminders::later(db.get(), ctx, 1, row.choice, "", 1, true);
    ASSERT_EQ(reply.kind, "accepted") << row.zone;
    ASSERT_TRUE(reply.text && reply.new_reminder_id) << row.zone;
    EXPECT_EQ(scalar("SELECT fire_at FROM reminder WHERE id = " + std::to_string(*reply.new_reminder_id)),
              row.fire_at) << row.zone;
    EXPECT_EQ(reply.new_time, row.new_time) << row.zone;
    // Only the time is looked for in the sentence, so its wording is free to differ.
    EXPECT_NE(reply.text->find(row.said_time), std::string::npos) << row.zone << ": " << *reply.text;
  }
}

TEST_F(ReminderLater, PostponeWithTheLadderPushesWithoutMovingTheTask) {
  fired_task("2024-02-29");
  const auto push =
      reminders::postpone_task(db.get(), at("2024-02-29 10:00:00"), 1, "2024-03-01", std::nullopt, "", 3, true);
  EXPECT_EQ(push.kind, "push");
  EXPECT_FALSE(push.applied);
  EXPECT_EQ(scalar("SELECT due_date FROM task WHERE id = 1"), "2024-02-29");
  // The push left the firing open and the date unmoved, so the same request can be made again, now
  // with the voice that accepts it.
  const auto plain =
      reminders::postpone_task(db.get(), at("2024-02-29 10:00:00", "plain"), 1, "2024-03-01", std::nullopt, "", 3, true);
  EXPECT_EQ(plain.kind, "accepted");  // the plain voice never pushes
  EXPECT_TRUE(plain.applied);
  EXPECT_EQ(scalar("SELECT due_date FROM task WHERE id = 1"), "2024-03-01");
}

}  // namespace

namespace {

TEST_F(ReminderLater, NotNowSetsTheTaskAsideCountsADismissalAndIsUndone) {
  fired_task("2024-03-05");
  const auto ctx = at("2024-02-29 10:00:00");
  // The ladder is switched on, but the task is due on 5 March and not today, so Not now is
  // accepted without a push.
  const auto reply = reminders::not_now(db.get(), ctx, 1, "", 1, true);  // not due today: no coach
  EXPECT_EQ(reply.kind, "accepted");
  EXPECT_TRUE(reply.applied);
  EXPECT_EQ(reply.new_date, std::nullopt);
  EXPECT_EQ(reply.unhandled, 0);
  auto memory = reminders::Memory::load(db.get());
  // 19782 is the day number of 29 February 2024. Seven days more is 7 March, the same date the
  // event records below.
  EXPECT_EQ(memory.history.not_now, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 19782 + 7}}));
  EXPECT_EQ(memory.dismissals_in_row, 1u);
  // The memory keeps the id of the event that was counted as a dismissal, and the undo sets it
  // back to 0.
  EXPECT_EQ(std::to_string(memory.last_dismissed_event), scalar("SELECT MAX(id) FROM task_event"));
  EXPECT_EQ(scalar("SELECT to_value FROM task_event WHERE field = 'not_now'"), "2024-03-07");

  // One undo takes back everything Not now did: the task leaves the list, the count returns to 0
  // and the firing is open again.
  const auto task = reminders::undo_not_now(db.get(), ctx, 1);
  EXPECT_EQ(task.id, 1);
  memory = reminders::Memory::load(db.get());
  EXPECT_TRUE(memory.history.not_now.empty());
  EXPECT_EQ(memory.dismissals_in_row, 0u);
  EXPECT_EQ(memory.last_dismissed_event, 0);
  EXPECT_EQ(scalar("SELECT acknowledged_at IS NULL FROM reminder WHERE id = 1"), "1");
}

TEST_F(ReminderLater, ManyNotNowsOnOneFiringCountOnce) {
  fired_task("2024-03-05");
  const auto ctx = at("2024-02-29 10:00:00");
  std::vector<std::thread> callers;
  std::vector<std::string> failures(30);
  // Both vectors have their full size before the first thread starts, so no element moves while a
  // thread writes to its own. The empty kind cannot pass for an answer that never arrived.
  std::vector<reminders::LaterReply> replies(30, reminders::LaterReply::of_kind(""));
  for (std::size_t i = 0; i < replies.size(); ++i)
    callers.emplace_back([&, i] {
      // A connection for each thread makes the calls meet in the database, where one of them is
      // recorded and the others have to recognise it.
      data_lock::Connection own = tasks::open_tasks_db();
      failures[i] = failure_of([&] { replies[i] = reminders::not_now(own.get(), ctx, 1, "", 1, false); });
    });
  for (auto& caller : callers) caller.join();
  // All thirty callers are told that it worked, though a single event and a single dismissal were
  // stored. A late or repeated press is thus no error for the person who made it.
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(failures[i], "");
    EXPECT_EQ(replies[i].kind, "accepted");
    EXPECT_TRUE(replies[i].applied);
    EXPECT_EQ(replies[i].unhandled, 0);
  }
  EXPECT_EQ(reminders::Memory::load(db.get()).dismissals_in_row, 1u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE field = 'not_now'"), "1");

  // The next firing of the task is a dismissal of its own.
  exec("INSERT INTO reminder (id, task_id, fire_at, fired_at, created_at) VALUES (2, 1, '2024-02-29 11:00:00', "
       "'2024-02-29 11:00:00', 's');");
  const auto later = at("2024-02-29 11:05:00");
  reminders::not_now(db.get(), later, 2, "", 1, false);
  reminders::not_now(db.get(), later, 2, "", 1, false);
  const auto memory = reminders::Memory::load(db.get());
  // Firing 2 was pressed twice and adds one, which makes two dismissals in a row. The list still
  // has one entry, because both firings belong to the same task.
  EXPECT_EQ(memory.dismissals_in_row, 2u);
  EXPECT_EQ(memory.history.not_now.size(), 1u);
}

TEST_F(ReminderLater, NotNowWithTheLadderPushesFirstAndRefusesItems) {
  fired_task("2024-02-29");
  const auto push = reminders::not_now(db.get(), at("2024-02-29 10:00:00"), 1, "", 1, true);
  EXPECT_EQ(push.kind, "push");
  EXPECT_FALSE(push.applied);
  EXPECT_TRUE(push.text);
  EXPECT_EQ(push.unhandled, 1);
  const auto memory = reminders::Memory::load(db.get());
  // A push is not yet a dismissal: it adds a line to the history but leaves the count alone.
  EXPECT_EQ(memory.dismissals_in_row, 0u);
  EXPECT_EQ(memory.history.shown.size(), 1u);  // only the push line
  // Changing the kind of the same row shows that the refusal depends on the kind alone, as the
  // firing is still open and the ladder is off.
  exec("UPDATE task SET kind = 'reminder' WHERE id = 1");
  EXPECT_EQ(failure_of([&] { reminders::not_now(db.get(), at("2024-02-29 10:00:00"), 1, "", 1, false); }),
            "A reminder has Done and Later only.");
}

}  // namespace
