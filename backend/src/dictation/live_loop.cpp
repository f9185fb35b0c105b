#include "dictation/live_loop.hpp"

#include <chrono>

#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/typing.hpp"
#include "dictation/vocabulary_casing.hpp"
#include "dictation/word_helpers.hpp"

namespace live_loop {
namespace {

using std::chrono::milliseconds;

constexpr auto kIdleTick = milliseconds(50);
constexpr auto kShortAudioTick = milliseconds(120);
constexpr auto kWhisperTick = milliseconds(150);
constexpr auto kAppleWait = milliseconds(10), kAppleTick = milliseconds(50);
constexpr auto kSilentAfter = std::chrono::seconds(6);
constexpr std::size_t kWindowWordsSearched = 24;
constexpr std::size_t kLongestTail = 48, kShortestTail = 8, kLastWordChars = 5;

bool superseded(const LiveContext& context) { return context.generation_counter->load() != context.generation; }
// The application's stop ends the recording as a release would, but the worker takes it no further.
bool going(const LiveContext& context) {
  return context.recording->load() && !superseded(context) && !vx::stopping();
}

void auto_stop_check(window_shell::WindowShell& shell, const LiveContext& context) {
  if (context.maximum_seconds == 0) return;
  auto now = dictation_services::of(shell).clock.now();
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - context.start_time).count();
  if (elapsed < 0 || std::uint64_t(elapsed) < context.maximum_seconds) return;
  vx::log("safety", "auto-stop: the dictation reached its limit of {} s (the setting max_dictation_secs)",
          context.maximum_seconds);
  if (context.recording->exchange(false)) shell.emit("dictation-stop", nullptr);
}

// Types the words after what is on screen. The typed text only records what was handed to the main thread: a
// chunk that could not be posted is not on screen, so delivery must not count it when it replaces live text.
void type_words(window_shell::WindowShell& shell, LiveContext& context, const std::vector<std::string>& words,
                const std::vector<std::string>& vocabulary) {
  if (words.empty()) return;
  type_live(shell, context, live_chunk(context.typed_text.empty(), words, vocabulary));
}

void stop_live_typing(LiveContext& context, const std::string& why) {
  vx::log("live", "live typing stops for this dictation: {}; the final text is delivered whole", why);
  context.stopped = true;
}

// One tick with the whisper engine.
void whisper_tick(window_shell::WindowShell& shell, LiveContext& context) {
  const std::vector<float> samples = context.take->samples.get();
  const std::uint32_t rate = context.capture_rate == 0 ? 1 : context.capture_rate;
  if (double(samples.size()) / double(rate) < 1.0) {
    context.recording->wait_clear_for(kShortAudioTick);
    return;
  }
  if (context.live_engine) type_words(shell, context, context.live_engine->step(samples), context.vocabulary);
  context.recording->wait_clear_for(kWhisperTick);
}

// Two words are the same when their bytes are, ASCII letters compared without case.
bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && word_helpers::ascii_lower(a) == word_helpers::ascii_lower(b);
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (auto w : word_helpers::split_words(text)) words.emplace_back(w);
  return words;
}

// Apple has begun a new segment inside the request: how many of its first words repeat the last typed ones
// (fewer than two is not trusted, so typing starts over from its first word).
std::size_t overlap_with_typed(const std::string& typed_text, const std::vector<std::string>& words) {
  const std::vector<std::string> typed = words_of(typed_text);
  for (std::size_t k = std::min(typed.size(), words.size()); k >= 1; --k) {
    bool equal = true;
    for (std::size_t i = 0; i < k && equal; ++i) equal = same_word(typed[typed.size() - k + i], words[i]);
    if (equal) return k < 2 ? 0 : k;
  }
  return 0;
}

