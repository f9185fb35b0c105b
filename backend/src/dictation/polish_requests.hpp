#pragma once
// Polish requests to a language model. A text goes out only when it needs a model (a spoken correction or a
// near miss of a vocabulary word), cut into windows, and every answer passes the edit guards before it is used.
// Each window on the on-device engine holds the assistant lane while it runs; a cloud window goes to the
// person's provider with their key, which never reaches a sentence or a log line.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace http_client {
struct Request;
}

namespace polish_requests {

// The polished text, or one error sentence.
struct Outcome {
  bool ok = false;
  std::string text;  // the polished text when ok, else the sentence
  // Why it failed, for the log: a status or a kind of failure, never text of the person's, the model's or a
  // provider's body.
  std::string cause;
};

// Takes a hold on the assistant lane; it is let go when the returned pointer is dropped.
using LaneHold = std::function<std::shared_ptr<void>()>;

// Each window request holds the lane through `hold_lane` (none when empty) until it has ended.
Outcome correct_with_local(const std::string& text, const std::vector<std::string>& glossary,
                           const LaneHold& hold_lane = {});

// The same on a cloud provider ("groq", "openai", "anthropic") with the person's key. The caller has decided
// that the cloud may be used.
Outcome correct_with_cloud(const std::string& provider, const std::string& key, const std::string& text,
                           const std::vector<std::string>& glossary);

// For tests: sees each window's request just before it goes out, and may change it (a shorter time limit).
// Empty to stop watching.
void watch_requests(std::function<void(http_client::Request&)> watch);

}  // namespace polish_requests
