// Reminders rung for real by the watcher of the executable, through its bridge, on the computer's clock:
// - a task with each lead of the store's table rings ahead of its time, and neither its line nor its card says the
//   time has come or names a clock other than the task's;
// - a completion taken back with Undo holds nothing back: a reminder due two minutes later rings within its minute.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/computer_zone.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks_checks.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kOffset = 120;  // the bridges' zone: two hours east of UTC all year
constexpr auto kWaitPastTheLastDue = std::chrono::seconds(100);  // the watcher looks every 15 seconds

const std::regex kArrived(R"(\bnow\b|\bit is\b|\bit's time\b|\bit's \d|\btime for\b|\bhas come\b|o'clock)",
                          std::regex::icase);
const std::regex kClock(R"((\d{1,2}):(\d{2})( ?[AaPp][Mm])?)");  // in the person's 12- or 24-hour setting

// The minute of the day of a clock text the line or card wrote.
int minute_of(const std::smatch& clock) {
  const int hour = std::stoi(clock[1]), minute = std::stoi(clock[2]);
  if (!clock[3].matched) return hour * 60 + minute;
  const bool pm = clock[3].str().find_first_of("Pp") != std::string::npos;
  return (hour % 12 + (pm ? 12 : 0)) * 60 + minute;
}
// The minutes of the day of every clock in the text.
std::vector<int> clocks_in(const std::string& text) {
  std::vector<int> out;
  for (auto c = std::sregex_iterator(text.begin(), text.end(), kClock); c != std::sregex_iterator(); ++c)
    out.push_back(minute_of(*c));
  return out;
}

struct Local {
  std::string date, time;  // "YYYY-MM-DD", "HH:MM"
  int minute;              // of the day
};
Local local_of(std::time_t moment) {
  std::tm parts{};
  localtime_r(&moment, &parts);
  char date[16], time[8];
  std::strftime(date, sizeof date, "%Y-%m-%d", &parts);
  std::strftime(time, sizeof time, "%H:%M", &parts);
  return {date, time, parts.tm_hour * 60 + parts.tm_min};
}
std::time_t minute_start(std::time_t moment) { return moment - moment % 60; }

struct Event {
  std::string name;
  vx::json data;
  std::time_t at;  // when it arrived, on the computer's clock
};

// Every event of the bridge's stream, with the moment it arrived, until told to stop.
class EventLog {
 public:
  explicit EventLog(const test_support::BridgeProcess& bridge) : bridge_(bridge) {
    reader_ = std::thread([this] {
      auto client = bridge_.client();
      client.set_read_timeout(40, 0);
      client.Get(("/events?token=" + bridge_.token()).c_str(), [this](const char* data, size_t size) {
        std::lock_guard lock(mutex_);
        buffer_.append(data, size);
        for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos; buffer_.erase(0, end + 2)) take(buffer_.substr(0, end));
        return !stop_.load();
      });
    });
  }
  ~EventLog() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  std::vector<Event> named(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const Event& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  void stop() { stop_ = true; }

 private:
  void take(const std::string& block) {
    static const std::regex kBlock("^event: (\\S+)\ndata: (.*)$");
    std::smatch m;
    if (!std::regex_match(block, m, kBlock)) return;
    events_.push_back({m[1], vx::json::parse(m[2].str(), nullptr, false), std::time(nullptr)});
  }

  const test_support::BridgeProcess& bridge_;
  std::thread reader_;
  std::mutex mutex_;
  std::string buffer_;
  std::vector<Event> events_;
  std::atomic<bool> stop_{false};
};

vx::json created(const test_support::BridgeProcess& bridge, const std::string& title, const Local& due,
                 const std::string& reminder) {
  const vx::json input = {{"title", title}, {"dueDate", due.date}, {"dueTime", due.time}, {"reminder", reminder},
                          {"source", "typed"}};
  const auto reply = bridge.invoke("task_create", vx::json{{"input", input}, {"tzOffsetMinutes", kOffset}}.dump());
  EXPECT_EQ(reply.status, 200) << title << ": " << reply.body;
  return vx::json::parse(reply.body, nullptr, false);
}

