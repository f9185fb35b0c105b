// The busy verdict of one machine sample, and the load governor's tier choices and proposals.
#include <gtest/gtest.h>

#include "assistant/engine/assistant_governor.hpp"
#include "assistant/engine/sys_load.hpp"
#include "platform/system_facts.hpp"

namespace {

using assistant_engine::BusyLevel;
using assistant_governor::CheckResult;
using assistant_governor::Governor;
using assistant_governor::MemorySample;
using sys_load::LoadSample;

// The verdicts are compared with these sentences word for word. `kMemory` goes with too little
// free memory or critical pressure, `kBusy` with a strong verdict built from memory and processor
// together, and `kSlow` and `kBattery` with mere warnings.
const std::string kMemory =
    "The computer is low on free memory right now. Closing a few apps or browser tabs will help. I will wait, or you "
    "can start anyway.";
const std::string kSlow = "The computer is busy, so this may take longer than usual.";
const std::string kBusy = "The computer is busy right now. I will wait, or you can start anyway.";
const std::string kBattery = "The battery is low, so this may take longer than usual.";

TEST(JudgeLoad, Verdicts) {
  // Empty optionals stand for figures the machine could not give. `on_battery` sets both battery
  // flags, so a row without it describes a computer that has no battery at all.
  auto sample = [](std::optional<std::uint64_t> mb, std::optional<float> cpu, std::optional<std::uint8_t> pressure,
                   bool on_battery = false, std::uint8_t percent = 100) {
    LoadSample s;
    s.reusable_mb = mb;
    s.busy_percent = cpu;
    s.pressure = pressure;
    s.has_battery = on_battery;
    s.on_battery = on_battery;
    s.battery_percent = percent;
    return s;
  };
  struct Case {
    const char* name;
    LoadSample sample;
    BusyLevel level;
    std::optional<std::string> sentence;
  };
  // Signals add up: 5,000 MB alone is a warning, but with the processor at 70 it becomes strong. A
  // weak battery can lift a fine or unknown verdict to a warning, yet it does not replace the
  // sentence of a warning that is already there.
  std::vector<Case> cases = {
      {"short of memory, whatever the processor", sample(3'000, 10, std::nullopt), BusyLevel::Strong, kMemory},
      {"close to short", sample(5'000, std::nullopt, std::nullopt), BusyLevel::Warn, kSlow},
      {"close to short and busy", sample(5'000, 70, std::nullopt), BusyLevel::Strong, kBusy},
      {"critical pressure", sample(20'000, std::nullopt, 4), BusyLevel::Strong, kMemory},
      {"warn pressure", sample(20'000, std::nullopt, 2), BusyLevel::Warn, kSlow},
      {"normal pressure without a memory figure", sample(std::nullopt, std::nullopt, 1), BusyLevel::Fine, std::nullopt},
      {"processor 45", sample(20'000, 45, std::nullopt), BusyLevel::Warn, kSlow},
      {"processor 25", sample(20'000, 25, std::nullopt), BusyLevel::Fine, std::nullopt},
      {"battery at 15", sample(20'000, 5, std::nullopt, true, 15), BusyLevel::Warn, kBattery},
      {"battery at 20", sample(20'000, 5, std::nullopt, true, 20), BusyLevel::Fine, std::nullopt},
      {"nothing readable", sample(std::nullopt, std::nullopt, std::nullopt), BusyLevel::Unknown, std::nullopt},
      {"nothing readable, battery at 10", sample(std::nullopt, std::nullopt, std::nullopt, true, 10), BusyLevel::Warn,
       kBattery},
      {"a warning stays with a weak battery", sample(5'000, std::nullopt, std::nullopt, true, 5), BusyLevel::Warn, kSlow},
  };
  for (const auto& c : cases) {
    // The second argument is the memory needed, in MB: 3,000 falls short of 4,096, while 5,000
    // covers it but is close enough to warn.
    auto verdict = sys_load::judge_load(c.sample, 4'096);
    EXPECT_EQ(verdict.level, c.level) << c.name;
    EXPECT_EQ(verdict.sentence, c.sentence) << c.name;
  }
}

TEST(JudgeLoad, SampleReadsTheSystemFacts) {
  auto facts = std::make_shared<system_facts::MemoryFacts>();
  // The facts are in bytes; shifting by 20 bits turns 6,000 MB into them.
  facts->reusable = std::uint64_t(6'000) << 20;
  system_facts::set_facts(facts);
  auto sample = sys_load::sample(std::chrono::milliseconds(0), power::Reading{true, 12, false});
  // The facts are shared beyond this test, so they are taken out as soon as the sample is made.
  system_facts::set_facts(nullptr);
  EXPECT_EQ(sample.reusable_mb, 6'000u);
  EXPECT_FALSE(sample.busy_percent);  // the same tick counters twice: nothing to compare
  EXPECT_FALSE(sample.pressure);
  EXPECT_TRUE(sample.has_battery && sample.on_battery);
  EXPECT_EQ(sample.battery_percent, 12);
}

// Total memory is given in GB and stored in MB, so 16 becomes 16,384.
MemorySample machine(std::uint64_t total_gb, std::uint64_t reusable_mb, bool cleanup_on = false,
                     std::uint8_t pressure = 0) {
  MemorySample s;
  s.total_mb = total_gb * 1024;
  s.reusable_mb = reusable_mb;
  s.cleanup_on = cleanup_on;
  s.pressure = pressure;
  return s;
}

const auto& footprint = assistant_governor::assistant_footprint();

TEST(Governor, TierAtStart) {
  struct Case {
    const char* name;
    MemorySample sample;
    assistant_governor::Tier tier;
  };
  // The last two rows stand on either side of a limit: on a 32 GB machine, 4 MB less reusable
  // memory drops the tier from 2 to 1. Clean-up costs the 16 GB machine a tier with the same free
  // memory.
  std::vector<Case> cases = {
      {"8 GB always low", machine(8, 60'000), 0},
      {"16 GB with 7,000 MB", machine(16, 7'000), 1},
      {"the same with clean-up on", machine(16, 7'000, true), 0},
      {"32 GB with 6,600 MB", machine(32, 6'600), 2},
      {"32 GB with 6,596 MB", machine(32, 6'596), 1},
  };
  for (const auto& c : cases) {
    Governor governor;
    EXPECT_EQ(governor.pick_for_start(std::nullopt, c.sample, footprint, 1'000), c.tier) << c.name;
  }
  Governor governor;
  // Without a reading the governor takes the lowest tier. An explicit tier, as in the next check,
  // wins even over a machine that could never reach it by measurement.
  EXPECT_EQ(governor.pick_for_start(std::nullopt, std::nullopt, footprint, 1'000), 0);
  EXPECT_EQ(governor.pick_for_start(std::uint8_t(2), machine(8, 100), footprint, 1'000), 2);
}

TEST(Governor, CrowdedMemoryProposesLow) {
  for (assistant_governor::Tier tier : {1, 0}) {
    Governor governor;
    governor.started(tier, 0);
    MemorySample crowded = machine(16, 3'000, false, 1);  // others use as much as the assistant
    // Four crowded readings in a row bring the proposal; the second half of the test shows that
    // three do not. Tier 0 has nothing below it, so it proposes nothing.
    for (int i = 0; i < 4; ++i) governor.observe(crowded, footprint, 100 + i);
    EXPECT_EQ(governor.proposal(), tier == 1 ? std::optional<assistant_governor::Tier>(0) : std::nullopt) << int(tier);
  }
  Governor governor;
  governor.started(1, 0);
  for (int i = 0; i < 3; ++i) governor.observe(machine(16, 3'000, false, 1), footprint, 100 + i);
  EXPECT_FALSE(governor.proposal());
}

TEST(Governor, RoomyMemoryProposesMoreAfterTheHoldOff) {
  Governor governor;
  governor.started(0, 0);
  MemorySample roomy = machine(32, 20'000);
  // Times are in seconds, and 2,000 is well past the 1,200 s hold-off after the start at 0. That
  // leaves only the number of readings to decide: 29 are too few and the 30th tips it, straight to
  // tier 2 without a stop at 1.
  for (int i = 0; i < 29; ++i) governor.observe(roomy, footprint, 2'000 + i);
  EXPECT_FALSE(governor.proposal());
  governor.observe(roomy, footprint, 2'029);
  EXPECT_EQ(governor.proposal(), 2);
  governor.observe(machine(32, 20'000, false, 1), footprint, 2'030);  // a pressure reading withdraws it
  EXPECT_FALSE(governor.proposal());

  Governor recent;
  recent.started(0, 1'000);
  // Forty readings would be enough by number, so only the hold-off, at most 139 s old here, keeps
  // the proposal back.
  for (int i = 0; i < 40; ++i) recent.observe(roomy, footprint, 1'100 + i);  // the tier changed under 1,200 s ago
  EXPECT_FALSE(recent.proposal());
}

TEST(Governor, ChoicesPendingTiersAndCheck) {
  Governor governor;
  governor.started(1, 0);
  // Choosing the tier that already runs leaves nothing to propose.
  governor.set_choice(1);
  EXPECT_FALSE(governor.proposal());
  governor.set_choice(2);
  EXPECT_EQ(governor.proposal(), 2);
  governor.set_choice(std::nullopt);  // automatic withdraws a choice's proposal
  EXPECT_FALSE(governor.proposal());

  struct FakeMachine : assistant_governor::Machine {
    bool is_quiet = false;
    int restarts = 0;
    std::optional<MemorySample> memory() override { return machine(16, 7'000); }
    bool quiet() override { return is_quiet; }
    std::optional<std::string> restart() override {
      ++restarts;
      // An empty result means the restart worked, which is what lets `check` report `Restarted`.
      return std::nullopt;
    }
  } fake;
  governor.set_choice(2);
  auto waiting = governor.check(fake, footprint, 10);  // not quiet: the restart waits
  EXPECT_EQ(waiting.kind, CheckResult::Kind::Waiting);
  EXPECT_EQ(waiting.tier, 2);
  EXPECT_EQ(fake.restarts, 0);
  // The new choice replaces the waiting one, so the quiet machine restarts once, into tier 0 and
  // not 2.
  governor.set_choice(0);
  fake.is_quiet = true;
  auto result = governor.check(fake, footprint, 20);
  EXPECT_EQ(result.kind, CheckResult::Kind::Restarted);
  EXPECT_EQ(result.tier, 0);
  EXPECT_EQ(fake.restarts, 1);
  // The restart was decided at 20, so at 600 the pending tier is 580 s old and still counts.
  // Measured alone, this roomy machine would get tier 2.
  EXPECT_EQ(governor.pick_for_start(std::nullopt, machine(32, 30'000), footprint, 600), 0);  // the pending tier

  Governor stale;
  stale.started(1, 0);
  stale.set_choice(0);
  ASSERT_TRUE(stale.take_pending_when_quiet(true, 100));
  // Taken at 100 and used at 701, the pending tier is 601 s old, so the measurement decides again.
  EXPECT_EQ(stale.pick_for_start(std::nullopt, machine(32, 30'000), footprint, 701), 2);  // older than 600 s

  Governor stopped;
  stopped.started(2, 0);
  // `LANE_WINDOW` is not a member of the governor: starting a tier changes it for all its readers,
  // and stopping brings it back to 4,096.
  EXPECT_EQ(assistant_governor::LANE_WINDOW, 12'288u);
  stopped.stopped();
  EXPECT_EQ(assistant_governor::LANE_WINDOW, 4'096u);
  // The fake machine is still quiet, so the result comes from the stopped governor and not from
  // waiting.
  EXPECT_EQ(stopped.check(fake, footprint, 10).kind, CheckResult::Kind::Nothing);
}

}  // namespace
