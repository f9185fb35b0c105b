#pragma once
// Whether a refusal is one finished sentence in the person's words: it begins with a capital (so no internal
// label such as "assistant store jobs: " stands before it) and ends as a sentence ends, and none of the given raw
// words of SQLite, the system or a library is in it.
#include <cctype>
#include <initializer_list>
#include <optional>
#include <string>

namespace test_support {

inline std::optional<std::string> sentence_fault(const std::string& text, std::initializer_list<const char*> raw_words) {
  if (text.empty() || !std::isupper(static_cast<unsigned char>(text.front())))
    return "it does not begin a sentence (a label before it?)";
  if (text.back() != '.' && text.back() != '?' && text.back() != '!') return "it does not end a sentence";
  if (text.ends_with("..")) return "it ends with two full stops";
  for (const char* raw : raw_words)
    if (text.find(raw) != std::string::npos) return std::string("it says \"") + raw + "\"";
  return std::nullopt;
}

}  // namespace test_support
