#pragma once
// A lane host of the tests' own: what it answers is set by the test, and it keeps every event and diagnostic
// line the lane sends, so tests can wait for them.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <variant>

#include "assistant/engine/assistant_lane_core.hpp"

namespace engine_tests {

using namespace std::chrono_literals;

struct Event {
  std::string name;
  vx::json payload;
};

// What the fake host answers and what it saw; shared by the host copy inside the lane and the test.
struct HostState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Event> events;
  std::vector<std::string> lines;
  assistant_lane::HostSnapshot snapshot{std::nullopt, 32, true, false, true, true};
  std::optional<assistant_engine::CloudTarget> target;
  std::atomic<bool> ready{true};
  std::atomic<bool> running{true};
  std::optional<std::string> prepare_error;
  std::atomic<int> prepares{0};
  std::atomic<int> forced_restarts{0};
  std::uint16_t port = 0;

  int count(const std::string& name, const std::string& chat = "") {
    std::lock_guard lock(mutex);
    return int(std::count_if(events.begin(), events.end(), [&](const Event& e) {
      return e.name == name && (chat.empty() || e.payload.value("chatId", "") == chat);
    }));
  }
  // Waits until `name` was sent `times` times (for `chat` when given); the payload of the last one.
  vx::json wait_for(const std::string& name, const std::string& chat = "", int times = 1, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex);
    vx::json found;
    changed.wait_for(lock, limit, [&] {
      int seen = 0;
      for (const auto& e : events)
        if (e.name == name && (chat.empty() || e.payload.value("chatId", "") == chat) && ++seen == times) found = e.payload;
      return seen >= times;
    });
    return found;
  }
  std::vector<Event> all() {
    std::lock_guard lock(mutex);
    return events;
  }
};

struct FakeHost {
  std::shared_ptr<HostState> state;

  std::variant<assistant_engine::CloudTarget, assistant_lane::Missing> cloud_target(const std::string& provider) {
    if (state->target) return *state->target;
    return assistant_lane::no_cloud_key(provider);
  }
  bool engine_ready() { return state->ready; }
  std::optional<std::string> prepare_engine(const std::function<void(const std::string&)>& progress) {
    ++state->prepares;
    progress("starting");
    std::lock_guard lock(state->mutex);
    return state->prepare_error;
  }
  std::optional<std::string> restart_engine(bool forced) {
    if (forced) ++state->forced_restarts;
    state->changed.notify_all();
    return std::nullopt;
  }
  assistant_lane::HostSnapshot snapshot() {
    std::lock_guard lock(state->mutex);
    return state->snapshot;
  }
  void emit(const std::string& name, const vx::json& payload) {
    std::lock_guard lock(state->mutex);
    state->events.push_back({name, payload});
    state->changed.notify_all();
  }
  bool engine_running() { return state->running; }
  std::optional<assistant_engine::Endpoint> endpoint() { return assistant_engine::Endpoint{state->port, "key"}; }
  void note_engine_use() {}
  void stop_engine() {}
  sys_load::LoadSample sample(std::chrono::milliseconds) { return {}; }
  void diagnostic(const std::string& line) {
    std::lock_guard lock(state->mutex);
    state->lines.push_back(line);
  }
};

using TestLane = assistant_lane::Lane<FakeHost>;

}  // namespace engine_tests
