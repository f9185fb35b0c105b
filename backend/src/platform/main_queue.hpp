#pragma once
// A main-thread task queue with an exit path, for the shells that have no toolkit loop of their own.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/window_shell.hpp"

namespace main_queue {

class MainQueue {
 public:
  void post(std::function<void()> task);
  bool on_main_thread() const;
  // Runs setup and then the posted tasks until `exit`; gives the run events to the handler as the shell would.
  int run(std::function<void()> setup, const window_shell::RunEventHandler& on_run_event);
  // The run ends once it has run the tasks already queued: those posted later never run, so that work that keeps
  // coming (callers of a quick command) cannot hold the loop past its exit.
  void exit(int code);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  size_t runs_left_ = 0;  // once the exit is asked: the tasks queued before it that are still to run
  std::thread::id main_thread_;
};

}  // namespace main_queue
