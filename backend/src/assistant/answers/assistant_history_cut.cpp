#include <string>

#include "assistant/answers/assistant_history.hpp"
#include "common/utf8.hpp"

namespace assistant_history {

std::string cut(std::string_view text, std::size_t limit) {
  const std::string joined = utf8::collapse_white_space(text);
  if (utf8::length(joined) <= limit) return joined;
  std::string_view kept = utf8::first_characters(joined, limit);
  // End at the last blank only when that keeps more than half: a long single word is cut inside instead.
  const std::size_t blank = kept.rfind(' ');
  if (blank != std::string_view::npos && blank > limit / 2) kept = kept.substr(0, blank);
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == ',' || kept.back() == ';')) kept.remove_suffix(1);
  return std::string(kept) + "...";
}

}  // namespace assistant_history
