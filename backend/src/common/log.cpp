/*
 * Writes each line to standard error and then hands it to the observer, both under one mutex, so
 * that concurrent lines never interleave.
 */
#include "common/log.hpp"

#include <cstdio>
#include <mutex>

namespace vx {
namespace {
std::mutex mutex;
std::function<void(const std::string&)> observer;
}  // namespace

void log_line(std::string_view tag, std::string_view message) {
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "[%.*s] %.*s\n", int(tag.size()), tag.data(), int(message.size()), message.data());
  std::fflush(stderr);
  // Called with the mutex held, so an observer must not log or replace itself.
  if (observer) observer("[" + std::string(tag) + "] " + std::string(message));
}

void set_log_observer(std::function<void(const std::string& line)> replacement) {
  std::lock_guard lock(mutex);
  observer = std::move(replacement);
}

}  // namespace vx
