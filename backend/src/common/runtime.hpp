#pragma once
// The shared asynchronous runtime: a fixed pool of worker threads that runs posted tasks in order of arrival.
// Asynchronous commands and background work run here; blocking work may use `spawn_blocking`, which runs on a
// thread of its own so that it never starves the workers.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  static void spawn_blocking(std::function<void()> task);
  // Stops taking tasks, finishes the queued ones and joins the workers.
  void shutdown();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace vx
