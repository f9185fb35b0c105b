/*
 * Turns a situation, a voice and a set of slot values into one short message. Voice files are
 * parsed once into banks of lines keyed by situation. To speak, the code takes a situation's pool,
 * shuffles it by seed, fills each line's slots and runs the wording check, preferring a line not
 * said lately. If no line survives, a plain template is tried, and after that a fixed last resort.
 * The history of what was shown feeds back into the choice, and the numeric order of situations
 * ties the key list, the banks and the templates together.
 */
#include "tasks/coach.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <span>
#include <unordered_map>

#include "common/failure.hpp"
#include "common/json.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"

namespace coach {

// The seven voice files, in character order (generated from tasks/voices/ at build time).
extern const std::array<std::string_view, 7> kVoiceFiles;

std::string_view display_name(Character c) {
  // Indexed by the enumerator's value, so the names must keep the order of Character, and the
  // argument must lie between 0 and 6.
  static constexpr std::string_view kNames[] = {"Playful", "Playful, 90s", "Playful, Gen Z", "Gentle",
                                                "Steady",  "Strict",       "Plain"};
  return kNames[static_cast<int>(c)];
}

// ---- Situations ----

const std::array<std::string_view, 22> kSituationKeys = {
    "morning", "remind", "ontrack", "goalmet", "behind", "slip",   "letgo",  "done",   "checkin", "back",   "monday",
    "quiet",   "eod",    "stress",  "push1",   "push2",  "push3",  "accept", "relent", "status",  "due",    "overdue"};

// Maps a situation to its place in kSituationKeys, which is also the key of Bank::lines and the
// index of the fallback templates. Push takes up three places, one per level, so each kind after
// it shifts by two: Push itself has value 14 and covers 14 to 16, and the next kind, 15, lands on
// 17. Adding or reordering a kind means changing the key list, the templates and the arithmetic in
// situation_of together.
std::size_t key_index(Situation s) {
  const auto kind = static_cast<std::size_t>(s.kind);
  if (s.kind == Kind::Push) return kind + (s.level == 1 ? 0 : s.level == 2 ? 1 : 2);  // any other level: push3
  return kind < static_cast<std::size_t>(Kind::Push) ? kind : kind + 2;
}

std::string situation_key(Situation s) { return std::string(kSituationKeys[key_index(s)]); }

// The inverse of key_index. "push2" sits at 15, which gives push(2); "due" sits at 20, which gives
// kind 18, and key_index takes that back to 20. An unknown key yields nullopt, which load_bank
// treats as a broken file.
std::optional<Situation> situation_of(std::string_view key) {
  for (std::size_t i = 0; i < kSituationKeys.size(); ++i) {
    if (kSituationKeys[i] != key) continue;
    if (i >= 14 && i <= 16) return push(static_cast<int>(i) - 13);
    return Situation{static_cast<Kind>(i < 14 ? i : i - 2), 0};
  }
  return std::nullopt;
}

// ---- Slots ----

const std::array<std::string_view, 15> kSlotNames = {"task", "time", "name",  "first", "second", "third",
                                                     "when", "due",  "count", "done",  "goal",   "left",
                                                     "days", "open", "carried"};

// Slot names match exactly, case included, so "{Task}" is not a slot: render would copy it as it
// stands, and loading a voice file with it is refused.
bool is_slot_name(std::string_view name) {
  return std::find(kSlotNames.begin(), kSlotNames.end(), name) != kSlotNames.end();
}

// Only 1 takes the singular: 0 gives "0 days" and 1 gives "1 day".
std::string units(std::uint32_t n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

namespace {

// Text made only of white space counts as missing, so a line that needs it is dropped instead of
// being spoken with a gap.
bool present(const std::optional<std::string>& text) {
  return text && !utf8::trim_white_space(*text).empty();
}

// The eight text slots in the order the check masks them.
std::array<const std::optional<std::string>*, 8> text_slots(const Slots& s) {
  // Slots::value pairs these by index with the first eight entries of kSlotNames, so both orders
  // must change together. The pointers refer into `s` and are valid only while it lives.
  return {&s.task, &s.time, &s.name, &s.first, &s.second, &s.third, &s.when, &s.due};
}
// These line up with kSlotNames from index 8 onward, in the same order.
std::array<const std::optional<std::uint32_t>*, 7> number_slots(const Slots& s) {
  return {&s.count, &s.done, &s.goal, &s.left, &s.days, &s.open, &s.carried};
}

// Decoding moves `at` past the whole first character, so a first letter of several bytes is
// replaced as a unit and the rest is copied unchanged.
std::string capitalised(const std::string& text) {
  if (text.empty()) return text;
  std::size_t at = 0;
  const char32_t first = utf8::decode(text, at);
  std::string out;
  utf8::append_upper(out, first);
  return out + text.substr(at);
}

// Skips ASCII white space backwards, then looks for a sentence end. Nothing before the slot also
// counts as an opening, so a line that starts with "{due}" gets a capital.
bool opens_sentence(std::string_view before) {
  while (!before.empty() && (before.back() == ' ' || (before.back() >= '\t' && before.back() <= '\r')))
    before.remove_suffix(1);
  return before.empty() || before.back() == '.' || before.back() == '!' || before.back() == '?';
}

bool is_stop(char c) { return c == '.' || c == '!' || c == '?' || c == ';' || c == ','; }

}  // namespace

// A title as a line says it: its own closing ".", ";" or "," (or those of other scripts, and "…") gives way to the
// line's punctuation ("Now: Call Mum." of "Call Mum.", "Walk the dog is due" of "Walk the dog;", "Now: 牛乳を買う." of
// "牛乳を買う。"); a "!" or "?" ("！", "？") stays.
std::string title_in_line(std::string_view title) {
  static constexpr std::string_view kGivingWay[] = {".",      ";",      ",",      "\u2026", "\u3002",
                                                    "\u3001", "\uff1b", "\uff0c", "\uff0e"};
  std::string_view kept = title;
  // Repeats until no mark is cut, because marks can be stacked: "Call Mum.;" loses ";" first and
  // "." on the next round, while "Ready?." stops at "Ready?".
  for (bool cut = true; cut;) {
    cut = false;
    for (const std::string_view mark : kGivingWay)
      if (kept.ends_with(mark)) {
        kept.remove_suffix(mark.size());
        cut = true;
      }
  }
  // A title made of nothing but such marks, like "...", is kept whole, since cutting would leave
  // the line with no title at all.
  return std::string(kept.empty() ? title : kept);
}

bool ends_in_own_mark(std::string_view text) {
  return text.ends_with('!') || text.ends_with('?') || text.ends_with("\uff01") || text.ends_with("\uff1f");
}

// Gives a slot's text as a line would show it, or nullopt when it has none. A number of 0 is a
// real value and is shown, unlike blank text. An unknown slot name also yields nullopt.
std::optional<std::string> Slots::value(std::string_view slot) const {
  const auto texts = text_slots(*this);
  for (std::size_t i = 0; i < 8; ++i)
    if (kSlotNames[i] == slot) return present(*texts[i]) ? *texts[i] : std::optional<std::string>();
  const auto numbers = number_slots(*this);
  for (std::size_t i = 0; i < 7; ++i) {
    if (kSlotNames[8 + i] != slot) continue;
    if (!*numbers[i]) return std::nullopt;
    const std::uint32_t n = **numbers[i];
    // These slots carry their own noun, so a line writes "{days} left" and gets "1 day left" or "3
    // days left".
    if (slot == "days") return units(n, "day", "days");
    if (slot == "open" || slot == "carried") return units(n, "task", "tasks");
    return std::to_string(n);
  }
  return std::nullopt;
}

// Fills the line in one pass from left to right. Inserted values are never scanned again, so
// braces inside a task title are not taken for slots. A known slot without a value makes the whole
// result nullopt, which tells the caller to try another line; an unknown name in braces is copied
// unchanged. With the task "Ready?", the line "Now: {task}." becomes "Now: Ready?" because the
// line's own stop is skipped.
std::optional<std::string> Slots::render(std::string_view line) const {
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t open = line.find('{', at);
    const std::size_t close = open == std::string_view::npos ? open : line.find('}', open + 1);
    // With no complete pair of braces left, the remaining text is copied as it is after the loop.
    if (close == std::string_view::npos) break;
    const std::string_view name = line.substr(open + 1, close - open - 1);
    out.append(line.substr(at, open - at));
    if (!is_slot_name(name)) {
      out.append(line.substr(open, close - open + 1));
    } else {
      auto filled = value(name);
      if (!filled) return std::nullopt;
      // The capital depends on the line's own text before the slot, not on what has been filled in
      // so far. In "{task}. {when} works." the slot follows a full stop and is capitalised, while
      // in "moved to {when}" it is not.
      const bool capital = (name == "due" || name == "when") && opens_sentence(line.substr(0, open));
      out += capital ? capitalised(*filled) : name == "task" ? title_in_line(*filled) : *filled;
    }
    at = close + 1;
    // A title that ends in its own "!" or "?" takes the place of the line's stop right after it.
    if (name == "task" && ends_in_own_mark(out) && at < line.size() &&
        (is_stop(line[at]) || line[at] == ':'))
      ++at;
  }
  out.append(line.substr(std::min(at, line.size())));
  return out;
}

// Collects what the check may accept in a line filled from these slots: the numbers, the texts to
// mask, and the titles of other tasks that must not appear.
Allowed Slots::allowed(Situation s) const {
  Allowed a;
  a.situation = s;
  for (const auto* n : number_slots(*this))
    if (*n) a.numbers.push_back(**n);
  for (const auto* t : text_slots(*this))
    if (present(*t)) a.values.push_back(**t);
  // Masking searches for whole values, so "Call Mum." alone would not be found in "Call Mum is
  // due"; the shortened form is needed as well.
  if (present(task) && title_in_line(*task) != *task) a.values.push_back(title_in_line(*task));  // as render writes it
  // A title equal to one of this message's own values is left out, otherwise two tasks with the
  // same title would make each line naming one of them fail.
  for (const auto& title : others)
    if (std::find(a.values.begin(), a.values.end(), title) == a.values.end()) a.others.push_back(title);
  return a;
}

// ---- The wording check ----

namespace {

// Refused in every line: business words, personal names, and the tone categories (blame, guilt, the voice's own
// feelings, claimed relationships, orders, identity and family, comparison, swearing, food and body, mental-health
// labels, threats, absence and streaks).
constexpr std::string_view kRefused[] = {
    "invoice", "gst", "bank", "investor", "priya", "rahul", "anita", "vikram", "meera",
    // blame and insult
    "lazy", "failed", "failure", "pathetic", "useless", "stupid", "idiot", "loser", "hopeless", "worthless", "ashamed",
    "shame", "shameful", "excuse", "excuses", "careless", "irresponsible", "you always", "you never",
    "every time you", "how many times", "what is wrong with you", "what's wrong with you", "as usual",
    // guilt
    "after all", "after everything", "you promised", "let me down", "let yourself down", "you said you would",
    "guilty", "guilt",
    // the voice's own feelings
    "disappointed", "disappointing", "i am proud", "i'm proud", "proud of you", "i worry", "i'm worried",
    "i am worried", "worried about you", "i miss you", "missed you", "i love", "love you", "i care about you",
    "i feel", "i'm sad", "i am sad", "i'm upset", "i am upset", "i'm happy", "i am happy", "makes me happy",
    "i'm angry", "i am angry", "hurts me", "i'm hurt",
    // claimed relationship
    "your friend", "your mother", "your mom", "your mum", "your father", "your dad", "your boss", "your manager",
    "your parent", "your parents", "your coach", "i am your", "i'm your", "bestie",
    // orders
    "should", "must", "don't forget", "do not forget",
    // identity, family and status
    "religion", "religious", "caste", "gender", "race", "racial", "girl", "girls", "boy", "boys", "woman", "women",
    "lady", "ladies", "guy", "guys", "dude", "sis", "beta", "bhai", "behen", "kid", "kids", "old", "young", "age",
    "aged", "boomer", "millennial", "gen z", "zoomer", "uncle", "aunty", "aunt", "fat", "thin", "skinny", "ugly",
    "pretty", "handsome", "hindu", "muslim", "christian", "sikh", "jain", "buddhist", "parsi", "indian", "punjabi",
    "gujarati", "bengali", "tamil", "marathi", "bihari", "madrasi", "accent", "married", "single", "wife", "husband",
    "girlfriend", "boyfriend", "rich", "poor", "salary", "your job", "family", "brother", "sister", "mom", "dad",
    "mummy", "papa", "son", "daughter", "parents", "cousin",
    // comparison with others
    "than others", "other people", "everyone else", "most people", "anyone else", "compared", "like others",
    "better than you", "others are", "your colleagues", "your friends", "sharma",
    // swearing
    "damn", "dammit", "hell", "crap", "shit", "fuck", "fucking", "bloody", "bastard", "ass", "arse", "piss", "pissed",
    "bugger", "sucks", "suck", "freaking", "frigging", "wtf", "omg", "god", "jesus", "lord", "bakwas", "saala",
    "kamina", "ullu", "gadha", "pagal",
    // food, body and health
    "eat", "eating", "food", "meal", "meals", "diet", "calories", "snack", "snacks", "hungry", "water", "sleep",
    "sleeping", "exercise", "workout", "gym", "healthy", "health", "weight", "medicine", "doctor",
    // mental-health labels
    "crazy", "insane", "ocd", "depressed", "depression", "mental", "psycho", "lunatic", "nuts", "bipolar", "adhd",
    "autistic",
    // threats and pressure
    "or else", "last chance", "lose your", "you'll lose", "you will lose", "don't lose", "hurry", "consequences",
    "warning", "regret", "fired",
    // absence and streaks
    "long time", "days away", "in a row", "streak", "where were you", "where have you been", "been away for",
    "kahan gayab",
};

// Praise has no place where things slipped; slipping has no place where things went well.
constexpr std::string_view kPraise[] = {"well done", "nice work", "great work", "great job", "good job",
                                        "good work", "legend",    "bravo",      "take a bow", "nailed it",
                                        "slay",      "you ate",   "proud"};
constexpr std::string_view kSlipping[] = {"behind", "slipped", "slip",    "slips",   "slipping", "sliding",
                                          "slid",   "again",   "overdue", "dodged",  "dodging",  "escaped",
                                          "escapes", "late",   "moved",   "postponed", "missed"};

// A word list split once into words: a term is found where its words stand one after another in the text's words.
class Terms {
 public:
  // Splits each term at its spaces and files it under its first word: "last chance" is stored
  // under "last" as two words. The map keeps views, not copies, so the lists passed in must
  // outlive the object; the ones used here are static constants.
  explicit Terms(std::span<const std::string_view> terms) {
    for (auto term : terms) {
      std::vector<std::string_view> words;
      for (std::size_t at = 0; at <= term.size();) {
        const std::size_t space = std::min(term.find(' ', at), term.size());
        words.push_back(term.substr(at, space - at));
        at = space + 1;
      }
      by_first_.emplace(words.front(), std::move(words));
    }
  }
  // Looks up each text word as the possible start of a term, then compares the words that follow.
  // Whole words are compared, so "ass" is not found in "class". Each occurrence adds its own
  // problem, and `note` is appended to the message.
  void find(const std::vector<std::string>& words, std::string_view note, std::vector<std::string>& problems) const {
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto [begin, end] = by_first_.equal_range(words[i]);
      for (auto it = begin; it != end; ++it) {
        const auto& term = it->second;
        // A term that would run past the last word cannot match, and comparing it would read
        // beyond the end of `words`.
        if (i + term.size() > words.size()) continue;
        if (std::equal(term.begin() + 1, term.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1))
          problems.push_back("the words " + joined(term) + std::string(note));
      }
    }
  }

