// Feeds arbitrary bytes to the rule-based and the code-mode clean-up: a transcript, a few vocabulary terms and a
// few snippets, all cut from the input. Any crash, sanitizer report or broken line structure is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dictation/punctuation_commands.hpp"
#include "dictation/rule_cleanup.hpp"
#include "dictation/vocabulary_casing.hpp"

namespace {

// Vocabulary terms come from "vocabulary.txt", one per line, so they never hold a line feed.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::size_t line_feeds(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> vocabulary;
  for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n) vocabulary.push_back(one_line(input.ConsumeRandomLengthString(24)));
  std::vector<text_snippets::Snippet> snippets;
  for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n) {
    std::string trigger = input.ConsumeRandomLengthString(16);
    snippets.push_back({trigger, input.ConsumeRandomLengthString(24)});
  }
  std::string text = input.ConsumeRemainingBytesAsString();

  std::string cleaned = rule_cleanup::deterministic_cleanup(text, snippets, vocabulary);
  // Lines are never merged: every line feed of the input survives.
  if (line_feeds(cleaned) < line_feeds(text)) std::abort();
  if (text.empty() && !cleaned.empty()) std::abort();

  rule_cleanup::code_mode_cleanup(text, snippets);
  rule_cleanup::strip_whisper_artifacts(text);
  punctuation_commands::apply_punctuation_commands_text(text);
  vocabulary_casing::glossary_near_miss(text, vocabulary);
  return 0;
}
