#pragma once
// One dictation from the trigger to its History row, run by one worker thread: `start_recording` checks the
// gates, takes a generation and a hold on the assistant lane and starts the worker; the worker waits out a
// cancelled dictation, opens the microphone, runs the live loop until the recording stops, then transcribes,
// polishes, delivers and saves. `stop_dictation` and `cancel_dictation` only change cells; the worker notices.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_shell.hpp"
#include "settings/settings.hpp"

namespace dictation_worker {

struct DictationPlan {
  std::string polish_provider;
  std::string model;
  std::optional<std::string> cloud_speech_key;
  std::optional<std::string> polish_key;
  std::uint64_t maximum_seconds = 0;
  bool whisper_final = false;
  bool code_mode = false;
  bool ai_polish = false;
  bool live_typing = false;
  bool apple_engine = false;
  bool patch_in_place = false;
};

inline constexpr const char* kTooQuiet =
    "Didn't catch any speech (too quiet). Hold the key and speak clearly, then try again.";
inline constexpr const char* kNothingHeard = "Didn't catch any speech. Try again.";

// Called by the triggers after they emitted "dictation-start"; returns once the worker runs or the start was
// refused.
void start_recording(window_shell::WindowShell& shell);
DictationPlan plan_dictation(window_shell::WindowShell& shell, bool live, bool model_loaded, bool has_target);
void stop_dictation(window_shell::WindowShell& shell, const std::string& reason);
void cancel_dictation(window_shell::WindowShell& shell);

// The loudest absolute sample (NaN skipped; 0 for none).
float peak(const std::vector<float>& samples);
// A transcript that is one bracketed caption: "(…)" or "[…]" once trimmed.
bool is_caption(const std::string& text);

}  // namespace dictation_worker
