#pragma once
// The assistant's load governor: records when the assistant engine runs and with which context tier. Until the
// lane lands it only keeps the record.
#include <cstdint>
#include <mutex>
#include <optional>

namespace assistant_governor {

class Governor {
 public:
  void started(std::uint8_t tier, std::uint64_t at_secs);
  void stopped();

 private:
  std::mutex mutex_;
};

Governor& global();
std::uint64_t now_secs();

}  // namespace assistant_governor
