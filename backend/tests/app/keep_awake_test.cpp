// Keep awake on the in-memory power service and a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "app/keep_awake.hpp"
#include "common/failure.hpp"
#include "platform/power.hpp"
#include "settings/settings.hpp"
#include "settings/settings_folder.hpp"

namespace {

using keep_awake::KeepAwake;
using keep_awake::KeepAwakeStatus;

// Drives `KeepAwake` without real time or a real power service: `make` wires its environment to
// the fixture, so a test moves `now_ms`, then reads open holds from `memory` and messages from
// `broadcasts` and `notices`. Periods end or warn when a test calls `watchdog`. The lambdas
// capture the fixture, so a `KeepAwake` must not outlive it. A gated power service later shows
// what callers get while another call is stuck, and the last test reads battery levels from a
// made-up directory tree.
class KeepAwakeTest : public test_support::SettingsFolderTest {
 protected:
  KeepAwake make() {
    keep_awake::Environment env;
    env.now_ms = [this] { return now_ms.load(); };
    // The spelled-out reference return type matters: without it the lambda would return a copy of
    // `memory`, and holds would not show up in the fixture.
    env.power = [this]() -> power::PowerService& { return memory; };
    env.recording = [this] { return recording.load(); };
    // Takes the mutex because the threaded test reaches these callbacks from several threads at
    // once.
    env.broadcast = [this](const KeepAwakeStatus& status) {
      std::lock_guard lock(mutex);
      broadcasts.push_back(status);
    };
    env.notify = [this](const std::string& title, const std::string&) {
      std::lock_guard lock(mutex);
      notices.push_back(title);
    };
    return KeepAwake(std::move(env));
  }
  // Accepts fractions: 1.5 minutes adds 90,000 ms.
  void minutes_pass(double minutes) { now_ms += static_cast<std::int64_t>(minutes * 60'000); }
  void set_floor(int floor) {
    settings::update([&](settings::AppSettings& r) { r.keep_awake_battery_floor = static_cast<std::uint8_t>(floor); });
  }

  std::atomic<std::int64_t> now_ms{1'000'000};
  std::atomic<bool> recording{false};
  power::MemoryPower memory;
  std::mutex mutex;
  std::vector<KeepAwakeStatus> broadcasts;
  std::vector<std::string> notices;
};

TEST_F(KeepAwakeTest, StatusFollowsTheTimeLeft) {
  KeepAwake keep = make();
  EXPECT_EQ(keep.status(), KeepAwakeStatus{});
  KeepAwakeStatus two_hours = keep.set(120);
  EXPECT_EQ(two_hours, (KeepAwakeStatus{true, 7200, true, "Keeping awake, 2 hours left", "Awake, 2h left", "2h"}));
  EXPECT_EQ(memory.last_display_on(), true);
  EXPECT_EQ(memory.open_holds(), 1);

  // `after_minutes` adds to the rows before it. After 30 and 30.5 minutes, 59.5 of the 120 are
  // left: 3570 seconds, shown as 1 hour because labels round up to whole minutes. The badge rounds
  // up again to whole hours, so 1h 30m shows as 2h.
  struct Row {
    double after_minutes;
    std::uint64_t secs;
    const char* label;
    const char* short_label;
    const char* badge;
  };
  const Row rows[] = {
      {30, 5400, "Keeping awake, 1h 30m left", "Awake, 1h 30m left", "2h"},
      {30.5, 3570, "Keeping awake, 1 hour left", "Awake, 1h left", "1h"},
      {30, 1770, "Keeping awake, 30 minutes left", "Awake, 30m left", "30m"},
      {29, 30, "Keeping awake, 1 minute left", "Awake, 1m left", "1m"},
  };
  for (const auto& row : rows) {
    minutes_pass(row.after_minutes);
    KeepAwakeStatus status = keep.status();
    EXPECT_EQ(status.remaining_secs, row.secs) << row.label;
    EXPECT_EQ(status.label, row.label);
    EXPECT_EQ(status.short_label, row.short_label);
    EXPECT_EQ(status.badge, row.badge);
  }

  // Zero minutes means no end: active, but with neither remaining seconds nor a badge.
  KeepAwakeStatus open_ended = keep.set(0);
  EXPECT_EQ(open_ended, (KeepAwakeStatus{true, std::nullopt, true, "Keeping awake until you turn it off",
                                         "Awake until you turn it off", std::nullopt}));
  EXPECT_EQ(memory.open_holds(), 1) << "the old hold goes once the new one is in force";
  EXPECT_EQ(keep.clear(), KeepAwakeStatus{});
  EXPECT_EQ(memory.open_holds(), 0);
}

TEST_F(KeepAwakeTest, RemembersTheDefaultAndExplainsOnce) {
  KeepAwake keep = make();
  keep.set(60);
  EXPECT_EQ(settings::load_settings().keep_awake_default_minutes, 60u);
  keep.set(30);
  keep.extend(60);
  EXPECT_EQ(settings::load_settings().keep_awake_default_minutes, 30u) << "extending keeps the remembered default";
  // Three calls give one notice, because the explained flag is saved in the settings after the
  // first.
  EXPECT_EQ(notices, std::vector<std::string>{"Keep awake is on"});
  EXPECT_TRUE(settings::load_settings().keep_awake_explained);
}

TEST_F(KeepAwakeTest, ExtendAddsToTheTimeLeftAndStopsAtSevenDays) {
  KeepAwake keep = make();
  EXPECT_EQ(keep.extend(60).remaining_secs, 3600u) << "extending while off starts it";
  minutes_pass(10.5);
  EXPECT_EQ(keep.extend(60).remaining_secs, 110u * 60) << "50 minutes left, rounded up, plus 60";
  // 110 minutes are left, so adding the full maximum passes the limit: the sum is checked, not
  // just the minutes asked for.
  EXPECT_THROW(keep.extend(keep_awake::kMaxMinutes), vx::Failure);
  EXPECT_EQ(keep.status().remaining_secs, 110u * 60) << "a refused extension changes nothing";
  try {
    keep.set(keep_awake::kMaxMinutes + 1);
    FAIL();
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Keep awake can run for at most 7 days at a time.");
  }
  keep.set(0);
  EXPECT_EQ(keep.extend(60).remaining_secs, std::nullopt) << "a period without an end stays without one";
}

TEST_F(KeepAwakeTest, ARefusedHoldLeavesItOffAndRemembersNothing) {
  KeepAwake keep = make();
  memory.refuse_with("the login manager refused (access denied)");
  try {
    keep.set(45);
    FAIL();
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Keep awake could not start: the login manager refused (access denied).");
  }
  EXPECT_FALSE(keep.status().active);
  // 120 is the untouched default. The 45 was not stored, so a refused hold must leave the settings
  // as they were.
  EXPECT_EQ(settings::load_settings().keep_awake_default_minutes, 120u);
  EXPECT_FALSE(settings::load_settings().keep_awake_explained);
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(broadcasts.empty());
}

TEST_F(KeepAwakeTest, ScreenSwitchRestartsForTheTimeLeft) {
  KeepAwake keep = make();
  keep.set(120);
  minutes_pass(20);
  KeepAwakeStatus status = keep.set_display_on(false);
  EXPECT_FALSE(status.display_on);
  EXPECT_EQ(memory.last_display_on(), false);
  EXPECT_EQ(status.remaining_secs, 100u * 60);
  EXPECT_EQ(memory.open_holds(), 1);
  // The restart runs for the 100 minutes left, but that figure must not replace the 120 the person
  // chose.
  EXPECT_EQ(settings::load_settings().keep_awake_default_minutes, 120u);
}

TEST_F(KeepAwakeTest, WatchdogWarnsOnceEndsAtTheEndAndWaitsForARecording) {
  KeepAwake keep = make();
  keep.set(30);
  // Drops the first-use notice from `set`, leaving only what the watchdog sends.
  notices.clear();
  minutes_pass(24);
  keep.watchdog();
  EXPECT_TRUE(notices.empty());
  // 24 minutes in, 6 were left and nothing was said; now 4.5 are left. The second watchdog call
  // must not repeat the warning.
  minutes_pass(1.5);
  keep.watchdog();
  keep.watchdog();
  EXPECT_EQ(notices, std::vector<std::string>{"Keep awake ends in 5 minutes"});
  // 30.5 minutes have gone, half a minute past the end, so only the recording keeps the hold open.
  minutes_pass(5);
  recording = true;
  keep.watchdog();
  EXPECT_TRUE(keep.status().active) << "nothing ends while a dictation is recorded";
  EXPECT_EQ(memory.open_holds(), 1);
  recording = false;
  keep.watchdog();
  EXPECT_FALSE(keep.status().active);
  EXPECT_EQ(memory.open_holds(), 0);
  ASSERT_FALSE(broadcasts.empty());
  EXPECT_FALSE(broadcasts.back().active);
}

TEST_F(KeepAwakeTest, WatchdogEndsOnALowBattery) {
  struct Row {
    int percent;
    bool on_ac;
    int floor;
    bool ends;
  };
  // The floor itself counts as low: 20% at floor 20 ends it, 21% does not. Mains power overrides
  // the level, and a floor of 0 turns the check off.
  const Row rows[] = {{19, false, 20, true}, {20, false, 20, true}, {21, false, 20, false},
                      {10, true, 20, false}, {5, false, 0, false}};
  for (const auto& row : rows) {
    set_floor(row.floor);
    KeepAwake keep = make();
    // Without an end time, only the battery can make the watchdog stop it.
    keep.set(0);
    memory.set_reading({true, row.percent, row.on_ac});
    keep.watchdog();
    EXPECT_EQ(!keep.status().active, row.ends) << row.percent << "% on_ac=" << row.on_ac << " floor " << row.floor;
    // `memory` is shared by the rows, so a row that stayed active must release its hold before the
    // next one starts.
    keep.clear();
  }
}

TEST_F(KeepAwakeTest, LabelChangesAreBroadcast) {
  KeepAwake keep = make();
  keep.set(90);
  // The baseline is taken after `set`, which may broadcast itself; only the watchdog's additions
  // are counted from here.
  const std::size_t after_set = broadcasts.size();
  keep.watchdog();
  EXPECT_EQ(broadcasts.size(), after_set) << "the same label is not sent again";
  minutes_pass(1);
  keep.watchdog();
  EXPECT_EQ(broadcasts.size(), after_set + 1);
  EXPECT_EQ(broadcasts.back().label, "Keeping awake, 1h 29m left");
}

// A power service whose hold waits until the test lets it go, to find the state locked.
class GatedPower : public power::PowerService {
 public:
  power::Acquired hold(bool display_on) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // Waiting releases `mutex_`, which lets `wait_entered` and `open` get in. Both flags stay set,
    // so a signal sent before the other side waits is not lost, and holds after `open` pass
    // straight through.
    changed_.wait(lock, [this] { return open_; });
    return inner_.hold(display_on);
  }
  power::Reading read() override { return {}; }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
  power::MemoryPower inner_;
};

TEST_F(KeepAwakeTest, ABusyStateAnswersInsteadOfWaiting) {
  GatedPower gated;
  keep_awake::Environment env;
  env.now_ms = [this] { return now_ms.load(); };
  env.power = [&]() -> power::PowerService& { return gated; };
  env.broadcast = [](const KeepAwakeStatus&) {};
  env.notify = [](const std::string&, const std::string&) {};
  KeepAwake keep(std::move(env));
  std::thread first([&] { keep.set(60); });
  // Returns once the first thread is inside `hold`, so the second `set` is certain to meet a call
  // in progress.
  gated.wait_entered();
  try {
    keep.set(30);
    // Not FAIL, which would return from the test with `first` still joinable, and destroying such
    // a thread ends the process.
    ADD_FAILURE();
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "keep awake is busy; try again");
  }
  EXPECT_FALSE(keep.clear().active) << "a locked clear changes nothing and answers at once";
  // The gate must open before the join, or both threads wait forever. The first `set` then
  // completes, unaffected by the clear that was answered meanwhile.
  gated.open();
  first.join();
  EXPECT_TRUE(keep.status().active);
}

TEST_F(KeepAwakeTest, ThreadsNeverLeaveMoreThanOneHold) {
  KeepAwake keep = make();
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    while (!done) {
      // Each pass moves the clock a second, so periods can also run out while the other threads
      // are changing them.
      now_ms += 1000;
      keep.watchdog();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        try {
          // Adding `t` staggers the threads, so at the same step each makes a different call. The
          // minutes cycle through 0, 30 and 60, with 0 meaning no end.
          switch ((i + t) % 4) {
            case 0: keep.set(static_cast<std::uint64_t>(i % 3) * 30); break;
            case 1: keep.extend(30); break;
            case 2: keep.clear(); break;
            default: keep.set_display_on(i % 2 == 0); break;
          }
        } catch (const vx::Failure&) {
          // "busy" and the seven-day limit are answers, not faults
        }
      }
    });
  }
  // The workers are joined first, then the watchdog, so the hold count and status below are
  // compared with nothing running.
  for (auto& thread : threads) thread.join();
  done = true;
  watchdog.join();
  EXPECT_EQ(memory.open_holds(), keep.status().active ? 1 : 0);
  keep.clear();
  EXPECT_EQ(memory.open_holds(), 0);
}

