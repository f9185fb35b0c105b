/*
 * Turns repeated transcriptions of a growing recording into words that are typed once. `step` cuts
 * the window out of the capture, transcribes it, compares the result with the previous pass and
 * returns the agreed words beyond `typed_in_window`. `consider_moves` then pushes `window_start`
 * forward, at a segment end or else in a pause. Such a move may leave `pending_move` set, and the
 * next pass must find the typed text again through `locate_in` before its words are compared.
 * `window_start` counts samples at the device rate, while passes and quiet frames work on the 16
 * kHz copy.
 */
#include "dictation/whisper_live.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/log.hpp"
#include "dictation/live_loop.hpp"
#include "dictation/microphone.hpp"
#include "dictation/quiet_frames.hpp"
#include "dictation/whisper_engine.hpp"
#include "dictation/word_helpers.hpp"

namespace whisper_live {
namespace {

constexpr std::size_t kPauseFrames = 60;          // 600 ms of trailing quiet: the speaker paused
constexpr std::size_t kUndoneMoveWait = 8;        // words to type before another move after an undone one
constexpr std::size_t kSilenceMoveFrames = 600;   // the window must hold more than 6 s
constexpr std::size_t kMinPauseFrames = 10;       // a pause to cut at lasts at least 100 ms
constexpr std::size_t kMinCutFrame = 100;         // and its middle lies at least 1 s into the window
constexpr std::size_t kUncheckedMoveChars = 7;    // a move over this few typed characters needs no check
constexpr std::size_t kFinishMinimum = 4000;      // 0.25 s at 16 kHz

// Case and surrounding punctuation do not count: "Hello," agrees with "hello", so a comma that
// comes or goes between passes does not hold a word back.
bool agree(const std::string& a, const std::string& b) { return word_helpers::bare_word(a) == word_helpers::bare_word(b); }

// `rate` × `seconds`, truncated to a sample index (saturating).
std::size_t samples_for(std::uint32_t rate, double seconds) {
  double value = double(rate) * seconds;
  // The negated test also turns NaN into 0, and the next line is needed because converting a
  // double beyond the range of size_t is undefined. 48000 × 1.25 gives 60000.
  if (!(value > 0)) return 0;
  if (value >= double(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return std::size_t(value);
}

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t trailing_quiet(const std::vector<bool>& quiet) {
  std::size_t n = 0;
  for (auto it = quiet.rbegin(); it != quiet.rend() && *it; ++it) ++n;
  return n;
}

std::size_t bare_length(const std::vector<std::string>& words, std::size_t count) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count && i < words.size(); ++i) total += live_loop::bare_characters(words[i]).size();
  return total;
}

std::optional<whisper_engine::LivePass> run_pass(const WhisperLiveEngine& engine, const std::vector<float>& window) {
  auto pass = whisper_engine::transcribe_segments(engine.context, window, engine.vocabulary, engine.temperature_inc,
                                                  engine.min_audio_ctx, "");
  if (auto* error = std::get_if<speech_model::Error>(&pass)) {
    vx::log("stt-live", "{}", error->text);
    return std::nullopt;
  }
  return std::get<whisper_engine::LivePass>(std::move(pass));
}

std::optional<std::size_t> locate_in(const WhisperLiveEngine& engine, const std::vector<std::string>& window_words) {
  std::string last = engine.typed_words.empty() ? std::string() : engine.typed_words.back();
  return live_loop::locate_typed_end(engine.typed_tail, last, window_words);
}

}  // namespace

WhisperLiveEngine::WhisperLiveEngine(speech_engines::SpeechContext model, std::vector<std::string> terms,
                                     std::uint32_t rate)
    : context(std::move(model)), vocabulary(std::move(terms)), device_rate(rate) {}

std::vector<float> WhisperLiveEngine::window_audio(const std::vector<float>& samples) const {
  const std::size_t start = std::min(window_start, samples.size());
  return microphone::resample_to_16k(std::vector<float>(samples.begin() + std::ptrdiff_t(start), samples.end()),
                                     device_rate);
}

void WhisperLiveEngine::note_typed(const std::vector<std::string>& typed) {
  // The total keeps counting while both histories are cut to their newest 64 entries, because
  // `moves_allowed_at` is compared with it. A tail of 70 characters loses its first 6.
  typed_total += typed.size();
  for (const auto& word : typed) {
    typed_tail += live_loop::bare_characters(word);
    typed_words.push_back(word);
  }
  if (typed_tail.size() > kKeptTail) typed_tail.erase(0, typed_tail.size() - kKeptTail);
  if (typed_words.size() > kKeptTail)
    typed_words.erase(typed_words.begin(), typed_words.end() - std::ptrdiff_t(kKeptTail));
}

std::vector<std::string> WhisperLiveEngine::step(const std::vector<float>& samples) {
  const std::size_t start_used = std::min(window_start, samples.size());
  const std::vector<float> window = window_audio(samples);
  auto pass = run_pass(*this, window);
  // This returns before `pending_move` is taken, so after a failed pass the move still waits for
  // its check and `words` still holds the last successful pass.
  if (!pass) return {};
  const std::vector<std::string>& fresh = pass->words;

  std::size_t old_from = 0, new_from = 0;
  if (auto move = std::exchange(pending_move, std::nullopt)) {
    auto found = locate_in(*this, fresh);
    if (!found) {
      vx::log("stt-live", "window move undone: the last {} typed char(s) are not in the next {} word(s)",
              std::min<std::size_t>(typed_tail.size(), 24), std::min<std::size_t>(fresh.size(), 10));
      // The state goes back to before the move, and this pass is dropped because its words belong
      // to the abandoned window. With 20 words typed so far, moves start again at 28.
      window_start = move->window_start;
      typed_in_window = move->typed_in_window;
      words = std::move(move->words);
      moves_allowed_at = typed_total + kUndoneMoveWait;
      return {};
    }
    // The two passes now start at different audio, so they are lined up at their first untyped
    // word. `old_from` must be read before `typed_in_window` is overwritten with the index in the
    // new pass.
    old_from = std::min(typed_in_window, words.size());
    typed_in_window = *found;
    new_from = std::min(*found, fresh.size());
  }

  const std::vector<bool> quiet = quiet_frames::quiet_frames(window);
  const std::size_t hold = !quiet.empty() && trailing_quiet(quiet) >= kPauseFrames ? 0 : hold_back;

  std::size_t agreed = 0;
  while (old_from + agreed < words.size() && new_from + agreed < fresh.size() &&
         agree(words[old_from + agreed], fresh[new_from + agreed]))
    ++agreed;

  const std::size_t speakable = fresh.size() > hold ? fresh.size() - hold : 0;
  // With 6 fresh words, all agreed, 3 typed and a hold-back of 1, `end` is 5 and the words at
  // indices 3 and 4 are returned; after a pause it is 6. An `end` before the typed count returns
  // nothing and leaves that count alone.
  const std::size_t end = std::min(new_from + agreed, speakable);
  std::vector<std::string> typed;
  if (end > typed_in_window) {
    typed.assign(fresh.begin() + std::ptrdiff_t(typed_in_window), fresh.begin() + std::ptrdiff_t(end));
    typed_in_window = end;
    note_typed(typed);
  }
  words = fresh;

  if (typed_total >= moves_allowed_at)
    consider_moves(window, quiet, pass->segment_word_ends, pass->segment_t1, start_used);
  return typed;
}

void WhisperLiveEngine::consider_moves(const std::vector<float>& window, const std::vector<bool>& quiet,
                                       const std::vector<std::size_t>& ends, const std::vector<std::int64_t>& t1,
                                       std::size_t start_used) {
  PreMove before{words, window_start, typed_in_window};
  bool segment_moved = false;
  // The last segment of a pass is never cut away: its words may still change.
  if (ends.size() >= 2 && ends[0] <= typed_in_window) {
    std::size_t i = 0;
    while (i + 1 < ends.size() - 1 && ends[i + 1] <= typed_in_window) ++i;
    // With ends {4, 9, 12} and 9 words typed, `i` is 1 and `w` is 9. A `t` of 350 hundredths moves
    // the start by 3.5 s, after which 3 untyped words remain in `words`.
    const std::size_t w = ends[i];
    const std::int64_t t = t1[i];
    if (w > 0 && t > 0) {
      window_start = saturating_add(window_start, samples_for(device_rate, double(t) / 100.0));
      typed_in_window = typed_in_window > w ? typed_in_window - w : 0;
      words.erase(words.begin(), words.begin() + std::ptrdiff_t(std::min(w, words.size())));
      segment_moved = true;
    }
  }
  if (!segment_moved) silence_move(window, quiet);
  // The undo state is kept just for a move that leaves enough typed text to look for. A cut
  // exactly at the typed end leaves none, so it stands without a check.
  if (window_start > start_used && bare_length(words, std::min(typed_in_window, words.size())) > kUncheckedMoveChars)
    pending_move = std::move(before);
}

// Moves the start into the middle of a long pause. `words` and `typed_in_window` stay unchanged,
// because the number of words cut off is not known here; when the move is checked, the next pass
// finds the new index.
bool WhisperLiveEngine::silence_move(const std::vector<float>& window, const std::vector<bool>& quiet) {
  if (window.size() * 100 / 16000 <= kSilenceMoveFrames || typed_in_window <= 4 || typed_tail.size() < 8)
    return false;
  const std::size_t voiced = std::size_t(std::count(quiet.begin(), quiet.end(), false));
  const float ratio = std::min(1.0f, float(typed_in_window - 4) / float(std::max<std::size_t>(words.size(), 1)));
  // With 10 words, 8 of them typed, and 500 voiced frames, the ratio is 4/10 and the target 200,
  // so `limit` is the frame holding the 200th voiced one. Subtracting 4 words keeps the estimate
  // behind the typed end.
  const float target = ratio * float(voiced);
  // The cut must lie before the audio of the words not typed yet, estimated by the share of voiced frames.
  std::size_t limit = 0, running = 0;
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    running += quiet[i] ? 0 : 1;
    if (float(running) >= target) {
      limit = i;
      break;
    }
  }
  std::optional<std::size_t> cut;
  for (std::size_t a = 0; a < quiet.size();) {
    if (!quiet[a]) {
      ++a;
      continue;
    }
    std::size_t b = a;
    while (b < quiet.size() && quiet[b]) ++b;
    const std::size_t length = b - a, middle = a + length / 2;
    // A later pause overwrites an earlier one, so the last that fits wins. Quiet frames 120 to 139
    // give a length of 20 and a middle of 130.
    if (length >= kMinPauseFrames && middle >= kMinCutFrame && middle <= limit) cut = middle;
    a = b;
  }
  if (!cut) return false;
  window_start = saturating_add(window_start, samples_for(device_rate, double(*cut) / 100.0));
  return true;
}

std::vector<std::string> WhisperLiveEngine::finish(const std::vector<float>& samples) {
  const std::vector<float> window = window_audio(samples);
  if (window.size() < kFinishMinimum) return {};
  auto pass = run_pass(*this, window);
  if (!pass) return {};
  const std::vector<std::string>& fresh = pass->words;
  std::size_t from = typed_in_window;
  // A move not checked yet makes `typed_in_window` unusable as an index into this pass, so the
  // typed end is searched first. If it is not found, nothing is returned, which avoids typing
  // words twice.
  if (std::exchange(pending_move, std::nullopt)) {
    auto found = locate_in(*this, fresh);
    if (!found) return {};
    from = *found;
  }
  if (from >= fresh.size()) return {};
  std::vector<std::string> rest(fresh.begin() + std::ptrdiff_t(from), fresh.end());
  typed_in_window = fresh.size();
  typed_total += rest.size();
  words = fresh;
  return rest;
}

}  // namespace whisper_live
