#pragma once
// What a test watches of a running bridge while it is attacked: its open files, its resident memory, and a
// plain call made every 100 ms whose slowest answer is kept.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/bridge_process.hpp"

namespace test_support {

inline size_t open_files(pid_t pid) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
  return n;
}

// The process's resident memory in KiB (VmRSS).
inline size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// Waits up to `limit` for `settled` to hold; whether it did.
template <class Check>
bool settles(Check settled, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!settled()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// `get_platform` every 100 ms, each on a new connection, from construction to `stop`: the slowest answer, and
// how many calls failed or took longer than a second.
class PlainCalls {
 public:
  explicit PlainCalls(const BridgeProcess& bridge)
      : thread_([this, &bridge] {
          while (!stopped_) {
            const auto start = std::chrono::steady_clock::now();
            httplib::Client client("127.0.0.1", bridge.port());
            client.set_connection_timeout(5, 0);
            client.set_read_timeout(5, 0);
            auto result = client.Post("/invoke/get_platform", {{"Authorization", "Bearer " + bridge.token()}}, "{}",
                                      "application/json");
            const auto took = std::chrono::steady_clock::now() - start;
            ++calls_;
            slowest_ = std::max(slowest_, std::chrono::duration_cast<std::chrono::milliseconds>(took));
            if (!result || result->body != R"("macos")" || took > std::chrono::seconds(1)) ++late_;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100));
          }
        }) {}
  ~PlainCalls() { stop(); }

  void stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int calls() const { return calls_; }
  int late() const { return late_; }
  std::chrono::milliseconds slowest() const { return slowest_; }

 private:
  std::atomic<bool> stopped_{false};
  int calls_ = 0, late_ = 0;
  std::chrono::milliseconds slowest_{0};
  std::thread thread_;
};

}  // namespace test_support
