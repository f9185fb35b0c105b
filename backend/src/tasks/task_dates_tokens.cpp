/*
 * Cuts a line into words, numbers and symbols in one left-to-right pass over its UTF-8 bytes, and
 * holds two small helpers for hits and span kinds. The first character of a token picks its kind;
 * a digit loop or word_end then takes the rest, and anything else becomes a one-character symbol.
 * A word stops at a digit and a number at a letter, so "3pm" gives the number 3 and then the
 * unspaced word "pm". The token text is a normalised copy, while start and end remain offsets into
 * the given line.
 */
#include "tasks/task_dates_tokens.hpp"

#include "common/utf8.hpp"

namespace task_dates {
namespace {

constexpr char32_t kRightQuote = 0x2019;

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// ASCII letters, and from U+00AA on whatever Unicode calls Alphabetic.
bool is_letter(char32_t c) {
  if (c < 0x80) return utf8::is_alphabetic(c);
  return c >= 0xAA && utf8::is_alphabetic(c);
}

bool is_upper_letter(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return c >= 0xC0 && utf8::is_uppercase(c);
}

bool is_apostrophe(char32_t c) { return c == '\'' || c == kRightQuote; }

// Takes `at` by value, so looking ahead does not move the caller's position the way utf8::decode
// does.
char32_t peek(std::string_view line, std::size_t at) {
  if (at >= line.size()) return 0;
  return utf8::decode(line, at);
}

// The end of the word that starts at `at`: letters, and an apostrophe when a letter follows it.
std::size_t word_end(std::string_view line, std::size_t at) {
  while (at < line.size()) {
    std::size_t next = at;
    char32_t c = utf8::decode(line, next);
    if (is_letter(c)) {
      at = next;
    } else if (is_apostrophe(c) && next < line.size() && is_letter(peek(line, next))) {
      // Steps over the apostrophe alone; the letter behind it is taken on the next round. So
      // "don't" is one word, while "dogs'" ends before its apostrophe.
      at = next;
    } else {
      break;
    }
  }
  return at;
}

std::string lowered(std::string_view slice) {
  std::string out;
  out.reserve(slice.size());
  for (std::size_t at = 0; at < slice.size();) {
    char32_t c = utf8::decode(slice, at);
    if (c == kRightQuote) {
      out += '\'';
    } else {
      utf8::append_lower(out, c);
    }
  }
  return out;
}

void read_number(Tok& tok, std::string_view digits) {
  tok.kind = TokKind::Number;
  tok.digits = static_cast<std::uint8_t>(digits.size() > 255 ? 255 : digits.size());
  // Nine digits reach at most 999999999, which fits 32 bits and cannot equal kNoValue; ten could
  // overflow. Leading zeros count too, so "0000000012" gets no value.
  if (digits.size() > 9) {
    tok.value = kNoValue;
    return;
  }
  std::uint32_t value = 0;
  for (char d : digits) value = value * 10 + static_cast<std::uint32_t>(d - '0');
  tok.value = value;
}

}  // namespace

std::vector<Tok> tokenize(std::string_view line) {
  std::vector<Tok> toks;
  bool spaced = true;  // the first token counts as spaced
  for (std::size_t at = 0; at < line.size();) {
    std::size_t start = at;
    char32_t c = utf8::decode(line, at);
    if (utf8::is_white_space(c)) {
      spaced = true;
      continue;
    }
    Tok tok;
    tok.start = start;
    tok.spaced = spaced;
    tok.upper = is_upper_letter(c);
    spaced = false;
    // The digit loop can test raw bytes because each byte of a multi-byte UTF-8 character is 0x80
    // or higher.
    if (is_digit(c)) {
      while (at < line.size() && is_digit(static_cast<unsigned char>(line[at]))) ++at;
      tok.end = at;
      tok.text = std::string(line.substr(start, at - start));
      read_number(tok, tok.text);
    } else if (is_letter(c)) {
      tok.end = word_end(line, at);
      tok.kind = TokKind::Word;
      tok.text = lowered(line.substr(start, tok.end - start));
    } else {
      tok.end = at;
      tok.kind = TokKind::Symbol;
      tok.ch = c == kRightQuote ? U'\'' : c;
      tok.text = lowered(line.substr(start, at - start));
    }
    at = tok.end;
    toks.push_back(std::move(tok));
  }
  return toks;
}

bool has_unusable(const Hit& hit) {
  for (const auto& piece : hit.parts) {
    if (holds<PUnusable>(piece)) return true;
  }
  return false;
}

std::string_view span_kind_name(SpanKind kind) {
  switch (kind) {
    case SpanKind::Date: return "date";
    case SpanKind::Time: return "time";
    case SpanKind::DateTime: return "date_time";
    case SpanKind::Duration: return "duration";
    case SpanKind::Repeat: return "repeat";
    case SpanKind::Remind: return "remind";
    case SpanKind::Unsure: return "unsure";
    case SpanKind::Deadline: return "deadline";
  }
  // Reached only by a value outside the enumerators.
  return "date";
}

}  // namespace task_dates
