#include "common/threads.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "common/log.hpp"

namespace vx {

Threads::~Threads() { wait_within(std::chrono::hours(24)); }

bool Threads::spawn(const std::string& name, std::function<void()> body) {
  join_ended();
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  const std::uint64_t id = ++next_id_;
  try {
    // The thread records its end under the same lock, so it cannot end before it is listed.
    std::thread thread([this, id, name, body = std::move(body)]() mutable {
      if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      try {
        body();
      } catch (const std::exception& e) {
        log("threads", "{} ended on an error: {}", name.empty() ? "a thread" : name, e.what());
      }
      body = nullptr;  // what it holds (a shell's lane, a store handle) goes before the owner hears of the end
      ended(id);
    });
    running_.emplace(id, std::pair{name, std::move(thread)});
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void Threads::ended(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(id);
  if (found == running_.end()) return;
  ended_.push_back(std::move(found->second.second));
  running_.erase(found);
  changed_.notify_all();
}

void Threads::join_ended() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(ended_);
  }
  for (auto& thread : done) {
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();  // it is returning from its last step
    else if (thread.joinable()) thread.join();
  }
}

bool Threads::stopping() const { return stopping_.load(); }

bool Threads::sleep(std::chrono::milliseconds pause) const {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, pause, [this] { return stopping_.load(); });
}

void Threads::begin_stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

void Threads::reopen() {
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

std::vector<std::string> Threads::wait_within(std::chrono::milliseconds bound) {
  std::vector<std::string> unfinished;
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, bound, [this] { return running_.empty(); }))
      for (const auto& [id, entry] : running_) unfinished.push_back(entry.first.empty() ? "a thread" : entry.first);
  }
  join_ended();
  return unfinished;
}

Threads& background() {
  static Threads* owner = new Threads;  // never destroyed: a thread may still be ending when statics go
  return *owner;
}

}  // namespace vx