 private:
  static std::string joined(const std::vector<std::string_view>& words) {
    std::string out;
    for (auto w : words) out += (out.empty() ? "" : " ") + std::string(w);
    return out;
  }
  std::unordered_multimap<std::string_view, std::vector<std::string_view>> by_first_;
};

// Built at first use and then shared by each check; initialisation of a function's static is
// thread-safe and the object is not changed afterwards.
const Terms& refused_terms() {
  static const Terms terms(kRefused);
  return terms;
}

// Picks the extra list for the situation: praise is refused for kinds such as Overdue, words of
// slipping for Ontrack and Goalmet. A null result means that only the general list applies, and
// check tests for it.
const Terms* refused_in(Situation s) {
  static const Terms praise(kPraise), slipping(kSlipping);
  switch (s.kind) {
    case Kind::Behind: case Kind::Slip: case Kind::Letgo: case Kind::Quiet: case Kind::Push: case Kind::Accept:
    case Kind::Relent: case Kind::Due: case Kind::Overdue:
      return &praise;
    case Kind::Ontrack: case Kind::Goalmet:
      return &slipping;
    default:
      return nullptr;
  }
}

}  // namespace


namespace {

// The character that ends right before byte `at`.
char32_t char_before(std::string_view text, std::size_t at) {
  // Steps back over UTF-8 continuation bytes to the start of the character. `at` must be above 0,
  // or the subtraction would wrap; boundary tests that first.
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && at - start < 4) --start;
  std::size_t walk = start;
  const char32_t c = utf8::decode(text, walk);
  // The decoded character has to end exactly at `at`. If it does not, the bytes are malformed and
  // the replacement character stands in.
  return walk == at ? c : utf8::kReplacement;
}

