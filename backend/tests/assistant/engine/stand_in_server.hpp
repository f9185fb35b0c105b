#pragma once
// A stand-in model server on loopback for the engine tests: the local engine's chat path, both cloud paths and a
// health path, answered by the scripts of support/stand_in_stream.hpp. It keeps every request body it received.
// Scripts queued with `queue` answer the next requests, one each, before any script in a request's own body.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "support/stand_in_stream.hpp"

namespace engine_tests {

class StandIn {
 public:
  StandIn() {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      std::optional<vx::json> queued;
      {
        std::lock_guard lock(mutex_);
        bodies_.push_back(vx::json::parse(request.body, nullptr, false));
        last_headers_ = request.headers;
        if (!queued_.empty()) {
          queued = std::move(queued_.front());
          queued_.pop_front();
        }
      }
      ++requests;
      auto closed = [this] { ++cut; };
      stand_in_stream::answer_steps(queued ? std::move(*queued) : stand_in_stream::script_of(request.body), response,
                                    closed);
    };
    server_.Post("/v1/chat/completions", handler);
    server_.Post("/openai/v1/chat/completions", handler);
    server_.Post("/v1/messages", handler);
    server_.Get("/health", [this](const httplib::Request&, httplib::Response& response) {
      response.status = health_status;
      response.set_content("{}", "application/json");
    });
    server_.Get("/v1/models", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"data":[]})", "application/json");
    });
    server_.Get("/openai/v1/models", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"data":[]})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~StandIn() {
    server_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return std::uint16_t(port_); }
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Each script (a list of steps) answers one request, in order.
  void queue(std::vector<vx::json> scripts) {
    std::lock_guard lock(mutex_);
    for (auto& script : scripts) queued_.push_back(std::move(script));
  }
  std::vector<vx::json> bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::string header(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = last_headers_.find(name);
    return found == last_headers_.end() ? std::string() : found->second;
  }

  std::atomic<int> requests{0};
  std::atomic<int> health_status{200};
  std::atomic<int> cut{0};  // answers whose client went away before they were written whole

 private:
  mutable std::mutex mutex_;
  std::vector<vx::json> bodies_;
  std::deque<vx::json> queued_;
  httplib::Headers last_headers_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A single brace-enclosed step would be taken as the step itself by json's copy, so steps come as a list.
inline std::vector<assistant_engine::ChatMessage> scripted(const std::vector<vx::json>& steps) {
  return {assistant_engine::ChatMessage("user", vx::json{{"script", vx::json(steps)}}.dump())};
}
inline vx::json data(const std::string& payload) { return {{"data", payload}}; }
inline vx::json say(const std::string& text) {
  return data(vx::json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump());
}
inline vx::json pause(int ms) { return {{"sleep", ms}}; }
inline vx::json finish_stop() { return data(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"); }
inline vx::json done() { return data("[DONE]"); }
// One whole streamed answer after an optional pause; its text is the step, a string as it stands and anything else
// written as JSON.
inline vx::json streamed(const vx::json& step, int wait_ms = 0) {
  vx::json steps = vx::json::array();
  if (wait_ms) steps.push_back(pause(wait_ms));
  steps.push_back(say(step.is_string() ? step.get<std::string>() : step.dump()));
  steps.push_back(finish_stop());
  steps.push_back(done());
  return steps;
}

}  // namespace engine_tests
