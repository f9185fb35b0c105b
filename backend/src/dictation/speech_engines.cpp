/*
 * Answers the final pass with the shell's test transcript when there is one, and otherwise hands
 * every argument on to the engines.
 */
#include "dictation/speech_engines.hpp"

#include <chrono>

#include "common/log.hpp"

namespace speech_engines {

std::optional<FinalTranscript> final_pass(window_shell::WindowShell& shell, Engines& engines,
                                          const SpeechContext& model, const std::vector<float>& samples16,
                                          const std::vector<std::string>& vocabulary,
                                          const std::optional<std::string>& retranscribed,
                                          const std::optional<std::string>& apple_text,
                                          const std::optional<std::string>& cloud_key) {
  // What counts is that a transcript is there, not that it has text: an empty one is still emitted
  // and returned, and the engines are not called.
  if (auto text = shell.test_transcript()) {
    auto started = std::chrono::steady_clock::now();
    vx::log("stt", "result (test transcript): {} chars", text->size());
    shell.emit("transcript", *text);
    // Covers only the logging and the emit, cut down to whole milliseconds, so 0 is a normal
    // value.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return FinalTranscript{*text, "whisper", std::uint64_t(ms.count())};
  }
  return engines.transcribe_final(shell, model, samples16, vocabulary, retranscribed, apple_text, cloud_key);
}

}  // namespace speech_engines
