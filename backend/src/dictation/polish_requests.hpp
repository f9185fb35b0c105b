#pragma once
// Polish requests to a language model. A text goes out only when it needs a model (a spoken correction or a
// near miss of a vocabulary word), cut into windows, and every answer passes the edit guards before it is used.
// Each window on the on-device engine holds the assistant lane while it runs.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace polish_requests {

// The polished text, or one error sentence.
struct Outcome {
  bool ok = false;
  std::string text;  // the polished text when ok, else the sentence
};

// Takes a hold on the assistant lane; it is let go when the returned pointer is dropped.
using LaneHold = std::function<std::shared_ptr<void>()>;

// Each window request holds the lane through `hold_lane` (none when empty) until it has ended.
Outcome correct_with_local(const std::string& text, const std::vector<std::string>& glossary,
                           const LaneHold& hold_lane = {});

// Not in this build yet: always fails, so callers fall back to the on-device engine.
Outcome correct_with_cloud(const std::string& provider, const std::string& key, const std::string& text,
                           const std::vector<std::string>& glossary);

// The body cut to its first 200 characters, with "…" when cut.
std::string capped_body(const std::string& body);

}  // namespace polish_requests
