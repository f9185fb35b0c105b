#include "assistant/engine/assistant_governor.hpp"

#include <chrono>

namespace assistant_governor {

void Governor::started(std::uint8_t, std::uint64_t) {}
void Governor::stopped() {}

Governor& global() {
  static Governor governor;
  return governor;
}

std::uint64_t now_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace assistant_governor
