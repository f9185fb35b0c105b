#pragma once
// How loaded the computer is for the local assistant engine: one sample of its free memory, processor use,
// memory pressure and battery, and the verdict (with one sentence for the person) that the lane shows before a
// local request. A reading that cannot be taken is unknown, and the verdict skips it. The readings come from the
// platform's system facts; Linux reports no memory pressure level, so `pressure` stays unknown there.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "assistant/engine/assistant_engine.hpp"
#include "platform/power.hpp"

namespace sys_load {

struct LoadSample {
  std::optional<std::uint64_t> reusable_mb;
  std::optional<float> busy_percent;
  std::optional<std::uint8_t> pressure;  // 1 normal, 2 warn, 4 critical
  bool has_battery = false;
  std::uint8_t battery_percent = 0;
  bool on_battery = false;
};

struct Verdict {
  assistant_engine::BusyLevel level = assistant_engine::BusyLevel::Unknown;
  std::optional<std::string> sentence;  // only with Warn and Strong
};

// Memory that can be had at once, in MB; nothing when it cannot be read.
std::optional<std::uint64_t> reusable_memory_mb();
// Takes `gap` to run; the battery fields copy the power reading when one is given.
LoadSample sample(std::chrono::milliseconds gap, const std::optional<power::Reading>& battery = std::nullopt);
// `need_mb` is what the engine still needs: 512 when it is up, 4,096 when it has to start.
Verdict judge_load(const LoadSample& sample, std::uint64_t need_mb);

}  // namespace sys_load
