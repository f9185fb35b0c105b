/*
 * Both public functions share one pass that decodes and re-encodes each code point, differing only
 * in which control characters survive.
 */
#include "common/text_fields.hpp"

#include "common/utf8.hpp"

namespace text_fields {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string cleaned(std::string_view text, bool lines) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = utf8::decode(text, at);
    // `at` already stands past the carriage return: "a\r\nb" becomes "a\nb", while a lone carriage
    // return becomes a space.
    if (lines && c == U'\r' && at < text.size() && text[at] == '\n') continue;
    const bool kept = lines && (c == U'\n' || c == U'\t');
    utf8::append(out, is_control(c) && !kept ? U' ' : c);
  }
  return out;
}

}  // namespace

std::string one_line(std::string_view text) { return cleaned(text, false); }
std::string many_lines(std::string_view text) { return cleaned(text, true); }

}  // namespace text_fields
