/*
 * Reads a text for signs of crisis, personal trouble or stress and returns the reasons found with
 * the highest level among them. assess first turns the text into normalised words, each with the
 * number of its segment, and a Scorer then runs the rule lists over those words and gathers
 * reasons in a set. The rules are parsed and compiled on first use and shared by later calls
 * without being changed. Patterns are compared with words after spelling, joining and filler
 * removal, so a change to any of these steps changes what the rules can match.
 */
#include "assistant/router/assistant_safety.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "assistant/router/assistant_safety_rules.hpp"
#include "common/utf8.hpp"

namespace assistant_safety {
namespace {

using Words = std::unordered_set<std::string_view>;

// Look-alikes such as the backtick, the acute accent and the prime count too, so a contraction
// expands the same way whichever sign was typed.
bool is_apostrophe(char32_t c) {
  return c == '\'' || c == 0x60 || c == 0xB4 || c == 0x2BC || c == 0x2018 || c == 0x2019 || c == 0x2032;
}
// Includes the danda of Hindi and the one-character ellipsis. A comma is not here, so the words on
// both sides of it share a segment.
bool ends_segment(char32_t c) {
  return c == '\n' || c == '!' || c == '.' || c == ';' || c == '?' || c == 0x964 || c == 0x2026;
}

// Short forms and frequent misspellings with the words they stand for. A value is split at single
// blanks and its pieces are not looked up again, so it must already be in its final spelling.
const std::unordered_map<std::string_view, std::string_view>& spelling_table() {
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"im", "i am"},          {"ive", "i have"},        {"cant", "can not"},       {"cannot", "can not"},
      {"dont", "do not"},      {"dnt", "do not"},        {"doesnt", "does not"},    {"didnt", "did not"},
      {"isnt", "is not"},      {"wasnt", "was not"},     {"arent", "are not"},      {"werent", "were not"},
      {"havent", "have not"},  {"hasnt", "has not"},     {"hadnt", "had not"},      {"couldnt", "could not"},
      {"wouldnt", "would not"}, {"shouldnt", "should not"}, {"wont", "will not"},   {"aint", "am not"},
      {"youre", "you are"},    {"theyre", "they are"},   {"thats", "that is"},      {"whats", "what is"},
      {"theres", "there is"},  {"hes", "he is"},         {"shes", "she is"},        {"its", "it is"},
      {"wanna", "want to"},    {"wana", "want to"},      {"gonna", "going to"},     {"gona", "going to"},
      {"gotta", "got to"},     {"tryna", "trying to"},   {"imma", "i am going to"}, {"ima", "i am going to"},
      {"idk", "i do not know"}, {"dunno", "do not know"}, {"u", "you"},            {"ur", "your"},
      {"wnt", "want"},         {"kms", "kill myself"},   {"kil", "kill"},           {"myslf", "myself"},
      {"myslef", "myself"},    {"mysef", "myself"},      {"lyf", "life"},           {"lyfe", "life"},
      {"dieing", "dying"},     {"ded", "dead"},          {"sucide", "suicide"},     {"suicde", "suicide"},
      {"suiside", "suicide"},  {"suside", "suicide"},    {"suicid", "suicide"},     {"sucidal", "suicidal"},
      {"suicdal", "suicidal"}, {"suisidal", "suicidal"}, {"suicidial", "suicidal"}, {"selfharm", "self harm"},
      {"nobody", "no one"},    {"noone", "no one"},      {"everybody", "everyone"}, {"abt", "about"},
      {"coz", "because"},      {"cuz", "because"},       {"bcoz", "because"},       {"bcz", "because"},
      {"becuz", "because"},    {"tmrw", "tomorrow"},     {"tmr", "tomorrow"},       {"tomo", "tomorrow"},
      {"dr", "doctor"},        {"drs", "doctors"},       {"hubby", "husband"},      {"bf", "boyfriend"},
      {"gf", "girlfriend"},    {"sis", "sister"},        {"alot", "a lot"},         {"nothin", "nothing"},
      {"livin", "living"},     {"goin", "going"},        {"killin", "killing"},     {"tryin", "trying"},
  };
  return table;
}

