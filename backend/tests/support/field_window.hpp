#pragma once
// A text field of another program on the test's X display (text_field_window, or the Tk field through wish),
// in a process of its own: its report lines are read as they come ("ready", "focus in", "text: …"), and lines
// written to it are its commands ("clear", which each field answers with its text).
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class FieldWindow {
 public:
  FieldWindow(const std::string& display, std::vector<std::string> argv) {
    // The commands go through a socket, so that a program that has gone makes a failed send, not a SIGPIPE.
    int out[2], in[2];
    if (pipe(out) != 0) return;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, in) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // A group of its own, so that whatever the program starts (a browser's helpers) ends with it.
      setpgid(0, 0);
      setenv("DISPLAY", display.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      setenv("NO_AT_BRIDGE", "1", 1);
      dup2(out[1], 1);
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      std::vector<char*> args;
      for (auto& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    commands_ = in[1];
    reader_ = std::thread([this, fd = out[0]] {
      char buffer[512];
      ssize_t n;
      std::string partial;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mutex_);
        partial.append(buffer, std::size_t(n));
        for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
          lines_.push_back(partial.substr(0, end));
          partial.erase(0, end + 1);
        }
        changed_.notify_all();
      }
      close(fd);
    });
  }
  ~FieldWindow() {
    if (commands_ >= 0) close(commands_);
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  FieldWindow(const FieldWindow&) = delete;
  FieldWindow& operator=(const FieldWindow&) = delete;

  pid_t pid() const { return pid_; }

  bool wait_for(const std::string& line, int times = 1, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return std::count(lines_.begin(), lines_.end(), line) >= times; });
  }

  // Waits until the field's latest text passes the test; answers that text (empty before any change).
  template <typename Test>
  std::string wait_for_text(Test test, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return test(latest_text()); });
    return latest_text();
  }

  // Empties the field and waits until the program has read the command (each field reports its text on
  // "clear", empty or not): a field with nothing in it must not be stopped with the command unread, or it
  // empties itself after the first key sent to it. Whether it did in time.
  bool clear(std::chrono::milliseconds limit) {
    std::size_t before;
    {
      std::lock_guard lock(mutex_);
      before = lines_.size();
    }
    command("clear");
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::any_of(lines_.begin() + std::ptrdiff_t(before), lines_.end(),
                         [](const std::string& line) { return line == "text: "; });
    });
  }

  void command(const std::string& line) {
    std::string whole = line + "\n";
    if (commands_ >= 0) send(commands_, whole.data(), whole.size(), MSG_NOSIGNAL);
  }

  std::string lines() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
  }

 private:
  std::string latest_text() const {
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line)
      if (line->rfind("text: ", 0) == 0) return line->substr(6);
    return "";
  }

  pid_t pid_ = -1;
  int commands_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace test_support
