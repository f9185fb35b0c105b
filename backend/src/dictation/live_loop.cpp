#include "dictation/live_loop.hpp"

#include <chrono>

#include "common/log.hpp"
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
constexpr std::size_t kWindowWordsSearched = 24;
constexpr std::size_t kLongestTail = 48, kShortestTail = 8, kLastWordChars = 5;

bool superseded(const LiveContext& context) { return context.generation_counter->load() != context.generation; }
bool going(const LiveContext& context) { return context.recording->load() && !superseded(context); }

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
void type_words(window_shell::WindowShell& shell, LiveContext& context, const std::vector<std::string>& words) {
  if (words.empty()) return;
  std::string chunk = live_chunk(context.typed_text.empty(), words, context.vocabulary);
  if (chunk.empty()) return;
  if (typing::live_type(shell, chunk)) context.typed_text += chunk;
}

// One tick with the whisper engine.
void whisper_tick(window_shell::WindowShell& shell, LiveContext& context) {
  const std::vector<float> samples = context.take->samples.get();
  const std::uint32_t rate = context.capture_rate == 0 ? 1 : context.capture_rate;
  if (double(samples.size()) / double(rate) < 1.0) {
    context.recording->wait_clear_for(kShortAudioTick);
    return;
  }
  if (context.live_engine) type_words(shell, context, context.live_engine->step(samples));
  context.recording->wait_clear_for(kWhisperTick);
}

}  // namespace

void live_loop(window_shell::WindowShell& shell, LiveContext& context) {
  while (going(context)) {
    auto_stop_check(shell, context);
    if (!context.live_typing) {
      context.recording->wait_clear_for(kIdleTick);
      continue;
    }
    whisper_tick(shell, context);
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
