#pragma once
// The assistant's load governor: records when the assistant engine runs and with which context tier, and
// publishes the lane window (the context tokens the lane may fill). Until it watches the machine's memory the
// tier stays low and the window 4,096 tokens.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace assistant_governor {

// The lane window in tokens: (tier + 1) × 4,096.
extern std::atomic<std::uint32_t> LANE_WINDOW;

class Governor {
 public:
  void started(std::uint8_t tier, std::uint64_t at_secs);
  void stopped();
  // The tier of the running engine, if one runs.
  std::optional<std::uint8_t> current() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::uint8_t> current_;
};

Governor& global();
std::uint64_t now_secs();

}  // namespace assistant_governor
