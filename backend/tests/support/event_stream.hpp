/*
 * A reader thread holds one streaming GET open and cuts the bytes that arrive into events, while
 * the test's thread takes copies of the list. Both sides go through one mutex. The constructor
 * waits for the first bytes, so a test normally builds the object before it triggers what it wants
 * to see, then calls `settled()`.
 */
#pragma once
// Listens to a bridge's event channel on a thread of its own and keeps every event it sends, name and payload
// text, until it goes away.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge_process.hpp"

namespace test_support {

class EventStream {
 public:
  struct Event {
    std::string name, data;
    bool operator<(const Event& other) const { return std::tie(name, data) < std::tie(other.name, other.data); }
    bool operator==(const Event&) const = default;
  };

  explicit EventStream(const BridgeProcess& bridge) : client_(bridge.client()) {
    client_.set_read_timeout(60, 0);
    // Started in the body, not the initializer list, because the thread uses members declared
    // after `reader_`.
    reader_ = std::thread([this, token = bridge.token()] {
      client_.Get("/events", {{"Authorization", "Bearer " + token}}, [this](const char* data, size_t size) {
        // Held across `take_frames()`, which therefore takes no lock itself.
        std::lock_guard lock(mutex_);
        connected_ = true;
        pending_.append(data, size);
        take_frames();
        return !closing_;
      });
    });
    // After ten seconds without a byte the constructor returns all the same, with no error.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connected() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~EventStream() {
    // The flag makes a running callback cancel the request, `stop()` wakes a read that is waiting,
    // and only then can the join end.
    closing_ = true;
    client_.stop();
    if (reader_.joinable()) reader_.join();
  }

  // The events so far, after none has come for `quiet` (or `limit` has passed).
  std::vector<Event> settled(std::chrono::milliseconds quiet = std::chrono::milliseconds(800),
                             std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Comparing counts is enough, as events are only ever added. Quiet counts from this call at
    // the earliest: with the defaults and a last event 300 ms in, it returns after about 1100 ms.
    std::size_t seen = events().size();
    auto last_change = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::size_t now_seen = events().size();
      if (now_seen != seen) {
        seen = now_seen;
        last_change = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last_change >= quiet) {
        break;
      }
    }
    return events();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  bool connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  // Whole frames ("event: NAME\ndata: JSON\n\n") out of what has come; comments (": ping") are skipped.
  void take_frames() {
    // A chunk may end inside a frame: "event: a\ndata: 1\n\neve" yields one event and leaves "eve"
    // for the next chunk.
    for (auto end = pending_.find("\n\n"); end != std::string::npos; end = pending_.find("\n\n")) {
      const std::string frame = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      Event event;
      std::size_t at = 0;
      while (at <= frame.size()) {
        const auto next = frame.find('\n', at);
        const std::string line = frame.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (line.rfind("event: ", 0) == 0) event.name = line.substr(7);
        if (line.rfind("data: ", 0) == 0) event.data = line.substr(6);
        if (next == std::string::npos) break;
        at = next + 1;
      }
      // A frame with data but no event name is dropped too.
      if (!event.name.empty()) events_.push_back(std::move(event));
    }
  }

  httplib::Client client_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string pending_;
  std::vector<Event> events_;
  bool connected_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace test_support
