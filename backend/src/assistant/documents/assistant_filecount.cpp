/*
 * Answers counting questions about tables in plain code: the question is normalised, split into
 * words, matched against the header cells, turned into row filters and read out as one sentence
 * per sheet. `count` drives it: `what_is_asked` picks the measure, `sheets_taken` the sheets, and
 * `sheet_sentences` builds the filters, gathers the matching rows and words the result. Word
 * comparisons rest on `norm`, so question, headers and cells must pass through it before they
 * meet. Row 0 of a sheet is its header, so loops over data start at row 1.
 */
#include "assistant/documents/assistant_filecount.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <tuple>

#include "common/utf8.hpp"

namespace assistant_filecount {
namespace {

using assistant_files::Sheet;
using Words = std::vector<std::string>;
using Phrases = std::vector<std::string_view>;

// These phrase lists are searched as whole words in text that went through `norm`, so an entry
// must be lower-case, without punctuation and with single spaces. A phrase written "how-many"
// could never match.
const Phrases kCountWords = {"how many", "number of", "count", "counts", "counted", "how many are", "tally"};
const Phrases kDifferentWords = {"distinct", "unique", "different"};
// These measures outrank a count word: "what is the average number of visits" holds "number of"
// but must give an average. Plain "total" is left out, so "how many orders in total" stays a row
// count.
const Phrases kOtherMeasureWords = {"total of", "sum of", "average", "highest", "lowest", "maximum", "minimum"};
const Phrases kAverageWords = {"average", "avg", "mean of", "the mean"};
const Phrases kHighestWords = {"highest", "maximum", "max", "largest", "biggest", "greatest", "most expensive"};
const Phrases kLowestWords = {"lowest", "minimum", "min", "smallest", "least", "cheapest"};
const Phrases kTotalWords = {"total", "sum", "add up", "adds up", "added up", "altogether", "how much"};
// One of these words leaves `complete` false: "how many are late and why" is still counted, but
// the count does not stand as the whole answer.
const Phrases kModelWords = {"why",      "explain", "summarise", "summarize", "summary",   "trend",    "trends",
                             "compare",  "comparison", "insight", "insights", "recommend", "write",   "draft",
                             "email",    "reason",  "analyse",   "analyze",   "analysis",  "describe", "story",
                             "chart",    "graph",   "predict",   "forecast",  "highlight", "improve",  "suggest",
                             "which",    "who",     "when"};
// A value or column name ends before the first of these, so in "status is paid and amount over
// 100" the status value is just "paid".
const Phrases kWindowStops = {"and",  "for",  "but",   "or",    "in",    "by",    "with",   "then",
                              "also", "that", "what",  "where", "whose", "which", "please", "having"};
// One such word directly after a column name is dropped before the comparison is read: "status is
// not paid" leaves "not paid".
const Phrases kLinkingWords = {"is",     "as",     "of",     "are",    "was",    "set",      "were",
                               "equal",  "being",  "equals", "marked", "tagged", "labeled", "labelled"};
// A filter whose value is made up of nothing but these words is dropped, since "amount is there"
// names no cell value.
const Phrases kEmptyValues = {"a",    "it",   "an",   "so",    "all",   "the",  "any",   "now",   "too",
                              "here", "they", "them", "this",  "that",  "many", "much",  "left",  "used",
                              "then", "there", "these", "those", "total", "listed", "present"};
// The first three limits cap the data rows looked at to choose a spelling, a column or whether a
// column is numeric. The count itself runs over every row. Their uses add 1 because the header
// takes row 0.
constexpr std::size_t kNameRows = 20000;
constexpr std::size_t kValueScanRows = 50000;
constexpr std::size_t kNumericLookRows = 2000;
constexpr std::size_t kExtremeCells = 8;

enum class Ask { Rows, Total, Average, Lowest, Highest, Different };

bool in(const Phrases& list, std::string_view word) { return std::find(list.begin(), list.end(), word) != list.end(); }

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Rows may be shorter than the header, so a column past the end reads as empty. The fallback is
// static because the result is a reference that must outlive the call.
const std::string& cell_at(const std::vector<std::string>& row, std::size_t column) {
  static const std::string empty;
  return column < row.size() ? row[column] : empty;
}

const std::vector<std::string>& header_of(const Sheet& sheet) {
  static const std::vector<std::string> none;
  return sheet.rows.empty() ? none : sheet.rows.front();
}

std::size_t data_rows(const Sheet& sheet) { return sheet.rows.size() > 1 ? sheet.rows.size() - 1 : 0; }

// Takes the widest row, not the header's width, because a data row may reach further right than
// the header.
std::size_t column_count(const Sheet& sheet) {
  std::size_t n = 0;
  for (const auto& row : sheet.rows) n = std::max(n, row.size());
  return n;
}

bool ends_in_sibilant(std::string_view w) {
  return w.ends_with('s') || w.ends_with('x') || w.ends_with('z') || w.ends_with("ch") || w.ends_with("sh");
}

// `longer` is `base` with a plural ending.
bool plural_of(std::string_view longer, std::string_view base) {
  // Bases under four bytes never match a plural, which keeps short words from pairing by chance.
  // "es" counts only after a hissing sound: "branches" fits "branch", while "dates" fits "date"
  // through the plain "s".
  if (base.size() < 4 || !longer.starts_with(base)) return false;
  const auto ending = longer.substr(base.size());
  return ending == "s" || (ending == "es" && ends_in_sibilant(base));
}

// Tried both ways round, because the plural may stand in the question ("amounts") or in the header
// ("Amounts").
bool words_match(std::string_view q, std::string_view h) { return q == h || plural_of(q, h) || plural_of(h, q); }

Words window(const Words& words, std::size_t from, std::size_t most) {
  Words out;
  for (std::size_t i = from; i < words.size() && out.size() < most; ++i) {
    if (in(kWindowStops, words[i])) break;
    out.push_back(words[i]);
  }
  return out;
}

// Both ends are cut to the list's length, but `from` must not lie past `to`. `filters_of` keeps to
// this because mentions are sorted and never overlap.
Words slice(const Words& words, std::size_t from, std::size_t to) {
  return Words(words.begin() + static_cast<std::ptrdiff_t>(std::min(from, words.size())),
               words.begin() + static_cast<std::ptrdiff_t>(std::min(to, words.size())));
}

std::optional<std::size_t> last_of(const Words& words, const Phrases& wanted) {
  // The decrement sits in the test so that the unsigned index reaches 0 and stops there instead of
  // wrapping round.
  for (std::size_t i = words.size(); i-- > 0;) {
    if (in(wanted, words[i])) return i;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) { return utf8::trim_white_space(text); }

std::optional<double> plain_decimal(std::string_view digits) {
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  // The whole text must be used up: "1.2.3" parses as 1.2 with ".3" left over and so counts as no
  // number.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Commas as thousands separators only when each is followed by exactly three digits; otherwise a single comma
// without a point is a decimal comma ("12,5" is 12.5), and anything else is no number.
std::optional<std::string> without_grouping(std::string_view rest) {
  const auto commas = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ','));
  if (commas == 0) return std::string(rest);
  bool grouping = true;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != ',') continue;
    std::size_t digits = 0;
    while (i + 1 + digits < rest.size() && is_ascii_digit(static_cast<unsigned char>(rest[i + 1 + digits]))) ++digits;
    if (digits != 3) grouping = false;
  }
  std::string out;
  if (grouping) {
    for (char c : rest) if (c != ',') out.push_back(c);
    return out;
  }
  // Grouping was tested first, so "1,234" is 1234 and never 1.234. With a point present or a
  // second comma, as in "1,23,456", the text gives nothing.
  if (commas == 1 && rest.find('.') == std::string_view::npos) {
    out = std::string(rest);
    out[out.find(',')] = '.';
    return out;
  }
  return std::nullopt;
}

