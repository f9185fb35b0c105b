#pragma once
// The live loop of one dictation, on the worker's thread while the person speaks: words that a speech engine (the
// on-device recogniser, else the live whisper engine) has settled on are typed into the focused application as they come (through delivery's posted typing, never
// waited for), and the automatic stop after `max_dictation_secs` is enforced. With live typing off the loop only
// watches the recording flag and the automatic stop. It ends when the recording flag clears (or a later
// dictation has started) and hands back what it typed.
//
// Also here: `live_chunk`, the exact text to type for a list of words, and `locate_typed_end`, which finds where
// the typed text ends inside a new transcription of the live engine's window.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/apple_speech.hpp"
#include "dictation/dictation_state.hpp"
#include "dictation/typing.hpp"
#include "dictation/whisper_live.hpp"
#include "platform/window_shell.hpp"

namespace live_loop {

struct LiveContext {
  std::string typed_text;  // everything typed live, in order
  // The on-device recogniser's run, when the worker started one, and what the loop keeps of its results.
  std::unique_ptr<apple_speech::AppleSpeech> recogniser;
  std::vector<std::string> previous_words;  // of the previous result
  std::string latest_partial_text;          // of the newest result of the current request
  std::size_t typed_word_count = 0;         // leading words of the current request already typed
  bool silence_reported = false;
  std::optional<whisper_live::WhisperLiveEngine> live_engine;
  dictation_state::Instant start_time{};
  std::shared_ptr<dictation_state::RecordingFlag> recording;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_counter;
  std::uint64_t generation = 0;
  std::shared_ptr<dictation_state::Take> take;
  std::vector<std::string> vocabulary;
  std::uint32_t capture_rate = 16000;
  apple_speech::AppleFeedHandle apple_feed;
  std::uint64_t maximum_seconds = 0;  // 0: no automatic stop
  bool live_typing = false;
  bool apple_live = false;  // the recogniser started
  // Live typing stopped for this dictation: a chunk the keys could not type as given was left out, so delivery
  // puts the whole final text in place of the live text by the road that can promise it.
  bool stopped = false;
  std::shared_ptr<typing::LiveFaults> faults = std::make_shared<typing::LiveFaults>();
};

// Types a chunk after the live text and adds it there, unless live typing stopped or stops now: a job answered
// a failure (a character may have come out wrong), or the keys cannot promise the live text with the chunk.
bool type_live(window_shell::WindowShell& shell, LiveContext& context, const std::string& chunk);

// Returns once the recording flag is clear (or a later dictation has started).
void live_loop(window_shell::WindowShell& shell, LiveContext& context);

// The text to type for `words`: the vocabulary's casing applied, white space collapsed to single spaces, a
// leading space when something was typed before (`first` false), else a capital first letter.
std::string live_chunk(bool first, const std::vector<std::string>& words, const std::vector<std::string>& vocabulary);

// The bare characters of a word: its letters and digits, each replaced by its full lower-case mapping.
std::u32string bare_characters(std::string_view word);

// How many leading window words the typed text already covers (only the first 24 are looked at), found by the
// longest tail (48 down to 8 bare characters) of `typed_tail` inside the window; failing that, 1 when the last
// typed word (5 bare characters or more) is the window's first; none otherwise.
std::optional<std::size_t> locate_typed_end(std::u32string_view typed_tail, const std::optional<std::string>& last_word,
                                            const std::vector<std::string>& window_words);

}  // namespace live_loop
