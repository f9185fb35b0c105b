// Every reminder line against the moment it rings. A task rings with every lead of the store's table and from a
// snooze before and after it, in every main voice, in the first week and after it, on time and late (the app started
// 3 and 8 minutes after a fire minute or the task's time, quiet hours ending after it, a task at 11:59 PM rung after
// midnight); each reminder is rung again and again on a real tasks database until the follow-up memory has steered
// the wording through every line it may choose, the title changing from ring to ring among titles that end in their
// own stops. No line may name a clock other than the task's; no line rung before the task's time may say that the
// time has come, and none rung after it may say so either: it names the time as past. A line whose time names its
// day ("tomorrow at 6:10 AM") still reads as a sentence, and every line ends in one stop. The templates are the
// wording engine's own banks: a line added to a voice joins the check, and must be rung by it, on time and late.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>

#include "support/computer_zone.hpp"
#include "tasks/coach.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/reminders_pass.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

constexpr std::int64_t kOffset = 120;  // the computer's zone, two hours east of UTC all year
constexpr const char* kTaskDay = "2027-03-10";
constexpr int kRings = 12;  // more than a voice's ten lines, so that the memory runs out of fresh ones

// Titles that end in their own stops, one per ring in turn.
constexpr const char* kTitles[] = {"Stretch", "Call Mum.", "Pay the rent!", "Walk the dog;", "Fix the fence,",
                                   "Ask why?", "Call Mum…", "牛乳を買う。",
                                   "Pay the rent！"};

// Words that say the task's time has come; none belongs in a line that rings before it or after it.
const std::regex kArrived(R"(\bnow\b|\bit is\b|\bit's time\b|\bit's \d|\btime for\b|\bhas come\b|o'clock)",
                          std::regex::icase);
// Words that name the task's time as past.
const std::regex kPast(R"(\bwas (due|scheduled|on the calendar)\b|\bhas passed\b|\bwent by\b)", std::regex::icase);
const std::regex kClock(R"(\d{1,2}:\d{2} [AP]M)");
// A time that names its day ("tomorrow at 6:10 AM") after the template's own "at".
const std::regex kAtADay(R"(\bat (today|tomorrow|yesterday)\b)", std::regex::icase);
// Two stops in a row, or a title's "!" or "?" before another mark.
// The marks of other scripts count as theirs: "…", "。", "！", "？".
const std::regex kDoubledStop(
    "([.!?;,]|…|。|！|？)([.!?;,:]|。|！|？)|([!?]|！|？)([.,;:]|。)");

// A line ends in ".", "!" or "?", or in a title's own "！" or "？".
bool ends_in_a_stop(const std::string& line) {
  return !line.empty() && (std::string(".!?").find(line.back()) != std::string::npos || line.ends_with("！") ||
                           line.ends_with("？"));
}

struct Kind {
  std::string name;
  std::optional<std::string> lead;     // a lead choice of the store's table; none for a snooze
  std::int64_t snooze_from_start = 0;  // a snooze's fire moment, in minutes from the task's time
};

std::vector<Kind> reminder_kinds() {
  std::vector<Kind> kinds;
  for (const tasks::LeadTime& lead : tasks::kLeadTimes) kinds.push_back({lead.choice, lead.choice});
  kinds.push_back({"a snooze ahead of the time", std::nullopt, -8});
  kinds.push_back({"a snooze after the time", std::nullopt, 21});
  return kinds;
}

std::int64_t minutes_of(const std::string& stamp) { return *tasks::stamp_minutes(stamp); }

// What a ring must hold, whatever the voice.
void hold_line(const std::string& line, std::int64_t now, std::int64_t start, const std::string& clock,
               const std::string& title, const std::string& where) {
  for (auto c = std::sregex_iterator(line.begin(), line.end(), kClock); c != std::sregex_iterator(); ++c)
    EXPECT_EQ(c->str(), clock) << where << ": " << line;
  EXPECT_FALSE(std::regex_search(line, kAtADay)) << where << ": " << line;
  EXPECT_FALSE(std::islower(static_cast<unsigned char>(line.front()))) << where << ": " << line;
  // Before the task's minute and after it, "It is 6:10 AM", "now" and "Time for" would name a time that is not now.
  if (now != start) EXPECT_FALSE(std::regex_search(line, kArrived)) << where << ": " << line;
  if (now > start) EXPECT_TRUE(std::regex_search(line, kPast)) << where << ": " << line;
  EXPECT_FALSE(std::regex_search(line, kDoubledStop)) << where << ": " << line;
  EXPECT_TRUE(ends_in_a_stop(line)) << where << ": " << line;
  // A title's own "," or ";" before the line's next words ("Fix the fence, is scheduled for").
  if (title.back() == ',' || title.back() == ';') {
    const std::regex own_stop(title + R"( (is|at|was|has|now)\b)");
    EXPECT_FALSE(std::regex_search(line, own_stop)) << where << ": " << line;
  }
}

