#pragma once
// The one owner of the process's background threads (requests, turns, jobs and their watchdogs, monitor and
// housekeeping loops). Every such thread starts through `spawn_background`, so that the stop can reach them
// all: `begin_stop` makes `stopping()` true and wakes every `sleep_unless_stopping` at once, the work that runs
// notices and ends the way a stop ends it, and `wait_for_background` waits for each thread to end. Only then do
// the stores, the encrypting layer and the shells go away; a thread that outlived them would touch freed state.
//
// Loops sleep through `sleep_unless_stopping` and end when it answers false; long work checks `stopping()`
// between its steps. Threads started after the stop began are refused.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx {

// What a call that would start work answers once the stop has begun.
inline constexpr const char* kClosingSentence = "Voxmere is closing.";

class Threads {
 public:
  Threads() = default;
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  ~Threads();  // waits for what still runs: an owner never leaves a thread behind it

  // Starts `body` on a thread named `name` (its first 15 bytes, for diagnostics); false when the system refuses
  // a thread or the stop has begun.
  bool spawn(const std::string& name, std::function<void()> body);
  bool stopping() const;
  // Sleeps for `pause`; false, at once, when the stop begins (or has begun).
  bool sleep(std::chrono::milliseconds pause) const;
  void begin_stop();
  // Waits until every thread has ended, at most `bound`, and joins them; the names of those still running when
  // the time is up ("a thread" for one without a name). Nothing when all ended.
  std::vector<std::string> wait_within(std::chrono::milliseconds bound);
  // Takes new threads again after a stop: test programs and benchmarks run one application after another.
  void reopen();

 private:
  void ended(std::uint64_t id);
  void join_ended();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // a thread ended, or the stop began
  std::map<std::uint64_t, std::pair<std::string, std::thread>> running_;
  std::vector<std::thread> ended_;  // bodies done; joined by the next spawn or wait
  std::uint64_t next_id_ = 0;
  // Written under the lock; read without it by the checks that long work makes between its small steps.
  std::atomic<bool> stopping_{false};
};

// The process's owner.
Threads& background();

inline bool spawn_background(const std::string& name, std::function<void()> body) {
  return background().spawn(name, std::move(body));
}
inline bool stopping() { return background().stopping(); }
inline bool sleep_unless_stopping(std::chrono::milliseconds pause) { return background().sleep(pause); }
inline std::vector<std::string> wait_for_background(std::chrono::milliseconds bound) {
  return background().wait_within(bound);
}
// The stop of a test program's or a benchmark's application, before the shell its threads announce to goes away:
// everything is told to stop and waited for, and the owner takes threads again for the next one.
inline std::vector<std::string> stop_background_for_next(std::chrono::milliseconds bound) {
  background().begin_stop();
  auto unfinished = background().wait_within(bound);
  background().reopen();
  return unfinished;
}

}  // namespace vx