void wait_for(EventLog& log, std::size_t reminders, Clock::time_point deadline) {
  while (log.named("task-reminder").size() < reminders && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(ReminderLinesBridge, LeadsRingAheadInWordsOfTheTimeAheadAndAnUndoneCompletionHoldsNothing) {
  const test_support::ComputerZone zone(kOffset);  // the bridges inherit it
  const test_support::TempDir leads_dir, undo_dir;
  test_support::BridgeProcess leads_bridge(leads_dir.path()), undo_bridge(undo_dir.path());
  EventLog leads(leads_bridge), undo(undo_bridge);

  // Each lead's task lies its lead after a minute that starts within the next two, so all of them ring then;
  // the day before keeps the clock and lies a day later.
  const std::time_t ring = minute_start(std::time(nullptr)) + 120;
  std::map<std::string, int> task_clock;  // title -> the minute of the day its line may name
  for (const tasks::LeadTime& lead : tasks::kLeadTimes) {
    const std::string title = std::string("Stretch ") + lead.choice;
    const Local due = local_of(lead.minutes == 1440 ? ring + 86400 : ring + lead.minutes * 60);
    created(leads_bridge, title, due, lead.choice);
    task_clock[title] = due.minute;
  }

  // Done and its Undo, then a reminder due two minutes later.
  const Local now = local_of(std::time(nullptr));
  const vx::json done_task = created(undo_bridge, "Send the photos", now, "none");
  const auto id = done_task.value("id", std::int64_t{0});
  const auto done = undo_bridge.invoke(
      "task_complete",
      vx::json{{"id", id}, {"input", vx::json::object()}, {"today", now.date}, {"tzOffsetMinutes", kOffset}}.dump());
  ASSERT_EQ(done.status, 200) << done.body;
  const auto undone =
      undo_bridge.invoke("task_set_status", vx::json{{"id", id}, {"status", "todo"}, {"undo", true}}.dump());
  ASSERT_EQ(undone.status, 200) << undone.body;
  const std::time_t due_after_undo = minute_start(std::time(nullptr)) + 120;
  created(undo_bridge, "Call Mum", local_of(due_after_undo), "at_time");

  const auto deadline = Clock::now() + std::chrono::seconds(ring - std::time(nullptr)) + kWaitPastTheLastDue;
  wait_for(leads, task_clock.size(), deadline);
  wait_for(undo, 1, deadline);

  const auto rung = leads.named("task-reminder");
  EXPECT_EQ(rung.size(), task_clock.size());
  for (const Event& e : rung) {
    const std::string title = e.data.value("title", ""), line = e.data.value("text", "");
    ASSERT_TRUE(task_clock.contains(title)) << e.data.dump();
    for (const int clock : clocks_in(line)) EXPECT_EQ(clock, task_clock[title]) << title << ": " << line;
    EXPECT_EQ(clocks_in(e.data.value("time", "")), std::vector<int>{task_clock[title]}) << e.data.dump();
    const bool at_time = title == "Stretch at_time";
    EXPECT_EQ(e.data.value("moment", ""), at_time ? "at_start" : "before_start") << title;
    if (!at_time) EXPECT_FALSE(std::regex_search(line, kArrived)) << title << ": " << line;
  }
  // The card lists every reminder with the task's own time, each ahead of its start but the one at the time.
  const auto cards = leads.named("reminder-card@note-popup");
  ASSERT_FALSE(cards.empty());
  for (const auto& item : cards.front().data["items"]) {
    const std::string title = item.value("title", "");
    EXPECT_EQ(clocks_in(item.value("time", "")), std::vector<int>{task_clock[title]}) << item.dump();
    EXPECT_EQ(item.value("moment", ""), title == "Stretch at_time" ? "at_start" : "before_start") << item.dump();
  }

  const auto after_undo = undo.named("task-reminder");
  ASSERT_EQ(after_undo.size(), 1u) << "the reminder after the undone completion did not ring";
  EXPECT_LT(after_undo[0].at, due_after_undo + 60) << "it rang " << after_undo[0].at - due_after_undo
                                                   << " seconds after its minute began";
  leads.stop();
  undo.stop();
  leads_bridge.terminate();
  undo_bridge.terminate();
}

}  // namespace