class ReminderLines : public tasks_fixture::TasksDb {
 protected:
  // Thousands of rings, each a write transaction: the check is about the words, so it spares the disk the syncs
  // that a busy machine makes slow.
  void SetUp() override {
    TasksDb::SetUp();
    exec("PRAGMA synchronous = OFF");
  }

  // The task with its reminder at `time` on `day`; the reminder's fire stamp.
  std::string make_task(const Kind& kind, bool first_week, const std::string& day, const std::string& time) {
    exec("DELETE FROM reminder; DELETE FROM task_event; DELETE FROM task; DELETE FROM meta;");
    tasks::NewTask t;
    t.title = kTitles[0];
    t.due_date = day;
    t.due_time = time;
    t.reminder = kind.lead.value_or("none");
    tasks::create_task_with(db.get(), t, "2027-03-08 20:00:00", kOffset, false);
    if (!first_week) exec("UPDATE task SET created_at = '2027-02-01 08:00:00'");
    if (!kind.lead) {
      const std::int64_t start = *tasks::day_number(day) * 1440 + *tasks::minute_of_day(time) - kOffset;
      exec("INSERT INTO reminder (task_id, fire_at, created_at) SELECT id, '" +
           tasks::stamp_at(start + kind.snooze_from_start) + "', 's' FROM task");
    }
    return scalar("SELECT fire_at FROM reminder");
  }

  // Rings the one reminder at `now` kRings times, the title changing each time; the lines and the line ids said.
  std::vector<std::pair<std::string, std::string>> ring(coach::Character voice, const std::string& now,
                                                        const std::string& where) {
    std::vector<std::pair<std::string, std::string>> said;
    for (int n = 0; n < kRings; ++n) {
      const std::string title = kTitles[n % std::size(kTitles)];
      exec("UPDATE reminder SET fired_at = NULL; UPDATE task SET title = '" + title + "'");
      auto ctx = reminders::Ctx::create(now, kOffset);
      ctx.main_person = reminders::person_id(voice);
      const auto fired = reminders::run_pass(db.get(), ctx, 7);
      if (fired.size() != 1u) {
        ADD_FAILURE() << where << ": " << fired.size() << " fired";
        return said;
      }
      said.emplace_back(title, fired[0].text);
    }
    return said;
  }

  std::set<std::string> said_ids() {
    std::set<std::string> ids;
    for (const coach::Shown& said : reminders::Memory::load(db.get()).history.shown) ids.insert(said.line_id);
    return ids;
  }
};

// Every remind line of every voice is among `rung`.
void expect_every_line_rung(const std::set<std::string>& rung, const char* how) {
  for (const coach::Character voice : coach::kCharacters)
    for (const coach::Line& line : coach::pool(coach::Situation{coach::Kind::Remind}, voice))
      EXPECT_TRUE(rung.contains(line.id)) << line.id << " was never rung " << how << ": " << line.text;
}

TEST_F(ReminderLines, EveryLineNamesTheTasksTimeAndSaysItHasComeOnlyInItsOwnMinute) {
  const test_support::ComputerZone zone(kOffset);
  tasks::set_profile(db.get(), "name", "Sam");
  // The task's day and time, its clock in the lines, and the kinds of reminder rung for it.
  struct Task {
    std::string day, time, clock;
    std::vector<Kind> kinds;
  };
  const std::vector<Kind> every_kind = reminder_kinds();
  const Task tasks_rung[] = {{kTaskDay, "11:49", "11:49 AM", every_kind},
                             {kTaskDay, "23:59", "11:59 PM", {every_kind[0], every_kind[1], every_kind.back()}}};
  std::set<std::string> rung_on_time, rung_late;
  for (const Task& task : tasks_rung) {
    const std::int64_t start = *tasks::day_number(task.day) * 1440 + *tasks::minute_of_day(task.time) - kOffset;
    for (const Kind& kind : task.kinds) {
      // A reminder at the task's time speaks in the person's voice, calm or not by the first week.
      const bool at_its_time = !kind.lead || kind.lead == "at_time";
      for (const coach::Character voice : coach::kCharacters) {
        for (const bool first_week : {false, true}) {
          if (first_week && !at_its_time) continue;
          const std::int64_t fire = minutes_of(make_task(kind, first_week, task.day, task.time));
          // On time, and the app started 3 or 8 minutes after the fire minute or after the task's time.
          std::set<std::int64_t> moments{fire, fire + 8};
          if (at_its_time) moments.insert(fire + 3);
          if (fire <= start) moments.insert({start + 3, start + 8});
          for (const std::int64_t now : moments) {
            const std::string where = kind.name + " of a task at " + task.time + ", " +
                                      reminders::person_id(voice) + (first_week ? ", first week" : ", later") +
                                      ", fire " + tasks::stamp_at(fire) + ", rung " + tasks::stamp_at(now) + " UTC";
            for (const auto& [title, line] : ring(voice, tasks::stamp_at(now), where))
              hold_line(line, now, start, task.clock, title, where);
            (now > start ? rung_late : rung_on_time).merge(said_ids());
          }
        }
      }
    }
  }
  expect_every_line_rung(rung_on_time, "on time");
  expect_every_line_rung(rung_late, "late");
}