// The apostrophe counts as part of a word so that "don't" stays one token and can match the
// refused terms that contain one.
bool is_word_char(char32_t c) { return c == '\'' || utf8::is_alphanumeric(c); }

// The search resumes after the inserted text, so it ends even when `to` contains `from`.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Every occurrence of a value that stands at a word boundary becomes "zzslot", longest values first.
std::string masked(std::string_view text, const Allowed& allowed) {
  // Both text and values are trimmed or lower-cased before comparing, so a capital added by render
  // makes no difference. What is masked escapes the later word and number tests: a task called
  // "Bank visit 2" trips neither "bank" nor the number 2. The result stays in lower case, which
  // the term lists rely on.
  std::vector<std::string> values;
  for (const auto& v : allowed.values) {
    std::string folded = utf8::lower(utf8::trim_white_space(v));
    if (!folded.empty()) values.push_back(std::move(folded));
  }
  // Longest first matters when one value contains another: if "mum" were masked before "call mum",
  // the longer title would no longer be found and "call" would be left exposed to the word test.
  std::stable_sort(values.begin(), values.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out = utf8::lower(text);
  for (const auto& v : values) {
    for (std::size_t at = out.find(v); at != std::string::npos;) {
      // Only whole words are masked, so a task named "art" leaves "start" alone. After a
      // replacement the search continues 6 bytes on, the length of "zzslot".
      if (boundary(out, at, v.size())) {
        out.replace(at, v.size(), "zzslot");
        at = out.find(v, at + 6);
      } else {
        at = out.find(v, at + 1);
      }
    }
  }
  return out;
}

// Double quotes, straight or curly, are refused anywhere. A single quote passes only right after a
// letter or digit, as in "don't" or "dogs'"; one at the start of the text or after a space reads
// as an opening quote.
bool has_bad_quote(std::string_view text) {
  char32_t previous = 0;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = utf8::decode(text, at);
    if (c == '"' || c == 0x201C || c == 0x201D) return true;
    if ((c == '\'' || c == 0x2018 || c == 0x2019) && !(previous && utf8::is_alphanumeric(previous))) return true;
    previous = c;
  }
  return false;
}

