#pragma once
// The clean-up system prompt that every local and cloud polish request begins with.
#include <string>
#include <vector>

namespace cleanup_prompt {

// Built from the person's vocabulary terms. Until the polish lands this answers the empty prompt.
std::string cloud_polish_system_prompt(const std::vector<std::string>& glossary);

}  // namespace cleanup_prompt
