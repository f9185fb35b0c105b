#pragma once
// A helper program that reports one line on a file descriptor it is given once it is ready (Xvfb's display
// number, a bus daemon's address), stopped when this object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

class ReportingChild {
 public:
  // "{fd}" in an argument becomes the number of the descriptor to report on ("--print-address={fd}").
  ReportingChild(const std::string& program, std::vector<std::string> args) {
    if (access(program.c_str(), X_OK) != 0) return;
    int report[2];
    if (pipe(report) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<std::string> words{program};
      for (auto& arg : args) {
        auto at = arg.find("{fd}");
        if (at != std::string::npos) arg.replace(at, 4, std::to_string(report[1]));
        words.push_back(arg);
      }
      std::vector<char*> argv;
      for (auto& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(report[1]);
    std::string got;
    pollfd wait_for{report[0], POLLIN, 0};
    while (got.find('\n') == std::string::npos && poll(&wait_for, 1, 10000) > 0) {
      char buffer[256];
      ssize_t n = read(report[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
    close(report[0]);
    if (auto end = got.find('\n'); end != std::string::npos) line_ = got.substr(0, end);
    else stop();
  }
  ~ReportingChild() { stop(); }
  ReportingChild(const ReportingChild&) = delete;
  ReportingChild& operator=(const ReportingChild&) = delete;

  // The reported line; empty when the program could not start or said nothing.
  const std::string& line() const { return line_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string line_;
};

}  // namespace test_support