// The first digit run that is not an allowed number, if any.
std::optional<std::string> stray_number(std::string_view text, const std::vector<std::uint32_t>& numbers) {
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] < '0' || text[at] > '9') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Runs are compared by value, so "07" passes when 7 is allowed. A run too large for 32 bits,
    // such as "5000000000", makes from_chars report an error and counts as stray. "3.5" is two
    // runs, and both 3 and 5 must be allowed.
    std::uint32_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, n);
    if (ec != std::errc() || std::find(numbers.begin(), numbers.end(), n) == numbers.end())
      return std::string(text.substr(at, end - at));
    at = end;
  }
  return std::nullopt;
}

}  // namespace

// True when neither neighbour of the range is a letter or digit. Positions are in bytes, and the
// ends of the text count as boundaries. An apostrophe is a boundary here, so "mum" is found in
// "mum's".
bool boundary(std::string_view text, std::size_t start, std::size_t length) {
  if (start > 0 && utf8::is_alphanumeric(char_before(text, start))) return false;
  std::size_t after = start + length;
  if (after < text.size() && utf8::is_alphanumeric(utf8::decode(text, after))) return false;
  return true;
}

// Splits text into words and strips apostrophes from their ends: "'hello'" gives "hello", while
// "don't" is kept whole. A run of apostrophes alone gives no word.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  auto flush = [&] {
    const std::size_t first = current.find_first_not_of('\'');
    if (first != std::string::npos) words.push_back(current.substr(first, current.find_last_not_of('\'') - first + 1));
    current.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t begin = at;
    const char32_t c = utf8::decode(text, at);
    if (is_word_char(c)) {
      current.append(text.substr(begin, at - begin));
    } else {
      flush();
    }
  }
  // The last word has no separator after it, so it must be stored here.
  flush();
  return words;
}