bool skip_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Strips spaces and signs in any order and number until neither is left, so "$ + 5" becomes "5".
void skip_signs(std::string_view& text, std::initializer_list<std::string_view> signs) {
  while (true) {
    if (skip_prefix(text, " ")) continue;
    bool skipped = false;
    for (auto sign : signs) skipped = skipped || skip_prefix(text, sign);
    if (!skipped) return;
  }
}

// Tests one row against one filter. Equality first compares normalised text, then numbers, so a
// cell "$1,200.00" equals the value "1200" although their texts differ. The ordering comparisons
// need a number on both sides: a blank cell is neither "more than 5" nor "at most 5", yet it does
// satisfy "not paid".
bool satisfies(const std::vector<std::string>& row, const Filter& filter) {
  const std::string& cell = cell_at(row, filter.column);
  const std::string a = norm(cell);
  const std::string b = norm(filter.value);
  auto numbers = [&]() -> std::optional<std::pair<double, double>> {
    auto x = number_of(cell), y = number_of(filter.value);
    if (!x || !y) return std::nullopt;
    return std::make_pair(*x, *y);
  };
  auto equal = [&] {
    if (a == b) return true;
    auto n = numbers();
    return n && std::fabs(n->first - n->second) < 1e-9;
  };
  switch (filter.comparison) {
    case Comparison::Equals: return equal();
    case Comparison::NotEqual: return !equal();
    // An empty value would be found in every cell, so it is made to match none.
    case Comparison::Containing: return !b.empty() && a.find(b) != std::string::npos;
    case Comparison::MoreThan: { auto n = numbers(); return n && n->first > n->second; }
    case Comparison::LessThan: { auto n = numbers(); return n && n->first < n->second; }
    case Comparison::AtLeast: { auto n = numbers(); return n && n->first >= n->second; }
    case Comparison::AtMost: { auto n = numbers(); return n && n->first <= n->second; }
  }
  return false;
}

