#include "dictation/polish_requests.hpp"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "common/log.hpp"
#include "common/utf8.hpp"

#include "common/failure.hpp"
#include "common/http_client.hpp"
#include "common/json.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/cleanup_prompt.hpp"
#include "dictation/edit_guards.hpp"
#include "dictation/polish_windows.hpp"

namespace polish_requests {
namespace {

std::size_t word_count(const std::string& text) {
  std::istringstream words(text);
  std::size_t n = 0;
  for (std::string word; words >> word;) ++n;
  return n;
}

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") + 1 - begin);
}

std::string without_quotes(std::string text) {
  text = trimmed(text);
  size_t begin = text.find_first_not_of('"');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of('"') + 1 - begin);
}

Outcome failure(std::string sentence) { return {false, std::move(sentence)}; }

// One window on the on-device engine; the assistant lane stays held until it ends, on every path.
Outcome local_window_request(const LaneHold& hold_lane, const std::vector<std::string>& glossary,
                             const std::string& text) {
  std::shared_ptr<void> hold = hold_lane ? hold_lane() : nullptr;
  auto started = std::chrono::steady_clock::now();
  vx::json body = {
      {"messages",
       {{{"role", "system"}, {"content", cleanup_prompt::cloud_polish_system_prompt(glossary)}},
        {{"role", "user"}, {"content", text}}}},
      {"temperature", 0},
      {"max_tokens", 800},
      {"cache_prompt", true},
  };
  http_client::Request request = brain_server::brain_post("/v1/chat/completions");
  request.body = body.dump();
  request.headers.emplace_back("Content-Type", "application/json");
  request.timeout_ms = long(20 + std::min<std::size_t>(2 * word_count(text) / 5, 280)) * 1000;
  http_client::Response response;
  try {
    response = http_client::send(request);
  } catch (const vx::Failure& error) {
    return failure(std::string("local cleanup unavailable: ") + error.what());
  }
  if (response.status < 200 || response.status > 299)
  {
    vx::log("local-polish", "failed ({})", http_client::status_text(response.status));
    return failure("local cleanup error " + http_client::status_text(response.status) + ": " +
                   capped_body(response.body));
  }
  vx::json answer;
  try {
    answer = vx::json::parse(response.body);
  } catch (const vx::json::exception& error) {
    return failure(std::string("local cleanup response parse failed: ") + error.what());
  }
  std::string content;
  try {
    const auto& value = answer.at("choices").at(0).at("message").at("content");
    if (value.is_string()) content = value.get<std::string>();
  } catch (const vx::json::exception&) {
  }
  content = without_quotes(content);
  if (content.empty()) return failure("local cleanup returned empty text");
  if (auto reason = edit_guards::polish_output_guard("local", text, content)) return failure(*reason);
  std::string accepted = edit_guards::polish_edit_guard("local", text, content, glossary);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  vx::log("local-polish", "{}ms  {} -> {} words  changed={}", ms.count(), word_count(text), word_count(accepted),
          accepted != text);
  return {true, accepted};
}

}  // namespace

std::string capped_body(const std::string& body) {
  constexpr std::size_t kMostCharacters = 200;
  std::size_t at = 0;
  for (std::size_t characters = 0; at < body.size() && characters < kMostCharacters; ++characters)
    utf8::decode(body, at);
  return at < body.size() ? body.substr(0, at) + "\u2026" : body;
}

Outcome correct_with_local(const std::string& text, const std::vector<std::string>& glossary,
                           const LaneHold& hold_lane) {
  std::string spoken = trimmed(text);
  if (spoken.empty()) return {true, text};
  auto reason = polish_windows::polish_work(spoken, glossary);
  if (!reason) {
    vx::log("polish",
            "model not called: no correction cue and no glossary near-miss, the code already did everything there "
            "was to do");
    return {true, text};
  }
  // The near-miss reason quotes the dictated word, which stays out of the log.
  bool near_miss = !reason->empty() && reason->front() == '"';
  vx::log("polish", "calling the model: {}", near_miss ? "a word close to a vocabulary term" : *reason);
  return polish_windows::polish_in_windows("local", spoken, glossary, [&](const std::string& window) {
    return local_window_request(hold_lane, glossary, window);
  });
}

Outcome correct_with_cloud(const std::string&, const std::string&, const std::string&,
                           const std::vector<std::string>&) {
  return failure("Cloud polish is not available in this build.");
}

}  // namespace polish_requests
