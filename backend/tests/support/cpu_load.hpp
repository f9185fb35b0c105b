#pragma once
// CPU loads for the tests that run beside one, ended and reaped when the object goes (also when the test fails):
// one busy process per core this test may run on, or a few busy processes on the one CPU that a `one_cpu` bridge
// runs on.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace test_support {

class CpuLoad {
 public:
  CpuLoad() {
    cpu_set_t cores;
    int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : int(sysconf(_SC_NPROCESSORS_ONLN));
    for (int k = 0; k < count; ++k) {
      pid_t pid = fork();
      if (pid == 0) {
        for (;;) __asm__ volatile("");  // busy until killed
      }
      if (pid > 0) busy_.push_back(pid);
    }
  }
  ~CpuLoad() {
    for (pid_t pid : busy_) kill(pid, SIGKILL);
    for (pid_t pid : busy_) waitpid(pid, nullptr, 0);
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

  std::size_t processes() const { return busy_.size(); }

 private:
  std::vector<pid_t> busy_;
};

// Busy processes on the first CPU of the test, the one a `one_cpu` bridge runs on. They end by themselves after
// kAtMost, whatever becomes of the test.
class BusyCpu {
 public:
  static constexpr auto kAtMost = std::chrono::seconds(120);

  explicit BusyCpu(int processes) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &cpus)) ++first;
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        CPU_ZERO(&cpus);
        CPU_SET(first, &cpus);
        sched_setaffinity(0, sizeof cpus, &cpus);
        const auto until = std::chrono::steady_clock::now() + kAtMost;
        volatile std::uint64_t spin = 0;
        while (std::chrono::steady_clock::now() < until)
          for (int n = 0; n < 1000000; ++n) spin = spin + 1;
        _exit(0);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyCpu() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyCpu(const BusyCpu&) = delete;
  BusyCpu& operator=(const BusyCpu&) = delete;

 private:
  std::vector<pid_t> pids_;
};

}  // namespace test_support
