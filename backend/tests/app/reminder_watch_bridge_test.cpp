// The reminder watcher of the real executable, through its bridge: a reminder due in a minute fires once under
// every form of TZ that the C library reads (a POSIX rule, a zone file, a zone name), each bridge started with
// that TZ in its environment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The local wall clock of `moment` under the TZ now set, with its offset east of UTC in minutes.
struct Local {
  std::string date, time;
  long offset;
};
Local local_of(std::time_t moment) {
  tzset();
  std::tm parts{};
  localtime_r(&moment, &parts);
  char date[16], time[8];
  std::strftime(date, sizeof date, "%Y-%m-%d", &parts);
  std::strftime(time, sizeof time, "%H:%M", &parts);
  return {date, time, parts.tm_gmtoff / 60};
}

// Reads the bridge's event stream until told to stop, counting the "task-reminder" events.
class ReminderEvents {
 public:
  explicit ReminderEvents(const test_support::BridgeProcess& bridge) : bridge_(bridge) {
    reader_ = std::thread([this] {
      auto client = bridge_.client();
      client.set_read_timeout(40, 0);
      client.Get(("/events?token=" + bridge_.token()).c_str(), [this](const char* data, size_t size) {
        std::lock_guard lock(mutex_);
        seen_.append(data, size);
        connected_ = seen_.find(": connected") != std::string::npos;
        return !stop_.load();
      });
    });
  }
  ~ReminderEvents() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  bool connected() {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (std::size_t at = seen_.find("event: task-reminder\n"); at != std::string::npos;
         at = seen_.find("event: task-reminder\n", at + 1))
      ++n;
    return n;
  }
  void stop() { stop_ = true; }

 private:
  const test_support::BridgeProcess& bridge_;
  std::thread reader_;
  std::mutex mutex_;
  std::string seen_;
  bool connected_ = false;
  std::atomic<bool> stop_{false};
};

TEST(ReminderWatchBridge, AReminderDueInAMinuteFiresOnceUnderEveryFormOfTz) {
  struct Form {
    const char* tz;
    std::unique_ptr<test_support::TempDir> dir;
    std::unique_ptr<test_support::BridgeProcess> bridge;
    std::unique_ptr<ReminderEvents> events;
    std::string created;
  };
  std::vector<Form> forms;
  for (const char* tz : {"XXX-10", ":/usr/share/zoneinfo/Europe/Paris", "America/New_York"}) forms.push_back({tz});
  const char* kept = std::getenv("TZ");
  const std::string before = kept ? kept : "";
  for (Form& f : forms) {
    setenv("TZ", f.tz, 1);  // the bridge inherits it
    f.dir = std::make_unique<test_support::TempDir>();
    f.bridge = std::make_unique<test_support::BridgeProcess>(f.dir->path());
    f.events = std::make_unique<ReminderEvents>(*f.bridge);
    const Local due = local_of(std::time(nullptr) + 60);
    const vx::json input = {{"title", "Take the tablet"}, {"kind", "reminder"}, {"dueDate", due.date},
                            {"dueTime", due.time}, {"reminder", "at_time"}, {"source", "typed"}};
    const auto reply = f.bridge->invoke("task_create", vx::json{{"input", input}, {"tzOffsetMinutes", due.offset}}.dump());
    ASSERT_EQ(reply.status, 200) << f.tz << ": " << reply.body;
    f.created = reply.body;
  }
  if (before.empty()) unsetenv("TZ"); else setenv("TZ", before.c_str(), 1);

  // The watcher looks first after 10 seconds, then every 15: a reminder due within a minute fires within 80.
  const auto deadline = Clock::now() + std::chrono::seconds(100);
  const auto all_fired = [&] {
    for (Form& f : forms)
      if (f.events->count() == 0) return false;
    return true;
  };
  while (!all_fired() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::this_thread::sleep_for(std::chrono::seconds(17));  // one more look: nothing fires again
  for (Form& f : forms) {
    EXPECT_TRUE(f.events->connected()) << f.tz;
    EXPECT_EQ(f.events->count(), 1) << f.tz << " (made " << f.created << ")";
    f.events->stop();
    f.bridge->terminate();
  }
}

}  // namespace