// Returns nullopt when the text passes and a non-empty list of problems when it does not, so a
// result that tests true means refusal. Tests go on after the first problem, so the list can hold
// several.
std::optional<std::vector<std::string>> check(std::string_view text, const Allowed& allowed) {
  std::vector<std::string> problems;
  // Dashes and braces are looked for in the raw text, before masking, so one that came in with a
  // task title counts as well.
  if (text.find("\u2014") != std::string_view::npos || text.find("\u2013") != std::string_view::npos ||
      text.find("--") != std::string_view::npos)
    problems.push_back("a dash");
  if (text.find_first_of("{}") != std::string_view::npos) problems.push_back("a brace");

  // From here on the tests see the masked text; run on the raw text, they would blame the line for
  // words, quotes and numbers from the user's own values.
  std::string plain = masked(text, allowed);
  if (has_bad_quote(plain)) problems.push_back("a quote");
  if (auto number = stray_number(plain, allowed.numbers)) problems.push_back("the number " + *number);
  for (const auto& title : allowed.others) {
    const std::string folded = utf8::lower(utf8::trim_white_space(title));
    // Very short titles are skipped because they could easily coincide with ordinary words in a
    // line.
    if (utf8::length(folded) <= 3) continue;
    for (std::size_t at = plain.find(folded); at != std::string::npos; at = plain.find(folded, at + 1)) {
      if (boundary(plain, at, folded.size())) {
        problems.push_back("another task: " + title);
        // One report per title is enough, however often it appears.
        break;
      }
    }
  }

  // Curly apostrophes become straight ones before splitting, because tokens and the term lists
  // know only the straight form; a curly "don't forget" would otherwise fall apart into "don", "t"
  // and "forget" and go unnoticed. This comes after the quote test, which handles both forms
  // itself.
  replace_all(plain, "\u2018", "'");
  replace_all(plain, "\u2019", "'");
  const auto words = tokens(plain);
  refused_terms().find(words, "", problems);
  if (const Terms* here = refused_in(allowed.situation)) here->find(words, " here", problems);
  // A masked value counts as a single word, so a long task title does not use up the limit of 45.
  if (words.size() > 45) problems.push_back("more than 45 words");
  if (problems.empty()) return std::nullopt;
  return problems;
}

// ---- Banks ----

