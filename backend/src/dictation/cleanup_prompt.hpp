#pragma once
// The clean-up system prompt that every local and cloud polish request begins with.
#include <string>
#include <vector>

namespace cleanup_prompt {

// The fixed instructions, then the person's vocabulary terms as a spelling glossary when there are any.
std::string cloud_polish_system_prompt(const std::vector<std::string>& glossary);

}  // namespace cleanup_prompt
