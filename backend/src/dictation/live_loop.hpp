#pragma once
// The live loop of one dictation, on the worker's thread while the person speaks. In this build nothing is typed
// live: the loop watches the recording flag (waking as soon as it clears) and the automatic stop after
// `max_dictation_secs`, and ends once a later dictation has started.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "dictation/dictation_state.hpp"
#include "platform/window_shell.hpp"

namespace live_loop {

struct LiveContext {
  std::string typed_text;  // everything typed live
  std::shared_ptr<dictation_state::RecordingFlag> recording;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_counter;
  std::uint64_t generation = 0;
  std::shared_ptr<dictation_state::Take> take;
  dictation_state::Instant start_time{};
  std::uint64_t maximum_seconds = 0;  // 0: no automatic stop
  bool live_typing = false;
};

// Returns once the recording flag is clear (or a later dictation has started).
void live_loop(window_shell::WindowShell& shell, LiveContext& context);

}  // namespace live_loop
