#include "backup/base/backup_passphrase.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>

#include "common/secret.hpp"

namespace backup_passphrase {
namespace {

constexpr std::array<std::string_view, 6> kRows = {"qwertyuiop", "asdfghjkl",  "zxcvbnm",
                                                   "1234567890", "!@#$%^&*()", "qazwsxedcrfvtgbyhnujmikolp"};

constexpr std::array<std::string_view, 108> kCommonWords = {
    "password", "passw0rd", "passwort", "passphrase", "letmein", "welcome", "admin", "administrator", "iloveyou",
    "monkey", "dragon", "football", "baseball", "basketball", "master", "sunshine", "princess", "shadow",
    "superman", "batman", "trustno1", "whatever", "freedom", "login", "secret", "changeme", "default", "access",
    "hello", "hunter", "qwerty", "qwertyuiop", "asdfgh", "asdfghjkl", "zxcvbn", "zxcvbnm", "qazwsx", "1qaz2wsx",
    "abc123", "abcdef", "123456", "1234567", "12345678", "123456789", "1234567890", "111111", "000000", "654321",
    "123123", "112233", "voxmere", "backup", "myhistory", "mydata", "company", "office", "windows", "apple",
    "google", "microsoft", "iphone", "macbook", "computer", "internet", "starwars", "pokemon", "liverpool",
    "chelsea", "arsenal", "ferrari", "mustang", "harley",
    // six common English first names
    "michael", "jennifer", "jessica", "ashley", "daniel", "thomas",
    "summer", "winter", "spring", "autumn", "january", "february", "march", "april", "june", "july", "august",
    "september", "october", "november", "december", "monday", "friday", "sunday", "london", "india", "mumbai",
    "delhi", "bangalore", "chennai", "hyderabad",
    // three common Indian first names
    "rahul", "priya", "amit",
    "cricket", "bollywood"};

constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
    char32_t value = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    if (c >= 0x80 && extra == 0) {  // a stray byte counts as one character outside the keyboard
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= extra && i + j < text.size(); ++j) {
      unsigned char next = static_cast<unsigned char>(text[i + j]);
      if ((next & 0xC0) != 0x80) break;
      value = (value << 6) | (next & 0x3F);
    }
    if (j <= extra) value = 0xFFFD;
    out.push_back(value);
    i += j;
  }
  return out;
}

