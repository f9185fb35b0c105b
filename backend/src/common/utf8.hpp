#pragma once
// UTF-8 text as characters: decoding one character at a time, character classes (alphanumeric, white space),
// full lower-casing and validation. A byte that does not start a well-formed sequence decodes as one
// character of its own (U+FFFD, one byte long), so that text from outside never stops a walk and slices of it
// stay slices of the original bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

char32_t decode_multibyte(std::string_view text, std::size_t& at);
bool is_alphanumeric_beyond_ascii(char32_t c);
bool is_white_space_beyond_ascii(char32_t c);

// The character starting at `at` (which must be < text.size()); `at` moves past it.
inline char32_t decode(std::string_view text, std::size_t& at) {
  auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) {
    ++at;
    return b;
  }
  return decode_multibyte(text, at);
}
void append(std::string& out, char32_t c);

// Unicode Alphabetic, or a numeric general category (Nd, Nl, No).
inline bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return is_alphanumeric_beyond_ascii(c);
}
// Unicode Alphabetic (letters and letter-like marks, no digits).
bool is_alphabetic(char32_t c);
// Unicode Uppercase.
bool is_uppercase(char32_t c);
// Unicode White_Space.
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return is_white_space_beyond_ascii(c);
}
// Appends the full lower-case mapping of `c` (one or more characters) to `out`.
void append_lower(std::string& out, char32_t c);
// Appends the full upper-case mapping of `c` (one or more characters) to `out`.
void append_upper(std::string& out, char32_t c);

// The full lower-case form of the text.
std::string lower(std::string_view text);

// The number of characters.
std::size_t length(std::string_view text);

// Nothing when the text is well-formed UTF-8, else the byte offset of the first bad sequence.
std::optional<std::size_t> first_invalid(std::string_view text);

// The text with every byte that does not start a well-formed sequence replaced by U+FFFD.
std::string lossy(std::string_view text);

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// Equal bytes, ASCII letters compared without case (other bytes exactly).
bool equal_ascii_case(std::string_view a, std::string_view b);

// Every run of white space as one blank, and none at either end.
std::string collapse_white_space(std::string_view text);

// The text's first `most` characters (all of it when shorter); nothing is added.
std::string_view first_characters(std::string_view text, std::size_t most);

// The text cut to its first `most` characters, with "\u2026" after it when something was cut (for a body that
// goes into a sentence).
std::string capped(std::string_view text, std::size_t most);

}  // namespace utf8
