#pragma once
// The three roads of a finished dictation into the application that had the focus when it started:
//   - no text field was found: nothing is typed; the text and its recording wait for a note on a card;
//   - nothing was typed live: the final text is inserted whole;
//   - text was typed live: once the target is confirmed (same dictation and application, no clicks or key
//     presses since speaking stopped, caret where the live text ended), the live text becomes the final text,
//     through the field's own text access where the editor follows it, else by key presses. When the target
//     cannot be trusted the live text stays as typed and only History holds the corrected text.
// The caller (the dictation worker's delivery step) then records the delivered text and saves the dictation.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/json.hpp"
#include "dictation/target_watch.hpp"
#include "dictation/typing.hpp"
#include "platform/window_shell.hpp"

namespace delivery_roads {

// What the roads read and write outside delivery.
struct Cells {
  std::function<std::uint64_t()> generation;  // the dictation generation counter now
  // Replaces the pending no-target dictation (its WAV bytes absent when they could not be made).
  std::function<void(std::string text, std::optional<vx::Bytes> wav)> hold_for_note;
  // Shows the note card: "no-target-result" with kind "note" and this payload.
  std::function<void(const vx::json& payload)> present_note;
  std::function<std::optional<vx::Bytes>(const std::vector<float>& samples16)> wav_of;
};

inline constexpr const char* kLiveStoppedSentence =
    "Live typing stopped part-way: the text has more different characters than the keyboard has spare keys. The "
    "text is in History.";

struct Finished {
  bool has_target = true;
  std::string live;        // everything typed live into the target
  bool live_stopped = false;  // live typing left out a chunk the keys could not promise
  std::shared_ptr<typing::LiveFaults> live_faults;  // what the live chunks' jobs answered
  std::string final_text;  // after polish
  const std::vector<float>* samples16 = nullptr;
  std::vector<std::string> vocabulary;
  bool patch_in_place = true;
  target_watch::TargetWatch watch;  // completed by note_stop
};

// Delivers the text; answers the delivered text (what History keeps: the final text, or what is on screen after
// a correction). Never fails.
std::string deliver(window_shell::WindowShell& shell, const Finished& finished, const Cells& cells);

// A cancelled dictation: its watch is completed now and the target checked as at delivery; only a confirmed
// target gets its live text taken back by Backspace.
void take_back_live_text(window_shell::WindowShell& shell, target_watch::TargetWatch watch, const std::string& live,
                         const std::function<std::uint64_t()>& generation);

}  // namespace delivery_roads
