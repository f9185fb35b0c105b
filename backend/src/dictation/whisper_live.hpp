#pragma once
// The live whisper engine: decides which words are safe to type while the person speaks. Each step transcribes a
// sliding window of the capture so far; a word is typed once two passes in a row agree on it, the last word
// waits for a pause, and the window's start moves past audio whose words are all typed, so that passes stay
// short. A move is checked by the next pass (the typed text must be found again in the new window) and undone
// when it cannot be. `finish` transcribes the rest of the window once more at the stop.
//
// Typed text is tracked as bare characters (letters and digits, lower-cased, nothing between words), which is
// how a moved window is realigned with what is already on screen.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictation/speech_engines.hpp"

namespace whisper_live {

// The engine as it was just before a window move, kept until the next pass has checked the move.
struct PreMove {
  std::vector<std::string> words;
  std::size_t window_start = 0;
  std::size_t typed_in_window = 0;
};

class WhisperLiveEngine {
 public:
  static constexpr std::size_t kKeptTail = 64;  // characters of `typed_tail`, entries of `typed_words`

  WhisperLiveEngine(speech_engines::SpeechContext context, std::vector<std::string> vocabulary,
                    std::uint32_t device_rate);

  // The words that became safe to type with this pass over the capture so far (at the capture rate).
  std::vector<std::string> step(const std::vector<float>& samples);
  // At the stop: every word of the window not typed yet, without hold-back or agreement.
  std::vector<std::string> finish(const std::vector<float>& samples);

  std::vector<std::string> words;        // the previous pass over the current window
  std::u32string typed_tail;             // bare characters of the typed words, the last 64
  std::vector<std::string> typed_words;  // the typed words, the last 64
  std::optional<PreMove> pending_move;
  speech_engines::SpeechContext context;
  std::vector<std::string> vocabulary;
  std::size_t hold_back = 1;
  std::size_t window_start = 0;  // in captured samples
  std::size_t typed_in_window = 0;
  std::size_t typed_total = 0;
  std::size_t moves_allowed_at = 0;
  std::uint32_t device_rate;
  std::int32_t min_audio_ctx = 512;
  float temperature_inc = 0.5f;

 private:
  std::vector<float> window_audio(const std::vector<float>& samples) const;
  void note_typed(const std::vector<std::string>& typed);
  void consider_moves(const std::vector<float>& window, const std::vector<bool>& quiet,
                      const std::vector<std::size_t>& segment_word_ends, const std::vector<std::int64_t>& segment_t1,
                      std::size_t start_used);
  bool silence_move(const std::vector<float>& window, const std::vector<bool>& quiet);
};

}  // namespace whisper_live
