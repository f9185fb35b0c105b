// What the Offline Lock switch means for the settings around it: cloud choices, the stale-lock count and the
// changes a flip makes.
#include <gtest/gtest.h>

#include "protection/offline_lock.hpp"

namespace {

// The lock's rules are checked on plain values, with the current time passed in as seconds, so no
// clock is read. Record holds the settings that a flip changes in place and that the status is
// worked out from. Turning the lock on swaps cloud choices for on-device ones, and both directions
// reset the update nudge times. The stale count starts at the stored time of turning on, so that
// time has to be set whenever the lock is on.
struct Record {
  bool offline_lock = false;
  std::int64_t offline_lock_since = 0;
  std::int64_t update_nudge_snoozed = 0;
  std::int64_t update_nudge_notified = 0;
  std::string speech_engine = "whisper";
  std::string polish_provider;
};

TEST(OfflineLock, CloudInUse) {
  struct Case {
    const char* speech;
    const char* polish;
    std::optional<std::string> expected;
  };
  // The speech names whisper, apple and auto count as on-device, and only in this exact spelling.
  // For cleanup, blank text means on-device, and a name with spaces around it still counts as
  // cloud.
  const Case cases[] = {
      {"whisper", "", std::nullopt},
      {"apple", "   ", std::nullopt},  // blank after trimming is on-device
      {"auto", "\t\n", std::nullopt},
      {"Apple", "", "cloud speech"},  // compared exactly
      {"groq", "", "cloud speech"},
      {"whisper", "openai", "cloud cleanup"},
      {"openai", " anthropic ", "cloud speech and cloud cleanup"},
  };
  for (const auto& c : cases) EXPECT_EQ(offline_lock::cloud_in_use(c.speech, c.polish), c.expected) << c.speech;
}

TEST(OfflineLock, StaleDaysCountFromTheLaterOfTurningOnAndSnoozing) {
  const std::int64_t day = 86'400, t0 = 1'700'000'000;
  struct Case {
    bool on;
    std::int64_t since, snoozed, now;
    std::optional<std::uint64_t> expected;
  };
  // Whole days are counted, rounded down, and fewer than 30 give no answer: 45 days and 5 seconds
  // give 45. In the last row a start of 0 means no known time; taken as a real one it would give
  // 19675 days.
  const Case cases[] = {
      {true, t0, 0, t0 + 30 * day - 3600, std::nullopt},  // 29 days 23 hours
      {true, t0, 0, t0 + 30 * day, 30},
      {true, t0, 0, t0 + 45 * day + 5, 45},
      {true, t0, t0 + 10 * day, t0 + 35 * day, std::nullopt},  // snoozed after 10 days: 25 days since
      {true, t0, t0 + 10 * day, t0 + 40 * day, 30},
      {false, t0, 0, t0 + 90 * day, std::nullopt},
      {true, 0, 0, t0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(offline_lock::stale_days(c.on, c.since, c.snoozed, c.now), c.expected) << c.now - c.since;
}

TEST(OfflineLock, TurningOnMovesCloudChoicesToTheDevice) {
  Record record{false, 0, 111, 222, "groq", "openai"};
  // The result says whether a cloud choice had to be changed, not whether the switch moved.
  EXPECT_TRUE(offline_lock::flip(record, true, 5000));
  EXPECT_TRUE(record.offline_lock);
  EXPECT_EQ(record.offline_lock_since, 5000);
  EXPECT_EQ(record.update_nudge_snoozed, 0);
  EXPECT_EQ(record.update_nudge_notified, 0);
  EXPECT_EQ(record.speech_engine, "whisper");
  EXPECT_EQ(record.polish_provider, "");

  // Choices that are already on-device stay exactly as written; even the two blanks are not
  // trimmed.
  Record on_device{false, 0, 0, 0, "auto", "  "};
  EXPECT_FALSE(offline_lock::flip(on_device, true, 5000));
  EXPECT_EQ(on_device.speech_engine, "auto");
  EXPECT_EQ(on_device.polish_provider, "  ");
}

TEST(OfflineLock, TurningOffClearsTheTimesAndKeepsTheEngines) {
  Record record{true, 5000, 6000, 7000, "apple", ""};
  EXPECT_FALSE(offline_lock::flip(record, false, 9000));
  EXPECT_FALSE(record.offline_lock);
  EXPECT_EQ(record.offline_lock_since, 0);
  EXPECT_EQ(record.update_nudge_snoozed, 0);
  EXPECT_EQ(record.update_nudge_notified, 0);
  EXPECT_EQ(record.speech_engine, "apple");
}

TEST(OfflineLock, StatusAnswer) {
  Record record{true, 1000, 0, 0, "openai", ""};
  // The text is compared whole, so the order of the keys counts as well as their values.
  EXPECT_EQ(offline_lock::status(record, 1000 + 31 * 86'400).dump(),
            R"({"on":true,"cloudInUse":"cloud speech","staleDays":31})");
  // Only a lock that is on with a time of 0 lacks its start; when it is off, 0 is the normal
  // value.
  EXPECT_TRUE(offline_lock::lacks_since(Record{true, 0, 0, 0, "whisper", ""}));
  EXPECT_FALSE(offline_lock::lacks_since(Record{false, 0, 0, 0, "whisper", ""}));
}

}  // namespace
