#pragma once
// Delivery of a finished dictation into the focused application, and its History row.
//
// In this build delivery types nothing: it records the text as the last delivered one and saves the dictation.
#include <cstdint>
#include <string>
#include <vector>

#include "dictation/history_row.hpp"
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
  std::uint64_t generation = 0;
  history_row::RowDetails details;
};

history_row::SaveOutcome deliver_and_save(window_shell::WindowShell& shell, const Delivery& delivery);

}  // namespace delivery
