// Every reminder line against the moment it rings. A task at 6:10 AM rings with every lead of the store's table
// and from a snooze that falls before it, in every main voice, in the first week and after it; each reminder is
// rung again and again on a real tasks database until the follow-up memory has steered the wording through every
// line it may choose. No line may name a clock other than the task's, no line of a reminder that rings before the
// task's time may say that the time has come, and a line whose time names its day ("tomorrow at 6:10 AM") still
// reads as a sentence. The templates are the wording engine's own banks: a line added to a voice joins the check,
// and must be rung by it.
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
#include "tasks/tasks_fixture.hpp"

namespace {

constexpr std::int64_t kOffset = 120;  // the computer's zone, two hours east of UTC all year
constexpr const char* kTaskDay = "2027-03-10";
constexpr const char* kTaskClock = "6:10 AM";
constexpr const char* kTaskStartUtc = "2027-03-10 04:10:00";  // 06:10 on that clock
constexpr const char* kSnoozeAheadUtc = "2027-03-10 04:02:00";  // 06:02, a snooze that rings before the task
constexpr int kRings = 12;  // more than a voice's ten lines, so that the memory runs out of fresh ones

// Words that say the task's time has come; none belongs in a line that rings before it.
const std::regex kArrived(R"(\bnow\b|\bit is\b|\bit's time\b|\bit's \d|\btime for\b|\bhas come\b|o'clock)",
                          std::regex::icase);
const std::regex kClock(R"(\d{1,2}:\d{2} [AP]M)");
// A time that names its day ("tomorrow at 6:10 AM") after the template's own "at".
const std::regex kAtADay(R"(\bat (today|tomorrow|yesterday)\b)", std::regex::icase);

struct Kind {
  std::string name;
  std::optional<std::string> lead;  // a lead choice of the store's table; none for the snooze ahead
};

std::vector<Kind> reminder_kinds() {
  std::vector<Kind> kinds;
  for (const tasks::LeadTime& lead : tasks::kLeadTimes) kinds.push_back({lead.choice, lead.choice});
  kinds.push_back({"a snooze ahead of the time", std::nullopt});
  return kinds;
}

class ReminderLines : public tasks_fixture::TasksDb {
 protected:
  // The task with its reminder; the reminder's fire stamp.
  std::string make_task(const Kind& kind, bool first_week) {
    exec("DELETE FROM reminder; DELETE FROM task_event; DELETE FROM task; DELETE FROM meta;");
    tasks::NewTask t;
    t.title = "Stretch";
    t.due_date = kTaskDay;
    t.due_time = "06:10";
    t.reminder = kind.lead.value_or("none");
    tasks::create_task_with(db.get(), t, "2027-03-08 20:00:00", kOffset, false);
    if (!first_week) exec("UPDATE task SET created_at = '2027-02-01 08:00:00'");
    if (!kind.lead)
      exec(std::string("INSERT INTO reminder (task_id, fire_at, created_at) SELECT id, '") + kSnoozeAheadUtc +
           "', 's' FROM task");
    return scalar("SELECT fire_at FROM reminder");
  }
};

TEST_F(ReminderLines, NoLineNamesAnotherTimeAndNoneRungAheadSaysTheTimeHasCome) {
  const test_support::ComputerZone zone(kOffset);
  tasks::set_profile(db.get(), "name", "Sam");
  std::set<std::string> rung;  // every line id said, over all cases
  for (const Kind& kind : reminder_kinds()) {
    for (const coach::Character voice : coach::kCharacters) {
      for (const bool first_week : {true, false}) {
        const std::string fire_at = make_task(kind, first_week);
        const bool ahead = fire_at < kTaskStartUtc;
        const std::string where = kind.name + ", " + reminders::person_id(voice) +
                                  (first_week ? ", first week" : ", later") + ", rung at " + fire_at + " UTC";
        for (int ring = 0; ring < kRings; ++ring) {
          exec("UPDATE reminder SET fired_at = NULL");
          auto ctx = reminders::Ctx::create(fire_at, kOffset);
          ctx.main_person = reminders::person_id(voice);
          const auto fired = reminders::run_pass(db.get(), ctx, 7);
          ASSERT_EQ(fired.size(), 1u) << where;
          const std::string& line = fired[0].text;
          for (auto c = std::sregex_iterator(line.begin(), line.end(), kClock); c != std::sregex_iterator(); ++c)
            EXPECT_EQ(c->str(), kTaskClock) << where << ": " << line;
          EXPECT_FALSE(std::regex_search(line, kAtADay)) << where << ": " << line;
          EXPECT_FALSE(std::islower(static_cast<unsigned char>(line.front()))) << where << ": " << line;
          if (ahead) {
            EXPECT_FALSE(std::regex_search(line, kArrived)) << where << ": " << line;
          }
        }
        for (const coach::Shown& said : reminders::Memory::load(db.get()).history.shown) rung.insert(said.line_id);
      }
    }
  }
  // The check has rung every remind line of every voice.
  for (const coach::Character voice : coach::kCharacters)
    for (const coach::Line& line : coach::pool(coach::Situation{coach::Kind::Remind}, voice))
      EXPECT_TRUE(rung.contains(line.id)) << line.id << " was never rung: " << line.text;
}

}  // namespace
