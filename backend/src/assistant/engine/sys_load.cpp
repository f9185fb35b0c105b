/*
 * Turns raw readings of the machine into a busy level and a sentence for the person. The sampling
 * half reads processor ticks on both sides of a sleep, then memory, and copies the battery values;
 * the judging half works on that sample alone. It weighs memory, pressure, processor and battery
 * in that order, and a later reading can raise the level but not lower it.
 */
#include "assistant/engine/sys_load.hpp"

#include <thread>

#include "platform/system_facts.hpp"

namespace sys_load {
namespace {

using assistant_engine::BusyLevel;

constexpr const char* kMemory =
    "The computer is low on free memory right now. Closing a few apps or browser tabs will help. I will wait, or you "
    "can start anyway.";
constexpr const char* kSlow = "The computer is busy, so this may take longer than usual.";
constexpr const char* kBusy = "The computer is busy right now. I will wait, or you can start anyway.";
constexpr const char* kBattery = "The battery is low, so this may take longer than usual.";

std::optional<float> busy_between(const std::optional<system_facts::CpuTicks>& before,
                                  const std::optional<system_facts::CpuTicks>& after) {
  if (!before || !after) return std::nullopt;
  // A counter that went backwards counts as no gain, since unsigned subtraction would wrap to a
  // huge number. Gains of 30 user, 10 system, 60 idle and 0 nice give 40 percent.
  auto gain = [](std::uint64_t a, std::uint64_t b) { return b > a ? b - a : 0; };
  std::uint64_t user = gain(before->user, after->user), system = gain(before->system, after->system),
                idle = gain(before->idle, after->idle), nice = gain(before->nice, after->nice);
  std::uint64_t total = user + system + idle + nice;
  if (total == 0) return std::nullopt;
  return std::min(100.0f, float(double(user + system + nice) * 100.0 / double(total)));
}

}  // namespace

std::optional<std::uint64_t> reusable_memory_mb() {
  auto bytes = system_facts::facts().reusable_memory_bytes();
  if (!bytes) return std::nullopt;
  return *bytes / (1024 * 1024);
}

LoadSample sample(std::chrono::milliseconds gap, const std::optional<power::Reading>& battery) {
  auto& facts = system_facts::facts();
  auto before = facts.cpu_ticks();
  // Blocks the calling thread. Without any tick gained in the gap, the total is zero and processor
  // use stays unknown.
  std::this_thread::sleep_for(gap);
  auto after = facts.cpu_ticks();
  LoadSample sample;
  sample.reusable_mb = reusable_memory_mb();
  sample.busy_percent = busy_between(before, after);
  if (battery) {
    sample.has_battery = battery->known;
    sample.battery_percent = std::uint8_t(std::clamp(battery->percent, 0, 100));
    sample.on_battery = !battery->on_ac;
  }
  return sample;
}

Verdict judge_load(const LoadSample& sample, std::uint64_t need_mb) {
  BusyLevel level = BusyLevel::Unknown;
  std::optional<std::string> sentence;
  auto set = [&](BusyLevel to, const char* text) {
    level = to;
    sentence = text;
  };
  if (sample.reusable_mb) {
    // With need_mb 512, below 512 is Strong, 512 to 2559 is Warn, and 2560 or more is Fine.
    if (*sample.reusable_mb < need_mb) set(BusyLevel::Strong, kMemory);
    else if (*sample.reusable_mb < need_mb + 2048) set(BusyLevel::Warn, kSlow);
    else level = BusyLevel::Fine;
  }
  if (sample.pressure) {
    if (*sample.pressure == 4) {
      set(BusyLevel::Strong, kMemory);
    } else if (*sample.pressure == 2) {
      if (!(level == BusyLevel::Strong && sentence && *sentence == kMemory)) set(BusyLevel::Warn, kSlow);
    } else if (!sample.reusable_mb) {
      level = BusyLevel::Fine;
    }
  }
  if (sample.busy_percent) {
    float busy = *sample.busy_percent;
    if (busy > 60) {
      // The memory sentence stays when memory already made the level Strong; a milder sentence
      // gives way to this one.
      if (!(level == BusyLevel::Strong && sentence)) sentence = kBusy;
      level = BusyLevel::Strong;
    } else if (busy >= 30) {
      if (level == BusyLevel::Unknown || level == BusyLevel::Fine) set(BusyLevel::Warn, kSlow);
      else if (level == BusyLevel::Warn && !sentence) sentence = kSlow;
    } else if (level == BusyLevel::Unknown) {
      level = BusyLevel::Fine;
    }
  }
  // Battery speaks last and only when nothing else has warned, so it never replaces another
  // sentence.
  if (sample.on_battery && sample.has_battery && sample.battery_percent < 20 &&
      (level == BusyLevel::Unknown || level == BusyLevel::Fine))
    set(BusyLevel::Warn, kBattery);
  if (level != BusyLevel::Warn && level != BusyLevel::Strong) sentence.reset();
  return {level, sentence};
}

}  // namespace sys_load