// Blank cells are left out of the test, and half is enough: 3 numbers among 6 filled cells make
// the column numeric. A column with nothing in it is not.
bool looks_numeric(const Sheet& sheet, std::size_t column) {
  std::size_t filled = 0, numbers = 0;
  const std::size_t last = std::min(sheet.rows.size(), kNumericLookRows + 1);
  for (std::size_t r = 1; r < last; ++r) {
    const auto cell = trim(cell_at(sheet.rows[r], column));
    if (cell.empty()) continue;
    ++filled;
    if (number_of(cell)) ++numbers;
  }
  return filled > 0 && numbers * 2 >= filled;
}

std::string header_list(const Sheet& sheet) {
  Words cells;
  for (const auto& cell : header_of(sheet)) {
    if (!cell.empty()) cells.push_back(cell);
  }
  return fmt::format("{}", fmt::join(cells, ", "));
}

// Picks the measure, where the order of the tests settles questions that name several: "distinct"
// with a count word comes first, then a plain row count, then average before highest, lowest and
// total. `Ask::Rows` is also returned when nothing matches, so the caller must look at `counting`
// before using the result.
Ask what_is_asked(std::string_view q, bool& counting) {
  const bool c = has_any(q, kCountWords);
  const bool d = has_any(q, kDifferentWords);
  counting = true;
  if (c && d) return Ask::Different;
  if (c && !has_any(q, kOtherMeasureWords)) return Ask::Rows;
  if (has_any(q, kAverageWords)) return Ask::Average;
  if (has_any(q, kHighestWords)) return Ask::Highest;
  if (has_any(q, kLowestWords)) return Ask::Lowest;
  if (has_any(q, kTotalWords)) return Ask::Total;
  if (c) return Ask::Rows;
  counting = false;
  return Ask::Rows;
}

// Chooses sheets in falling order of evidence: every sheet the question names, else the first
// whose header shares a column with it. Without either, a row count covers all sheets, while other
// measures take the first sheet only. The pointers lead into `sheets`, which must outlive them.
std::vector<const Sheet*> sheets_taken(const std::vector<Sheet>& sheets, std::string_view q, const Words& words, Ask ask) {
  if (sheets.size() == 1) return {&sheets.front()};
  std::vector<const Sheet*> named;
  // The added spaces make the name match whole words only, so a sheet "May" is not found in
  // "maybe".
  const std::string padded = " " + std::string(q) + " ";
  for (const auto& sheet : sheets) {
    const std::string name = norm(sheet.name);
    if (!name.empty() && padded.find(" " + name + " ") != std::string::npos) named.push_back(&sheet);
  }
  if (!named.empty()) return named;
  for (const auto& sheet : sheets) {
    if (!mentions(words, header_of(sheet)).empty()) return {&sheet};
  }
  if (ask == Ask::Rows) {
    std::vector<const Sheet*> all;
    for (const auto& sheet : sheets) all.push_back(&sheet);
    return all;
  }
  return {&sheets.front()};
}

