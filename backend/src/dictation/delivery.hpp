#pragma once
// Delivery of a finished dictation into the focused application (the roads of delivery_roads), then the last
// delivered text and the History row with the text as delivered.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dictation/history_row.hpp"
#include "dictation/target_watch.hpp"
#include "dictation/typing.hpp"
#include "platform/window_shell.hpp"

namespace delivery {

struct Delivery {
  bool has_target = true;
  std::string typed_text;  // all text typed live
  bool live_stopped = false;  // live typing left out a chunk the keys could not promise
  std::shared_ptr<typing::LiveFaults> live_faults;  // what the live chunks' jobs answered
  std::string final_text;
  std::string raw_text;  // for History: the transcript after spoken punctuation
  std::vector<float> samples16;
  std::vector<std::string> vocabulary;
  bool patch_in_place = false;
  target_watch::TargetWatch watch;  // completed by note_stop; carries the dictation's generation
  history_row::RowDetails details;
};

history_row::SaveOutcome deliver_and_save(window_shell::WindowShell& shell, const Delivery& delivery);

}  // namespace delivery