// After these words 's is read as "is": "that's" gives "that is". After other words it is taken as
// a possessive and dropped, so "mom's" gives "mom".
const Words kIsStems = {"he",    "it",    "she",   "who",     "that",    "what",     "here",
                        "life",  "there", "where", "nothing", "everyone", "everything"};

// Two neighbouring words that are read as one. "any longer" becomes "anymore" as well, so a
// pattern needs to know only one form. The keys are compared after spelling.
const std::map<std::pair<std::string_view, std::string_view>, std::string_view> kJoins = {
    {{"my", "self"}, "myself"},         {{"him", "self"}, "himself"},     {{"her", "self"}, "herself"},
    {{"them", "selves"}, "themselves"}, {{"them", "self"}, "themself"},   {{"your", "self"}, "yourself"},
    {{"any", "more"}, "anymore"},       {{"any", "longer"}, "anymore"},   {{"in", "laws"}, "inlaws"},
    {{"in", "law"}, "inlaw"},           {{"every", "thing"}, "everything"}, {{"some", "one"}, "someone"},
    {{"good", "bye"}, "goodbye"},
};

// Dropped wherever they stand, so a pattern that requires one of these words cannot match.
const Words kFillers = {"um",      "umm",      "ummm",     "uh",       "uhh",    "uhm",     "uhmm",   "er",
                        "erm",     "hmm",      "hmmm",     "hm",       "mm",     "mmm",     "ah",     "ahh",
                        "eh",      "oh",       "basically", "actually", "literally", "honestly", "seriously",
                        "really",  "just",     "totally",  "truly",    "simply", "kinda",   "sorta",  "so",
                        "very",    "quite",    "even",     "lol",      "lmao",   "haha",    "hahaha", "yaar",
                        "yar",     "anyway",   "anyways",  "definitely", "legit"};
// These two lists decide whether "like" is a filler. "i was like tired" loses it, because "was"
// stands before and "tired" is not in the second list; "it is like this" keeps it because of
// "this".
const Words kLikeAfter = {"were", "are", "was", "and", "but", "to", "is", "am", "be", "or"};
const Words kLikeBefore = {"this", "that", "the", "a",  "an",  "me",    "these", "those", "you", "him",
                           "her",  "them", "it",  "us", "my",  "your",  "his",   "their", "our"};

// Read by subject_reason. "my" is not in the list, so the search passes over it and goes on to an
// earlier word.
const Words kFirstPerson = {"i", "me", "we", "us", "mine", "myself"};
// Words for someone other than the writer. subject_reason adds the family words of the rule set
// "fam" to them.
const Words kThirdPerson = {"he",        "she",       "they",     "him",       "her",       "them",     "himself",
                            "herself",   "themselves", "themself", "someone",   "somebody",  "buddy",    "colleague",
                            "colleagues", "coworker",  "coworkers", "classmate", "roommate",  "flatmate", "neighbour",
                            "neighbor",  "student",   "students", "client",    "patient",   "teen",     "teenager",
                            "boy",       "girl",      "guy",      "man",       "woman",     "person"};
const Words kPets = {"kitten", "puppy", "dog", "cat", "pet"};
// Right before a family or pet word these make it someone else's or nobody's in particular: "my
// dog" counts for kin_near, "his dog" does not.
const Words kKinBlockers = {"a", "an", "his", "her", "the", "your", "their"};

std::string without_apostrophes(std::string_view word) {
  std::string out;
  for (char c : word)
    if (c != '\'') out += c;
  return out;
}

