// A stand-in for the local language-model server, started by the engine tests in its place. It speaks the part
// of the protocol that the application uses: GET /health, and POST /v1/chat/completions with the bearer key of
// its LLAMA_API_KEY, answering the last message's text wrapped in quotes: whole, or streamed as server-sent events
// when the request asks for a stream (then a scripted answer may stand in its place, see stand_in_stream.hpp).
//
// Test controls (its own options, after the engine's): --stand-in-log FILE gets one line per request
// ("GET /health auth=none", "POST /v1/chat/completions auth=ok"; the key itself is never written);
// --stand-in-health-503-ms N answers 503 to /health for that long after the start; --stand-in-start-delay-ms N
// waits that long before listening; --stand-in-pace-ms N streams every answer slowly, N ms before each piece;
// --stand-in-answer-delay-ms N waits that long before it begins any answer, streamed or whole;
// --stand-in-bodies FILE gets the body of every chat request, one line each, as the engine received it;
// --stand-in-hold-until FILE begins no answer before that file exists (a test's release, bounded by kHoldLimit).
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "support/stand_in_stream.hpp"

namespace {

// A held answer begins at the latest after this, so that a test that never releases it fails instead of hanging.
constexpr auto kHoldLimit = std::chrono::seconds(120);
constexpr auto kHoldPoll = std::chrono::milliseconds(10);

struct Options {
  int port = 0;
  std::string log_path;
  std::string bodies_path;
  long busy_ms = 0;
  long start_delay_ms = 0;
  long pace_ms = 0;
  long answer_delay_ms = 0;
  std::string hold_path;
};

// Each of its options takes one value; whatever else the engine is given is passed over.
Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--port") options.port = std::atoi(value.c_str());
    else if (name == "--stand-in-log") options.log_path = value;
    else if (name == "--stand-in-bodies") options.bodies_path = value;
    else if (name == "--stand-in-health-503-ms") options.busy_ms = std::atol(value.c_str());
    else if (name == "--stand-in-start-delay-ms") options.start_delay_ms = std::atol(value.c_str());
    else if (name == "--stand-in-pace-ms") options.pace_ms = std::atol(value.c_str());
    else if (name == "--stand-in-answer-delay-ms") options.answer_delay_ms = std::atol(value.c_str());
    else if (name == "--stand-in-hold-until") options.hold_path = value;
  }
  return options;
}

std::mutex log_mutex;

void note(const std::string& log_path, const httplib::Request& request, const std::string& auth) {
  if (log_path.empty()) return;
  std::lock_guard lock(log_mutex);
  std::ofstream(log_path, std::ios::app) << request.method << " " << request.path << " auth=" << auth << "\n";
}

void keep_body(const std::string& bodies_path, const httplib::Request& request) {
  if (bodies_path.empty()) return;
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  std::lock_guard lock(log_mutex);
  std::ofstream(bodies_path, std::ios::app) << (body.is_discarded() ? nlohmann::json(request.body) : body).dump() << "\n";
}

void wait_for_release(const std::string& hold_path) {
  if (hold_path.empty()) return;
  const auto until = std::chrono::steady_clock::now() + kHoldLimit;
  while (!std::ifstream(hold_path) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kHoldPoll);
}

std::string auth_of(const httplib::Request& request, const std::string& key) {
  if (!request.has_header("Authorization")) return "none";
  return request.get_header_value("Authorization") == "Bearer " + key ? "ok" : "bad";
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = read_options(argc, argv);
  const char* key_env = std::getenv("LLAMA_API_KEY");
  std::string key = key_env ? key_env : "";
  auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(options.start_delay_ms));

  httplib::Server server;
  server.Get("/health", [&](const httplib::Request& request, httplib::Response& response) {
    note(options.log_path, request, auth_of(request, key));
    auto age = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    response.status = age.count() < options.busy_ms ? 503 : 200;
    response.set_content(R"({"status":"ok"})", "application/json");
  });
  server.Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
    std::string auth = auth_of(request, key);
    note(options.log_path, request, auth);
    keep_body(options.bodies_path, request);
    if (key.empty() || auth != "ok") {
      response.status = 401;
      response.set_content(R"({"error":"invalid api key"})", "application/json");
      return;
    }
    wait_for_release(options.hold_path);
    std::this_thread::sleep_for(std::chrono::milliseconds(options.answer_delay_ms));
    std::string text;
    try {
      auto body = nlohmann::json::parse(request.body);
      if (body.value("stream", false))
        return stand_in_stream::answer_steps(stand_in_stream::paced(stand_in_stream::script_of(request.body), options.pace_ms),
                                             response);
      text = body.at("messages").back().at("content").get<std::string>();
    } catch (const std::exception&) {
      response.status = 400;
      return;
    }
    nlohmann::json answer = {{"choices", {{{"message", {{"role", "assistant"}, {"content", "\"" + text + "\""}}}}}}};
    response.set_content(answer.dump(), "application/json");
  });
  if (!server.bind_to_port("127.0.0.1", options.port)) return 1;
  server.listen_after_bind();
  return 0;
}