// Replaces the file's content and ends it with a newline, which the reader has to tolerate. The
// temporary stream closes at the end of the statement, so the text is written before `read_power`
// looks.
void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

TEST(ReadPower, FirstSystemBatteryByName) {
  test_support::TempDir supply;
  // The fields are battery present, percent and on mains. With no battery, or no directory at all,
  // mains is reported.
  EXPECT_EQ(power::read_power(supply.path()), (power::Reading{false, 0, true})) << "no battery";
  EXPECT_EQ(power::read_power(supply / "missing"), (power::Reading{false, 0, true}));

  write(supply / "AC" / "type", "Mains");
  // "BAT-mouse" sorts before "BAT1", so it has to be passed over for its Device scope, not its
  // place in the order.
  write(supply / "BAT-mouse" / "type", "Battery");
  write(supply / "BAT-mouse" / "scope", "Device");
  write(supply / "BAT-mouse" / "capacity", "3");
  write(supply / "BAT-mouse" / "status", "Discharging");
  write(supply / "BAT1" / "type", "Battery");
  write(supply / "BAT1" / "energy_now", "30000");
  write(supply / "BAT1" / "energy_full", "40000");
  write(supply / "BAT1" / "status", "Charging");
  write(supply / "BAT2" / "type", "Battery");
  write(supply / "BAT2" / "capacity", "88");
  // 30000 of 40000 gives 75. BAT2's 88 is ignored, because the first system battery by name
  // decides.
  EXPECT_EQ(power::read_power(supply.path()), (power::Reading{true, 75, true})) << "energy now ÷ full, charging";

  write(supply / "BAT1" / "status", "Discharging");
  // The energy files still say 75, so 19 shows that `capacity` wins when present.
  write(supply / "BAT1" / "capacity", "19");
  EXPECT_EQ(power::read_power(supply.path()), (power::Reading{true, 19, false})) << "capacity first";

  std::filesystem::remove(supply / "BAT1" / "capacity");
  std::filesystem::remove(supply / "BAT1" / "energy_now");
  write(supply / "BAT1" / "charge_now", "1");
  // A full charge of 0 cannot be divided by: the battery is reported as absent, with no fallback
  // to BAT2, while "Discharging" still gives off mains.
  write(supply / "BAT1" / "charge_full", "0");
  EXPECT_EQ(power::read_power(supply.path()), (power::Reading{false, 0, false})) << "a level that cannot be read";
}

}  // namespace