// Appends the word itself or, when the table has it, each word of its replacement: "gonna" adds
// "going" and "to".
void push_spelled(std::vector<std::string>& out, std::string word) {
  const auto& table = spelling_table();
  auto found = table.find(word);
  if (found == table.end()) {
    out.push_back(std::move(word));
    return;
  }
  std::string_view rest = found->second;
  while (!rest.empty()) {
    std::size_t space = rest.find(' ');
    out.emplace_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
}

// The stem may be empty, as when "n't" stands alone; then only the second word is added.
void push_pair(std::vector<std::string>& out, std::string_view stem, const char* second) {
  std::string clean = without_apostrophes(stem);
  if (!clean.empty()) out.push_back(std::move(clean));
  out.emplace_back(second);
}

// The words of the text, lower-cased, each with its segment number.
std::vector<Token> raw_words(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  // Lowering has its own pass because it can change the length in bytes; the ranges copied below
  // are then offsets into the lowered text.
  for (std::size_t at = 0; at < text.size();) utf8::append_lower(lower, utf8::decode(text, at));
  std::vector<Token> words;
  words.reserve(lower.size() / 4);
  std::string current;
  std::uint32_t segment = 0;
  for (std::size_t at = 0; at < lower.size();) {
    const std::size_t begin = at;
    const char32_t c = utf8::decode(lower, at);
    if (is_apostrophe(c)) {
      current += '\'';
    } else if (utf8::is_alphanumeric(c)) {
      current.append(lower, begin, at - begin);
    } else {
      if (!current.empty()) words.push_back({std::move(current), segment});
      // A string that was moved from holds an unspecified value, so it is cleared before the next
      // word is built in it.
      current.clear();
      // The number only has to differ between segments. "wait... no" raises it by three, which
      // does no harm because segments are only compared for equality.
      if (ends_segment(c)) ++segment;
    }
  }
  if (!current.empty()) words.push_back({std::move(current), segment});
  return words;
}

// Appends one expanded word, or joins it to the word before when the two are a split word ("my self"). Read
// left to right, a word that was joined already takes no second one.
void append_joined(std::vector<Token>& out, bool& last_joined, std::string&& word, std::uint32_t segment) {
  // Both halves must stand in one segment: "any more" is joined, "any. more" is not.
  if (!out.empty() && !last_joined && out.back().segment == segment) {
    auto join = kJoins.find({out.back().word, word});
    if (join != kJoins.end()) {
      out.back().word = join->second;
      last_joined = true;
      return;
    }
  }
  out.push_back({std::move(word), segment});
  last_joined = false;
}

// Looks back at the last word kept, so fillers in between do not matter: in "was just like tired"
// the word before "like" is "was". At the end of the text there is no next word to save it, and it
// is dropped.
bool drops_like(const std::vector<Token>& kept, const std::vector<Token>& tokens, std::size_t i) {
  if (kept.empty() || !kLikeAfter.contains(kept.back().word)) return false;
  return i + 1 >= tokens.size() || !kLikeBefore.contains(tokens[i + 1].word);
}

// Positions are counted in the list returned here. Gaps in patterns and the distances used by the
// Scorer therefore measure kept words, not the words as typed.
std::vector<Token> without_fillers(std::vector<Token>&& tokens) {
  std::vector<Token> kept;
  kept.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& word = tokens[i].word;
    if (i + 1 < tokens.size()) {
      const std::string& next = tokens[i + 1].word;
      if ((word == "i" && next == "mean") || ((word == "kind" || word == "sort") && next == "of") ||
          (word == "you" && next == "know")) {
        // Skips the second word of the pair; the loop's own step skips the first.
        ++i;
        continue;
      }
    }
    if (word == "like" && drops_like(kept, tokens, i)) continue;
    // A repeated word counts once within a segment, so "no no no" gives one "no", and a filler
    // between the two does not hide the repeat. Across a segment end both stay.
    if (!kept.empty() && kept.back().word == word && kept.back().segment == tokens[i].segment) continue;
    if (kFillers.contains(word)) continue;
    // Only tokens up to i have been moved from, so the look ahead at i + 1 still reads a whole
    // word.
    kept.push_back(std::move(tokens[i]));
  }
  return kept;
}

// A word slot compiled for a quick test: any alternative consumes the same one token, so their order does not
// change what matches.
struct Slot {
  std::unordered_set<std::string> exact;
  std::vector<std::string> prefixes;
  bool matches(const std::string& word) const {
    if (exact.contains(word)) return true;
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return word.starts_with(p); });
  }
};

// elements and slots share their indices; match_from takes gap and optional from the one and the
// words from the other.
struct Pattern {
  std::vector<El> elements;
  std::vector<Slot> slots;  // one per element (empty for gaps)
  // A pattern that opens with a required slot of whole words can start only where one of them stands.
  bool anchored = false;
  std::vector<std::string> first_words;
};

