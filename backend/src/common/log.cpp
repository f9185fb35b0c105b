#include "common/log.hpp"

#include <cstdio>
#include <mutex>

namespace vx {

void log_line(std::string_view tag, std::string_view message) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "[%.*s] %.*s\n", int(tag.size()), tag.data(), int(message.size()), message.data());
  std::fflush(stderr);
}

}  // namespace vx
