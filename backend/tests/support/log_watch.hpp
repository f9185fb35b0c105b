/*
 * An observer registered with the logger appends each line it is handed to a list under a mutex
 * and wakes the waiters; the queries search that same list for a substring, so lines that came
 * before a query count too.
 */
#pragma once
// Collects the log lines written while it lives, from every thread, and waits for one to appear.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log.hpp"

namespace test_support {

class LogWatch {
 public:
  LogWatch() {
    vx::set_log_observer([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    });
  }
  // The observer holds `this`, so it is taken off before the mutex and the list are destroyed.
  ~LogWatch() { vx::set_log_observer(nullptr); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int count(const std::string& part) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& line : lines_) n += line.find(part) != std::string::npos;
    return n;
  }
  bool has(const std::string& part) const { return count(part) > 0; }
  bool wait_for(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& line : lines_)
        if (line.find(part) != std::string::npos) return true;
      return false;
    });
  }
  std::string text() const {
    // lines() locks the mutex itself and returns a copy; locking here as well would deadlock, as
    // std::mutex is not recursive.
    std::string all;
    for (const auto& line : lines()) all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace test_support
