#pragma once
// The constant phrase rules of the distress screen, as data.
#include <string>
#include <vector>

#include "assistant/router/assistant_safety.hpp"

namespace assistant_safety {

// plain: the reason; other: `OtherPerson`; subject: the nearest person word before the match decides between the
// reason and `OtherPerson`; kin: only with a family word (or a pet) near the match.
enum class Kind { Plain, Other, Subject, Kin };

struct Rule {
  std::string pattern;
  std::vector<std::string> unless_after;   // patterns that, following the match, cancel it
  std::vector<std::string> unless_before;  // words that, just before the match, cancel it
  Reason reason;
  Kind kind;
};
struct Topic {
  std::string pattern;
  Reason reason;
};
struct WordSet {
  std::string name;
  std::vector<std::string> words;
};

const std::vector<WordSet>& word_sets();
const std::vector<Rule>& crisis_rules();
const std::vector<Rule>& personal_rules();
const std::vector<Rule>& stress_rules();
const std::vector<Rule>& hopeless_rules();
const std::vector<Rule>& final_words_rules();
const std::vector<Topic>& topic_rules();
const std::vector<std::string>& cue_patterns();

}  // namespace assistant_safety
