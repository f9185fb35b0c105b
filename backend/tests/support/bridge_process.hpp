#pragma once
// Starts the real executable as a bridge shell on a data folder, reads its first line for the address and the
// token, and sends calls to it over loopback HTTP.
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// In a forked child: becomes the executable as a bridge shell on the data folder.
[[noreturn]] inline void exec_bridge(const std::string& binary, const std::filesystem::path& data_dir,
                                     const std::vector<std::string>& extra) {
  std::vector<std::string> args = {binary, "--bridge", "--data-dir", data_dir.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// What a bridge starts with beside the test's own: limits of open files, as `prlimit --nofile=SOFT:HARD` would
// set them, and one CPU for all its threads, as `taskset` would squeeze it onto the first of the test's CPUs.
struct ChildLimits {
  rlim_t soft_files = 0, hard_files = 0;  // 0: the test's own limits
  bool one_cpu = false;
  uid_t user = 0;  // another user to run as (uid and gid alike), as a test run by root may ask; 0: the test's own
  // The system refuses the process a socket filter ("Operation not permitted"), as a kernel with
  // kernel.unprivileged_bpf_disabled refuses an ordinary user, whoever runs the test.
  bool refuse_socket_filters = false;
};

// A seccomp filter, which any process may lay on itself, that answers EPERM to attaching a socket filter.
#if defined(__x86_64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#endif
inline bool refuse_socket_filters_here() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setsockopt, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOL_SOCKET, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SO_ATTACH_FILTER, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog whole{static_cast<unsigned short>(std::size(program)), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &whole) == 0;
}

inline void apply_limits(const ChildLimits& limits) {
  if (limits.user != 0 && (setgroups(0, nullptr) != 0 || setgid(limits.user) != 0 || setuid(limits.user) != 0))
    _exit(126);
  if (limits.soft_files > 0) {
    const rlimit files{limits.soft_files, limits.hard_files};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
  }
  cpu_set_t cpus;
  if (limits.one_cpu && sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &cpus)) ++first;
    CPU_ZERO(&cpus);
    CPU_SET(first, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(126);
  }
  if (limits.refuse_socket_filters && !refuse_socket_filters_here()) _exit(126);
}

class BridgeProcess {
 public:
  explicit BridgeProcess(const std::filesystem::path& data_dir, std::vector<std::string> extra = {},
                         const std::string& binary = VX_BINARY, ChildLimits limits = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      apply_limits(limits);
      exec_bridge(binary, data_dir, extra);
    }
    close(out[1]);
    stdout_ = fdopen(out[0], "r");
    char line[512] = {};
    if (!fgets(line, sizeof line, stdout_)) throw std::runtime_error("the bridge printed nothing");
    first_line_ = line;
    std::smatch m;
    if (!std::regex_search(first_line_, m, std::regex(R"(^VOXMERE_BRIDGE url=http://127\.0\.0\.1:(\d+) token=(\S+)\n$)")))
      throw std::runtime_error("unexpected first line: " + first_line_);
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }

  ~BridgeProcess() {
    if (pid_ > 0) terminate();
    if (stdout_) fclose(stdout_);
  }

  struct Reply {
    int status = 0;
    std::string body;
  };

  Reply invoke(const std::string& name, const std::string& json = "{}", const std::string& window = "") const {
    httplib::Headers headers = {{"Authorization", "Bearer " + token_}};
    if (!window.empty()) headers.emplace("X-Voxmere-Window", window);
    auto result = client().Post(("/invoke/" + name).c_str(), headers, json, "application/json");
    if (!result) return {0, ""};
    return {result->status, result->body};
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }

  // SIGTERM, then waits; the exit status, or -1 when it ended by a signal.
  int terminate() {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_status_;
  }

  // How the process ended after `signal`: its exit status, or 128 + the signal that ended it. When it has not
  // ended within `limit` it is killed and the answer is nothing.
  std::optional<int> signal_and_wait(int signal, std::chrono::milliseconds limit) {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, signal);
    return wait_for(limit);
  }

  std::optional<int> wait_for(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_status_;
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& first_line() const { return first_line_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* stdout_ = nullptr;
  std::string first_line_, token_;
  int port_ = 0;
  int exit_status_ = -1;
};

// A bridge start that is expected to fail: its exit status (128 + the signal when one ended it) and everything it
// wrote on its standard output and error. A bridge that listens after all is stopped at once and its answer
// holds its first line.
struct EndedStart {
  int status = -1;
  std::string output;
};

inline EndedStart run_refused_bridge(const std::filesystem::path& data_dir, std::vector<std::string> extra,
                                     const std::string& binary = VX_BINARY) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    exec_bridge(binary, data_dir, extra);
  }
  close(out[1]);
  EndedStart ended;
  char buffer[1024];
  ssize_t n;
  while (ended.output.find("VOXMERE_BRIDGE ") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0)
    ended.output.append(buffer, std::size_t(n));
  close(out[0]);
  if (ended.output.find("VOXMERE_BRIDGE ") != std::string::npos) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

}  // namespace test_support
