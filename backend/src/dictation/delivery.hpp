#pragma once
// Delivery of a finished dictation into the focused application (the roads of delivery_roads), then the last
// delivered text and the History row with the text as delivered.
#include <cstdint>
#include <string>
#include <vector>

#include "dictation/history_row.hpp"
#include "dictation/target_watch.hpp"
#include "platform/window_shell.hpp"

namespace delivery {

struct Delivery {
  bool has_target = true;
  std::string typed_text;  // all text typed live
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