// The words of the newest recogniser result that became safe to type: a word once two results in a row agree
// on it, never the last two of a partial result, everything of a final one (which also restarts the request).
std::vector<std::string> apple_words(LiveContext& context) {
  if (!context.recogniser) return {};
  apple_speech::AppleSpeech& speech = *context.recogniser;
  speech.wait_for_message(kAppleWait);
  std::vector<std::string> typed;
  auto messages = speech.take_results();
  if (!messages.empty()) {
    const speech_recognizer::Result result = messages.back();
    speech.run_started = std::chrono::steady_clock::now();
    context.silence_reported = false;
    context.apple_feed.fed_samples->store(0);
    context.apple_feed.peak_milli->store(0);
    context.latest_partial_text = result.text;
    const std::vector<std::string> words = words_of(result.text);
    const std::size_t n = words.size();
    std::size_t agreed = 0;
    while (agreed < n && agreed < context.previous_words.size() && same_word(context.previous_words[agreed], words[agreed]))
      ++agreed;
    if (agreed == 0 && context.typed_word_count != 0 && n < context.previous_words.size()) {
      const std::size_t k = overlap_with_typed(context.typed_text, words);
      vx::log("apple-speech",
              "new utterance ({} words, previous was {}) \u2014 continuing from {}; text already on screen is kept", n,
              context.previous_words.size(), k);
      context.typed_word_count = k;
      context.previous_words.clear();
    }
    const std::size_t safe = result.is_final ? n : std::min(agreed, n < 2 ? 0 : n - 2);
    vx::log("apple-trace", "n={} agreed={} safe={} committed={} final={}", n, agreed, safe, context.typed_word_count,
            result.is_final);
    if (safe > context.typed_word_count) {
      typed.assign(words.begin() + std::ptrdiff_t(context.typed_word_count), words.begin() + std::ptrdiff_t(safe));
      context.typed_word_count = safe;
    }
    context.previous_words = words;
    if (result.is_final) {
      vx::log("apple-speech", "utterance ended (pause) \u2014 restarting to keep listening");
      if (speech.restart()) {
        context.previous_words.clear();
        context.typed_word_count = 0;
        context.latest_partial_text.clear();
      } else {
        vx::log("apple-speech", "restart FAILED \u2014 dictation cannot continue");
      }
    }
  }
  if (auto error = speech.take_last_error()) vx::log("apple-speech", "recognizer reported: {}", *error);
  const auto silent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - speech.run_started);
  if (silent >= kSilentAfter && !context.silence_reported) {
    vx::log("apple-speech",
            "SILENT for {}s \u2014 since the last result the on-device recogniser received {} samples, peak level {:.3f}. peak near 0 "
            "means audio is not reaching it; a healthy peak means the recognizer stopped answering.",
            silent.count(), context.apple_feed.fed_samples->load(),
            double(context.apple_feed.peak_milli->load()) / 1000.0);
    context.silence_reported = true;
  }
  return typed;
}

// One tick with the recogniser; the vocabulary went to it as contextual strings, so none is applied here.
void apple_tick(window_shell::WindowShell& shell, LiveContext& context) {
  type_words(shell, context, apple_words(context), {});
  context.recording->wait_clear_for(kAppleTick);
}

}  // namespace

bool type_live(window_shell::WindowShell& shell, LiveContext& context, const std::string& chunk) {
  if (chunk.empty() || context.stopped) return false;
  if (auto fault = context.faults->first()) {
    stop_live_typing(context, "a live chunk answered \"" + *fault + "\"");
    return false;
  }
  // The whole live text: chunks posted before may not have taken their spare codes yet.
  if (!typing::keys_promise(context.typed_text + chunk)) {
    stop_live_typing(context, "the keys cannot type every character of the next chunk as given");
    return false;
  }
  if (!typing::live_type(shell, chunk, context.faults)) return false;
  context.typed_text += chunk;
  return true;
}

void live_loop(window_shell::WindowShell& shell, LiveContext& context) {
  while (going(context)) {
    auto_stop_check(shell, context);
    if (!context.live_typing) {
      context.recording->wait_clear_for(kIdleTick);
      continue;
    }
    if (context.apple_live) {
      apple_tick(shell, context);
    } else {
      whisper_tick(shell, context);
    }
  }
}

std::string live_chunk(bool first, const std::vector<std::string>& words, const std::vector<std::string>& vocabulary) {
  if (words.empty()) return {};
  const std::string cased = vocabulary_casing::apply_glossary_casing(word_helpers::join_words(words), vocabulary);
  std::string chunk = word_helpers::join_words(word_helpers::split_words(cased));
  if (chunk.empty()) return {};
  if (first) {
    word_helpers::capitalize_first(chunk);
  } else {
    chunk.insert(chunk.begin(), ' ');
  }
  return chunk;
}

std::u32string bare_characters(std::string_view word) {
  std::string lowered;
  for (std::size_t at = 0; at < word.size();) {
    char32_t c = utf8::decode(word, at);
    if (utf8::is_alphanumeric(c)) utf8::append_lower(lowered, c);
  }
  std::u32string out;
  for (std::size_t at = 0; at < lowered.size();) out += utf8::decode(lowered, at);
  return out;
}

std::optional<std::size_t> locate_typed_end(std::u32string_view typed, const std::optional<std::string>& last_word,
                                            const std::vector<std::string>& window_words) {
  if (typed.size() >= kShortestTail) {
    std::u32string candidate;
    std::vector<std::size_t> word_of;
    for (std::size_t w = 0; w < window_words.size() && w < kWindowWordsSearched; ++w) {
      std::u32string bare = bare_characters(window_words[w]);
      candidate += bare;
      word_of.insert(word_of.end(), bare.size(), w);
    }
    for (std::size_t length = std::min(typed.size(), kLongestTail); length >= kShortestTail; --length) {
      if (length > candidate.size()) continue;
      std::size_t at = candidate.find(typed.substr(typed.size() - length));
      if (at != std::u32string::npos) return word_of[at + length - 1] + 1;
    }
  }
  if (last_word && !window_words.empty()) {
    std::u32string last = bare_characters(*last_word);
    if (last.size() >= kLastWordChars && last == bare_characters(window_words.front())) return 1;
  }
  return std::nullopt;
}

}  // namespace live_loop