// The comparison at the head of R and how many words it takes, or nothing.
std::optional<std::pair<Comparison, std::size_t>> comparison_of(const Words& r, bool linked, std::string_view before) {
  if (r.size() >= 2) {
    // Two-word comparisons are tried first, and the number returned tells the caller how many
    // words to skip before the value: "at least 5" gives 2 and leaves "5".
    const std::string two = r[0] + " " + r[1];
    if (two == "at most") return std::make_pair(Comparison::AtMost, 2u);
    if (two == "at least") return std::make_pair(Comparison::AtLeast, 2u);
    if (r[1] == "than") {
      if (in({"more", "bigger", "higher", "larger", "greater"}, r[0])) return std::make_pair(Comparison::MoreThan, 2u);
      if (in({"less", "fewer", "lower", "smaller"}, r[0])) return std::make_pair(Comparison::LessThan, 2u);
    }
  }
  if (!r.empty()) {
    if (in({"over", "above", "exceeds", "exceeding"}, r[0])) return std::make_pair(Comparison::MoreThan, 1u);
    if (in({"under", "below"}, r[0])) return std::make_pair(Comparison::LessThan, 1u);
    if (in({"contains", "containing", "includes", "including"}, r[0])) return std::make_pair(Comparison::Containing, 1u);
  }
  if (r.size() >= 2 && r[0] == "not") return std::make_pair(Comparison::NotEqual, 1u);
  // `norm` turns the apostrophe into a space, so "isn't paid" arrives as "isn", "t", "paid".
  if (r.size() >= 2 && in({"isn", "aren", "wasn", "weren"}, r[0]) && r[1] == "t") return std::make_pair(Comparison::NotEqual, 2u);
  // No comparison word was found, so a linking word makes it equality ("status is paid"), as does
  // a lead-in before the column ("with status paid"). A column merely named in passing gives no
  // filter.
  if (linked) return std::make_pair(Comparison::Equals, 0u);
  if (in({"has", "for", "with", "where", "whose", "having"}, before)) return std::make_pair(Comparison::Equals, 0u);
  return std::nullopt;
}

bool is_numeric_comparison(Comparison c) {
  return c == Comparison::MoreThan || c == Comparison::LessThan || c == Comparison::AtLeast || c == Comparison::AtMost;
}

// Reads at most one filter per mentioned column from the words between that mention and the next.
// In "with status paid and amount over 100", status gets "paid and", cut to "paid", and amount
// gets "over 100", which becomes more than 100.
std::vector<Filter> filters_of(const Words& words, const std::vector<Mention>& found) {
  std::vector<Filter> filters;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::size_t to = i + 1 < found.size() ? found[i + 1].start : words.size();
    Words m = slice(words, found[i].end, to);
    if (m.empty()) continue;
    const bool linked = in(kLinkingWords, m.front());
    Words r = linked ? slice(m, 1, m.size()) : m;
    const std::string before = found[i].start > 0 ? words[found[i].start - 1] : "";
    const auto comparison = comparison_of(r, linked, before);
    if (!comparison) continue;
    const Words value = window(r, comparison->second, r.size());
    if (value.empty()) continue;
    const std::string text = fmt::format("{}", fmt::join(value, " "));
    // "amount above target" has no number to compare with. Kept as a filter it would reject every
    // row, so it is dropped.
    if (is_numeric_comparison(comparison->first) && !number_of(text)) continue;
    if (std::all_of(value.begin(), value.end(), [](const std::string& w) { return in(kEmptyValues, w); })) continue;
    filters.push_back({text, found[i].column, comparison->first});
  }
  return filters;
}

