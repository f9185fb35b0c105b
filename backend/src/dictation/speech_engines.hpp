#pragma once
// The speech engines as dictation sees them: one model loaded per dictation, and the final pass that turns the
// 16 kHz recording into its transcript. The worker reaches them only through this interface.
// The application's engines are whisper_engine's; `final_pass` puts the bridge shell's test transcript (set only
// while VOXMERE_TEST_TRANSCRIPT is) in front of them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dictation/speech_model.hpp"
#include "platform/window_shell.hpp"

namespace speech_engines {

struct FinalTranscript {
  std::string text;
  std::string engine;  // "apple", "groq" or "whisper"
  std::uint64_t stt_ms = 0;
};

// A loaded speech model, shared by the engines of one dictation (its live window and its final pass); nothing
// keeps it between dictations.
using SpeechContext = std::shared_ptr<speech_model::Model>;

class Engines {
 public:
  virtual ~Engines() = default;
  // The model the settings choose, or the sentence why it did not load.
  virtual std::variant<SpeechContext, std::string> load_whisper_context(window_shell::WindowShell& shell) = 0;
  // The final transcript, or none once "transcript-error" has told the person why.
  virtual std::optional<FinalTranscript> transcribe_final(window_shell::WindowShell& shell, const SpeechContext& model,
                                                          const std::vector<float>& samples16,
                                                          const std::vector<std::string>& vocabulary,
                                                          const std::optional<std::string>& retranscribed,
                                                          const std::optional<std::string>& apple_text,
                                                          const std::optional<std::string>& cloud_key) = 0;
};

// The final pass of a dictation: the shell's test transcript when it has one ("transcript" emitted, label
// "whisper", as the local engine answers), otherwise the engines'.
std::optional<FinalTranscript> final_pass(window_shell::WindowShell& shell, Engines& engines,
                                          const SpeechContext& model, const std::vector<float>& samples16,
                                          const std::vector<std::string>& vocabulary,
                                          const std::optional<std::string>& retranscribed,
                                          const std::optional<std::string>& apple_text,
                                          const std::optional<std::string>& cloud_key);

}  // namespace speech_engines