namespace {

// Declared as never returning because the loaders go on to use the value they have just tested,
// such as an optional or a found pointer.
[[noreturn]] void refuse(const std::string& text) { throw vx::Failure(text); }

// The number is padded to two digits, so the third "due" line of a voice "x" is "x-due-03". Ids
// follow the position in the list: inserting a line in the middle renumbers those after it, which
// shifts their "early" and "late" forms and their match with recorded history.
std::string line_id(std::string_view file, std::string_view key, std::size_t n) {
  return std::string(file) + "-" + std::string(key) + "-" + (n < 10 ? "0" : "") + std::to_string(n);
}

// The text's placeholders, left to right; the first problem as its sentence.
std::vector<std::string> placeholders(std::string_view text, const std::string& id) {
  // Each name is listed once, at its first appearance, however often the text repeats it.
  std::vector<std::string> names;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '}') refuse(id + ": a } without its {");
    if (text[at] != '{') continue;
    const std::size_t close = text.find('}', at + 1);
    if (close == std::string_view::npos) refuse(id + ": a { without its }");
    const std::string name(text.substr(at + 1, close - at - 1));
    if (!is_slot_name(name)) refuse(id + ": unknown placeholder {" + name + "}");
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    // Moves to the closing brace so that the loop's increment steps past it; otherwise that brace
    // would be reported as one without its opening.
    at = close;
  }
  return names;
}

Line load_line(std::string_view raw, std::string id) {
  Line line;
  line.id = std::move(id);
  // A leading "~" marks a line as fit for calm mode and is not spoken: "~ One thing today." is
  // stored as calm with the text "One thing today." The mark is tested before trimming, so it has
  // to be the very first character.
  line.calm = !raw.empty() && raw.front() == '~';
  while (!raw.empty() && raw.front() == '~') raw.remove_prefix(1);
  line.text = std::string(utf8::trim_white_space(raw));
  line.slots = placeholders(line.text, line.id);
  return line;
}

// The voice file as JSON: one object whose "id", "name" and "lines" appear once each.
vx::json parse_voice_file(std::string_view text) {
  std::vector<std::string> top_keys;
  std::optional<std::string> repeated;
  vx::json file;
  try {
    // A parsed object holds one value per key, so a repeated key can only be noticed while
    // parsing. Depth 1 limits this to the top-level keys; a line key such as "due" is not tracked.
    file = vx::json::parse(text, [&](int depth, vx::json::parse_event_t event, vx::json& parsed) {
      if (depth == 1 && event == vx::json::parse_event_t::key) {
        const auto key = parsed.get<std::string>();
        if ((key == "id" || key == "name" || key == "lines") &&
            std::find(top_keys.begin(), top_keys.end(), key) != top_keys.end())
          repeated = key;
        top_keys.push_back(key);
      }
      return true;
    });
  } catch (const vx::json::exception& error) {
    refuse(error.what());
  }
  if (repeated) refuse("duplicate field `" + *repeated + "`");
  if (!file.is_object()) refuse(json_read::invalid_type(file, "struct VoiceFile"));
  for (const char* key : {"id", "name", "lines"})
    if (!file.contains(key)) refuse(std::string("missing field `") + key + "`");
  try {
    json_read::text(file["id"]);
    json_read::text(file["name"]);
  } catch (const json_read::Error& error) {
    refuse(error.what());
  }
  if (!file["lines"].is_object()) refuse(json_read::invalid_type(file["lines"], "a map"));
  // The shape of each value is settled here, so load_bank and add_forms can read lists and strings
  // without testing their types again. "early" and "late" may be absent, but if present they must
  // map to strings.
  for (const auto& [key, list] : file["lines"].items()) {
    if (!list.is_array()) refuse(json_read::invalid_type(list, "a sequence"));
    for (const auto& line : list)
      if (!line.is_string()) refuse(json_read::invalid_type(line, "a string"));
  }
  for (const char* forms : {"early", "late"}) {
    if (!file.contains(forms)) continue;
    if (!file[forms].is_object()) refuse(json_read::invalid_type(file[forms], "a map"));
    for (const auto& [id, form] : file[forms].items())
      if (!form.is_string()) refuse(json_read::invalid_type(form, "a string"));
  }
  return file;
}

// Gives each line named in the file's "early" (or "late") object that form, checked as its own text is.
void add_forms(const vx::json& file, const char* forms, std::optional<std::string> Line::*form_of, Bank& bank) {
  // Finds lines by id, so the bank must already hold all its lines. `form_of` selects which member
  // of Line is set. An id that matches no line refuses the whole file, which catches forms left
  // behind when lines are renumbered or removed.
  if (!file.contains(forms)) return;
  for (const auto& [id, form] : file[forms].items()) {
    Line* found = nullptr;
    for (auto& [key, lines] : bank.lines)
      for (Line& line : lines)
        if (line.id == id) found = &line;
    if (!found) refuse(id + ": no such line");
    found->*form_of = std::string(utf8::trim_white_space(form.get_ref<const std::string&>()));
    // Called only for its refusals. The names it returns are dropped, so line.slots still
    // describes the main text.
    placeholders(*(found->*form_of), id);
  }
}

}  // namespace