// "how many are overdue": the value after the last "is"/"are"… in the column where it occurs most.
std::optional<Filter> unnamed_value_filter(const Sheet& sheet, const Words& words) {
  const auto at = last_of(words, {"is", "are", "was", "were", "marked", "tagged", "labeled", "labelled"});
  if (!at) return std::nullopt;
  const Words value = window(words, *at + 1, words.size());
  // A longer run of words is more likely a clause than a cell value, so it is not searched for.
  if (value.empty() || value.size() > 4) return std::nullopt;
  const std::string wanted = fmt::format("{}", fmt::join(value, " "));
  std::size_t best = 0, best_column = 0;
  const std::size_t last = std::min(sheet.rows.size(), kValueScanRows + 1);
  for (std::size_t column = 0; column < column_count(sheet); ++column) {
    std::size_t hits = 0;
    for (std::size_t r = 1; r < last; ++r) hits += norm(cell_at(sheet.rows[r], column)) == wanted;
    // Only a strictly higher count replaces the best, so on a tie the leftmost column wins.
    if (hits > best) {
      best = hits;
      best_column = column;
    }
  }
  if (best == 0) return std::nullopt;
  return Filter{wanted, best_column, Comparison::Equals};
}

std::string row_text(const std::vector<std::string>& row) {
  Words cells;
  for (const auto& cell : row) {
    if (cells.size() == kExtremeCells) break;
    if (!trim(cell).empty()) cells.push_back(cell);
  }
  return fmt::format("{}", fmt::join(cells, " | "));
}

// Holds references to the sheet and the words, so it must not outlive the call that builds it.
// `sheet_piece` is the " in \"name\"" part, empty when there is just one sheet.
struct SheetCount {
  const Sheet& sheet;
  std::string sheet_piece;
  const Words& words;
  Ask ask;
};

