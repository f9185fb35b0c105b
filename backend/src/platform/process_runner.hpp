#pragma once
// Runs a program by its absolute path (never through PATH) and collects what it printed.
#include <string>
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

}  // namespace process_runner
