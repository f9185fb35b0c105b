#pragma once
// The local whisper engine: loads the chosen speech model once per dictation or import, runs the final pass over
// a whole clip and the live engine's window passes, and picks a dictation's final transcript from Apple's text,
// the cloud engine (with the local model as its fallback) and the local model. Every call blocks its worker
// thread and decodes on a state of its own, so the live window and the final pass never share decoder data.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dictation/speech_engines.hpp"
#include "dictation/speech_model.hpp"
#include "platform/window_shell.hpp"

namespace whisper_engine {

using speech_engines::FinalTranscript;
using speech_engines::SpeechContext;

struct LivePass {
  std::vector<std::string> words;
  std::vector<std::size_t> segment_word_ends;  // running word count at the end of each segment
  std::vector<std::int64_t> segment_t1;        // each segment's end, in 10 ms units from the window's start
};

inline constexpr const char* kNoModel =
    "No speech model yet. Open AI Models and download one \u2014 Base (148 MB) is the recommended choice, and it "
    "only takes a moment.";

// "Glossary: A, B." for the terms, or none for an empty list.
std::optional<std::string> glossary_prompt(const std::vector<std::string>& terms);

// The encoder frames a live window of `sample_count` samples needs: its length plus 32, at least `minimum`, at
// most 1500 (30 s).
std::int32_t live_audio_ctx(std::size_t sample_count, std::int32_t minimum);

// The model file the settings choose (code mode prefers the small model when it is downloaded), loaded from the
// data folder, or the sentence why not. The loader is replaceable for tests.
using Loader = std::variant<std::shared_ptr<speech_model::Model>, speech_model::Error> (*)(const std::filesystem::path&);
std::variant<SpeechContext, std::string> load_whisper_context(const std::filesystem::path& data_dir,
                                                              Loader loader = speech_model::load_whisper_file);

// The whole clip's text (trimmed, artefacts kept) or the error's text.
std::variant<std::string, speech_model::Error> transcribe_with(const SpeechContext& model, const std::vector<float>& samples16,
                                                       const std::vector<std::string>& terms);
// A live window's words with segment boundaries, or the error's text.
std::variant<LivePass, speech_model::Error> transcribe_segments(const SpeechContext& model,
                                                        const std::vector<float>& samples16,
                                                        const std::vector<std::string>& terms, float temperature_inc,
                                                        std::int32_t minimum_audio_ctx, const std::string& prompt_tail);

// The final transcript of a dictation, or none once "transcript-error" has told the person why.
std::optional<FinalTranscript> transcribe_final(window_shell::WindowShell& shell, const SpeechContext& model,
                                                const std::vector<float>& samples16,
                                                const std::vector<std::string>& terms,
                                                const std::optional<std::string>& retranscribed,
                                                const std::optional<std::string>& apple_text,
                                                const std::optional<std::string>& cloud_key);

// The whole clip again through whisper after Apple's recogniser, so that the vocabulary applies; none keeps
// Apple's text.
std::optional<std::string> hybrid_retranscribe(const SpeechContext& model, const std::vector<float>& samples16,
                                               const std::vector<std::string>& terms);

// The engines that dictation uses in the application.
std::shared_ptr<speech_engines::Engines> engines();

}  // namespace whisper_engine
