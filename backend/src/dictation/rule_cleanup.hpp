#pragma once
// The rule-based clean-up of a transcript, without any model: fillers and stuttered short words go, spoken
// punctuation becomes marks, every line gets its first capital, the vocabulary's spellings and the snippets'
// expansions are applied. Also the removal of the local speech engine's non-speech markers and the code-mode
// road (fillers dropped, then code mode, then snippets). All functions are pure and never fail.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/text_snippets.hpp"

namespace rule_cleanup {

// Short words whose immediate repetition is a stutter.
inline constexpr std::array<std::string_view, 36> STUTTER_WORDS{
    "the", "a",  "an",   "i",    "we",   "you", "it",  "is",   "to",  "of",   "in",  "and",
    "but", "so", "my",   "our",  "he",   "she", "they", "on",  "at",  "for",  "with", "do",
    "did", "have", "has", "was", "were", "am",  "are", "if",   "or",  "as",   "be",  "by"};

// Whether the word's bare form is one of the hesitation sounds um, uh, er, ah, erm, umm, uhh.
bool is_filler(std::string_view word);

// The words of one line with stutters collapsed: "I-I-I" gives "I", "the the" gives the later "the".
std::vector<std::string> collapse_stutters(const std::vector<std::string>& words);

// Removes bracketed markers of capitals, digits, spaces and underscores ("[BLANK_AUDIO]") and normalises the
// white space to single spaces.
std::string strip_whisper_artifacts(std::string_view text);

// The whole rule-based clean-up, line by line; the line structure of the input is kept.
std::string deterministic_cleanup(std::string_view text, const std::vector<text_snippets::Snippet>& snippets,
                                  const std::vector<std::string>& vocabulary);

// The clean-up while code mode is on: fillers dropped, code mode applied, then snippet expansion.
std::string code_mode_cleanup(std::string_view text, const std::vector<text_snippets::Snippet>& snippets);

}  // namespace rule_cleanup
