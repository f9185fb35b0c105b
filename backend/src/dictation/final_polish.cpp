#include "dictation/final_polish.hpp"

#include <chrono>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/history_row.hpp"
#include "dictation/rule_cleanup.hpp"

namespace final_polish {
namespace {

class Stopwatch {
 public:
  std::uint64_t ms() const {
    auto elapsed = std::chrono::steady_clock::now() - started_;
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

 private:
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

void emit(window_shell::WindowShell& shell, const std::string& event, const std::string& text) {
  try {
    shell.emit(event, text);
  } catch (...) {
    // A window that cannot hear the event changes nothing about the text.
  }
}

}  // namespace

std::string stats_text(const std::string& text) {
  return fmt::format("{} chars / {} words", utf8::length(text), history_row::word_count(text));
}

ModelCalls model_calls(polish_requests::LaneHold hold_lane) {
  ModelCalls calls;
  calls.local = [hold_lane](const std::string& text, const std::vector<std::string>& vocabulary) {
    return polish_requests::correct_with_local(text, vocabulary, hold_lane);
  };
  return calls;
}

Polished polish_final(window_shell::WindowShell& shell, const std::string& text,
                      const std::vector<text_snippets::Snippet>& snippets, const std::vector<std::string>& vocabulary,
                      const std::string&, bool ai_polish, bool code_mode, const std::string& provider,
                      const std::optional<std::string>& cloud_key, const ModelCalls& calls) {
  auto finish = [&](const Stopwatch& clock, std::string final_text, std::string label) {
    emit(shell, "corrected", final_text);
    return Polished{std::move(final_text), std::move(label), clock.ms()};
  };

  if (!ai_polish) {
    Stopwatch clock;
    std::string cleaned = code_mode ? rule_cleanup::code_mode_cleanup(text, snippets)
                                    : rule_cleanup::deterministic_cleanup(text, snippets, vocabulary);
    vx::log(code_mode ? "code-mode" : "no-polish", "deterministic cleanup only (no AI): {}", stats_text(cleaned));
    return finish(clock, std::move(cleaned), "off");
  }

  Stopwatch clock;
  std::string base = rule_cleanup::deterministic_cleanup(text, snippets, vocabulary);
  // Text that no model produced is labelled "off", even when models were asked and failed.
  if (cloud_key) {
    auto cloud = calls.cloud(provider, *cloud_key, base, vocabulary);
    if (cloud.ok) {
      vx::log("cloud-polish", "result: {}", stats_text(cloud.text));
      return finish(clock, std::move(cloud.text), provider);
    }
    vx::log("cloud-polish", "failed ({}); trying the on-device model", cloud.cause);
    emit(shell, "polish-fallback", cloud.text);
    auto local = calls.local(base, vocabulary);
    if (local.ok) {
      vx::log("local-polish", "result (cloud fallback): {}", stats_text(local.text));
      return finish(clock, std::move(local.text), "local (cloud fallback)");
    }
    vx::log("local-polish", "failed too ({}), keeping deterministic text", local.cause);
    return finish(clock, std::move(base), "off");
  }

  auto local = calls.local(base, vocabulary);
  if (local.ok) {
    vx::log("local-polish", "result: {}", stats_text(local.text));
    return finish(clock, std::move(local.text), "local");
  }
  vx::log("local-polish", "failed ({}), keeping deterministic text", local.cause);
  emit(shell, "polish-fallback", local.text);
  return finish(clock, std::move(base), "off");
}

}  // namespace final_polish