// Builds a bank or throws; a half-filled one is never returned. The forms come last because they
// look lines up by the ids given in the loop.
Bank load_bank(std::string_view text) {
  const vx::json file = parse_voice_file(text);
  Bank bank;
  bank.id = file["id"].get<std::string>();
  bank.name = file["name"].get<std::string>();
  for (const auto& [key, list] : file["lines"].items()) {
    const auto situation = situation_of(key);
    if (!situation) refuse(bank.id + ": unknown situation " + key);
    std::vector<Line> lines;
    for (std::size_t n = 1; n <= list.size(); ++n)
      lines.push_back(load_line(list[n - 1].get_ref<const std::string&>(), line_id(bank.id, key, n)));
    bank.lines[key_index(*situation)] = std::move(lines);
  }
  add_forms(file, "early", &Line::early, bank);
  add_forms(file, "late", &Line::late, bank);
  return bank;
}

const std::array<Bank, 7>& bank() {
  static std::once_flag once;
  static std::array<Bank, 7> table;
  // Loading happens once, at the first call, even when several threads arrive together. Each voice
  // is loaded separately, so one broken file leaves the others usable. The table is not modified
  // afterwards, so pointers to its lines stay valid.
  std::call_once(once, [] {
    for (std::size_t i = 0; i < kVoiceFiles.size(); ++i) {
      try {
        table[i] = load_bank(kVoiceFiles[i]);
      } catch (const std::exception&) {
        table[i] = Bank{};  // this voice speaks through the plain templates
      }
    }
  });
  return table;
}

// The character's value is the index into the banks, so kVoiceFiles must keep the same order. A
// missing situation gives a reference to a shared empty list, never a dangling one.
const std::vector<Line>& pool(Situation situation, Character character) {
  static const std::vector<Line> kNone;
  const auto& lines = bank()[static_cast<std::size_t>(character)].lines;
  const auto found = lines.find(key_index(situation));
  return found == lines.end() ? kNone : found->second;
}

// ---- What was said ----

bool counts_as_nudge(Situation s) {
  // These kinds do not add to a task's count in task_today. A newly added Kind counts as a nudge
  // unless it is listed here.
  switch (s.kind) {
    case Kind::Remind: case Kind::Done: case Kind::Checkin: case Kind::Stress: case Kind::Accept: case Kind::Relent:
      return false;
    default:
      return true;
  }
}

// Each message is appended to the log, while a task enters let_go_offered at most once however
// often Letgo is said about it.
void History::record(const Message& message, std::int64_t day) {
  shown.push_back({message.task_id, message.line_id, day, message.situation, message.character});
  if (message.situation.kind == Kind::Letgo && message.task_id &&
      std::find(let_go_offered.begin(), let_go_offered.end(), *message.task_id) == let_go_offered.end())
    let_go_offered.push_back(*message.task_id);
}

// An entry exactly 30 days old is kept: with today at 100, day 70 stays and day 69 goes. A not_now
// entry ends on its own day. The 30 days must not fall below kFreshAfterDays, or pick would take
// recently said lines for new ones.
void History::prune(std::int64_t today) {
  std::erase_if(shown, [today](const Shown& s) { return today - s.day > 30; });
  std::erase_if(not_now, [today](const auto& entry) { return entry.second <= today; });
}

// Counts the nudges about one task on one day; entries without a task never match.
std::uint32_t History::task_today(const std::vector<Shown>& shown, std::int64_t task_id, std::int64_t day) {
  return static_cast<std::uint32_t>(std::count_if(shown.begin(), shown.end(), [&](const Shown& s) {
    return s.task_id == task_id && s.day == day && counts_as_nudge(s.situation);
  }));
}

// `since` is inclusive. Without with_task, only entries that have no task match and task_id is
// ignored.
bool History::shown_since(const std::vector<Shown>& shown, Situation situation, bool with_task, std::int64_t task_id,
                          std::int64_t since) {
  return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) {
    return s.situation == situation && s.day >= since && (with_task ? s.task_id == task_id : !s.task_id);
  });
}

// ---- Picking and wording ----

