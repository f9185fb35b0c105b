/*
 * Sorts speech and cleanup choices into cloud and on-device, and works out how long the lock has
 * gone without a snooze.
 */
#include "protection/offline_lock.hpp"

#include <cctype>
#include <algorithm>
#include <chrono>

namespace offline_lock {

std::int64_t now_unix() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return seconds < 0 ? 0 : std::int64_t(seconds);
}

bool speech_is_cloud(std::string_view speech_engine) {
  return speech_engine != "whisper" && speech_engine != "apple" && speech_engine != "auto";
}

bool polish_is_cloud(std::string_view polish_provider) {
  // `unsigned char` matters: `isspace` is undefined for negative values, which UTF-8 bytes could
  // give as plain `char`.
  for (unsigned char c : polish_provider)
    if (!std::isspace(c)) return true;
  return false;
}

std::optional<std::string> cloud_in_use(std::string_view speech_engine, std::string_view polish_provider) {
  bool speech = speech_is_cloud(speech_engine);
  bool cleanup = polish_is_cloud(polish_provider);
  if (speech && cleanup) return "cloud speech and cloud cleanup";
  if (speech) return "cloud speech";
  if (cleanup) return "cloud cleanup";
  return std::nullopt;
}

std::optional<std::uint64_t> stale_days(bool on, std::int64_t since, std::int64_t snoozed, std::int64_t now) {
  if (!on || since == 0) return std::nullopt;
  // A snooze later than the start restarts the count. An elapsed 2'591'999 gives nothing,
  // 2'592'000 gives 30, and 2'678'399 still 30 because the division drops the part day.
  std::int64_t elapsed = now - std::max(since, snoozed);
  if (elapsed < kStaleAfter) return std::nullopt;
  return std::uint64_t(elapsed / 86'400);
}

}  // namespace offline_lock
