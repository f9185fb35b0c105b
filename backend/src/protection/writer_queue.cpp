#include "protection/writer_queue.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "common/runtime.hpp"
#include "common/threads.hpp"

namespace writer_queue {
namespace {

using Clock = std::chrono::steady_clock;

// The first in line tries again this often: a writer of another process lets the lock go unseen.
constexpr auto kFirstLooksAgain = std::chrono::milliseconds(2);
// The others look again this often, to keep their places and to see their time run out.
constexpr auto kQueuedLooksAgain = std::chrono::milliseconds(50);
// A place not kept for this long belongs to a writer that went away without a word (its statement was
// interrupted, say): it holds no one back.
constexpr auto kForsaken = std::chrono::seconds(2);
// Once the application is stopping, a wait for a file another program holds ends this long after the stop was
// first seen: the call is then refused with its own sentence (nothing of that write was made) well before the
// stop stops waiting for running calls, instead of being cut off unanswered.
constexpr auto kStopPatience = std::chrono::milliseconds(1000);

struct Place {
  const void* handle;
  Clock::time_point kept;
};

struct Asker {
  std::string store;
  const void* handle = nullptr;
};

std::mutex mutex;
std::condition_variable moved;
std::map<std::string, std::deque<Place>> queues;

thread_local Asker refused_here;  // the write lock refused on this thread, not yet waited for
thread_local Asker queued_here;   // the place this thread's wait holds
thread_local Clock::time_point waiting_since;
std::atomic<Clock::rep> stop_seen_at{0};  // when a wait first saw the stop, or 0

// Whether a wait during a stop has waited long enough.
bool past_stop_patience(Clock::time_point now) {
  if (!vx::stopping()) {
    stop_seen_at.store(0);  // a stop that ended (tests begin again after one)
    return false;
  }
  Clock::rep seen = stop_seen_at.load();
  if (seen == 0 && stop_seen_at.compare_exchange_strong(seen, now.time_since_epoch().count())) return false;
  if (seen == 0) seen = stop_seen_at.load();
  return now - Clock::time_point(Clock::duration(seen)) >= kStopPatience;
}

// Under `mutex`.
void leave(const std::string& store, const void* handle) {
  const auto queue = queues.find(store);
  if (queue == queues.end()) return;
  if (std::erase_if(queue->second, [&](const Place& p) { return p.handle == handle; }) == 0) return;
  if (queue->second.empty()) queues.erase(queue);
  moved.notify_all();
}

// Under `mutex`: joins the queue or keeps the place held; whether it is first.
bool keep_place(const Asker& asker, Clock::time_point now) {
  auto& queue = queues[asker.store];
  const auto place = std::find_if(queue.begin(), queue.end(), [&](const Place& p) { return p.handle == asker.handle; });
  if (place == queue.end())
    queue.push_back({asker.handle, now});
  else
    place->kept = now;
  return queue.front().handle == asker.handle;
}

int wait_within(std::chrono::milliseconds limit, int count, bool give_up) {
  vx::Runtime::WaitingOutside waiting;  // a store another program holds keeps no worker from the other calls
  const auto now = Clock::now();
  std::unique_lock lock(mutex);
  if (count == 0) {
    waiting_since = now;
    if (queued_here.handle && queued_here.handle != refused_here.handle) leave(queued_here.store, queued_here.handle);
    queued_here = {};
  }
  if (refused_here.handle) queued_here = std::exchange(refused_here, {});
  if (give_up || now - waiting_since >= limit || past_stop_patience(now)) {
    if (queued_here.handle) leave(queued_here.store, queued_here.handle);
    queued_here = {};
    return 0;
  }
  const bool first = !queued_here.handle || keep_place(queued_here, now);
  moved.wait_for(lock, first ? kFirstLooksAgain : kQueuedLooksAgain);
  if (queued_here.handle) keep_place(queued_here, Clock::now());
  return 1;
}

int wait_for_the_lock(void* limit_ms, int count) {
  return wait_within(std::chrono::milliseconds(reinterpret_cast<std::intptr_t>(limit_ms)), count, false);
}

int wait_unless_given_up(void* patience, int count) {
  const auto& p = *static_cast<const Patience*>(patience);
  return wait_within(std::chrono::milliseconds(p.ms), count, p.give_up && p.give_up());
}

}  // namespace

bool may_try(const std::string& store, const void* handle) {
  std::lock_guard lock(mutex);
  const auto queue = queues.find(store);
  if (queue == queues.end()) return true;
  const auto now = Clock::now();
  std::erase_if(queue->second, [&](const Place& p) { return now - p.kept > kForsaken; });
  if (queue->second.empty()) {
    queues.erase(queue);
    return true;
  }
  return queue->second.front().handle == handle;
}

void tried(const std::string& store, const void* handle, bool refused) {
  if (refused) {
    refused_here = {store, handle};
    return;
  }
  std::lock_guard lock(mutex);
  leave(store, handle);
  // The wait is over: one that follows in the same statement (for the commit's lock) holds no place.
  if (queued_here.handle == handle) queued_here = {};
}

void asking() { refused_here = {}; }

void let_go(const std::string& store, const void* handle) {
  std::lock_guard lock(mutex);
  leave(store, handle);
  if (queues.contains(store)) moved.notify_all();
}

std::size_t queued(const std::string& store) {
  std::lock_guard lock(mutex);
  const auto queue = queues.find(store);
  return queue == queues.end() ? 0 : queue->second.size();
}

void wait_when_busy(sqlite3* db, int ms) {
  if (ms <= 0) {
    sqlite3_busy_handler(db, nullptr, nullptr);
    return;
  }
  sqlite3_busy_handler(db, wait_for_the_lock, reinterpret_cast<void*>(static_cast<std::intptr_t>(ms)));
}

void wait_when_busy(sqlite3* db, const Patience& patience) {
  sqlite3_busy_handler(db, wait_unless_given_up, const_cast<Patience*>(&patience));
}

}  // namespace writer_queue