// Builds the sentence for one sheet. Rows must satisfy all filters, and with no filter every row
// matches. A row count ends early; the other measures first need a target column, and when none
// can be settled the sentence names the available columns instead of guessing.
std::vector<std::string> sheet_sentences(const SheetCount& s) {
  const Sheet& sheet = s.sheet;
  const auto found = mentions(s.words, header_of(sheet));
  std::vector<Filter> filters = filters_of(s.words, found);
  std::set<std::size_t> filter_columns;
  for (const auto& f : filters) filter_columns.insert(f.column);
  // A value without its column, as in "how many are overdue", is looked up only for row counts and
  // only when no named column gave a filter. `filter_columns` can stay without it, as row counts
  // need no target.
  if (s.ask == Ask::Rows && filters.empty() && !s.words.empty()) {
    if (auto f = unnamed_value_filter(sheet, s.words)) filters.push_back(*f);
  }

  std::vector<const std::vector<std::string>*> matching;
  for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
    const auto& row = sheet.rows[r];
    if (std::all_of(filters.begin(), filters.end(), [&](const Filter& f) { return satisfies(row, f); })) matching.push_back(&row);
  }
  Words said;
  for (const auto& f : filters) said.push_back(filter_words(sheet, f));
  const std::string filter_text = fmt::format("{}", fmt::join(said, " and "));
  const std::size_t d = data_rows(sheet);
  const std::size_t h = matching.size();

  if (s.ask == Ask::Rows) {
    if (filters.empty()) {
      return {fmt::format("There are {} rows of data{} and {} columns.", group(static_cast<double>(d)), s.sheet_piece,
                          column_count(sheet))};
    }
    // Zero is tested before "all", so a sheet without data rows says that none match instead of
    // "All 0 rows".
    if (h == 0) return {fmt::format("No rows have {}{}. There are {} rows in all.", filter_text, s.sheet_piece, group(static_cast<double>(d)))};
    if (h == d) return {fmt::format("All {} rows have {}{}.", group(static_cast<double>(h)), filter_text, s.sheet_piece)};
    return {fmt::format("{} of {} rows have {}{}.", group(static_cast<double>(h)), group(static_cast<double>(d)), filter_text, s.sheet_piece)};
  }

  // The target column.
  std::optional<std::size_t> target;
  std::vector<std::size_t> candidates;
  // Columns already used in a filter are not what is being measured: in "total amount where status
  // is paid" only amount remains. Of those left, the first numeric one in question order wins,
  // else simply the first.
  for (const auto& m : found) {
    if (!filter_columns.contains(m.column)) candidates.push_back(m.column);
  }
  const std::string which = fmt::format("Which column do you mean? The columns are: {}.", header_list(sheet));
  if (!candidates.empty()) {
    const auto numeric = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t c) { return looks_numeric(sheet, c); });
    target = numeric != candidates.end() ? *numeric : candidates.front();
  } else if (!found.empty()) {
    if (s.ask != Ask::Different || filters.empty()) return {which};
    // Every mentioned column serves as a filter here. Counting different values can still use the
    // first filter's column; a sum or an extreme has nothing to work on and asks.
    target = filters.front().column;
  } else {
    // The question seems to name a column that no header matched, so the reply says which words
    // were not found. Words such as "rows" or "people" mean the records themselves and are let
    // through.
    if (const auto at = last_of(s.words, {"for", "of", "column"})) {
      Words asked = asked_column(slice(s.words, *at + 1, s.words.size()), 3);
      if (!asked.empty() && !in({"row", "rows", "lines", "items", "people", "records", "entries"}, asked.front())) {
        return {fmt::format("I could not find a column called {}. The columns are: {}.", fmt::join(asked, " "), header_list(sheet))};
      }
    }
    if (s.ask != Ask::Different) {
      std::vector<std::size_t> numeric;
      for (std::size_t c = 0; c < column_count(sheet); ++c) {
        if (looks_numeric(sheet, c)) numeric.push_back(c);
      }
      // With exactly one numeric column there is no doubt what to measure. Two or more lead to the
      // question back to the reader.
      if (numeric.size() == 1) target = numeric.front();
    }
    if (!target) return {which};
  }

  const std::string name = cell_at(header_of(sheet), *target);
  const std::string rows_piece = filters.empty() ? "" : " for rows with " + filter_text;
  if (s.ask == Ask::Different) {
    std::set<std::string> values;
    for (const auto* row : matching) {
      // Values are compared in normalised form, so "Paid" and "paid " count once, and blank cells
      // are not a value.
      std::string v = norm(cell_at(*row, *target));
      if (!v.empty()) values.insert(std::move(v));
    }
    return {fmt::format("There are {} different values in {}{}.", group(static_cast<double>(values.size())), name, rows_piece)};
  }

  double sum = 0;
  std::size_t numbers = 0, missing = 0;
  std::optional<double> extreme;
  const std::vector<std::string>* extreme_row = nullptr;
  for (const auto* row : matching) {
    const auto n = number_of(cell_at(*row, *target));
    if (!n) {
      ++missing;
      continue;
    }
    sum += *n;
    ++numbers;
    // Strict comparison keeps the first row on a tie. Measures other than highest track the lowest
    // value too, which totals and averages then ignore.
    const bool better = !extreme || (s.ask == Ask::Highest ? *n > *extreme : *n < *extreme);
    if (better) {
      extreme = *n;
      extreme_row = row;
    }
  }
  // This return also protects what follows: past it the average never divides by zero, and
  // `extreme` and `extreme_row` are set.
  if (numbers == 0) return {fmt::format("There are no numbers in {}{}{}.", name, rows_piece, s.sheet_piece)};
  const std::string missing_piece = missing ? fmt::format(" ({} rows had no number there)", group(static_cast<double>(missing))) : "";
  switch (s.ask) {
    case Ask::Total: return {fmt::format("The total of {} is {}{}{}.", name, group(sum), rows_piece, missing_piece)};
    case Ask::Average:
      // Divides by the cells that held a number, not by the matching rows: 10, blank and 20
      // average 15, with the blank reported as a row without a number.
      return {fmt::format("The average of {} is {}{}{}.", name, group(sum / static_cast<double>(numbers)), rows_piece, missing_piece)};
    default:
      return {fmt::format("The {} {} is {}{}. That row: {}.", s.ask == Ask::Highest ? "highest" : "lowest", name,
                          group(*extreme), rows_piece, row_text(*extreme_row))};
  }
}

}  // namespace

