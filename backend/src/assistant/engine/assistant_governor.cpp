#include "assistant/engine/assistant_governor.hpp"

#include <chrono>

namespace assistant_governor {

std::atomic<std::uint32_t> LANE_WINDOW{4096};

void Governor::started(std::uint8_t tier, std::uint64_t) {
  std::lock_guard lock(mutex_);
  current_ = tier;
}

void Governor::stopped() {
  std::lock_guard lock(mutex_);
  current_.reset();
}

std::optional<std::uint8_t> Governor::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

Governor& global() {
  static Governor governor;
  return governor;
}

std::uint64_t now_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace assistant_governor