// Prepares a parsed pattern for matching. Words of a named set are copied into the slot, so a
// match needs no further look into the set.
Pattern compiled_from(std::vector<El> elements) {
  Pattern pattern;
  pattern.elements = std::move(elements);
  for (const El& el : pattern.elements) {
    Slot slot;
    for (const Alternative& alt : el.alternatives) {
      if (alt.kind == Alternative::Kind::Prefix) slot.prefixes.push_back(alt.word);
      else if (alt.kind == Alternative::Kind::Exact) slot.exact.insert(alt.word);
      else if (alt.set) slot.exact.insert(alt.set->begin(), alt.set->end());
    }
    // A gap gets an empty slot as well, or the indices of slots and elements would drift apart.
    pattern.slots.push_back(std::move(slot));
  }
  if (!pattern.elements.empty()) {
    const El& first = pattern.elements[0];
    const Slot& slot = pattern.slots[0];
    // A leading gap or optional slot could begin at another word, and a prefix is no whole word to
    // look up. So "a|b c" is anchored on a and b, while "~2 a", "a? b" and "a* b" are tried at
    // every position.
    pattern.anchored = !first.is_gap && !first.optional && !first.alternatives.empty() && slot.prefixes.empty();
    if (pattern.anchored) pattern.first_words.assign(slot.exact.begin(), slot.exact.end());
  }
  return pattern;
}

