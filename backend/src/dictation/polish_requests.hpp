#pragma once
// Polish requests to the on-device clean-up engine. Until the AI polish lands this is one request over the
// whole text, without the gate, the windows or the guards.
#include <string>
#include <variant>
#include <vector>

namespace polish_requests {

// The polished text, or one error sentence.
struct Outcome {
  bool ok = false;
  std::string text;  // the polished text when ok, else the sentence
};

Outcome correct_with_local(const std::string& text, const std::vector<std::string>& glossary);

}  // namespace polish_requests
