// The rule-based clean-up and the code-mode clean-up of a 1,000-word transcript with 200 vocabulary terms and
// 50 snippets (goal: well under 1 ms for the rule-based clean-up).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "dictation/rule_cleanup.hpp"

namespace {

// Spoken commands such as "full stop", "open paren" and "camel case" stand here as separate words,
// so random picks form a whole command just by chance, as neighbours.
const std::vector<std::string> kCommonWords{
    "the", "a", "we", "should", "send", "report", "to", "team", "before", "friday", "and", "then", "check",
    "numbers", "with", "finance", "so", "it", "is", "ready", "for", "meeting", "on", "monday", "I", "think",
    "plan", "looks", "fine", "but", "maybe", "move", "deadline", "um", "uh", "comma", "full", "stop", "new",
    "line", "question", "mark", "open", "paren", "close", "equals", "one", "two", "plus", "camel", "case"};

std::vector<std::string> vocabulary_of_200() {
  std::vector<std::string> terms;
  const char* stems[] = {"Kuber", "Zapi", "Grafan", "Postgre", "Terra", "Nimbu", "Quar", "Veloc", "Hexa", "Orbi"};
  // The stem comes from k % 10 and the added letter from k / 10, which gives 200 different stems.
  // For k = 57 that is "Veloc" plus 'f' plus "x", and as 57 divides by 3 but not by 4 the term is
  // "VelocfxOS".
  for (int k = 0; k < 200; ++k) {
    std::string stem = std::string(stems[k % 10]) + static_cast<char>('a' + k / 10 % 26) + "x";
    if (k % 4 == 0) {
      terms.push_back(stem + " Cloud " + std::to_string(k));  // a multi-word term
    } else {
      terms.push_back(stem + (k % 3 == 0 ? "OS" : "Hub"));
    }
  }
  return terms;
}

std::vector<text_snippets::Snippet> snippets_of_50() {
  std::vector<text_snippets::Snippet> snippets;
  for (int k = 0; k < 50; ++k) {
    // Odd snippets carry " reply" in their name, but the transcript says just "snip" and a number.
    // So "snip 8" is a full name, while "snip 7" is only the start of "snip 7 reply".
    snippets.push_back({"snip " + std::to_string(k) + (k % 2 ? " reply" : ""),
                        "Stored text number " + std::to_string(k) + ", with a second line.\nBest regards"});
  }
  return snippets;
}

std::string transcript_of_1000_words(const std::vector<std::string>& vocabulary) {
  // A fixed seed gives the same text in every run, so timings of two builds can be compared.
  std::mt19937 random(20261221);
  std::string text;
  for (int k = 0; k < 1000; ++k) {
    if (!text.empty()) text += ' ';
    // Of 100 values, 0 to 7 pick a vocabulary term, 8 and 9 a snippet name and the other 90 a
    // common word.
    int pick = static_cast<int>(random() % 100);
    if (pick < 8) {
      std::string term = vocabulary[random() % vocabulary.size()];
      for (char& c : term) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Only the first word of a term is spoken, in lower case: "Kuberax Cloud 0" becomes
      // "kuberax". Without a space, find gives npos and the whole term stays.
      text += term.substr(0, term.find(' '));
    } else if (pick < 10) {
      text += "snip " + std::to_string(random() % 50);
    } else {
      text += kCommonWords[random() % kCommonWords.size()];
    }
  }
  return text;
}

// Members are initialised in the order they are declared, and text reads vocabulary, so vocabulary
// must stay above it.
struct Fixture {
  std::vector<std::string> vocabulary = vocabulary_of_200();
  std::vector<text_snippets::Snippet> snippets = snippets_of_50();
  std::string text = transcript_of_1000_words(vocabulary);
};

// Built on the first call and then shared. Both benchmarks call it before their loop, so building
// it is not timed.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_DeterministicCleanup(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(rule_cleanup::deterministic_cleanup(f.text, f.snippets, f.vocabulary));
}
BENCHMARK(BM_DeterministicCleanup)->Unit(benchmark::kMicrosecond);

void BM_CodeModeCleanup(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(rule_cleanup::code_mode_cleanup(f.text, f.snippets));
}
BENCHMARK(BM_CodeModeCleanup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