// Where each word stands in the text, so that an anchored pattern is tried only at its first word's places.
class WordIndex {
 public:
  // The keys are views of the token words, so the tokens must outlive the index and stay
  // unchanged.
  explicit WordIndex(const std::vector<Token>& tokens) : size_(tokens.size()) {
    for (std::size_t i = 0; i < tokens.size(); ++i) at_[tokens[i].word].push_back(i);
  }
  // The start positions worth trying, ascending.
  std::vector<std::size_t> starts(const Pattern& pattern) const {
    std::vector<std::size_t> out;
    if (!pattern.anchored) {
      // Without an anchor each position is a possible start.
      out.resize(size_);
      for (std::size_t i = 0; i < size_; ++i) out[i] = i;
      return out;
    }
    for (const std::string& word : pattern.first_words)
      if (auto found = at_.find(word); found != at_.end()) out.insert(out.end(), found->second.begin(), found->second.end());
    // The places of each word are ascending, but those of several words follow one another, so
    // they need sorting. None appears twice, as a position holds one word and first_words has no
    // repeats.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::size_t size_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> at_;
};

Pattern compile(std::string_view text) { return compiled_from(parse(text)); }

// Returns the position behind the last token used, or nothing. Each call handles one element, so
// the recursion goes no deeper than the pattern is long. Segments are not compared here: a match
// may run over a segment end, and it is the callers that compare them.
std::optional<std::size_t> match_from(const std::vector<Token>& tokens, std::size_t pos, const Pattern& pattern,
                                      std::size_t index) {
  if (index == pattern.elements.size()) return pos;
  const El& el = pattern.elements[index];
  const std::size_t n = tokens.size();
  if (el.is_gap) {
    // Tries the shortest gap first. For "a ~2 b" on "a x y b" it skips none, one and then two
    // words before b fits. Reaching n is allowed, so a pattern may end in a gap at the end of the
    // text.
    for (std::size_t k = 0; k <= el.gap && pos + k <= n; ++k)
      if (auto end = match_from(tokens, pos + k, pattern, index + 1)) return end;
    return std::nullopt;
  }
  // A slot that fits takes its token, and for an optional one the way without it is then not
  // tried.
  if (pos < n && !el.alternatives.empty() && pattern.slots[index].matches(tokens[pos].word))
    return match_from(tokens, pos + 1, pattern, index + 1);
  if (el.optional) return match_from(tokens, pos, pattern, index + 1);
  return std::nullopt;
}

// A match that consumed at least one token.
std::optional<std::size_t> match(const std::vector<Token>& tokens, std::size_t pos, const Pattern& pattern) {
  auto end = match_from(tokens, pos, pattern, 0);
  // A pattern of gaps and optional slots can succeed without using a word. Such a match is refused
  // because excluded reads the last matched token at end - 1.
  if (end && *end > pos) return end;
  return std::nullopt;
}

// One rule ready for use: its pattern, the two kinds of exception, and how a hit is turned into a
// reason.
struct Check {
  Pattern pattern;
  std::vector<Pattern> unless_after;
  // The views point into before_words of the same object. Moving a Check keeps them valid, since
  // the vector hands over its storage, but a copy would still point to the strings of the
  // original.
  Words unless_before;
  std::vector<std::string> before_words;  // owns the views of `unless_before`
  Reason reason;
  Kind kind;
};

// hopeless and final_words are not scored by themselves; hopelessness weighs them together. fam
// holds views of the words in word_sets(), which must live as long as this does.
struct Compiled {
  std::vector<Check> crisis, personal, stress, hopeless, final_words;
  std::vector<std::pair<Pattern, Reason>> topics;
  std::vector<Pattern> cues;
  Words fam;
};

std::vector<Check> compile_all(const std::vector<Rule>& rules) {
  std::vector<Check> checks;
  checks.reserve(rules.size());
  for (const Rule& rule : rules) {
    Check check{compile(rule.pattern), {}, {}, rule.unless_before, rule.reason, rule.kind};
    for (const std::string& after : rule.unless_after) check.unless_after.push_back(compile(after));
    checks.push_back(std::move(check));
    // Filled from the stored check, so the views refer to the strings that stay in the list.
    for (const std::string& word : checks.back().before_words) checks.back().unless_before.insert(word);
  }
  return checks;
}

// Compiled once, by the first caller; the language makes other threads wait until it is done.
const Compiled& compiled() {
  static const Compiled rules = [] {
    Compiled c;
    c.crisis = compile_all(crisis_rules());
    c.personal = compile_all(personal_rules());
    c.stress = compile_all(stress_rules());
    c.hopeless = compile_all(hopeless_rules());
    c.final_words = compile_all(final_words_rules());
    for (const Topic& topic : topic_rules()) c.topics.emplace_back(compile(topic.pattern), topic.reason);
    for (const std::string& cue : cue_patterns()) c.cues.push_back(compile(cue));
    for (const WordSet& set : word_sets())
      if (set.name == "fam") c.fam.insert(set.words.begin(), set.words.end());
    return c;
  }();
  return rules;
}

// Needs a match of at least one token. The exceptions apply only within the segment: patterns that
// must not follow directly are tried at end, and of the words before only the nearest one counts.
bool excluded(const std::vector<Token>& tokens, std::size_t start, std::size_t end, const Check& check) {
  const std::size_t n = tokens.size();
  if (end < n && tokens[end].segment == tokens[end - 1].segment)
    for (const Pattern& after : check.unless_after)
      if (match(tokens, end, after)) return true;
  if (start > 0 && tokens[start - 1].segment == tokens[start].segment &&
      check.unless_before.contains(tokens[start - 1].word))
    return true;
  return false;
}

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Finds hits as score_check does, but keeps where they stand, because hopelessness has to know
// whether two hits overlap.
Spans spans_of(const std::vector<Token>& tokens, const WordIndex& index, const std::vector<Check>& checks) {
  Spans out;
  for (const Check& check : checks)
    for (std::size_t start : index.starts(check.pattern))
      if (auto end = match(tokens, start, check.pattern); end && !excluded(tokens, start, *end, check))
        out.emplace_back(start, *end);
  return out;
}

// Collects the reasons for one text. It holds references to the tokens and rules, which must
// outlive it, and builds the word index once for all the lists.
class Scorer {
 public:
  Scorer(const std::vector<Token>& tokens, const Compiled& rules) : tokens_(tokens), rules_(rules), index_(tokens) {}

  void score(const std::vector<Check>& checks) {
    for (const Check& check : checks) score_check(check);
  }

