#pragma once
// The checks every polished text passes before it is used. A model asked to polish a dictation tends to do more
// than asked; the output guard rejects an answer whose length left a safe band around the input's, and the edit
// guard lines the speaker's words up with the model's and puts the speaker's words back wherever the model
// changed something it was not asked to: it may only change a word's case and punctuation, drop fillers, drop
// words retracted by a spoken correction ("scratch that") and respell vocabulary terms.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace edit_guards {

// A correction cue found in a word list: the index of its first word and its number of words.
struct CueAt {
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t end() const { return start + length; }
};

// Every cue occurrence, ordered by start and, at one start, by the order of the cue list. The words are compared
// byte for byte, so callers pass bare words.
std::vector<CueAt> cue_positions(const std::vector<std::string>& words);

bool has_correction_cue(std::string_view text);

// Nothing when the polished text may be used, else the sentence saying why it was rejected.
std::optional<std::string> polish_output_guard(std::string_view label, std::string_view input,
                                               std::string_view polished);

// The polished text with the speaker's words put back wherever the model made a change it was not asked for.
std::string polish_edit_guard(std::string_view label, std::string_view input, std::string_view polished,
                              const std::vector<std::string>& vocabulary);

}  // namespace edit_guards
