#pragma once
// The final polish of a dictation's whole text. In this build it is the rule-based clean-up alone (code mode's
// when that is on), labelled "off".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictation/text_snippets.hpp"
#include "platform/window_shell.hpp"

namespace final_polish {

struct Polished {
  std::string text;
  std::string label;
  std::uint64_t ms = 0;
};

Polished polish_final(window_shell::WindowShell& shell, const std::string& text,
                      const std::vector<text_snippets::Snippet>& snippets, const std::vector<std::string>& vocabulary,
                      const std::string& typed_text, bool ai_polish, bool code_mode, const std::string& provider,
                      const std::optional<std::string>& cloud_key);

// "{} chars / {} words".
std::string stats_text(const std::string& text);

}  // namespace final_polish
