// The follow-up commands through the real command table.
#include <gtest/gtest.h>

#include "app/floating_icon_tasks.hpp"
#include "library/floating_fixture.hpp"
#include "library/floating_icon.hpp"
#include "library/nudge_card.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "settings/settings.hpp"
#include "support/command_harness.hpp"
#include "support/computer_zone.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_services.hpp"

namespace {

using window_shell::Answer;

// Runs follow-up and reminder commands by name through the command harness, then checks the
// answer, the stored rows or settings, and the events the shell recorded. Most tests seed SQLite
// rows directly with fixed ids, call commands that refer to those ids, and read the effects back.
// Events pile up in the shell over a test, so a count or a last event depends on the calls made
// before it.
class ReminderCommands : public test_support::CommandHarnessWithData {
 protected:
  // Dumps the ordered form of an answer, so key order is part of what a test compares. An answer
  // without that form gives the word "unordered", which makes the comparison fail readably instead
  // of reading an empty optional.
  static std::string in_order(const Answer& answer) { return answer.in_order ? answer.in_order->dump() : "unordered"; }
};

TEST_F(ReminderCommands, QuietHoursSetAndGetAnswerThePairInOrder) {
  Answer answer = call("followups_quiet_hours_get");
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(in_order(answer), R"({"start":null,"end":null})");

  // The spaces around 21:00 are deliberate: the answer below holds the trimmed time.
  answer = call("followups_quiet_hours_set", {{"start", " 21:00 "}, {"end", "08:00"}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(in_order(answer), R"({"start":"21:00","end":"08:00"})");
  EXPECT_EQ(in_order(call("followups_quiet_hours_get")), R"({"start":"21:00","end":"08:00"})");

  // One pair lacks its end, the other has a one-digit hour. Both get the same sentence, so 9:00 is
  // not quietly read as 09:00.
  for (const vx::json& refused : {vx::json{{"start", "21:00"}, {"end", nullptr}}, vx::json{{"start", "9:00"}, {"end", "08:00"}}}) {
    answer = call("followups_quiet_hours_set", refused);
    EXPECT_EQ(answer.kind, Answer::Kind::Failure) << refused.dump();
    EXPECT_EQ(answer.failure, "Quiet hours need a start time and an end time, like 21:00 and 08:00.");
  }
  // Reading again after the two refusals shows that the pair saved earlier is untouched.
  EXPECT_EQ(in_order(call("followups_quiet_hours_get")), R"({"start":"21:00","end":"08:00"})");

  // Two empty strings clear the hours, and the answer goes back to the null pair seen at the
  // start.
  answer = call("followups_quiet_hours_set", {{"start", ""}, {"end", ""}});
  EXPECT_EQ(in_order(answer), R"({"start":null,"end":null})");
  // Covers the whole test: neither the two accepted changes nor the refusals announced an event.
  // The held reminder test relies on this when it expects no events after setting quiet hours.
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(ReminderCommands, WaitingAnswersTheListAndRefusesABadOffset) {
  Answer answer = call("reminders_waiting", {{"tzOffsetMinutes", 60}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(in_order(answer), "[]");
  // 961 minutes is 16 hours and 1 minute. The offset is refused with a sentence of its own, not
  // answered with an empty list.
  answer = call("reminders_waiting", {{"tzOffsetMinutes", 961}});
  EXPECT_EQ(answer.failure, "The computer's time zone was not understood.");
}

// A task moved three times and completed with "cheer" gets one line in the chosen voice; the plain voice none.
TEST_F(ReminderCommands, CompletionsCheerInTheChosenVoice) {
  // The voice is written straight to settings, without the command that would announce it. A
  // nullopt result means the update succeeded.
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.main_person = "father"; }), std::nullopt);
  {
    // The inner block ends the test's own database handle before any command runs.
    auto db = tasks::open_tasks_db();
    // Each task gets three moved events, so both completions below qualify for a cheer. Reminder 1
    // belongs to task 2 and has fired without being acknowledged, which is what reminder_done
    // needs to answer.
    sql::exec(db.get(),
              "INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (1, 'u1', 'Fix the gate', "
              "'2024-01-01 08:00:00', 's'), (2, 'u2', 'Paint the shed', '2024-01-01 08:00:00', 's');"
              "INSERT INTO reminder (id, task_id, fire_at, fired_at, created_at) VALUES (1, 2, '2024-02-29 09:00:00', "
              "'2024-02-29 09:00:00', 's');"
              "INSERT INTO task_event (task_id, at, kind) VALUES (1, 's', 'moved'), (1, 's', 'moved'), (1, 's', "
              "'moved'), (2, 's', 'moved'), (2, 's', 'moved'), (2, 's', 'moved');");
  }
  // The day and the offset are passed in, so the completion is asked for on a fixed date and not
  // on the date of the test run.
  Answer answer = call("task_complete",
                       {{"id", 1}, {"input", vx::json::object()}, {"today", "2024-02-29"}, {"tzOffsetMinutes", 0},
                        {"cheer", true}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(answer.value["cheer"]["character"], "father");
  // Only the task's title is looked for, so the wording of the cheer can change without breaking
  // this test.
  EXPECT_NE(answer.value["cheer"]["text"].get<std::string>().find("Fix the gate"), std::string::npos);

  // Completes task 2 through its reminder. The call passes no cheer flag, unlike task_complete
  // above, yet the answer still carries the cheer.
  answer = call("reminder_done", {{"id", 1}, {"completeChildren", false}, {"tzOffsetMinutes", 0}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(answer.value["done"], true);
  EXPECT_EQ(answer.value["cheer"]["character"], "father");
  // The only seeded reminder has just been answered, so nothing is left waiting.
  EXPECT_EQ(answer.value["unhandled"], 0);
  EXPECT_EQ(shell.events().back().name, "tasks-unhandled");
}

TEST_F(ReminderCommands, LaterTakesOnlyItsFourWordsAndNotNowAnswersAReply) {
  {
    auto db = tasks::open_tasks_db();
    // Two fired reminders on one open task let the later and not-now answers each work on a row of
    // their own, so undoing one does not prepare the other.
    sql::exec(db.get(),
              "INSERT INTO task (id, uid, title, due_date, created_at, updated_at) VALUES (1, 'u1', 'Water the lawn', "
              "'2999-01-01', 's', 's');"
              "INSERT INTO reminder (id, task_id, fire_at, fired_at, created_at) VALUES (1, 1, '2024-02-29 09:00:00', "
              "'2024-02-29 09:00:00', 's'), (2, 1, '2024-02-29 09:00:00', '2024-02-29 09:00:00', 's');");
  }
  // An unknown word must fail with a message that names the argument and lists the accepted words
  // in this order.
  Answer answer = call("reminder_later", {{"id", 1}, {"choice", "soon"}, {"said", ""}, {"tzOffsetMinutes", 0}});
  EXPECT_EQ(answer.kind, Answer::Kind::Failure);
  EXPECT_NE(answer.failure.find("`choice`"), std::string::npos) << answer.failure;
  EXPECT_NE(answer.failure.find("`ten_minutes`, `one_hour`, `this_evening`, `tomorrow_morning`"), std::string::npos)
      << answer.failure;

  // The choice may also come as an object with one key and a null value: {"one_hour": null} means
  // the same as "one_hour".
  answer = call("reminder_later", {{"id", 1}, {"choice", {{"one_hour", nullptr}}}, {"said", ""}, {"tzOffsetMinutes", 0}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(answer.value["kind"], "accepted");
  EXPECT_TRUE(answer.value["newReminderId"].is_number());
  // Undoing needs both ids: the reminder that was answered and the new one the answer created. The
  // new id is therefore taken from the answer above and not assumed.
  const auto undone = call("reminder_later_undo",
                           {{"id", 1}, {"newReminderId", answer.value["newReminderId"]}, {"tzOffsetMinutes", 0}});
  ASSERT_EQ(undone.kind, Answer::Kind::Json) << undone.failure;
  EXPECT_EQ(undone.value["id"], 1);

  answer = call("reminder_not_now", {{"id", 2}, {"said", "busy"}, {"tzOffsetMinutes", 0}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(answer.value["applied"], true);
  EXPECT_EQ(call("reminder_not_now_undo", {{"id", 2}, {"tzOffsetMinutes", 0}}).kind, Answer::Kind::Json);
}

// Both word arguments are refused before their command runs unless they are exactly one of their words.
TEST_F(ReminderCommands, WordArgumentsTakeTheExactWordOrItsOneKeyObject) {
  // Each row breaks the word rule in its own way: a capital letter, a number, a known key whose
  // value is not null, and an object with two known keys. The words column is the exact list
  // expected in the message, in order.
  const struct {
    const char* command;
    const char* argument;
    vx::json args;
    const char* words;
  } refused[] = {
      {"reminder_later", "choice", {{"id", 1}, {"choice", "Ten_minutes"}, {"said", ""}, {"tzOffsetMinutes", 0}},
       "`ten_minutes`, `one_hour`, `this_evening`, `tomorrow_morning`"},
      {"reminder_later", "choice", {{"id", 1}, {"choice", 10}, {"said", ""}, {"tzOffsetMinutes", 0}},
       "`ten_minutes`, `one_hour`, `this_evening`, `tomorrow_morning`"},
      {"reminder_later", "choice", {{"id", 1}, {"choice", {{"one_hour", 1}}}, {"said", ""}, {"tzOffsetMinutes", 0}},
       "`ten_minutes`, `one_hour`, `this_evening`, `tomorrow_morning`"},
      {"followup_helping_answer", "answer", {{"answer", "Keep"}, {"tzOffsetMinutes", 0}}, "`keep`, `fewer`, `pause`"},
      {"followup_helping_answer", "answer", {{"answer", {{"keep", nullptr}, {"pause", nullptr}}}, {"tzOffsetMinutes", 0}},
       "`keep`, `fewer`, `pause`"},
  };
  // No reminder is seeded here, so a command that got as far as its lookup could not give these
  // messages. Finding the argument, the command and the word list in the text shows the refusal
  // came from reading the argument.
  for (const auto& c : refused) {
    const Answer answer = call(c.command, c.args);
    EXPECT_EQ(answer.kind, Answer::Kind::Failure) << c.args.dump();
    EXPECT_NE(answer.failure.find(std::string("`") + c.argument + "`"), std::string::npos) << answer.failure;
    EXPECT_NE(answer.failure.find(c.command), std::string::npos) << answer.failure;
    EXPECT_NE(answer.failure.find(c.words), std::string::npos) << answer.failure;
  }
  // Leaving the choice out altogether is a failure too; there is no default word. The message is
  // not pinned here.
  EXPECT_EQ(call("reminder_later", {{"id", 1}, {"said", ""}, {"tzOffsetMinutes", 0}}).kind, Answer::Kind::Failure);
}

// The time slot card's "still going": fifteen more minutes on a slot that began an hour ago.
TEST_F(ReminderCommands, StillGoingLengthensTheSlotOrSaysWhyNot) {
  // Connects the task side that the slot command works through. The binding outlives this test
  // body, so the last line undoes it.
  floating_icon_tasks::bind();
  const std::int64_t offset = *reminders::local_offset_minutes();
  // Local time as a count of minutes: the UTC minute plus the computer's offset. Dividing by 1440
  // gives the day and the remainder gives the minute of that day.
  const std::int64_t local = *tasks::stamp_minutes(retention::now_utc()) + offset;
  // Starting 60 minutes ago with a 30 minute slot puts the planned end half an hour in the past.
  const std::int64_t began = local - 60;
  {
    auto db = tasks::open_tasks_db();
    // Date and time both come from the same minute count, so they agree across midnight: at 00:20
    // local the slot began at 23:20 and gets the previous day's date. Task 2 has no date, time or
    // length, for the refusal below.
    sql::exec(db.get(), "INSERT INTO task (id, uid, title, due_date, due_time, timebox_min, created_at, updated_at) "
                        "VALUES (1, 'u1', 'Draft', '" + tasks::date_text(began / 1440) + "', '" +
                            tasks::clock_of_minute(began % 1440) + "', 30, 's', 's'), "
                        "(2, 'u2', 'Undated', NULL, NULL, NULL, 's', 's');");
  }
  Answer answer = call("slot_still_going", {{"id", 1}, {"tzOffsetMinutes", offset}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_TRUE(answer.value.is_null());
  {
    auto db = tasks::open_tasks_db();
    // 75 is the 60 minutes already spent plus 15 more from now. Adding 15 to the old length would
    // give 45, which would still end in the past.
    EXPECT_EQ(tasks::get_task(db.get(), 1)->timebox_min, 75);
  }
  answer = call("slot_still_going", {{"id", 2}, {"tzOffsetMinutes", offset}});
  EXPECT_EQ(answer.failure, "That task has no time slot.");
  // Drops the binding so that later tests in the same process start without it.
  floating_icon::bind_task_side(nullptr);
}

// A reminder held back by quiet hours for ten hours fires late enough to count as missed once they end, and
// still reaches the reminder card, since the person was there all along.
TEST_F(ReminderCommands, AReminderHeldByQuietHoursReachesTheCardWhenTheyEnd) {
  floating_icon_tasks::bind();
  // The reminder card is sent to a window, and the check below looks for this name, so the window
  // has to exist before the ticks.
  floating_fixture::add_window(shell, "note-popup", {320, 120}, {0, 0}, false);
  // Two clocks are needed: reminders are stored in UTC, while quiet hours are given as local clock
  // times.
  const std::int64_t now = *tasks::stamp_minutes(retention::now_utc());
  const std::int64_t local = now + *reminders::local_offset_minutes();
  {
    auto db = tasks::open_tasks_db();
    // 600 minutes is the ten hours of lateness. fired_at is left out, so the row still counts as
    // not fired when the watch looks at it.
    sql::exec(db.get(), "INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (1, 'u1', 'Call Ana', 's', 's');"
                        "INSERT INTO reminder (id, task_id, offset_min, fire_at, created_at) VALUES (1, 1, 0, '" +
                            tasks::stamp_at(now - 600) + "', 's');");
  }
  // Wraps a minute count into one day. The remainder of a negative number is negative in C++, so
  // 1440 is added before the second remainder: -30 becomes 1410, or 23:30, and 1450 becomes 10, or
  // 00:10.
  const auto clock = [](std::int64_t minute) { return tasks::clock_of_minute(((minute % 1440) + 1440) % 1440); };
  // Puts the present an hour inside the quiet hours on both sides. Near midnight the pair wraps,
  // as 23:30 to 01:30 at 00:30, and must still cover now.
  ASSERT_EQ(call("followups_quiet_hours_set", {{"start", clock(local - 60)}, {"end", clock(local + 60)}}).kind,
            Answer::Kind::Json);
  // The first tick falls inside quiet hours and must stay silent, leaving the reminder to be
  // picked up by a later tick.
  reminders::reminder_watch_tick(shell);
  EXPECT_TRUE(shell.events().empty());

  // Clearing the hours stands for their end, so the test need not wait. The second tick then finds
  // the same overdue row.
  ASSERT_EQ(call("followups_quiet_hours_set", {{"start", ""}, {"end", ""}}).kind, Answer::Kind::Json);
  reminders::reminder_watch_tick(shell);
  const auto events = shell.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].name, "task-reminder");
  EXPECT_EQ(events[0].payload["missed"], true);
  // Reads the shell's events afresh on every call, because the card can arrive after the tick has
  // returned. Both the event name and the window must match.
  const auto card = [&]() -> std::optional<vx::json> {
    for (const auto& e : shell.events())
      if (e.name == "reminder-card" && e.window == "note-popup") return e.payload;
    return std::nullopt;
  };
  ASSERT_TRUE(floating_fixture::eventually([&] { return card().has_value(); })) << "no reminder card was shown";
  EXPECT_EQ(card()->at("items").at(0).at("reminderId"), 1);
  // The worker has to be finished before the resets below, or it could still be using the state
  // they clear.
  EXPECT_TRUE(floating_fixture::eventually([] { return !floating_icon::live::worker_running(); }));
  nudge_card::reset_for_tests();
  floating_icon::live::reset_for_tests();
  floating_icon::bind_task_side(nullptr);
}

TEST_F(ReminderCommands, TheMainPersonIsSetByWordAndTold) {
  // "answered" separates the starting voice from a choice: plain is reported here although nobody
  // has picked it.
  EXPECT_EQ(in_order(call("followup_main_person_get")), R"({"person":"plain","answered":false,"label":"Plain"})");
  // The word is trimmed and matched without regard to case, and a describing word is accepted: "
  // GENTLY " is stored as mother, whose label is Gentle.
  Answer answer = call("followup_main_person_set", {{"person", "  GENTLY "}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  const std::string mother = R"({"person":"mother","answered":true,"label":"Gentle"})";
  EXPECT_EQ(in_order(answer), mother);
  EXPECT_EQ(settings::load_settings().main_person, "mother");
  ASSERT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.events()[0].name, "followup-main-person");
  // The event carries the same text as the answer, so a listener need not ask again.
  EXPECT_EQ(shell.events()[0].text, mother);
  // A short word can stand for a longer stored name: friend_90s is saved and answered as
  // friend_90s_en.
  EXPECT_EQ(call("followup_main_person_set", {{"person", "friend_90s"}}).value["person"], "friend_90s_en");
  answer = call("followup_main_person_set", {{"person", "grandma"}});
  EXPECT_EQ(answer.failure, "That is not one of the people who can follow up.");
  EXPECT_EQ(settings::load_settings().main_person, "friend_90s_en");
  // Two events for the two accepted changes; the refused word added none and left the saved person
  // alone.
  EXPECT_EQ(shell.events().size(), 2u);
}

TEST_F(ReminderCommands, ThePauseAndTheSwitchesAnswerAndTellTheirValues) {
  // Sets the computer's zone to the offset the call sends. The optional lets the zone end in the
  // middle of the test, before the pause is read at another offset.
  std::optional<test_support::ComputerZone> east(std::in_place, 60);
  Answer answer = call("followups_pause_set", {{"untilLocal", "2999-03-01T09:30"}, {"tzOffsetMinutes", 60}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  EXPECT_EQ(in_order(answer), R"({"until":"2999-03-01 09:30","active":true})");
  // The pause is stored in UTC with seconds: 09:30 at 60 minutes ahead is 08:30:00. The answer
  // turns it back into local time.
  EXPECT_EQ(settings::load_settings().followups_paused_until, "2999-03-01 08:30:00");
  east.reset();  // read on a computer at UTC
  EXPECT_EQ(in_order(call("followups_pause_get", {{"tzOffsetMinutes", 0}})),
            R"({"until":"2999-03-01 08:30","active":true})");
  // This text has a space where the first call had a T, and it is still understood: the refusal is
  // about the time being past, not about its form.
  answer = call("followups_pause_set", {{"untilLocal", "2000-01-01 10:00"}, {"tzOffsetMinutes", 0}});
  EXPECT_EQ(answer.failure, "Pick a time later than now.");
  // A null time ends the pause: the setting becomes an empty string and the answer says inactive.
  answer = call("followups_pause_set", {{"untilLocal", nullptr}, {"tzOffsetMinutes", 0}});
  EXPECT_EQ(in_order(answer), R"({"until":null,"active":false})");
  EXPECT_EQ(settings::load_settings().followups_paused_until, "");

  // The switches answer with the bare new value, and their events carry it as the text "false".
  EXPECT_EQ(call("set_remind_at_task_time", {{"enabled", false}}).value, false);
  EXPECT_EQ(call("get_remind_at_task_time").value, false);
  EXPECT_EQ(call("set_end_checkin_default", {{"enabled", false}}).value, false);
  EXPECT_EQ(settings::load_settings().end_checkin_default, false);

  std::vector<std::string> told;
  for (const auto& e : shell.events()) told.push_back(e.name + " " + e.text);
  // Five changes were asked for and four are told, in call order. The refused pause and the two
  // reads leave no trace.
  EXPECT_EQ(told, (std::vector<std::string>{R"(followups-paused {"until":"2999-03-01 09:30","active":true})",
                                            R"(followups-paused {"until":null,"active":false})",
                                            "remind-at-task-time false", "end-checkin-default false"}));
}

TEST_F(ReminderCommands, AHelpingAnswerIsToldAfterItCounted) {
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.main_person = "boss"; }), std::nullopt);
  {
    auto db = tasks::open_tasks_db();
    // Three dismissals in a row are saved directly, which is enough for the question to be due in
    // the next call.
    reminders::Memory memory;
    memory.dismissals_in_row = 3;
    memory.save(db.get(), 0);
  }
  Answer answer = call("followup_helping_get", {{"tzOffsetMinutes", 0}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  // The question names in advance who "fewer" would lead to: from boss it is father.
  EXPECT_EQ(in_order(answer), R"({"due":true,"fewerTo":{"person":"father","answered":true,"label":"Steady"}})");
  answer = call("followup_helping_answer", {{"answer", "fewer"}, {"tzOffsetMinutes", 0}});
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  // "fewer" changes the person and sets no pause, hence the null. The new person is the one the
  // question offered.
  EXPECT_EQ(in_order(answer), R"({"person":{"person":"father","answered":true,"label":"Steady"},"paused":null})");
  ASSERT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.events()[0].name, "followup-main-person");
  // An answer closes the question, so a second one is refused even with a different valid word.
  EXPECT_EQ(call("followup_helping_answer", {{"answer", "keep"}, {"tzOffsetMinutes", 0}}).failure,
            "That question was already answered.");
}

// The reminder commands against their edges: an answer twice, a missing row, the snooze's bounds and its one
// open snooze, a done task, a removed task; every refusal changes and announces nothing.
TEST_F(ReminderCommands, AckSnoozeAndRemoveHoldToTheirEdges) {
  {
    auto db = tasks::open_tasks_db();
    // Reminder 1 has fired and 2 has not, both on the open task. Reminder 3 has fired on the done
    // task, and 4 is unfired on the removed task. The refusals below depend on these pairings.
    sql::exec(db.get(),
              "INSERT INTO task (id, uid, title, due_date, created_at, updated_at) VALUES (1, 'u1', 'Plan the trip', "
              "'2999-01-01', 's', 's');"
              "INSERT INTO task (id, uid, title, status, done_at, created_at, updated_at) VALUES (2, 'u2', 'Done one', "
              "'done', 's', 's', 's');"
              "INSERT INTO task (id, uid, title, status, removed_at, created_at, updated_at) VALUES (3, 'u3', 'Gone', "
              "'removed', 's', 's', 's');"
              "INSERT INTO reminder (id, task_id, fire_at, fired_at, created_at) VALUES "
              "(1, 1, '2024-02-29 09:00:00', '2024-02-29 09:00:00', 's'), (2, 1, '2024-02-29 09:00:00', NULL, 's'), "
              "(3, 2, '2024-02-29 09:00:00', '2024-02-29 09:00:00', 's'), (4, 3, '2024-02-29 09:00:00', NULL, 's');");
  }
  // Opens the database anew for each question, so it sees what the commands stored. The value
  // comes back as text, which is why counts and truth values are compared with "1".
  const auto stored = [](const std::string& statement) {
    auto db = tasks::open_tasks_db();
    return sql_support::scalar(db.get(), statement);
  };
  // Counts only the event that says the waiting reminders changed. Each match adds one, since true
  // counts as 1.
  const auto announced = [this] {
    std::size_t n = 0;
    for (const auto& e : shell.events()) n += e.name == "tasks-unhandled";
    return n;
  };

  ASSERT_EQ(call("reminder_ack", {{"id", 1}}).kind, Answer::Kind::Json);
  const std::string first = stored("SELECT acknowledged_at FROM reminder WHERE id = 1");
  // A second acknowledgement succeeds and keeps the first time. It still announces, which is why
  // the count is 2 and not 1.
  ASSERT_EQ(call("reminder_ack", {{"id", 1}}).kind, Answer::Kind::Json);
  EXPECT_EQ(stored("SELECT acknowledged_at FROM reminder WHERE id = 1"), first);
  EXPECT_EQ(announced(), 2u);
  EXPECT_EQ(call("reminder_ack", {{"id", 99}}).failure, "That reminder no longer exists.");
  EXPECT_EQ(announced(), 2u);

  // 10080 minutes is seven days, the length accepted further down, so 10081 is one minute too
  // long. Zero and negative lengths get the same sentence.
  for (const int minutes : {0, -5, 10081}) {
    const Answer refused =
        call("reminder_snooze", {{"id", 2}, {"snooze", {{"kind", "minutes"}, {"minutes", minutes}}}, {"tzOffsetMinutes", 0}});
    EXPECT_EQ(refused.failure, "Pick a time later than now.") << minutes;
  }
  EXPECT_EQ(call("reminder_snooze", {{"id", 2}, {"snooze", {{"kind", "soon"}}}, {"tzOffsetMinutes", 0}}).kind,
            Answer::Kind::Failure);
  EXPECT_EQ(announced(), 2u);
  Answer snoozed =
      call("reminder_snooze", {{"id", 2}, {"snooze", {{"kind", "minutes"}, {"minutes", 10080}}}, {"tzOffsetMinutes", 0}});
  ASSERT_EQ(snoozed.kind, Answer::Kind::Json) << snoozed.failure;
  std::optional<test_support::ComputerZone> east(std::in_place, 60);
  // A snooze until a date with no time means 09:00 local on that day.
  snoozed = call("reminder_snooze",
                 {{"id", 2}, {"snooze", {{"kind", "until"}, {"date", "2199-01-02"}}}, {"tzOffsetMinutes", 60}});
  east.reset();
  ASSERT_EQ(snoozed.kind, Answer::Kind::Json) << snoozed.failure;
  EXPECT_EQ(snoozed.value["fireAt"], "2199-01-02 08:00:00");  // 09:00 local at UTC+1
  // Two snoozes of reminder 2 were accepted, yet one unfired row remains: the later snooze took
  // the place of the seven day one.
  EXPECT_EQ(stored("SELECT COUNT(*) FROM reminder WHERE snooze_of = 2 AND fired_at IS NULL"), "1");

  EXPECT_EQ(call("reminder_snooze", {{"id", 3}, {"snooze", {{"kind", "minutes"}, {"minutes", 10}}}, {"tzOffsetMinutes", 0}})
                .failure,
            "That task is done.");
  // The refused snooze must not count as an answer, so reminder 3 stays unacknowledged. SQLite
  // gives 1 for a true IS NULL.
  EXPECT_EQ(stored("SELECT acknowledged_at IS NULL FROM reminder WHERE id = 3"), "1");
  EXPECT_EQ(call("reminder_remove", {{"id", 4}}).failure, "That task was removed. Restore it first.");
  const Answer removed = call("reminder_remove", {{"id", 1}});
  ASSERT_EQ(removed.kind, Answer::Kind::Json) << removed.failure;
  EXPECT_EQ(removed.value["text"], "Reminder removed. The task stays.");
  EXPECT_EQ(removed.value["task"]["id"], 1);
}

TEST_F(ReminderCommands, ReminderItemCommandsHoldToTheirEdges) {
  {
    auto db = tasks::open_tasks_db();
    // One row for each case: an open reminder item, a plain task, and a reminder item that is
    // already done.
    sql::exec(db.get(),
              "INSERT INTO task (id, uid, title, kind, due_date, due_time, created_at, updated_at) VALUES "
              "(1, 'u1', 'Stretch', 'reminder', '2999-01-01', '08:00', 's', 's'), "
              "(2, 'u2', 'A task', 'task', '2999-01-01', NULL, 's', 's');"
              "INSERT INTO task (id, uid, title, kind, status, done_at, created_at, updated_at) VALUES "
              "(3, 'u3', 'Old one', 'reminder', 'done', 's', 's', 's');");
  }
  // The answer to the plain word is the yardstick: null, empty, padded and missing filters must
  // all give exactly this list.
  const std::string all = in_order(call("reminder_items_list", {{"filter", "all"}}));
  for (const vx::json& filter : {vx::json(nullptr), vx::json(""), vx::json("  all ")})
    EXPECT_EQ(in_order(call("reminder_items_list", {{"filter", filter}})), all) << filter.dump();
  EXPECT_EQ(in_order(call("reminder_items_list")), all);
  // An unknown filter is refused and does not fall back to the full list.
  EXPECT_EQ(call("reminder_items_list", {{"filter", "On"}}).failure, "That view is not one the app knows.");

  ASSERT_EQ(call("reminder_item_pause", {{"id", 1}}).kind, Answer::Kind::Json);
  // Taken after the first pause, so the growth checked below can come only from the repeated one.
  const std::size_t before = shell.events().size();
  ASSERT_EQ(call("reminder_item_pause", {{"id", 1}}).kind, Answer::Kind::Json);  // already paused: still announces
  EXPECT_GT(shell.events().size(), before);
  EXPECT_EQ(call("reminder_item_pause", {{"id", 3}}).failure, "That reminder is done.");
  EXPECT_EQ(call("reminder_item_to_task", {{"id", 3}}).failure, "That reminder is done.");
  // Row 2 exists and is open, so its kind is the reason for the refusal. All four commands must
  // check the kind and say the same sentence.
  for (const char* command : {"reminder_item_pause", "reminder_item_resume", "reminder_item_to_task",
                              "reminder_item_undo_taken"})
    EXPECT_EQ(call(command, {{"id", 2}, {"tzOffsetMinutes", 0}}).failure, "That is a task, not a reminder.") << command;
  // Item 1 is still paused from the calls above, and being paused does not stop it from becoming a
  // task.
  const Answer task = call("reminder_item_to_task", {{"id", 1}});  // no offset: the computer's own
  ASSERT_EQ(task.kind, Answer::Kind::Json) << task.failure;
  EXPECT_EQ(task.value["kind"], "task");
}

}  // namespace
