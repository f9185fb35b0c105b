#include "dictation/polish_requests.hpp"

#include <algorithm>
#include <sstream>

#include "common/failure.hpp"
#include "common/http_client.hpp"
#include "common/json.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/cleanup_prompt.hpp"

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

}  // namespace

Outcome correct_with_local(const std::string& text, const std::vector<std::string>& glossary) {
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
    return failure("local cleanup error " + http_client::status_text(response.status) + ": " + response.body);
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
  return {true, content};
}

}  // namespace polish_requests
