#include "dictation/cleanup_prompt.hpp"

namespace cleanup_prompt {

std::string cloud_polish_system_prompt(const std::vector<std::string>&) { return ""; }

}  // namespace cleanup_prompt
