/*
 * Turns a text into model requests and the checked answers back into text. The common front,
 * correct, asks whether a model is needed at all and hands the text to polish_windows, which calls
 * back with the windows it cuts. The callback builds the request for the device or the provider,
 * and send_window sends it, wipes its headers and takes the answer through the guards. What
 * differs between the two roads sits in a Road, so sending and checking are written once. The
 * request watch is the only changing state that calls share, and it has its own mutex.
 */
#include "dictation/polish_requests.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string_view>

#include "common/json_read.hpp"
#include "common/failure.hpp"
#include "common/http_client.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "common/secret.hpp"
#include "common/utf8.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/cleanup_prompt.hpp"
#include "dictation/edit_guards.hpp"
#include "dictation/polish_windows.hpp"
#include "dictation/provider_keys.hpp"

namespace polish_requests {
namespace {

struct CloudProvider {
  std::string_view id;
  std::string_view path;
  std::string_view model;
};

// The ids are also the keys for the host, label and headers in provider_keys, and cloud_body and
// cloud_road pick their format by them. A new provider needs an entry there as well: without a
// host its URL would be the bare path.
constexpr CloudProvider kCloudProviders[] = {
    {"groq", "/openai/v1/chat/completions", "openai/gpt-oss-120b"},
    {"openai", "/v1/chat/completions", "gpt-4o-mini"},
    {"anthropic", "/v1/messages", "claude-haiku-4-5-20251001"},
};

const CloudProvider* find_provider(const std::string& id) {
  for (const auto& provider : kCloudProviders)
    if (provider.id == id) return &provider;
  return nullptr;
}

constexpr std::size_t kMostBodyCharacters = 200;
constexpr long kCloudTimeLimitMs = 30'000;

std::mutex watch_mutex;
std::function<void(http_client::Request&)> request_watch;

// The watch runs with the mutex held, so it must not call watch_requests itself, and windows sent
// at the same time pass through it one after another.
void show_to_watch(http_client::Request& request) {
  std::lock_guard lock(watch_mutex);
  if (request_watch) request_watch(request);
}

// Counts runs between blanks. The time limit, the token limit and the log line rest on it; where a
// text is cut is decided by the word count in polish_windows.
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

// Blanks, then the quotes a model may wrap its answer in, as many pairs as stand there; an answer of only quotes
// and blanks is empty.
std::string without_quotes(std::string text) {
  text = trimmed(text);
  size_t begin = text.find_first_not_of('"');
  if (begin == std::string::npos) return "";
  // The second trim is for blanks inside the quotes: "\" Hello. \"" loses its quotes first and
  // then the blanks, which leaves "Hello.".
  return trimmed(text.substr(begin, text.find_last_not_of('"') + 1 - begin));
}

Outcome failure(std::string sentence, std::string cause) { return {false, std::move(sentence), std::move(cause)}; }

// How one road (the device or a cloud provider) words its failures and reads its answers; the steps between
// sending and accepting are the same for both.
struct Road {
  std::string label;  // "local" or the provider id, for the guards
  std::string unsent;
  std::string too_large;
  std::string unreadable;
  std::string empty;
  // Gets the provider's body and may put some of it in the sentence. The cause is made from the
  // status alone, so nothing of the body reaches it.
  std::function<std::string(long status, const std::string& body)> refused;
  std::function<std::string(const vx::json& answer)> answer_of;
  std::string log_tag;
  std::string log_lead;  // before the time in the success line
};

// Sends one window and takes the answer through both guards; the text of the window and of the answer stay
// out of every log line.
Outcome send_window(const Road& road, http_client::Request request, const std::string& window,
                    const std::vector<std::string>& glossary, std::chrono::steady_clock::time_point started) {
  // Comes before the send, because the watch may still change the request, for example its time
  // limit.
  show_to_watch(request);
  http_client::Response response;
  try {
    response = http_client::send(request);
  } catch (const http_client::TransferFailure& error) {
    // A cloud request carries the person's key in a header, so the values are wiped on each way
    // out of the send, before a sentence is built. The request was moved in, so this is the copy
    // to wipe.
    for (auto& header : request.headers) vx::wipe(header.second);
    if (error.kind == http_client::FailureKind::TooLarge) return failure(road.too_large, "answer too large");
    return failure(road.unsent + error.what(),
                   error.kind == http_client::FailureKind::TimedOut ? "timed out" : "not sent");
  } catch (const vx::Failure& error) {
    for (auto& header : request.headers) vx::wipe(header.second);
    return failure(road.unsent + error.what(), "not sent");
  }
  for (auto& header : request.headers) vx::wipe(header.second);
  // Anything but 200 to 299 is a refusal, a redirect status included, and its body is not parsed
  // as an answer.
  if (response.status < 200 || response.status > 299)
    return failure(road.refused(response.status, response.body), http_client::status_text(response.status));
  vx::json answer;
  try {
    answer = vx::json::parse(response.body);
  } catch (const vx::json::exception& error) {
    // The parser's message goes into the sentence only; the cause stays a fixed phrase because
    // causes are logged.
    return failure(road.unreadable + error.what(), "unreadable answer");
  }
  std::string content = without_quotes(road.answer_of(answer));
  if (content.empty()) return failure(road.empty, "empty answer");
  // The first guard can turn the whole answer down, and its reason then serves as both sentence
  // and cause. The second guard returns the text to use, which may differ from the model's answer,
  // so it is this result and not the content that is logged and returned.
  if (auto reason = edit_guards::polish_output_guard(road.label, window, content)) return failure(*reason, *reason);
  std::string accepted = edit_guards::polish_edit_guard(road.label, window, content, glossary);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  vx::log(road.log_tag, "{}{}ms  {} -> {} words  changed={}", road.log_lead, ms.count(), word_count(window),
          word_count(accepted), accepted != window);
  return {true, accepted, ""};
}

// A null, a number or an object reads as empty text instead of throwing, and ends in send_window
// as an empty answer.
std::string string_or_empty(const vx::json& value) { return value.is_string() ? value.get<std::string>() : ""; }

// The chat-completions answer: the first choice's message content.
std::string chat_answer(const vx::json& answer) {
  // Each level's shape is checked before it is read: [] on a const JSON object must not be given a
  // missing key. An answer of another shape gives "" and so fails as empty.
  if (!answer.is_object()) return "";
  auto choices = answer.find("choices");
  if (choices == answer.end() || !choices->is_array() || choices->empty()) return "";
  const vx::json& first = choices->front();
  if (!first.is_object() || !first.contains("message") || !first["message"].is_object()) return "";
  const vx::json& message = first["message"];
  return message.contains("content") ? string_or_empty(message["content"]) : "";
}

// The Messages answer: every "text" block's text, in order, with nothing between them.
std::string messages_answer(const vx::json& answer) {
  if (!answer.is_object()) return "";
  auto content = answer.find("content");
  if (content == answer.end() || !content->is_array()) return "";
  std::string joined;
  for (const auto& block : *content) {
    // A block without a type reads as null and is skipped like one of another type. Blocks "Hel",
    // one that is not text, and "lo" give "Hello".
    if (!block.is_object() || string_or_empty(block.value("type", vx::json())) != "text") continue;
    joined += string_or_empty(block.value("text", vx::json()));
  }
  return joined;
}

// Nothing in it depends on the call, so it is built once and the reference stays good for later
// windows.
const Road& local_road() {
  static const Road road{
      "local",
      "local cleanup unavailable: ",
      "local cleanup answer too large",
      "local cleanup response parse failed: ",
      "local cleanup returned empty text",
      [](long status, const std::string& body) {
        vx::log("local-polish", "failed ({})", http_client::status_text(status));
        return "local cleanup error " + http_client::status_text(status) + ": " +
               utf8::capped(body, kMostBodyCharacters);
      },
      chat_answer,
      "local-polish",
      "",
  };
  return road;
}

// Built anew for each window, since its wording carries the provider's label, or the id where
// there is no label. The lambda holds its own copy of the label, because it runs after this
// function has returned.
Road cloud_road(const CloudProvider& provider) {
  std::string id(provider.id);
  std::string shown = provider_keys::provider_label(id).value_or(id);
  return Road{
      id,
      shown + " polish request failed: ",
      shown + " polish answer too large",
      shown + " polish response parse failed: ",
      id + " polish returned empty text",
      [shown](long status, const std::string& body) {
        return provider_keys::cloud_failure_sentence(shown, std::uint16_t(status), body,
                                                     "This dictation was cleaned on the device instead.");
      },
      provider.id == "anthropic" ? messages_answer : chat_answer,
      "cloud-polish",
      id + "/" + std::string(provider.model) + " ",
  };
}

// One window on the on-device engine; the assistant lane stays held until it ends, on every path.
Outcome local_window_request(const LaneHold& hold_lane, const std::vector<std::string>& glossary,
                             const std::string& window) {
  // Taken before the clock starts, so a wait for the lane is not counted in the logged time. As a
  // local it is dropped on every return and on an exception.
  std::shared_ptr<void> hold = hold_lane ? hold_lane() : nullptr;
  auto started = std::chrono::steady_clock::now();
  vx::json body = {
      {"messages",
       {{{"role", "system"}, {"content", cleanup_prompt::cloud_polish_system_prompt(glossary)}},
        {{"role", "user"}, {"content", window}}}},
      {"temperature", 0},
      {"max_tokens", 800},
      {"cache_prompt", true},
  };
  // The time limit set below comes to 20 + 2 * 40 / 5 = 36 s for a window of 40 words, and stays
  // at 300 s from 700 words on.
  http_client::Request request = brain_server::brain_post("/v1/chat/completions");
  request.body = body.dump();
  // Appended, so that headers already set by brain_post are kept.
  request.headers.emplace_back("Content-Type", "application/json");
  // 20 s, and 2 s more for every 5 words, at most 300 s.
  request.timeout_ms = long(20 + std::min<std::size_t>(2 * word_count(window) / 5, 280)) * 1000;
  request.max_body_bytes = http_client::kAnswerLimit;
  return send_window(local_road(), std::move(request), window, glossary, started);
}

vx::json cloud_body(const CloudProvider& provider, const std::vector<std::string>& glossary,
                    const std::string& window) {
  std::string prompt = cleanup_prompt::cloud_polish_system_prompt(glossary);
  // The Messages format takes the system prompt as a field of its own and requires a token limit.
  // A window of 100 words gets 256 + 300 = 556 tokens, and the cap of 4096 is reached at 1280
  // words.
  if (provider.id == "anthropic") {
    return {
        {"model", provider.model},
        {"max_tokens", std::min<std::size_t>(256 + 3 * word_count(window), 4096)},
        {"temperature", 0},
        {"system", prompt},
        {"messages", {{{"role", "user"}, {"content", window}}}},
    };
  }
  return {
      {"model", provider.model},
      {"messages", {{{"role", "system"}, {"content", prompt}}, {{"role", "user"}, {"content", window}}}},
      {"temperature", 0},
  };
}

// One window on a cloud provider: no lane hold, no retry.
Outcome cloud_window_request(const CloudProvider& provider, const std::string& key,
                             const std::vector<std::string>& glossary, const std::string& window) {
  auto started = std::chrono::steady_clock::now();
  http_client::Request request;
  request.method = "POST";
  request.url = provider_keys::provider_host(provider.id).value_or("") + std::string(provider.path);
  // This assignment replaces the whole list, so the content type has to be added after it.
  request.headers = provider_keys::auth_headers(provider.id, key);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = cloud_body(provider, glossary, window).dump();
  request.timeout_ms = kCloudTimeLimitMs;
  request.max_body_bytes = http_client::kAnswerLimit;
  // Moved, not copied: send_window wipes the headers it is given, and a copy left here would keep
  // the key.
  return send_window(cloud_road(provider), std::move(request), window, glossary, started);
}

// The common front: nothing to do for an empty text or one without a reason for a model, else the windows.
Outcome correct(const std::string& label, const std::string& text, const std::vector<std::string>& glossary,
                const polish_windows::WindowRequest& request) {
  // Only the windows get the trimmed text. When no model is needed the text goes back exactly as
  // it came, outer blanks included.
  std::string spoken = trimmed(text);
  if (spoken.empty()) return {true, text, ""};
  auto reason = polish_windows::polish_work(spoken, glossary);
  if (!reason) {
    vx::log("polish",
            "model not called: no correction cue and no glossary near-miss, the code already did everything there "
            "was to do");
    return {true, text, ""};
  }
  // The near-miss reason quotes the dictated word, which stays out of the log.
  bool near_miss = !reason->empty() && reason->front() == '"';
  // The test above relies on polish_work starting its near-miss reason, and no other, with a quote
  // mark. Rewording it there would let the dictated word into the log.
  vx::log("polish", "calling the model: {}", near_miss ? "a word close to a vocabulary term" : *reason);
  return polish_windows::polish_in_windows(label, spoken, glossary, request);
}

}  // namespace

Outcome correct_with_local(const std::string& text, const std::vector<std::string>& glossary,
                           const LaneHold& hold_lane) {
  // The lambda may hold references, because the windows are requested one after another before
  // this call returns.
  return correct("local", text, glossary,
                 [&](const std::string& window) { return local_window_request(hold_lane, glossary, window); });
}

Outcome correct_with_cloud(const std::string& provider, const std::string& key, const std::string& text,
                           const std::vector<std::string>& glossary) {
  const CloudProvider* found = find_provider(provider);
  // Checked before the text is looked at, so an unknown provider fails even for an empty text.
  if (!found) return failure("Unknown polish provider '" + json_read::quoted_part(provider) + "'.", "unknown provider");
  return correct(provider, text, glossary,
                 [&](const std::string& window) { return cloud_window_request(*found, key, glossary, window); });
}

void watch_requests(std::function<void(http_client::Request&)> watch) {
  // Waits for a watch that is just running, so once this returns the earlier one is not called
  // again.
  std::lock_guard lock(watch_mutex);
  request_watch = std::move(watch);
}

}  // namespace polish_requests
