// The document record's helpers, the guard, and the readers of plain text and CSV files.
#include <fmt/format.h>

#include <algorithm>

#include "assistant/chat/assistant_context.hpp"
#include "assistant/documents/assistant_files.hpp"
#include "common/utf8.hpp"

namespace assistant_files {
namespace {

// Turns the raw bytes of plain text and CSV files into a Doc, and holds helpers other readers
// share, such as tidy_page. Both readers start alike: they ask the guard, bring the bytes to UTF-8
// with decode_text and test the result with looks_like_text. read_text goes on through
// unify_line_ends, split_lines and parts_of, while read_csv picks a delimiter and pulls records
// from CsvRecords. The line and record steps work on views into the decoded string, so that string
// has to outlive them.
constexpr std::size_t kPartChars = 1500;
constexpr std::uint64_t kMostCharsPerFile = 2'000'000;
constexpr std::size_t kTextTestChars = 8192;
constexpr std::size_t kEncodingSample = 4096;
constexpr std::size_t kCsvCellBudget = 300'000;
constexpr std::size_t kCsvGuardEvery = 2000;
constexpr std::size_t kDelimiterLines = 20;

// windows-1252's characters for 0x80..0x9F; the five unassigned bytes keep their C1 control character.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte maps to some character, so this cannot fail, which is why decode_text keeps it for
// last. Bytes outside 0x80..0x9F equal their code point.
std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) {
    // char may be signed, and without this cast a byte such as 0xE9 could turn negative and miss
    // its code point.
    const auto u = static_cast<unsigned char>(b);
    utf8::append(out, u >= 0x80 && u <= 0x9F ? kWindows1252High[u - 0x80] : static_cast<char32_t>(u));
  }
  return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit_at = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char16_t unit = unit_at(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        const char16_t low = unit_at(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          utf8::append(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      // Only the high surrogate has been consumed here, so the unit after it is still decoded in
      // its own right on the next turn.
      utf8::append(out, utf8::kReplacement);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      utf8::append(out, utf8::kReplacement);
    } else {
      utf8::append(out, unit);
    }
  }
  if (i < bytes.size()) utf8::append(out, utf8::kReplacement);  // a lone final byte
  return out;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The result has at least one line: empty text gives one empty line, and "a\n" gives "a" and an
// empty line. The views point into text.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string_view trim_end(std::string_view text) {
  const auto trimmed = utf8::trim_white_space(text);
  if (trimmed.empty()) return text.substr(0, 0);
  // Leading space is kept by measuring from the start of text: for "  ab  " the trimmed view
  // starts at 2 and has length 2, so the first 4 bytes stay.
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

std::string unify_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // Skips the second half of a CR LF pair, so "a\r\nb\rc" becomes three lines and not four.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<Refusal> guard_refusal(const Guard& guard) {
  if (auto sentence = guard.check()) return Refusal{*sentence};
  return std::nullopt;
}

// decode_text takes off at most one mark, so this loop removes repeats that would otherwise stick
// to the first cell of the table.
std::string_view without_leading_bom(std::string_view text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

// Counts a candidate's occurrences outside double quotes in one line.
std::size_t count_outside_quotes(std::string_view line, char candidate) {
  bool quoted = false;
  std::size_t count = 0;
  for (char c : line) {
    // A doubled quote flips the state twice and leaves it as it was, so escaped quotes need no
    // case of their own.
    if (c == '"') quoted = !quoted;
    else if (c == candidate && !quoted) ++count;
  }
  return count;
}

// CSV records, one at a time, as the reader's parsing rules say.
class CsvRecords {
 public:
  CsvRecords(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}
  bool done() const { return at_ >= text_.size(); }

  // Call it while done() is false; at the end of the text it would still return a record with one
  // empty field. Line breaks inside quotes belong to the field, so one record can span several
  // lines, and a quote left open runs to the end of the text.
  std::vector<std::string> next() {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;       // inside a quoted section
    bool may_open = true;      // the field has no character yet
    bool opened_once = false;  // a quoted section was opened in this field
    auto end_field = [&] {
      // Fields are trimmed after the quotes are gone, so spaces at the edges of a quoted field are
      // lost too.
      fields.emplace_back(utf8::trim_white_space(field));
      field.clear();
      may_open = true;
      opened_once = false;
    };
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (quoted) {
        if (c == '"') {
          // Two quotes inside a quoted section stand for one: "a ""b""" is read as a "b".
          if (at_ < text_.size() && text_[at_] == '"') {
            field.push_back('"');
            ++at_;
          } else {
            quoted = false;
          }
        } else {
          field.push_back(c);
        }
        continue;
      }
      // A quote opens a section only as the field's first character; in 5" pipe it is kept as an
      // ordinary character.
      if (c == '"' && may_open && !opened_once) {
        quoted = true;
        opened_once = true;
        may_open = false;
        continue;
      }
      if (c == delimiter_) {
        end_field();
        continue;
      }
      if (c == '\n' || c == '\r') {
        if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
        end_field();
        return fields;
      }
      field.push_back(c);
      may_open = false;
    }
    end_field();
    return fields;
  }

 private:
  std::string_view text_;
  char delimiter_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> Guard::check() const {
  // The stop request is asked first, so it wins over the time limit when both apply.
  if (stop && stop()) return "Stopped.";
  if (now() - started > limit) return "This file took too long to read, so I stopped. Try a smaller one.";
  return std::nullopt;
}

std::uint64_t Doc::chars() const {
  std::uint64_t n = 0;
  for (const auto& part : parts) n += utf8::length(part);
  for (const auto& sheet : sheets) {
    for (const auto& row : sheet.rows) {
      for (const auto& cell : row) n += utf8::length(cell);
    }
  }
  return n;
}

// Returns the text cut to a token budget, and whether it was cut. The cut falls between
// characters, found by a binary search over prefixes that relies on the estimate not shrinking as
// the text grows.
std::pair<std::string, bool> fit(std::string_view text, std::uint32_t budget) {
  if (assistant_context::estimate_tokens(text) <= budget) return {std::string(text), false};
  // Two tokens are held back for the " ..." added at the end; a budget below 2 leaves a target of
  // 0.
  const std::uint32_t target = budget >= 2 ? budget - 2 : 0;
  std::vector<std::size_t> ends{0};  // byte offset after each character
  for (std::size_t at = 0; at < text.size();) {
    utf8::decode(text, at);
    ends.push_back(at);
  }
  std::size_t low = 0, high = ends.size() - 1;
  while (low < high) {
    // Rounding up makes mid larger than low, so low = mid always moves forward and the loop ends.
    const std::size_t mid = (low + high + 1) / 2;
    if (assistant_context::estimate_tokens(text.substr(0, ends[mid])) > target) high = mid - 1;
    else low = mid;
  }
  std::string_view prefix = text.substr(0, ends[low]);
  std::optional<std::size_t> last_space;
  for (std::size_t at = 0; at < prefix.size();) {
    const std::size_t start = at;
    if (utf8::is_white_space(utf8::decode(prefix, at))) last_space = start;
  }
  // Backs up to a word's end only if that keeps more than half: in a 10-byte prefix a space at 6
  // is used, while one at 4 is ignored and the word is split.
  if (last_space && *last_space > prefix.size() / 2) prefix = prefix.substr(0, *last_space);
  return {std::string(trim_end(prefix)) + " ...", true};
}

// Takes the name without its & and ;. "#65" and "#x41" both give A, since 4 * 16 + 1 = 65. Unknown
// names, missing digits, surrogates and codes above 0x10FFFF give nullopt.
std::optional<std::string> entity(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> named[] = {
      {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
  for (const auto& [key, value] : named) {
    if (name == key) return std::string(value);
  }
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  int base = 10;
  if (name.starts_with('x') || name.starts_with('X')) {
    base = 16;
    name.remove_prefix(1);
  }
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t code = 0;
  for (char c : name) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    code = code * base + digit;
    // Stopping inside the loop keeps a long run of digits from overflowing the 64-bit code.
    if (code > 0xFFFFFFFFull) return std::nullopt;
  }
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  std::string out;
  utf8::append(out, static_cast<char32_t>(code));
  return out;
}

// Packs lines into parts of about kPartChars characters without splitting a line, so a line longer
// than that becomes a part by itself. A run of blank lines inside a part shrinks to a single one.
std::vector<std::string> parts_of(const std::vector<std::string>& lines, std::vector<std::string>& warnings) {
  std::vector<std::string> parts;
  std::string current;
  std::size_t current_chars = 0;
  std::uint64_t total = 0;
  bool blank_before = false;
  for (const auto& line : lines) {
    const auto trimmed = utf8::trim_white_space(line);
    if (trimmed.empty()) {
      blank_before = true;
      continue;
    }
    const std::size_t line_chars = utf8::length(line);
    total += line_chars + 1;
    // The line that crosses the limit is left out whole, and the parts gathered so far are still
    // returned with the warning.
    if (total > kMostCharsPerFile) {
      warnings.emplace_back("This file is very long. I read the first part of it.");
      break;
    }
    if (!current.empty()) {
      // With 1400 characters held, a line of 99 still joins (1500 < 1501), but a line of 100
      // starts a new part.
      if (current_chars + line_chars + 1 >= kPartChars + 1) {
        parts.push_back(std::move(current));
        current.clear();
        current_chars = 0;
      } else {
        current.push_back('\n');
        ++current_chars;
        if (blank_before) {
          current.push_back('\n');
          ++current_chars;
        }
      }
    }
    current.append(trimmed);
    current_chars += utf8::length(trimmed);
    blank_before = false;
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Byte order marks are tried first, then valid UTF-8. Only bytes that are not valid UTF-8 reach
// the count of zeros, which chooses between UTF-16 without a mark and windows-1252.
std::string decode_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8::lossy(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  if (!utf8::first_invalid(bytes)) return std::string(bytes);
  const std::size_t sample = std::min(bytes.size(), kEncodingSample);
  std::size_t zeros = 0, even = 0, odd = 0;
  for (std::size_t i = 0; i < sample; ++i) {
    if (bytes[i] != 0) continue;
    ++zeros;
    (i % 2 == 0 ? even : odd) += 1;
  }
  // In UTF-16 the high byte of a Latin letter is zero, so zeros gathered at even offsets mean that
  // the high byte comes first.
  if (zeros >= 9 && zeros * 4 > sample) return decode_utf16(bytes, even >= odd);
  return decode_windows_1252(bytes);
}

bool looks_like_text(std::string_view text) {
  std::size_t taken = 0, controls = 0;
  for (std::size_t at = 0; at < text.size() && taken < kTextTestChars; ++taken) {
    const char32_t c = utf8::decode(text, at);
    if (is_control(c) && c != '\t' && c != '\n' && c != '\r') ++controls;
  }
  // Control characters must stay under 2 percent: of 8192 characters 163 pass (8150 < 8192) and
  // 164 do not. Empty text passes, and the readers refuse it later on.
  return taken == 0 || controls * 50 < taken;
}

// Tests each candidate on up to 20 lines that are not blank. For "a;b;c" and "1,5;2;3" the comma
// is missing from the first line and drops out, while the semicolon occurs twice in both and wins.
// With no candidate in the first line the answer is a comma.
char detect_delimiter(std::string_view text) {
  std::vector<std::string_view> lines;
  for (auto line : split_lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (utf8::trim_white_space(line).empty()) continue;
    lines.push_back(line);
    if (lines.size() == kDelimiterLines) break;
  }
  char best = ',';
  std::size_t best_agreement = 0, best_first = 0;
  bool any = false;
  for (char candidate : {',', ';', '\t', '|'}) {
    if (lines.empty()) break;
    const std::size_t first = count_outside_quotes(lines.front(), candidate);
    if (first == 0) continue;
    const auto agreement = static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](std::string_view l) { return count_outside_quotes(l, candidate) == first; }));
    // More agreeing lines win, then the higher count in the first line; on a full tie the earlier
    // candidate stays.
    if (!any || agreement > best_agreement || (agreement == best_agreement && first > best_first)) {
      best = candidate;
      best_agreement = agreement;
      best_first = first;
      any = true;
    }
  }
  return best;
}

std::string tidy_page(std::string_view text) {
  std::string out;
  for (auto line : split_lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string kept;
    for (std::size_t at = 0; at < line.size();) {
      const char32_t c = utf8::decode(line, at);
      // The tab survives this filter because dropping it would run the words on either side
      // together.
      if (c != '\t' && is_control(c)) continue;
      utf8::append(kept, c);
    }
    const std::string tidy = utf8::collapse_white_space(kept);
    if (tidy.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out += tidy;
  }
  return out;
}

Result<Doc> read_text(std::string_view bytes, const Guard& guard) {
  if (auto refused = guard_refusal(guard)) return *refused;
  const std::string text = decode_text(bytes);
  if (!looks_like_text(text)) return Refusal{std::string(kNotText)};
  const std::string unified = unify_line_ends(text);
  std::vector<std::string> lines;
  for (auto line : split_lines(unified)) lines.emplace_back(trim_end(line));
  Doc doc;
  doc.parts = parts_of(lines, doc.warnings);
  if (doc.parts.empty()) return Refusal{std::string(kNoWords)};
  doc.total = doc.parts.size();
  return doc;
}

Result<Doc> read_csv(std::string_view bytes, const Guard& guard) {
  if (auto refused = guard_refusal(guard)) return *refused;
  const std::string text = decode_text(bytes);
  if (!looks_like_text(text)) return Refusal{std::string(kNotText)};
  const std::string_view rest = without_leading_bom(text);
  CsvRecords records(rest, detect_delimiter(rest));
  Sheet sheet;
  std::size_t cells = 0, parsed = 0;
  while (!records.done()) {
    auto record = records.next();
    // Asks the guard on the first record and then once every 2000, so a long table can be stopped
    // without paying for a clock reading on each row.
    if (parsed++ % kCsvGuardEvery == 0) {
      if (auto refused = guard_refusal(guard)) return *refused;
    }
    // Records with nothing but empty fields are skipped before the count, so they use up none of
    // the cell budget.
    if (std::all_of(record.begin(), record.end(), [](const std::string& f) { return f.empty(); })) continue;
    cells += record.size();
    if (cells > kCsvCellBudget) {
      sheet.truncated = true;
      break;
    }
    sheet.rows.push_back(std::move(record));
  }
  if (sheet.rows.empty()) return Refusal{std::string(kNothingInSheet)};
  Doc doc;
  if (sheet.truncated) {
    // The first row is taken as the header and not counted. The check for empty rows above keeps
    // this subtraction from wrapping below zero.
    doc.warnings.push_back(fmt::format("This table is longer than I can count. I counted its first {} rows.",
                                       sheet.rows.size() - 1));
  }
  doc.sheets.push_back(std::move(sheet));
  doc.total = 1;
  return doc;
}

}  // namespace assistant_files