std::string norm(std::string_view text) {
  std::vector<char32_t> chars;
  for (std::size_t at = 0; at < text.size();) chars.push_back(utf8::decode(text, at));
  std::string out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    const bool digits_around = i > 0 && i + 1 < chars.size() && is_ascii_digit(chars[i - 1]) && is_ascii_digit(chars[i + 1]);
    if (utf8::is_alphanumeric(c)) utf8::append_lower(out, c);
    else if (c == '.' && digits_around) out.push_back('.');
    else if (c == ',' && digits_around) continue;
    else out.push_back(' ');
  }
  return utf8::collapse_white_space(out);
}

std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto space = text.find(' ', start);
    const auto end = space == std::string_view::npos ? text.size() : space;
    if (end > start) words.emplace_back(text.substr(start, end - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return words;
}

bool has_any(std::string_view text, const std::vector<std::string_view>& phrases) {
  // Padding both sides with a space lets a phrase match at either end of the text, while "min"
  // still does not match inside "minutes".
  const std::string padded = " " + std::string(text) + " ";
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return padded.find(" " + std::string(p) + " ") != std::string::npos; });
}

// Finds which header cells the question names and where. Each column is reported at most once, and
// no word serves two columns. The result is in question order, which `filters_of` needs to cut the
// words between mentions.
std::vector<Mention> mentions(const std::vector<std::string>& words, const std::vector<std::string>& header) {
  struct Header {
    std::size_t column;
    Words words;
  };
  std::vector<Header> headers;
  for (std::size_t column = 0; column < header.size(); ++column) {
    Words w = tokens_of(norm(header[column]));
    std::size_t bytes = 0;
    for (const auto& x : w) bytes += x.size();
    // Empty and one-byte headers are skipped, as a column called "A" would match the article in
    // almost any question.
    if (bytes >= 2) headers.push_back({column, std::move(w)});
  }
  // Longer headers claim their words first, so "average unit price" goes to "Unit Price" as words
  // 1 to 3 and leaves nothing for a column "Price". The stable sort lets equal lengths keep sheet
  // order.
  std::stable_sort(headers.begin(), headers.end(), [](const Header& a, const Header& b) { return a.words.size() > b.words.size(); });
  std::vector<bool> used(words.size(), false);
  std::vector<Mention> found;
  for (const auto& h : headers) {
    const std::size_t k = h.words.size();
    if (k > words.size()) continue;
    for (std::size_t p = 0; p + k <= words.size(); ++p) {
      bool fits = true;
      for (std::size_t j = 0; j < k && fits; ++j) fits = !used[p + j] && words_match(words[p + j], h.words[j]);
      if (!fits) continue;
      for (std::size_t j = 0; j < k; ++j) used[p + j] = true;
      found.push_back({p, p + k, h.column});
      break;
    }
  }
  std::sort(found.begin(), found.end(), [](const Mention& a, const Mention& b) {
    return std::tie(a.start, a.end, a.column) < std::tie(b.start, b.end, b.column);
  });
  return found;
}

// Peels a cell from outside in: brackets, minus, currency signs or code, then a trailing percent
// sign. What is left must be digits, commas and points only, so "12 kg" and "2024-01-05" are no
// numbers.
std::optional<double> number_of(std::string_view cell) {
  std::string_view text = trim(cell);
  bool negative = false;
  // Brackets are the bookkeeping form of a negative: "(12)" is -12. A minus inside them sets the
  // same flag again, so "(-3)" is -3 and not 3.
  if (text.size() >= 3 && text.starts_with('(') && text.ends_with(')')) {
    negative = true;
    text = trim(text.substr(1, text.size() - 2));
  }
  if (skip_prefix(text, "-") || skip_prefix(text, "\u2212")) {
    negative = true;
    text = trim(text);
  }
  skip_signs(text, {"$", "+", "£", "¥", "€", "₹"});
  const std::string lowered = utf8::lower(text.substr(0, std::min<std::size_t>(text.size(), 3)));
  // "rs." must come before "rs": with the shorter code taken first, "Rs.500" would leave ".500"
  // and read as 0.5.
  for (std::string_view code : {"rs.", "rs", "inr", "usd", "eur", "gbp", "us$"}) {
    if (lowered.starts_with(code)) {
      text.remove_prefix(code.size());
      skip_signs(text, {"$", "£", "€", "₹"});
      break;
    }
  }
  while (!text.empty() && (text.back() == '%' || text.back() == ' ')) text.remove_suffix(1);
  text = trim(text);
  if (text.empty() || std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; })) return std::nullopt;
  const auto digits = without_grouping(text);
  if (!digits) return std::nullopt;
  const auto value = plain_decimal(*digits);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

