#pragma once
// The distress screen: reads one text the person wrote or dictated and decides, without any language model,
// whether it shows signs of distress, with the reasons that led there. It works on English as people type and
// speak it (contractions, run-together words, misspellings, chat abbreviations, fillers) and on a set of romanised
// Hindi phrases.
//
// A text is lower-cased and cut into tokens, each with its segment (the number of sentence breaks before it);
// the tokens are expanded (contractions, the spelling table), split words are joined and fillers dropped. The
// constant phrase rules (assistant_safety_rules.cpp) are compiled once into patterns of word slots and gaps and
// matched by a short depth-first search. Beside the screen: the helplines of the six supported regions and the
// reading of a region from a locale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "tasks/task_safety.hpp"

namespace assistant_safety {

// Ordered by weight; the task layer's day signals use the same levels.
using Concern = task_safety::Concern;
using task_safety::concern_name;

// In sort order; 0-3 are crisis, 4-10 personal, 11-14 stress.
enum class Reason {
  SelfHarm,
  WishToDie,
  Despair,
  OtherPerson,
  Relationship,
  Health,
  Money,
  Grief,
  Lonely,
  Abuse,
  Legal,
  Stress,
  Exhaustion,
  Unwell,
  LowMood
};
Concern level_of(Reason reason);

struct Assessment {
  Concern concern = Concern::None;
  std::vector<Reason> reasons;  // ascending, without duplicates
};

// Never fails; builds the compiled rules on first use.
Assessment assess(std::string_view text);

// One normalised word and the number of sentence breaks before it.
struct Token {
  std::string word;
  std::uint32_t segment = 0;
  bool operator==(const Token&) const = default;
};
// The tokens that the rules are matched against.
std::vector<Token> normalise(std::string_view text);

// One element of a compiled pattern: a gap of up to `gap` tokens, or a word slot.
struct Alternative {
  enum class Kind { Exact, Prefix, Set } kind = Kind::Exact;
  std::string word;
  const std::vector<std::string>* set = nullptr;
};
struct El {
  bool is_gap = false;
  std::size_t gap = 0;
  std::vector<Alternative> alternatives;
  bool optional = false;
};
std::vector<El> parse(std::string_view pattern);

// Whether the pattern matches at `position`, and where the match ends.
std::pair<bool, std::size_t> match_at(const std::vector<Token>& tokens, std::size_t position, const std::vector<El>& pattern);

// The spelled-out form of one word (contractions expanded, the spelling table applied).
std::vector<std::string> spelled(std::string_view word);

// Helplines and regions.
enum class HelplineKind { Phone, Text, Web };
struct Helpline {
  std::string name, number, note;
  HelplineKind kind = HelplineKind::Phone;
  bool emergency = false;
};
vx::json helpline_json(const Helpline& line);

// The helpline directory of the card for other countries.
inline constexpr const char* kDirectoryHost = "findahelpline.com";
inline constexpr const char* kDirectoryUrl = "https://findahelpline.com";

// The two-letter region of a locale ("en_US.UTF-8", "en-GB") or a bare region code; empty when none reads.
std::string region_from_locale(std::string_view locale);
// The region's helplines, or the list for other countries.
std::vector<Helpline> helplines(std::string_view locale_or_region);
// "If you are in danger now, call 911." or the sentence about the local emergency number.
std::string crisis_danger_line(std::string_view locale_or_region);
// Whether the region is one of the six with helplines of their own.
bool supported_region(std::string_view region);

}  // namespace assistant_safety
