#pragma once
// A full CPU load for the tests that run beside one: one busy process per core this test may run on, ended and
// reaped when this object goes (also when the test fails).
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace test_support