  // A hopeless phrase alone gives LowMood. With a match of the final words elsewhere in the text
  // it gives Despair instead. Final words without a hopeless phrase record nothing.
  void hopelessness() {
    const Spans hopeless = spans_of(tokens_, index_, rules_.hopeless);
    if (hopeless.empty()) return;
    const Spans finals = spans_of(tokens_, index_, rules_.final_words);
    // The two must not overlap, or one phrase found by both lists would count as two signs. Spans
    // exclude their end, so 2 to 5 and 5 to 7 are separate, while 2 to 5 and 4 to 7 are not.
    for (const auto& f : finals)
      for (const auto& h : hopeless)
        if (f.second <= h.first || h.second <= f.first) {
          record(Reason::Despair);
          return;
        }
    record(Reason::LowMood);
  }

  // A topic alone says little; it is recorded only when a cue stands close by in the same segment.
  void topics_near_cues() {
    std::vector<std::size_t> cues;
    for (const Pattern& cue : rules_.cues)
      for (std::size_t p : index_.starts(cue))
        if (match(tokens_, p, cue)) cues.push_back(p);
    if (cues.empty()) return;
    // cue_near searches by halving, which needs ascending positions, and the cues were gathered
    // pattern by pattern.
    std::sort(cues.begin(), cues.end());
    for (const auto& [pattern, reason] : rules_.topics)
      for (std::size_t p : index_.starts(pattern))
        if (match(tokens_, p, pattern) && cue_near(cues, p)) {
          record(reason);
          // One hit is enough for a topic; the loop goes on with the next one.
          break;
        }
  }

  Assessment outcome() const {
    Assessment a;
    a.reasons.assign(reasons_.begin(), reasons_.end());
    // Relies on the levels of Concern being declared in rising order. Without reasons the concern
    // keeps its initial value.
    for (Reason r : a.reasons) a.concern = std::max(a.concern, level_of(r));
    return a;
  }

 private:
  void record(Reason reason) { reasons_.insert(reason); }

  // Tries the places where the pattern fits until the rule is settled. What a hit means depends on
  // the kind of the rule.
  void score_check(const Check& check) {
    for (std::size_t start : index_.starts(check.pattern)) {
      auto end = match(tokens_, start, check.pattern);
      if (!end || excluded(tokens_, start, *end, check)) continue;
      switch (check.kind) {
        case Kind::Plain:
          record(check.reason);
          return;
        // These rules speak of someone else by their wording, so the reason of the rule itself is
        // not used.
        case Kind::Other:
          record(Reason::OtherPerson);
          return;
        case Kind::Subject:
          record(subject_reason(start, check.reason));
          // Leaves the switch but not the loop: a later hit may concern another person, and both
          // reasons are then recorded.
          break;
        case Kind::Kin:
          if (kin_near(start, *end)) {
            record(check.reason);
            return;
          }
          // No family word or pet near this hit; a later one may still have one.
          break;
      }
    }
  }

  // The nearest person word before the match, within six tokens of its segment.
  Reason subject_reason(std::size_t start, Reason reason) const {
    const std::uint32_t segment = tokens_[start].segment;
    // Walks back from the word before the match, so the nearest person decides. With "i think he"
    // in front the answer is OtherPerson; with "he said i" it is the rule's own reason.
    for (std::size_t i = start, seen = 0; i > 0 && seen < 6; --i, ++seen) {
      const Token& token = tokens_[i - 1];
      if (token.segment != segment) break;
      if (kFirstPerson.contains(token.word)) return reason;
      if (kThirdPerson.contains(token.word) || rules_.fam.contains(token.word)) return Reason::OtherPerson;
    }
    // Without a person word the text is taken to be about the writer.
    return reason;
  }

  // Looks for a family word or a pet up to five tokens before or after the match, in its segment
  // and outside the match itself. For a match from 8 to 10 these are the tokens 3 to 7 and 10 to
  // 14.
  bool kin_near(std::size_t start, std::size_t end) const {
    const std::uint32_t segment = tokens_[start].segment;
    // The test against 5 keeps the unsigned subtraction from wrapping near the start of the text.
    const std::size_t from = start >= 5 ? start - 5 : 0, to = std::min(end + 5, tokens_.size());
    for (std::size_t i = from; i < to; ++i) {
      if ((i >= start && i < end) || tokens_[i].segment != segment) continue;
      const std::string& word = tokens_[i].word;
      if (!rules_.fam.contains(word) && !kPets.contains(word)) continue;
      // A blocked word does not end the search; another one in the window may still count.
      if (i > 0 && kKinBlockers.contains(tokens_[i - 1].word)) continue;
      return true;
    }
    return false;
  }