TEST_F(ReminderLines, ARingHeldByQuietHoursNamesTheTimeAsPastWhenTheyEnd) {
  const test_support::ComputerZone zone(kOffset);
  reminders::set_quiet_hours(db.get(), "11:00", "12:00");
  const Kind at_time{"at_time", "at_time"};
  for (const coach::Character voice : coach::kCharacters) {
    const std::int64_t fire = minutes_of(make_task(at_time, false, kTaskDay, "11:49"));
    auto held = reminders::Ctx::create(tasks::stamp_at(fire), kOffset);
    held.main_person = reminders::person_id(voice);
    EXPECT_TRUE(reminders::run_pass(db.get(), held, 7).empty()) << reminders::person_id(voice);
    const std::int64_t quiet_ends = fire + 11;
    const std::string where = reminders::person_id(voice) + ", rung as the quiet hours end";
    for (const auto& [title, line] : ring(voice, tasks::stamp_at(quiet_ends), where))
      hold_line(line, quiet_ends, fire, "11:49 AM", title, where);
  }
}

}  // namespace

// The lines that do not come from a voice keep a title's own stop single too: a reminder item's and a deadline's
// "Reminder: {title}, {time}." and a step's "{title}, step of {parent}" inside any line.
class TitleStops : public tasks_fixture::TasksDb {};

TEST_F(TitleStops, AReminderItemADeadlineAndAStepSayATitleWithOneStop) {
  const test_support::ComputerZone zone(kOffset);
  struct Ring { const char* how; const char* title; };
  for (const Ring& ring : {Ring{"reminder", "Call Mum."}, Ring{"reminder", "Pay the rent!"},
                           Ring{"reminder", "Ask why?"}, Ring{"reminder", "Walk the dog;"},
                           Ring{"deadline", "Fix the fence,"}, Ring{"deadline", "Call Mum."},
                           Ring{"step", "Call Mum."}, Ring{"step", "Fix the fence,"},
                           Ring{"reminder", "牛乳を買う。"}, Ring{"reminder", "Pay the rent！"},
                           Ring{"step", "Call Mum…"}}) {
    exec("DELETE FROM reminder; DELETE FROM task_event; DELETE FROM task; DELETE FROM meta;");
    const std::string how = ring.how;
    tasks::NewTask t;
    t.title = ring.title;
    t.due_date = kTaskDay;
    t.due_time = "11:49";
    t.reminder = "at_time";
    if (how == "reminder") t.kind = "reminder";
    if (how == "deadline") {
      t.due_date.reset();
      t.due_time.reset();
      t.deadline_date = kTaskDay;
      t.deadline_time = "11:49";
      t.reminder_base = "deadline";
    }
    if (how == "step") {
      tasks::NewTask parent;
      parent.title = "Errands.";
      t.parent_id = tasks::create_task_with(db.get(), parent, "2027-03-08 20:00:00", kOffset, false).id;
    }
    tasks::create_task_with(db.get(), t, "2027-03-08 20:00:00", kOffset, false);
    const std::string fire = scalar("SELECT fire_at FROM reminder");
    ASSERT_FALSE(fire.empty()) << how << " " << ring.title;
    const auto fired = reminders::run_pass(db.get(), reminders::Ctx::create(fire, kOffset), 7);
    ASSERT_EQ(fired.size(), 1u) << how << " " << ring.title;
    const std::string& line = fired[0].text;
    const std::string where = how + " " + ring.title;
    EXPECT_FALSE(std::regex_search(line, kDoubledStop)) << where << ": " << line;
    EXPECT_TRUE(ends_in_a_stop(line)) << where << ": " << line;
  }
}