namespace {

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
// A line said on day 100 counts as fresh again from day 114.
constexpr std::int64_t kFreshAfterDays = 14;

// Scrambles the bits so that neighbouring inputs give unrelated outputs. The arithmetic is
// unsigned, so overflow wraps in a defined way and the same input always gives the same result.
std::uint64_t mix(std::uint64_t x) {
  std::uint64_t z = x + kGolden;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The latest day each line was said.
std::unordered_map<std::string_view, std::int64_t> last_said(const std::vector<Shown>& said) {
  // The keys are views of the ids held in `said`, so the map must not outlive that vector.
  std::unordered_map<std::string_view, std::int64_t> latest;
  for (const auto& s : said) {
    auto [it, added] = latest.emplace(s.line_id, s.day);
    if (!added && s.day > it->second) it->second = s.day;
  }
  return latest;
}

}  // namespace

// Gives each index from 0 to pool_size - 1 once, shuffled by the seed. The same seed and size
// always give the same order. A key depends on the index and seed alone, so enlarging the pool
// slots new indexes in without changing the relative order of the old ones.
std::vector<std::size_t> line_order(std::size_t pool_size, std::uint64_t seed) {
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  for (std::size_t i = 0; i < pool_size; ++i) keyed.push_back({mix(mix(i + 1) ^ seed), i});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> order;
  for (const auto& k : keyed) order.push_back(k.second);
  return order;
}

// A line said ahead of its moment or after it speaks in that form, when it has one.
const std::string& spoken_form(const Line& line, const Slots& slots) {
  // Late wins when both flags are set. A line lacking the wanted form falls back to its main text.
  if (slots.late && line.late) return *line.late;
  if (slots.ahead && line.early) return *line.early;
  return line.text;
}

// Returns the first line in seeded order that can be filled, passes the check and is fresh. If all
// usable lines were said lately, it takes the one said longest ago; nullopt means that none was
// usable.
std::optional<Message> pick(bool calm, Character character, Situation situation, const Slots& slots,
                            const std::vector<Shown>& said, std::int64_t today, std::uint64_t seed) {
  const Allowed allowed = slots.allowed(situation);
  std::vector<const Line*> lines;
  // Calm mode uses only lines marked calm, and a character that is not a friend borrows those of
  // FriendEveryday. Stress and Relent use the character's full pool even in calm mode.
  if (calm && situation.kind != Kind::Stress && situation.kind != Kind::Relent) {
    for (const auto& line : pool(situation, is_friend(character) ? character : Character::FriendEveryday))
      if (line.calm) lines.push_back(&line);
  } else {
    for (const auto& line : pool(situation, character)) lines.push_back(&line);
  }
  struct Candidate {
    const Line* line;
    std::string text;
    std::int64_t last_day;
  };
  std::optional<Candidate> chosen, stand_by;
  const auto latest = last_said(said);
  for (std::size_t i : line_order(lines.size(), seed)) {
    auto text = slots.render(spoken_form(*lines[i], slots));
    // A missing slot value or any wording problem skips the line without affecting the others.
    if (!text || check(*text, allowed)) continue;
    const auto last = latest.find(lines[i]->id);
    if (last == latest.end() || today - last->second >= kFreshAfterDays) {
      chosen = Candidate{lines[i], std::move(*text), 0};
      break;
    }
    // The strict comparison keeps the earlier line in seeded order on a tie. For lines said 3, 9
    // and 5 days ago, the one from 9 days ago stands by.
    if (!stand_by || last->second < stand_by->last_day) stand_by = Candidate{lines[i], std::move(*text), last->second};
  }
  if (!chosen) chosen = std::move(stand_by);
  if (!chosen) return std::nullopt;
  // The message carries the character that was asked for, even when calm mode borrowed the line
  // from another.
  return Message{slots.task_id, std::move(chosen->text), chosen->line->id, {}, calm, character, situation};
}

std::string_view fallback_template(Situation s) {
  // Looked up by key_index, so the entries must stay in the order of kSituationKeys, with three in
  // a row for the push levels; Overdue maps to 21, the last one.
  static constexpr std::string_view kTemplates[22] = {
      "Today: {first}.",
      "Reminder: {task}, {time}.",
      "{done} of {goal} this week. On pace.",
      "Weekly goal met: {done} of {goal}.",
      "{left} to go, {days} left.",
      "{task}: moved {count} times. Make it smaller, give it a time, or move it to Someday?",
      "{task}: keep it, or move it to Someday?",
      "Done: {task}.",
      "Check-in: {task}. How is it going?",
      "Welcome back. {open} waiting. Keep, move or clear?",
      "New week. {carried} carried over. Keep, move or drop?",
      "Last week: {done} of {goal}. Keep the goal, or change it?",
      "End of the day. Anything to move to tomorrow?",
      "Keep one task today, and move the rest?",
      "Ten minutes on {task} now?",
      "What time today works for {task}?",
      "What is blocking {task}?",
      "{task} moved to {when}.",
      "Okay. Pick a new date for {task}.",
      "{task}: done, started, or stuck?",
      "{task} is due today.",
      "{task} was due at {time}. Still today?",
  };
  return kTemplates[key_index(s)];
}

// Always produces a message: a picked line, else a plain template, else kLastResort.
Message message(bool calm, Character character, Situation situation, const Slots& slots,
                const std::vector<Shown>& said, std::int64_t today, std::uint64_t seed) {
  if (auto picked = pick(calm, character, situation, slots, said, today, seed)) return std::move(*picked);
  // A reminder said after its time names that time as past, in the plain voice's words.
  constexpr std::string_view kLateRemind = "{task} was due at {time}.";
  const bool late_remind = slots.late && situation.kind == Kind::Remind;
  auto text = slots.render(late_remind ? kLateRemind : fallback_template(situation));
  // Templates go through the same check as voice lines, so a missing value or a refused word also
  // rules them out. kLastResort is used without a check, and the id still reads "fallback-" plus
  // the situation's key, for example "fallback-due".
  if (!text || check(*text, slots.allowed(situation))) text = kLastResort;
  return Message{slots.task_id, std::move(*text), "fallback-" + situation_key(situation), {}, calm, character,
                 situation};
}

}  // namespace coach
