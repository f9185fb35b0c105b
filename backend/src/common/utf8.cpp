/*
 * Reads and writes UTF-8 one code point at a time. Decoding moves a byte position forward by a
 * whole sequence, or by one byte with a replacement character when the bytes are malformed, so the
 * loops that measure, cut, trim and change case come to an end on any input. ASCII letters are
 * handled by plain comparisons in the case functions, and ICU answers for the rest. The functions
 * that return a view point into the caller's text, which must outlive the result.
 */
#include "common/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace utf8 {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes a well-formed sequence of `need` continuation bytes; nothing when the bytes are not one.
std::optional<char32_t> decode_sequence(std::string_view text, std::size_t at, int need, char32_t first,
                                        char32_t minimum) {
  // The bytes left include the lead byte, so a sequence with two continuation bytes needs at least
  // three.
  if (text.size() - at <= static_cast<std::size_t>(need)) return std::nullopt;  // cut short by the end
  char32_t c = first;
  for (int k = 1; k <= need; ++k) {
    auto b = static_cast<unsigned char>(text[at + k]);
    if (!is_continuation(b)) return std::nullopt;
    // Each continuation byte adds six low bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // Below `minimum` the sequence is overlong, as C0 80 is for zero; surrogates and values past
  // 0x10FFFF are no characters either.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

}  // namespace

// `at` must lie inside the text, since the lead byte is read without a check.
char32_t decode_multibyte(std::string_view text, std::size_t& at) {
  auto b = static_cast<unsigned char>(text[at]);
  int need = 0;
  char32_t first = 0, minimum = 0;
  if ((b & 0xE0) == 0xC0) {
    need = 1, first = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    need = 2, first = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    need = 3, first = b & 0x07, minimum = 0x10000;
  } else {
    // A stray continuation byte or a byte from 0xF8 up matches no lead pattern.
    ++at;
    return kReplacement;
  }
  auto c = decode_sequence(text, at, need, first, minimum);
  if (!c) {
    // Only the lead byte is given up, so that nothing readable after it is swallowed: in E2 82 41
    // the final 'A' is still read for itself.
    ++at;
    return kReplacement;
  }
  at += need + 1;
  return *c;
}

// Expects a real code point: surrogates are not looked for here, and the decoder above never
// returns one.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_alphanumeric_beyond_ascii(char32_t c) {
  auto uc = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(uc, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(uc);
  // Letter numbers and other numbers count too, so a Roman numeral sign or a superscript two is
  // alphanumeric.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_white_space_beyond_ascii(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

namespace {

// Appends the full case mapping of `c` made by one of ICU's string mappers (which may give several characters).
template <typename Mapper>
void append_mapped(std::string& out, char32_t c, Mapper map) {
  // ICU's mappers work on UTF-16, where a character above 0xFFFF takes two units.
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = map(mapped, 8, source, source_length, "", &status);
  // A failed or overlong mapping keeps the character as it was. A result of exactly 8 units has no
  // terminator, which ICU reports as a warning only, so the loop goes by `n`.
  if (U_FAILURE(status) || n > 8) {
    append(out, c);
    return;
  }
  for (int32_t k = 0; k < n;) {
    UChar32 mc;
    U16_NEXT_UNSAFE(mapped, k, mc);
    append(out, static_cast<char32_t>(mc));
  }
}

}  // namespace

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return;
  }
  // The full mapping (for example U+0130 gives two characters) needs the string form of the case mapper.
  append_mapped(out, c, u_strToLower);
}

void append_upper(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    return;
  }
  append_mapped(out, c, u_strToUpper);  // for example U+00DF gives "SS"
}

// Counts code points, not bytes; each malformed byte counts as one.
std::size_t length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) decode(text, at);
  return n;
}

std::optional<std::size_t> first_invalid(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    auto b = static_cast<unsigned char>(text[at]);
    char32_t c = decode(text, at);
    // A real U+FFFD in the text is three bytes long; the stand-in for a bad byte is one.
    if (c == kReplacement && at - start == 1 && b >= 0x80) return start;
  }
  return std::nullopt;
}

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) append_lower(out, decode(text, at));
  return out;
}

// The ellipsis comes on top of `most`: "abcd" capped at 3 gives "abc…", four characters, while
// "abc" comes back unchanged.
std::string capped(std::string_view text, std::size_t most) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size() && characters < most; ++characters) decode(text, at);
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + "\u2026";
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  // Changing the case of an ASCII letter never changes its length, so unequal byte counts settle
  // it. Bytes outside A to Z must match exactly, so "É" and "é" differ.
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool blank = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (is_white_space(decode(text, at))) {
      // The space is only remembered here and written before the next visible character, which
      // drops white space at both ends.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    // The original bytes are copied, so malformed ones pass through unchanged.
    out.append(text.substr(start, at - start));
  }
  return out;
}

std::string_view first_characters(std::string_view text, std::size_t most) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < most && at < text.size(); ++count) decode(text, at);
  return text.substr(0, at);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode(text, next))) break;
    begin = next;
  }
  // `end` moves only past characters that are not white space, so inner gaps stay and trailing
  // ones fall away; a text of white space alone gives an empty view.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    if (!is_white_space(decode(text, at))) end = at;
  }
  return text.substr(begin, end - begin);
}

// The result can outgrow the reserved size, as one malformed byte becomes the three bytes of
// U+FFFD.
std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) append(out, decode(text, at));
  return out;
}

}  // namespace utf8
