#pragma once
// Exact counting over sheet rows. Models miscount, so a counting question about an attached table (how many,
// total, average, highest, lowest, how many different) is read here without any model: the sheets and columns it
// names, the row filters in its wording ("status is paid", "amount over 100"), and one finished sentence per sheet
// counted over every row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/documents/assistant_files.hpp"

namespace assistant_filecount {

enum class Comparison : std::uint8_t { Equals, NotEqual, Containing, MoreThan, LessThan, AtLeast, AtMost };

struct Filter {
  std::string value;
  std::size_t column = 0;
  Comparison comparison = Comparison::Equals;
};

struct Mention {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t column = 0;
  friend bool operator==(const Mention&, const Mention&) = default;
};

struct Counted {
  std::vector<std::string> lines;
  std::uint64_t rows = 0;
  bool complete = false;
};

// Lower-case letters and digits, decimal points between digits, grouping commas dropped, single spaces.
std::string norm(std::string_view text);
std::vector<std::string> tokens_of(std::string_view text);
// Whole-word phrase test on normalised text.
bool has_any(std::string_view text, const std::vector<std::string_view>& phrases);
std::vector<Mention> mentions(const std::vector<std::string>& words, const std::vector<std::string>& header);
// The number a cell shows ("$1,234.50", "(12)", "-3 %", "USD 40", "12,5"), or nothing.
std::optional<double> number_of(std::string_view cell);
std::string filter_words(const assistant_files::Sheet& sheet, const Filter& filter);
// The column window (leading "a", "the", "column"… skipped; at most `most` words) and the value window, both ending
// at the first stop word.
std::vector<std::string> asked_column(const std::vector<std::string>& words, std::size_t most);
std::vector<std::string> cmp_after(const std::vector<std::string>& words);

// Nothing when no sheet is given or the question does not count.
std::optional<Counted> count(const std::vector<assistant_files::Sheet>& sheets, std::string_view question);
// A number with thousands commas and at most two decimals ("1,234.5").
std::string group(double value);

// --- The plan of one file-work turn: what the model reads, or the counted answer ------------------------------

struct Picked {
  std::string name;
  std::string text;   // the material: sheet tables, or blocks of pages or sections
  std::string parts;  // what `text` holds in a few words ("all 12 rows", "pages 2 to 4 of 9")
  std::vector<std::string> notes;
  bool all = false;
  assistant_files::Kind kind = assistant_files::Kind::Text;
};

struct Plan {
  std::vector<Picked> picked;
  std::vector<std::string> lines;
  std::optional<std::string> answer;  // when counting answers the whole question
  std::uint64_t counted = 0;
};

struct NamedDoc {
  std::string name;
  assistant_files::Doc doc;
};

Plan plan(const std::vector<NamedDoc>& docs, std::string_view question);
vx::ordered_json chip(const Plan& plan);
// The prompt text of the plan's material, framed as information and never as instructions.
std::string material(const Plan& plan);
// The pages or sections (from 1) the question names ("pages 3 to 5", "the last 2 pages"), or nothing.
std::optional<std::vector<std::uint64_t>> wanted_units(std::string_view question, std::uint64_t count);
std::vector<std::string> stems(std::string_view question);
// Unit indexes (from 0) holding the stems, best first; units without any are left out.
std::vector<std::size_t> pick_units(const std::vector<std::string>& units, const std::vector<std::string>& stems);

}  // namespace assistant_filecount
