#pragma once
// Offline Lock: the switch that keeps the application off the network. The gate every connection asks is
// common/offline_gate; this module is what the switch means for the settings around it: which choices count as
// cloud, how long the lock has been on, and what turning it on or off changes.
//
// The rules are templates over any record with the switch's members (`offline_lock`, `offline_lock_since`,
// `update_nudge_snoozed`, `update_nudge_notified`, `speech_engine`, `polish_provider`), so that they apply to
// the settings record itself inside its locked load-change-save.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/log.hpp"

namespace offline_lock {

inline constexpr std::int64_t kStaleAfter = 2'592'000;  // 30 days
inline constexpr std::string_view kOnDeviceSpeech = "whisper";

// Whole seconds since 1970; 0 when the clock reads earlier.
std::int64_t now_unix();

// "whisper", "apple" and "auto" run on this computer (compared exactly); anything else is a cloud service.
bool speech_is_cloud(std::string_view speech_engine);
// A clean-up provider made only of white space is blank, that is on-device.
bool polish_is_cloud(std::string_view polish_provider);
// "cloud speech and cloud cleanup", "cloud speech", "cloud cleanup", or nothing.
std::optional<std::string> cloud_in_use(std::string_view speech_engine, std::string_view polish_provider);

// Whole days since the later of the two times, once at least 30 days have passed; nothing otherwise.
std::optional<std::uint64_t> stale_days(bool on, std::int64_t since, std::int64_t snoozed, std::int64_t now);

// The answer of `get_offline_lock`.
template <typename Record>
vx::ordered_json status(const Record& record, std::int64_t now) {
  vx::ordered_json out;
  out["on"] = record.offline_lock;
  auto cloud = cloud_in_use(record.speech_engine, record.polish_provider);
  out["cloudInUse"] = cloud ? vx::ordered_json(*cloud) : vx::ordered_json(nullptr);
  auto days = stale_days(record.offline_lock, record.offline_lock_since, record.update_nudge_snoozed, now);
  out["staleDays"] = days ? vx::ordered_json(*days) : vx::ordered_json(nullptr);
  return out;
}

// A record written before the time was kept: the lock is on but `offline_lock_since` is 0.
template <typename Record>
bool lacks_since(const Record& record) {
  return record.offline_lock && record.offline_lock_since == 0;
}

// Sets the switch. Turning it on restarts the time and moves a cloud speech engine or clean-up provider to the
// on-device choice; turning it off only clears the times. Returns true when an engine was moved.
template <typename Record>
bool flip(Record& record, bool on, std::int64_t now) {
  record.offline_lock = on;
  record.offline_lock_since = on ? now : 0;
  record.update_nudge_snoozed = 0;
  record.update_nudge_notified = 0;
  if (!on) return false;
  bool engines_changed = false;
  if (speech_is_cloud(record.speech_engine)) {
    vx::log("offline-lock", "speech was '{}', moving to '{}'", record.speech_engine, kOnDeviceSpeech);
    record.speech_engine = std::string(kOnDeviceSpeech);
    engines_changed = true;
  }
  if (polish_is_cloud(record.polish_provider)) {
    vx::log("offline-lock", "cleanup was '{}', moving to the on-device model", record.polish_provider);
    record.polish_provider.clear();
    engines_changed = true;
  }
  return engines_changed;
}

}  // namespace offline_lock
