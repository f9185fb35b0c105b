#pragma once
// Streamed answers of the stand-in model servers (the local engine's stand-in process and the cloud stand-ins the
// tests run in-process). A request whose last message's content is a JSON object {"script": [...]} is answered by
// the script's steps in order:
//   {"status": 503, "body": "..."}   answer at once with that status and body (not streamed)
//   {"data": "..."}                   one event-stream line "data: ..." and the blank line after it
//   {"raw": "..."}                    bytes as they stand
//   {"sleep": ms}                     a pause
//   {"close": true}                   the connection is dropped mid-stream, without the last chunk
// A step with "whenMessages": n is taken only when the request carries n messages (a retry's answer apart from
// the first one's). The script is looked for in the messages from the last one back, so a continued answer (the
// text so far as a last assistant message) replays its script.
// Any other request is answered with its last message's text, word by word, as an OpenAI-style stream (finish
// reason "stop", usage, timings, "[DONE]").
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace stand_in_stream {

inline nlohmann::json echo_script(const std::string& text) {
  nlohmann::json steps = nlohmann::json::array();
  std::string quoted = "\"" + text + "\"";
  std::size_t start = 0;
  while (start < quoted.size()) {
    std::size_t end = quoted.find(' ', start + 1);
    std::string piece = quoted.substr(start, end == std::string::npos ? std::string::npos : end - start);
    steps.push_back({{"data", nlohmann::json{{"choices", {{{"delta", {{"content", piece}}}}}}}.dump()}});
    start = end == std::string::npos ? quoted.size() : end;
  }
  steps.push_back({{"data", R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"}});
  steps.push_back({{"data", R"({"choices":[],"usage":{"prompt_tokens":11,"completion_tokens":3},"timings":{"cache_n":4,"prompt_n":7,"predicted_n":3}})"}});
  steps.push_back({{"data", "[DONE]"}});
  return steps;
}

// The script of a request body: its own, or the echo of its last message.
inline nlohmann::json script_of(const std::string& body) {
  auto request = nlohmann::json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.contains("messages") || !request["messages"].is_array() ||
      request["messages"].empty())
    return nlohmann::json::array({{{"status", 400}, {"body", R"({"error":"bad request"})"}}});
  const auto& messages = request["messages"];
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (!message->contains("content") || !(*message)["content"].is_string()) continue;
    auto script = nlohmann::json::parse((*message)["content"].get<std::string>(), nullptr, false);
    if (script.is_discarded() || !script.is_object() || !script.contains("script")) continue;
    nlohmann::json steps = nlohmann::json::array();
    for (const auto& step : script["script"])
      if (!step.contains("whenMessages") || step["whenMessages"].get<std::size_t>() == messages.size())
        steps.push_back(step);
    return steps;
  }
  const auto& last = messages.back();
  return echo_script(last.contains("content") && last["content"].is_string() ? last["content"].get<std::string>()
                                                                               : std::string());
}

// The script with a pause of `ms` before each piece it sends.
inline nlohmann::json paced(const nlohmann::json& script, long ms) {
  if (ms <= 0) return script;
  nlohmann::json steps = nlohmann::json::array();
  for (const auto& step : script) {
    if (step.contains("data")) steps.push_back({{"sleep", ms}});
    steps.push_back(step);
  }
  return steps;
}

// Answers `response` by the given script; `on_closed` is told when a write fails because the client went away.
inline void answer_steps(nlohmann::json script, httplib::Response& response,
                         std::function<void()> on_closed = nullptr) {
  auto steps = std::make_shared<nlohmann::json>(std::move(script));
  if (!steps->empty() && steps->front().contains("status")) {
    response.status = steps->front()["status"].get<int>();
    response.set_content(steps->front().value("body", std::string()), "application/json");
    return;
  }
  response.set_chunked_content_provider("text/event-stream", [steps, on_closed](std::size_t, httplib::DataSink& sink) {
    for (const auto& step : *steps) {
      if (step.contains("sleep")) std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep"].get<int>()));
      if (step.contains("close")) return false;
      std::string bytes;
      if (step.contains("data")) bytes = "data: " + step["data"].get<std::string>() + "\n\n";
      if (step.contains("raw")) bytes = step["raw"].get<std::string>();
      if (!bytes.empty() && !sink.write(bytes.data(), bytes.size())) {
        if (on_closed) on_closed();
        return false;
      }
    }
    sink.done();
    return true;
  });
}

// Answers `response` by the script of the request's body.
inline void answer(const httplib::Request& request, httplib::Response& response) {
  answer_steps(script_of(request.body), response);
}

}  // namespace stand_in_stream
