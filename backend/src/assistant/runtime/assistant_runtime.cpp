/*
 * Opens the assistant store with repeated tries and runs a single model step under a time limit.
 * The two jobs share no state: with_timeout keeps its mutex, flags and condition on its own stack
 * and the watchdog thread refers to them, so that thread is joined on both the normal and the
 * throwing path before they go.
 */
#include "assistant/runtime/assistant_runtime.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "platform/data_folder.hpp"

namespace assistant_runtime {

namespace {

bool try_open_store() {
  try {
    const std::filesystem::path folder = data_folder::data_dir();
    if (folder.empty()) return false;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    assistant_store::open(folder / assistant_store::kFileName);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool open_store_after_restart(const Sleep& sleep) {
  for (int attempt = 0;; ++attempt) {
    if (try_open_store()) return true;
    // The last try returns without a wait, so 13 tries have 12 waits between them.
    if (attempt == kLastOpenAttempt || !sleep(kOpenRetry)) return false;
  }
}

Timed with_timeout(const std::function<void()>& cancel, std::chrono::milliseconds per_step,
                   const std::function<assistant_brain::StepResult()>& step) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::atomic<bool> timed_out{false};
  std::thread watchdog;
  try {
    watchdog = std::thread([&] {
      pthread_setname_np(pthread_self(), "assistant-runti");  // "assistant-runtime-step", cut to 15 bytes
      std::unique_lock lock(mutex);
      // Testing done under the lock means a step that ends before this wait begins is still
      // noticed.
      if (finished.wait_for(lock, per_step, [&] { return done; })) return;
      timed_out = true;
      // Released first, so that end_watch can set done while cancel still runs; the join then
      // waits for cancel to return.
      lock.unlock();
      cancel();
    });
  } catch (const std::system_error&) {
    vx::log("assistant runtime", "no watchdog thread: the step runs without one");
  }
  // The watchdog is told and joined before a step's exception leaves, or the thread would be destroyed joinable.
  auto end_watch = [&] {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    finished.notify_all();
    if (watchdog.joinable()) watchdog.join();
  };
  std::optional<assistant_brain::StepResult> result;
  try {
    result = step();
  } catch (...) {
    end_watch();
    throw;
  }
  end_watch();
  return Timed{std::move(*result), timed_out.load()};
}

}  // namespace assistant_runtime

