#include "dictation/speech_engines.hpp"

#include <chrono>

#include "common/log.hpp"

namespace speech_engines {
namespace {

constexpr const char* kNoModel =
    "No speech model yet. Open AI Models and download one \u2014 Base (148 MB) is the recommended choice, and it "
    "only takes a moment.";

class StandIn : public Engines {
 public:
  std::variant<SpeechContext, std::string> load_whisper_context(window_shell::WindowShell&) override {
    return std::string(kNoModel);
  }
  std::optional<FinalTranscript> transcribe_final(window_shell::WindowShell& shell, const SpeechContext&,
                                                  const std::vector<float>&, const std::vector<std::string>&,
                                                  const std::optional<std::string>&,
                                                  const std::optional<std::string>&,
                                                  const std::optional<std::string>&) override {
    shell.emit("transcript-error", "Speech model isn't loaded.");
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<Engines> stand_in_engines() { return std::make_shared<StandIn>(); }

std::optional<FinalTranscript> final_pass(window_shell::WindowShell& shell, Engines& engines,
                                          const SpeechContext& model, const std::vector<float>& samples16,
                                          const std::vector<std::string>& vocabulary,
                                          const std::optional<std::string>& cloud_key) {
  if (auto text = shell.test_transcript()) {
    auto started = std::chrono::steady_clock::now();
    vx::log("stt", "result (test transcript): {} chars", text->size());
    shell.emit("transcript", *text);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return FinalTranscript{*text, "whisper", std::uint64_t(ms.count())};
  }
  return engines.transcribe_final(shell, model, samples16, vocabulary, std::nullopt, std::nullopt, cloud_key);
}

}  // namespace speech_engines