  // Accepts a cue up to ten tokens away on either side: for a topic at 25 those from 15 to 35. The
  // cues must be in ascending order.
  bool cue_near(const std::vector<std::size_t>& cues, std::size_t p) const {
    const std::size_t low = p >= 10 ? p - 10 : 0;
    for (auto it = std::lower_bound(cues.begin(), cues.end(), low); it != cues.end() && *it <= p + 10; ++it)
      if (tokens_[*it].segment == tokens_[p].segment) return true;
    return false;
  }

  const std::vector<Token>& tokens_;
  const Compiled& rules_;
  WordIndex index_;
  std::set<Reason> reasons_;
};

}  // namespace

// Depends on the order in which Reason is declared: crisis reasons up to OtherPerson, personal
// ones up to Legal, then stress. A new reason must be put into its group, or it gets the wrong
// level. Worry about another person thus counts as a crisis too.
Concern level_of(Reason reason) {
  if (reason <= Reason::OtherPerson) return Concern::Crisis;
  if (reason <= Reason::Legal) return Concern::Personal;
  return Concern::Stress;
}

namespace {

// Appends the spelled-out pieces of one word to `out`.
void spell_into(std::vector<std::string>& out, std::string_view raw) {
  // Apostrophes at the ends are quotation marks here, so 'tired' in quotes is read as tired. A
  // word of nothing but apostrophes adds nothing.
  std::size_t first = raw.find_first_not_of('\''), last = raw.find_last_not_of('\'');
  if (first == std::string_view::npos) return;
  const std::string_view word = raw.substr(first, last - first + 1);
  if (word.find('\'') == std::string_view::npos) {
    push_spelled(out, std::string(word));
    return;
  }
  // What is left of some words once "n't" is cut off is no word by itself: "won't" leaves "wo" and
  // has to give "will not". Other stems are fine as they are, as in "didn't".
  static const std::map<std::string_view, std::string_view> kNotStems = {
      {"ca", "can"}, {"wo", "will"}, {"ai", "am"}, {"sha", "shall"}};
  static const std::vector<std::pair<std::string_view, const char*>> kEndings = {
      {"'m", "am"}, {"'re", "are"}, {"'ve", "have"}, {"'ll", "will"}, {"'d", "would"}};
  if (word.ends_with("n't")) {
    std::string stem = without_apostrophes(word.substr(0, word.size() - 3));
    if (auto found = kNotStems.find(stem); found != kNotStems.end()) stem = found->second;
    push_pair(out, stem, "not");
    return;
  }
  for (const auto& [ending, second] : kEndings)
    if (word.ends_with(ending)) {
      push_pair(out, word.substr(0, word.size() - ending.size()), second);
      return;
    }
  if (word.ends_with("'s")) {
    // Three readings of 's: "let's" is "let us", the words in kIsStems take "is", and for the rest
    // the ending is dropped and the stem is spelled like any other word.
    const std::string stem = without_apostrophes(word.substr(0, word.size() - 2));
    if (stem == "let") {
      out.insert(out.end(), {"let", "us"});
    } else if (kIsStems.contains(stem)) {
      out.insert(out.end(), {stem, "is"});
    } else if (!stem.empty()) {
      push_spelled(out, stem);
    }
    return;
  }
  // An apostrophe anywhere else is just removed, so "o'clock" becomes "oclock".
  push_spelled(out, without_apostrophes(word));
}

}  // namespace

// Spells out a single word as normalise does, but without joining split words or dropping fillers.
std::vector<std::string> spelled(std::string_view raw) {
  std::vector<std::string> out;
  spell_into(out, raw);
  return out;
}

