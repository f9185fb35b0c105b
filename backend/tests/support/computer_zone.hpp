#pragma once
// The computer's time zone for one scope: sets TZ (which the C library, and so every local time of the backend,
// reads) and puts the earlier value back at the end. A fixed offset is written as a POSIX rule without changes,
// so that a test that sends an offset runs on a computer whose clock agrees with it.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace test_support {

class ComputerZone {
 public:
  explicit ComputerZone(const std::string& tz) {
    if (const char* before = std::getenv("TZ")) before_ = before;
    setenv("TZ", tz.c_str(), 1);
    tzset();
  }
  // Minutes east of UTC; POSIX counts the other way ("XXX-02:00" is two hours east).
  explicit ComputerZone(std::int64_t offset_minutes) : ComputerZone(fixed(offset_minutes)) {}
  ~ComputerZone() {
    if (before_) setenv("TZ", before_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  ComputerZone(const ComputerZone&) = delete;
  ComputerZone& operator=(const ComputerZone&) = delete;

  static std::string fixed(std::int64_t offset_minutes) {
    const std::int64_t size = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    return std::string("XXX") + (offset_minutes > 0 ? "-" : "+") + std::to_string(size / 60) + ":" +
           (size % 60 < 10 ? "0" : "") + std::to_string(size % 60);
  }

 private:
  std::optional<std::string> before_;
};

}  // namespace test_support