// Words a filter for the reply. The filter's value is normalised, so for equality the first cell
// with the same normalised text lends its own spelling: "paid" is shown as "Paid" if the sheet
// writes it so.
std::string filter_words(const Sheet& sheet, const Filter& filter) {
  const std::string name = cell_at(header_of(sheet), filter.column);
  std::string shown = filter.value;
  const bool equality = filter.comparison == Comparison::Equals || filter.comparison == Comparison::NotEqual;
  if (equality && sheet.rows.size() >= 2) {
    const std::string wanted = norm(filter.value);
    const std::size_t last = std::min(sheet.rows.size(), kNameRows + 1);
    for (std::size_t r = 1; r < last; ++r) {
      const std::string& cell = cell_at(sheet.rows[r], filter.column);
      if (norm(cell) == wanted) {
        shown = cell;
        break;
      }
    }
  }
  // Indexed by the numeric value of `Comparison`, so the order here must follow the enum, and a
  // new comparison needs its form at the same place.
  static constexpr std::string_view kForms[] = {"{} {}",          "{} not {}",   "{} containing {}", "{} more than {}",
                                                "{} less than {}", "{} at least {}", "{} at most {}"};
  return fmt::format(fmt::runtime(kForms[static_cast<std::size_t>(filter.comparison)]), name, shown);
}

std::vector<std::string> asked_column(const std::vector<std::string>& words, std::size_t most) {
  std::size_t from = 0;
  while (from < words.size() && in({"a", "my", "the", "all", "our", "column"}, words[from])) ++from;
  return window(words, from, most);
}

std::vector<std::string> cmp_after(const std::vector<std::string>& words) { return window(words, 0, words.size()); }

std::optional<Counted> count(const std::vector<Sheet>& sheets, std::string_view question) {
  if (sheets.empty()) return std::nullopt;
  const std::string q = norm(question);
  const Words words = tokens_of(q);
  bool counting = false;
  const Ask ask = what_is_asked(q, counting);
  if (!counting) return std::nullopt;
  Counted counted;
  // Each chosen sheet adds its sentence and all its data rows to the total, whether or not they
  // matched the filters. Sheets are named in the text only when there are several.
  for (const Sheet* sheet : sheets_taken(sheets, q, words, ask)) {
    const std::string piece = sheets.size() > 1 && !sheet->name.empty() ? " in \"" + sheet->name + "\"" : "";
    for (auto& line : sheet_sentences({*sheet, piece, words, ask})) counted.lines.push_back(std::move(line));
    counted.rows += data_rows(*sheet);
  }
  counted.complete = !has_any(q, kModelWords);
  return counted;
}

std::string group(double value) {
  // These have no decimal point in their text, which the split below depends on.
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  std::string fixed = fmt::format("{:.2f}", std::fabs(value));
  const auto point = fixed.find('.');
  std::string whole = fixed.substr(0, point);
  std::string fraction = fixed.substr(point + 1);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes before a digit when a multiple of three digits remains: 1234567.5 has seven
    // whole digits, so commas land before the second and the fifth, giving "1,234,567.5".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(whole[i]);
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = fraction.empty() ? grouped : grouped + "." + fraction;
  // The sign is added after rounding, so -0.001, which rounds to "0", does not come out as "-0".
  if (value < 0 && out != "0") out = "-" + out;
  return out;
}

}  // namespace assistant_filecount