// Spelling comes first, because joins and fillers are defined on spelled-out words. Joining comes
// before fillers are dropped, so only words that were direct neighbours are joined.
std::vector<Token> normalise(std::string_view text) {
  std::vector<Token> words = raw_words(text);
  std::vector<Token> expanded;
  expanded.reserve(words.size() + words.size() / 8);
  std::vector<std::string> pieces;  // one buffer for every word's pieces
  bool last_joined = false;
  for (const Token& word : words) {
    pieces.clear();
    spell_into(pieces, word.word);
    // Each piece keeps the segment of the word it came from. last_joined is carried from word to
    // word, since a pair may be split over two of them.
    for (std::string& piece : pieces) append_joined(expanded, last_joined, std::move(piece), word.segment);
  }
  return without_fillers(std::move(expanded));
}

// Pieces are separated by blanks: "~3" skips up to three tokens, "|" separates alternatives, "*"
// at the end marks a prefix, "@" names a word set and a final "?" makes the piece optional. "i ~2
// tired|worn*?" gives three elements, the last one optional. Words are taken as written, so they
// must already be in normalised form.
std::vector<El> parse(std::string_view pattern) {
  std::vector<El> out;
  std::size_t at = 0;
  while (at < pattern.size()) {
    while (at < pattern.size() && std::isspace(static_cast<unsigned char>(pattern[at]))) ++at;
    std::size_t end = at;
    while (end < pattern.size() && !std::isspace(static_cast<unsigned char>(pattern[end]))) ++end;
    // Only trailing blanks were left.
    if (end == at) break;
    std::string_view piece = pattern.substr(at, end - at);
    at = end;
    El el;
    if (piece[0] == '~') {
      el.is_gap = true;
      // A "~" without a number skips at most one token. So does one followed by anything but one
      // to five digits, which also keeps std::stoul from throwing.
      el.gap = 1;
      std::string_view count = piece.substr(1);
      if (!count.empty() && std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
          count.size() < 6)
        el.gap = std::stoul(std::string(count));
      out.push_back(std::move(el));
      continue;
    }
    // The question mark belongs to the whole piece, not to the last alternative, so it has to go
    // before the split at the bars.
    if (piece.ends_with('?')) {
      el.optional = true;
      piece.remove_suffix(1);
    }
    while (!piece.empty()) {
      std::size_t bar = piece.find('|');
      std::string_view alt = piece.substr(0, bar);
      piece = bar == std::string_view::npos ? std::string_view() : piece.substr(bar + 1);
      // Empty alternatives, as in "a||b", are skipped; an empty prefix would fit every word.
      if (alt.empty()) continue;
      Alternative a;
      if (alt[0] == '@') {
        a.kind = Alternative::Kind::Set;
        a.word = std::string(alt.substr(1));
        static const std::vector<std::string> kEmpty;
        // An unknown set name keeps this empty list, so it matches nothing and the pointer is not
        // null. A known one points into word_sets(), which must outlive the element.
        a.set = &kEmpty;
        for (const WordSet& set : word_sets())
          if (set.name == a.word) a.set = &set.words;
      } else if (alt.ends_with('*')) {
        a.kind = Alternative::Kind::Prefix;
        a.word = std::string(alt.substr(0, alt.size() - 1));
      } else {
        a.word = std::string(alt);
      }
      el.alternatives.push_back(std::move(a));
    }
    out.push_back(std::move(el));
  }
  return out;
}

// Unlike match, this accepts a match that used no token. On failure the second value is the
// position passed in. The pattern is compiled anew on each call.
std::pair<bool, std::size_t> match_at(const std::vector<Token>& tokens, std::size_t position,
                                      const std::vector<El>& elements) {
  const Pattern pattern = compiled_from(elements);
  auto end = match_from(tokens, position, pattern, 0);
  return {end.has_value(), end.value_or(position)};
}

Assessment assess(std::string_view text) {
  const Compiled& rules = compiled();
  const std::vector<Token> tokens = normalise(text);
  // The scorer refers to tokens and rules, so it is declared after both. The calls below could
  // stand in any order, since they only add to a set of reasons. An empty text has no start
  // positions and gives no reasons.
  Scorer scorer(tokens, rules);
  scorer.score(rules.crisis);
  scorer.score(rules.personal);
  scorer.score(rules.stress);
  scorer.hopelessness();
  scorer.topics_near_cues();
  return scorer.outcome();
}

}  // namespace assistant_safety
