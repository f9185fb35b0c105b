/*
 * Gathers runs of word characters from UTF-8 text, byte for byte as they came, and turns them into
 * a quoted FTS5 query: `foo-bar` becomes `"foo"* "bar"*`.
 */
#include "common/fts_words.hpp"

#include "common/utf8.hpp"

namespace fts_words {

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    char32_t c = utf8::decode(text, at);
    if (c == '_' || (c != utf8::kReplacement && utf8::is_alphanumeric(c))) {
      // decode has already moved `at` past the character, so start to at spans its original bytes.
      piece.append(text.substr(start, at - start));
      continue;
    }
    if (!piece.empty()) out.push_back(std::move(piece));
    // A moved-from string has unspecified content, so clear it.
    piece.clear();
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

std::optional<std::string> prefix_expression(std::string_view text) {
  std::string expression;
  for (const auto& word : words(text)) {
    if (!expression.empty()) expression += ' ';
    // A word holds no double quote (it is not alphanumeric), so the quoting cannot be broken.
    expression += '"' + word + "\"*";
  }
  if (expression.empty()) return std::nullopt;
  return expression;
}

}  // namespace fts_words
