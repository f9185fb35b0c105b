#pragma once
// The dictation that found no text field, kept for one note: its final text and its recording as WAV bytes (none
// when the recording could not be made). The dictation path puts a pair in when it offers the text on the no-target
// card, replacing any earlier one; only "Create note" takes it out. It starts empty at every start.
#include <optional>
#include <string>

#include "common/files.hpp"

namespace pending_note {

struct Pending {
  std::string text;
  std::optional<vx::Bytes> wav;
};

void put(Pending pending);
// Takes the pair out, leaving the cell empty.
std::optional<Pending> take();

}  // namespace pending_note
