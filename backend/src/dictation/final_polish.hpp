#pragma once
// The final polish of a dictation's whole text: the rule-based clean-up (code mode's when that is on), then,
// with AI polish on, the person's cloud provider or the on-device engine. The cloud falls back to the device and
// either model to the rule-based text, so a text always comes back; the windows hear "corrected" once and
// "polish-fallback" at most once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dictation/polish_requests.hpp"
#include "dictation/text_snippets.hpp"
#include "platform/window_shell.hpp"

namespace final_polish {

struct Polished {
  std::string text;
  std::string label;  // "off", "local", the provider, or "local (cloud fallback)"
  std::uint64_t ms = 0;
};

// The two model requests; the real ones unless a caller swaps one.
struct ModelCalls {
  std::function<polish_requests::Outcome(const std::string& text, const std::vector<std::string>& vocabulary)> local;
  std::function<polish_requests::Outcome(const std::string& provider, const std::string& key, const std::string& text,
                                         const std::vector<std::string>& vocabulary)>
      cloud = polish_requests::correct_with_cloud;
};

// The real requests, the on-device one holding the assistant lane through `hold_lane`.
ModelCalls model_calls(polish_requests::LaneHold hold_lane = {});

Polished polish_final(window_shell::WindowShell& shell, const std::string& text,
                      const std::vector<text_snippets::Snippet>& snippets, const std::vector<std::string>& vocabulary,
                      const std::string& typed_text, bool ai_polish, bool code_mode, const std::string& provider,
                      const std::optional<std::string>& cloud_key, const ModelCalls& calls = model_calls());

// "{} chars / {} words".
std::string stats_text(const std::string& text);

}  // namespace final_polish