char32_t lowered(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
bool is_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_letter(char32_t c) { return is_lower(c) || is_upper(c); }
bool is_symbol(char32_t c) {
  return (c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

char32_t unleet(char32_t c) {
  switch (c) {
    case '!': case '1': case '|': return 'i';
    case '$': case '5': return 's';
    case '+': case '7': return 't';
    case '0': return 'o';
    case '3': return 'e';
    case '4': case '@': return 'a';
    case '8': return 'b';
    case '9': return 'g';
    default: return lowered(c);
  }
}

std::string alnum_only(const std::vector<char32_t>& characters, char32_t (*map)(char32_t)) {
  std::string out;
  for (char32_t c : characters) {
    char32_t m = map(c);
    if (is_letter(m) || is_digit(m)) out.push_back(char(m));
  }
  return out;
}

std::size_t walk(const std::vector<char32_t>& ch, std::size_t start, std::string_view row, int step) {
  std::size_t count = 1;
  for (std::size_t i = start + 1; i < ch.size(); ++i) {
    auto prev = row.find(char(lowered(ch[i - 1])));
    if (lowered(ch[i - 1]) > 127 || prev == std::string_view::npos) break;
    std::ptrdiff_t want = std::ptrdiff_t(prev) + step;
    if (want < 0 || want >= std::ptrdiff_t(row.size())) break;
    if (lowered(ch[i]) != char32_t(row[std::size_t(want)])) break;
    ++count;
  }
  return count;
}

std::size_t sequence(const std::vector<char32_t>& ch, std::size_t start, int step) {
  std::size_t count = 1;
  for (std::size_t i = start + 1; i < ch.size(); ++i) {
    char32_t a = lowered(ch[i - 1]);
    char32_t b = lowered(ch[i]);
    bool same_kind = (is_lower(a) && is_lower(b)) || (is_digit(a) && is_digit(b));
    if (!same_kind || std::int64_t(b) - std::int64_t(a) != step) break;
    ++count;
  }
  return count;
}

}  // namespace

std::size_t pattern_run(const std::vector<char32_t>& ch, std::size_t start) {
  if (start + 1 >= ch.size()) return 0;
  std::size_t repeat = 1;
  while (start + repeat < ch.size() && lowered(ch[start + repeat]) == lowered(ch[start])) ++repeat;
  if (repeat >= 3) return repeat;
  if (std::size_t up = sequence(ch, start, +1); up >= 3) return up;
  if (std::size_t down = sequence(ch, start, -1); down >= 3) return down;
  for (std::string_view row : kRows) {
    if (std::size_t forward = walk(ch, start, row, +1); forward >= 4) return forward;
    if (std::size_t backward = walk(ch, start, row, -1); backward >= 4) return backward;
  }
  return 0;
}

Report check(std::string_view passphrase) {
  std::vector<char32_t> ch = decode_utf8(passphrase);
  const std::size_t n = ch.size();
  Report r;
  bool keyboard = true;
  for (char32_t c : ch) {
    r.has_lower |= is_lower(c);
    r.has_upper |= is_upper(c);
    r.has_digit |= is_digit(c);
    r.has_symbol |= is_symbol(c);
    keyboard &= c >= 32 && c <= 126;
  }
  std::vector<std::string> problems;
  if (!keyboard) problems.push_back("Use only letters, numbers and symbols from a standard keyboard.");
  if (n > 128)
    problems.push_back("Use at most 128 characters.");
  else if (n < 12)
    problems.push_back("Use at least 12 characters. A longer passphrase is the strongest protection.");
  if (!r.has_lower) problems.push_back("Add a lowercase letter.");
  if (!r.has_upper) problems.push_back("Add a capital letter.");
  if (!r.has_digit) problems.push_back("Add a number.");
  if (!r.has_symbol) problems.push_back("Add a symbol, such as ! or - or #.");

  int alphabet = (r.has_lower ? 26 : 0) + (r.has_upper ? 26 : 0) + (r.has_digit ? 10 : 0) + (r.has_symbol ? 33 : 0);
  double units = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t run = pattern_run(ch, i);
    if (run >= 3) {
      units += 2.0;
      i += run;
    } else {
      units += 1.0;
      ++i;
    }
  }
  std::set<char32_t> distinct;
  for (char32_t c : ch) distinct.insert(lowered(c));
  double effective = std::max(0.0, units - 0.5 * double(n - distinct.size()));
  double bits = std::log2(double(std::max(alphabet, 1))) * effective;

  std::string plain = alnum_only(ch, lowered);
  std::string undone = alnum_only(ch, unleet);
  for (std::string_view word : kCommonWords) {
    if (plain.find(word) != std::string::npos || undone.find(word) != std::string::npos) {
      problems.push_back("That contains a very common word or password. Choose something nobody would guess.");
      bits = std::min(bits, 35.0);
      break;
    }
  }
  vx::wipe(plain);
  vx::wipe(undone);
  bool run_found = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (pattern_run(ch, i) >= 3) {
      problems.push_back("Avoid runs like 1234, abcd or qwer, and repeated characters.");
      run_found = true;
      break;
    }
  }
  double score = (keyboard && n <= 128) ? bits : std::min(bits, 20.0);
  bool base = keyboard && r.has_lower && r.has_upper && r.has_digit && r.has_symbol && n >= 12 && n <= 128 &&
              bits >= 60;
  r.acceptable = run_found ? (base && score >= 70) : base;
  if (!r.acceptable && problems.empty())
    problems.push_back("Make it longer or less predictable. Mixing unrelated words, numbers and symbols works well.");
  double shown = std::max(score, 0.0);
  r.level = shown < 40 ? "too-weak" : shown < 60 ? "weak" : shown < 80 ? "fair" : shown < 100 ? "strong" : "very-strong";
  r.bits = shown >= 4294967295.0 ? 4294967295u : std::uint32_t(std::floor(shown));
  r.length = n;
  r.long_enough = n >= 12;
  if (!r.acceptable) r.problems = std::move(problems);
  vx::wipe(ch.data(), ch.size() * sizeof(char32_t));
  return r;
}

std::string generate() {
  for (;;) {
    std::string out;
    for (int i = 0; i < 16; ++i) {
      if (i == 4 || i == 8 || i == 12) out.push_back('-');
      unsigned char byte = 255;
      while (byte > 223) {
        if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("the system random source is available");
      }
      out.push_back(kAlphabet[byte % 56]);
    }
    Report report = check(out);
    if (report.acceptable && report.level == "very-strong") return out;
    vx::wipe(out);
  }
}

vx::ordered_json to_json(const Report& r) {
  vx::ordered_json j;
  j["acceptable"] = r.acceptable;
  j["level"] = r.level;
  j["bits"] = r.bits;
  j["length"] = r.length;
  j["longEnough"] = r.long_enough;
  j["hasLower"] = r.has_lower;
  j["hasUpper"] = r.has_upper;
  j["hasDigit"] = r.has_digit;
  j["hasSymbol"] = r.has_symbol;
  j["problems"] = r.problems;
  return j;
}

}  // namespace backup_passphrase
