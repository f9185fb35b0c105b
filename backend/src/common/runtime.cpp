#include "common/runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

#include "common/log.hpp"
#include "common/threads.hpp"

namespace vx {

namespace {

// The most stand-in workers at once, whatever waits: beyond them a wait holds its worker again.
constexpr unsigned kMostStandIns = 256;
// A stand-in with nothing to do for this long leaves.
constexpr auto kStandInIdle = std::chrono::seconds(2);

}  // namespace

struct Runtime::State : std::enable_shared_from_this<Runtime::State> {
  struct Task {
    std::function<void()> run;
    std::string name;
    std::function<void()> refuse;
  };
  std::mutex mutex;
  std::condition_variable wake;      // a task arrived or the runtime stops
  std::condition_variable finished;  // a worker returned
  std::deque<Task> queue;
  std::vector<std::optional<std::string>> running;  // per worker: the task's name while it runs
  unsigned live = 0;
  bool stopping = false;
  unsigned waiting_outside = 0;  // workers inside a WaitingOutside
  unsigned stand_ins = 0;
  std::vector<size_t> free_slots;  // places in `running` that no stand-in holds now

  void work(size_t worker, bool stand_in = false) {
    worker_state() = this;
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex);
        const auto ready = [this] { return stopping || !queue.empty(); };
        const bool woken = stand_in ? wake.wait_for(lock, kStandInIdle, ready) : (wake.wait(lock, ready), true);
        if (queue.empty()) {
          if (stand_in) {
            if (!woken && !stopping && stand_ins <= waiting_outside) continue;  // still standing in
            --stand_ins;
            free_slots.push_back(worker);
          }
          --live;
          finished.notify_all();
          return;
        }
        task = std::move(queue.front());
        queue.pop_front();
        running[worker] = task.name;
      }
      try {
        task.run();
      } catch (const std::exception& e) {
        log("runtime", "a background task failed: {}", e.what());
      }
      std::lock_guard lock(mutex);
      running[worker].reset();
    }
  }

  // The runtime whose worker this thread is, if any.
  static State*& worker_state() {
    thread_local State* state = nullptr;
    return state;
  }

  // Under the lock: one more worker while one waits outside.
  void start_stand_in() {
    size_t slot = running.size();
    if (free_slots.empty()) {
      running.emplace_back();
    } else {
      slot = free_slots.back();
      free_slots.pop_back();
    }
    ++stand_ins;
    ++live;
    std::thread([state = shared_from_this(), slot] { state->work(slot, true); }).detach();
  }

  // Stops taking tasks; the queued tasks that can be refused leave the queue and are refused, outside the lock.
  void stop_taking() {
    std::vector<Task> refused;
    {
      std::lock_guard lock(mutex);
      stopping = true;
      for (auto it = queue.begin(); it != queue.end();) {
        if (!it->refuse) {
          ++it;
          continue;
        }
        refused.push_back(std::move(*it));
        it = queue.erase(it);
      }
    }
    wake.notify_all();
    for (Task& task : refused) task.refuse();
  }
};

namespace {

std::string shown(const std::string& name) { return name.empty() ? "a task" : name; }

}  // namespace

Runtime::Runtime(unsigned workers) : state_(std::make_shared<State>()) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  state_->running.resize(workers);
  state_->live = workers;
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([state = state_, i] { state->work(i); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task, std::string name, std::function<void()> refuse) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->stopping) {
      state_->queue.push_back({std::move(task), std::move(name), std::move(refuse)});
      state_->wake.notify_one();
      return;
    }
  }
  if (refuse) refuse();
}

bool Runtime::spawn_blocking(std::function<void()> task) { return spawn_background("", std::move(task)); }

namespace {
thread_local bool waits_outside_here = false;
}  // namespace

Runtime::WaitingOutside::WaitingOutside() {
  State* state = State::worker_state();
  if (!state || waits_outside_here) return;
  waits_outside_here = true;
  state_ = state;
  std::lock_guard lock(state->mutex);
  ++state->waiting_outside;
  if (!state->stopping && state->stand_ins < state->waiting_outside && state->stand_ins < kMostStandIns)
    state->start_stand_in();
}

Runtime::WaitingOutside::~WaitingOutside() {
  if (!state_) return;
  waits_outside_here = false;
  std::lock_guard lock(state_->mutex);
  --state_->waiting_outside;
}

void Runtime::stop_taking() { state_->stop_taking(); }

void Runtime::shutdown() {
  state_->stop_taking();
  if (workers_.empty()) return;  // shut down already (a bounded shutdown leaves its stragglers to themselves)
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  // The stand-ins hold the state themselves; each leaves once the queue is empty.
  std::unique_lock lock(state_->mutex);
  state_->finished.wait(lock, [this] { return state_->stand_ins == 0; });
}

std::vector<std::string> Runtime::shutdown_within(std::chrono::milliseconds bound) {
  std::vector<std::string> unfinished;
  state_->stop_taking();
  {
    std::unique_lock lock(state_->mutex);
    if (!state_->finished.wait_for(lock, bound, [this] { return state_->live == 0; })) {
      for (const auto& name : state_->running)
        if (name) unfinished.push_back(shown(*name));
      for (const auto& task : state_->queue) unfinished.push_back(shown(task.name));
    }
  }
  for (auto& worker : workers_) {
    if (!worker.joinable()) continue;
    if (unfinished.empty()) worker.join();
    else worker.detach();  // the ones that did finish are gone already; the others hold the state themselves
  }
  workers_.clear();
  return unfinished;
}

}  // namespace vx
