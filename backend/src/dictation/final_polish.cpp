#include "dictation/final_polish.hpp"

#include <chrono>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/history_row.hpp"
#include "dictation/rule_cleanup.hpp"

namespace final_polish {

std::string stats_text(const std::string& text) {
  return fmt::format("{} chars / {} words", utf8::length(text), history_row::word_count(text));
}

Polished polish_final(window_shell::WindowShell& shell, const std::string& text,
                      const std::vector<text_snippets::Snippet>& snippets, const std::vector<std::string>& vocabulary,
                      const std::string&, bool, bool code_mode, const std::string&,
                      const std::optional<std::string>&) {
  auto started = std::chrono::steady_clock::now();
  std::string cleaned =
      code_mode ? rule_cleanup::code_mode_cleanup(text, snippets) : rule_cleanup::deterministic_cleanup(text, snippets, vocabulary);
  vx::log(code_mode ? "code-mode" : "no-polish", "deterministic cleanup only (no AI): {}", stats_text(cleaned));
  shell.emit("corrected", cleaned);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return {cleaned, "off", std::uint64_t(ms.count())};
}

}  // namespace final_polish
