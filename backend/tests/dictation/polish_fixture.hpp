#pragma once
// Stand-ins on loopback for the polish tests: the on-device engine (QIB_BRAIN_PORT) and the three cloud providers
// (their host knobs), each keeping what it was sent and answering with the text it is told to.
#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "dictation/polish_requests.hpp"
#include "models_fixture.hpp"

namespace test_support {

// A loopback server whose handlers run on its own thread until it is dropped.
class LoopbackServer {
 public:
  LoopbackServer() = default;
  LoopbackServer(const LoopbackServer&) = delete;
  ~LoopbackServer() { stop(); }
  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    if (!thread_.joinable()) return;
    server.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  httplib::Server server;

 private:
  std::thread thread_;
  int port_ = 0;
};

// What one model is told to do: echo, a fixed answer, a status with a body, or a pause first.
struct ModelScript {
  std::function<std::string(const std::string& user_text)> answer = [](const std::string& text) { return text; };
  int status = 200;
  std::string error_body;
  int delay_ms = 0;
};

// The on-device engine: answers the chat request with the script's answer of the user text.
class StandInEngine {
 public:
  StandInEngine() {
    loopback_.server.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
      vx::json body = vx::json::parse(request.body);
      std::string text = body["messages"][1]["content"];
      ModelScript now;
      {
        std::lock_guard lock(mutex);
        sent.push_back(text);
        bodies.push_back(body);
        holds_seen.push_back(holds.load());
        now = script;
      }
      if (now.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(now.delay_ms));
      response.status = now.status;
      response.set_content(
          now.status == 200 ? vx::json{{"choices", {{{"message", {{"content", now.answer(text)}}}}}}}.dump()
                            : now.error_body,
          "application/json");
    });
    loopback_.start();
    env_ = std::make_unique<ScopedEnv>("QIB_BRAIN_PORT", std::to_string(loopback_.port()));
  }
  // A hold that the engine sees counted while a window is out.
  polish_requests::LaneHold hold() {
    return [this] {
      ++holds;
      return std::shared_ptr<void>(nullptr, [this](void*) { --holds; });
    };
  }

  std::mutex mutex;
  ModelScript script;
  std::vector<std::string> sent;
  std::vector<vx::json> bodies;
  std::vector<int> holds_seen;
  std::atomic<int> holds{0};

 private:
  LoopbackServer loopback_;
  std::unique_ptr<ScopedEnv> env_;
};

// The three cloud providers on one loopback server, each path answering in its provider's style.
class StandInProviders {
 public:
  struct Seen {
    std::string path;
    vx::json body;
    std::string authorization, api_key, version;
  };

  StandInProviders() {
    for (std::string path : {"/openai/v1/chat/completions", "/v1/chat/completions", "/v1/messages"}) {
      loopback_.server.Post(path, [this, path](const httplib::Request& request, httplib::Response& response) {
        vx::json body = vx::json::parse(request.body);
        bool messages_style = path == "/v1/messages";
        std::string text = body["messages"][messages_style ? 0 : 1]["content"];
        ModelScript now;
        std::function<std::string(const std::string&)> raw_now;
        {
          std::lock_guard lock(mutex);
          seen.push_back({path, body, request.get_header_value("Authorization"), request.get_header_value("x-api-key"),
                          request.get_header_value("anthropic-version")});
          now = script;
          raw_now = raw;
        }
        if (now.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(now.delay_ms));
        response.status = now.status;
        if (now.status != 200) {
          response.set_content(now.error_body, "application/json");
        } else if (raw_now) {
          response.set_content(raw_now(text), "application/json");
        } else if (messages_style) {
          response.set_content(vx::json{{"content", {{{"type", "text"}, {"text", now.answer(text)}}}}}.dump(),
                               "application/json");
        } else {
          response.set_content(vx::json{{"choices", {{{"message", {{"content", now.answer(text)}}}}}}}.dump(),
                               "application/json");
        }
      });
    }
    loopback_.start();
    for (const char* knob : {"VOXMERE_GROQ_URL", "VOXMERE_OPENAI_URL", "VOXMERE_ANTHROPIC_URL"})
      knobs_.push_back(std::make_unique<ScopedEnv>(knob, loopback_.base()));
  }

  std::mutex mutex;
  ModelScript script;
  std::function<std::string(const std::string& user_text)> raw;  // the whole body of a 200 answer, when set
  std::vector<Seen> seen;

 private:
  LoopbackServer loopback_;
  std::vector<std::unique_ptr<ScopedEnv>> knobs_;
};

}  // namespace test_support
