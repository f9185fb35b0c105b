#pragma once
// Runs a program by its absolute path (never through PATH) and collects what it printed.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace process_runner {

struct Result {
  bool started = false;  // false when the program could not be started at all
  int exit_status = -1;  // the exit status, or -1 when it ended by a signal
  std::string out;
  std::string err;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual Result run(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The real runner: fork and exec, waits for the child, no shell in between.
ProcessRunner& system_runner();

// A program to start by its absolute path, with its arguments.
struct Launch {
  std::string program;
  std::vector<std::string> args;
};
// Starts the first of the programs that is installed, without waiting for it (desktop settings panels and the
// like); false when none is installed.
bool start_first_installed(const std::vector<Launch>& candidates);

// Records every call and answers from a table; for tests.
class FakeRunner : public ProcessRunner {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
  };
  Result run(const std::string& program, const std::vector<std::string>& args) override;
  void answer(const std::string& program, Result result);
  std::vector<Call> calls;

 private:
  std::vector<std::pair<std::string, Result>> answers_;
};

// A long-running child (the local engines): started by absolute path with the application's environment plus
// chosen variables, standard input, output and error on the null device. The owner decides when it ends.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() = default;  // a child still running is left running; its owner kills and waits
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::uint32_t pid() const { return std::uint32_t(pid_); }
  // True once the child has ended (it is then reaped), false while it runs, nothing when the system cannot say.
  std::optional<bool> has_ended();
  // Forced kill; errors (a child already gone) are ignored.
  void kill();
  // Waits for the end and reaps the child; errors are ignored.
  void wait();

 private:
  pid_t pid_;
  bool reaped_ = false;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

struct SpawnResult {
  std::unique_ptr<Child> child;  // set on success
  std::string error;             // the system's text otherwise
};

SpawnResult spawn_child(const std::string& program, const std::vector<std::string>& args, const Environment& extra);

// Who listens on TCP port `port` of 127.0.0.1: nobody, the process `pid` itself, or another process, read from
// the kernel's socket table and the process's own open descriptors.
enum class Listener { Nobody, ThisProcess, Other };
Listener loopback_listener(std::uint32_t pid, std::uint16_t port);

}  // namespace process_runner
