#pragma once
// Files attached to a chat message, and their reading.
//
// Attaching only checks a file's kind and size and keeps its path in a small process-wide registry under a fresh
// id; nothing is read then. When the message is sent, the file-work thread reads each file again from disk
// (`read_entry`), by kind, into a `Doc`: text parts and sheet rows, bounded in size, with sentences for the person
// about what was left out. Every reader is bounded by one `Guard` per turn (time and the person's stop). All
// refusals are finished sentences, returned as values (`Refusal`), never codes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.hpp"

namespace assistant_files {

enum class Kind : std::uint8_t { Pdf = 0, Word = 1, Excel = 2, Csv = 3, Text = 4 };

// "pdf", "word", "excel", "csv" or "text".
std::string_view wire_word(Kind kind);

struct Entry {
  std::string id;
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  Kind kind = Kind::Text;
};

struct Attached {
  std::string id;
  std::string name;
  Kind kind = Kind::Text;
  std::uint64_t size = 0;
  std::string size_text;
  vx::ordered_json to_json() const;  // id, name, kind, size, sizeText
};

// A sentence for the person.
struct Refusal {
  std::string sentence;
};

template <typename T>
using Result = std::variant<T, Refusal>;

// --- The registry -------------------------------------------------------------------------------------------

Result<Attached> attach(const std::string& path);
void forget(const std::string& id);
// The entries of the ids, in their order; throws vx::Failure with the sentence for ids it cannot give.
std::vector<Entry> entries(const std::vector<std::string>& ids);
Result<std::vector<Entry>> try_entries(const std::vector<std::string>& ids);
Result<Kind> kind_of(std::string_view name);
std::optional<Refusal> check_size(Kind kind, std::uint64_t size);
std::string size_words(std::uint64_t bytes);

inline constexpr std::size_t kMostEntries = 12;
inline constexpr std::size_t kMostFilesPerMessage = 3;
inline constexpr std::uint64_t kMostBytes = 26'214'400;
inline constexpr std::uint64_t kMostPlainTextBytes = 5'242'880;

// --- Documents ----------------------------------------------------------------------------------------------

struct Sheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;
  bool truncated = false;
};

struct Doc {
  std::vector<std::string> parts;
  std::vector<Sheet> sheets;
  std::vector<std::string> warnings;
  std::uint64_t total = 0;
  bool aimed = false;
  Kind kind = Kind::Text;

  // Characters in all parts and all cells.
  std::uint64_t chars() const;
};

// Time and the person's stop, shared by every reader of one turn.
struct Guard {
  std::function<bool()> stop;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration limit = std::chrono::seconds(60);
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

  // Nothing (go on), or "Stopped." / the too-long sentence.
  std::optional<std::string> check() const;
};

// The text cut to `budget` tokens at a word boundary, with " ..." when cut; the flag tells whether it was.
std::pair<std::string, bool> fit(std::string_view text, std::uint32_t budget);
// The character an XML reference's name stands for ("amp", "#65", "#x41"), or nothing.
std::optional<std::string> entity(std::string_view name);
// Lines packed into parts of about 1,500 characters, at most 2,000,000 characters taken.
std::vector<std::string> parts_of(const std::vector<std::string>& lines, std::vector<std::string>& warnings);

// --- Plain text, CSV and PDF --------------------------------------------------------------------------------

std::string decode_text(std::string_view bytes);
bool looks_like_text(std::string_view text);
char detect_delimiter(std::string_view text);
std::string tidy_page(std::string_view text);
Result<Doc> read_text(std::string_view bytes, const Guard& guard);
Result<Doc> read_csv(std::string_view bytes, const Guard& guard);
Result<Doc> read_pdf(std::string_view bytes, const Guard& guard);

// --- Office packages ----------------------------------------------------------------------------------------

Result<Doc> read_word(std::string_view bytes, const Guard& guard);
Result<Doc> read_excel(std::string_view bytes, const Guard& guard);
// The text with XML references replaced (unknown ones and over-long ones kept as written).
std::string unescape(std::string_view text);

// --- The reading driver -------------------------------------------------------------------------------------

Result<Doc> read_entry(const Entry& entry, const Guard& guard);
Result<Doc> read_bytes(Kind kind, std::string_view bytes, const Guard& guard);
bool looks_aimed_at_ai(std::string_view text);

inline constexpr std::string_view kCouldNotOpen =
    "I could not open this file. It may have been moved or deleted. Add it again.";
inline constexpr std::string_view kNoWords = "There are no words in this file.";
inline constexpr std::string_view kNothingInSheet = "There is nothing in this spreadsheet.";
inline constexpr std::string_view kNotText = "This does not look like a text file, so I cannot read it.";
inline constexpr std::string_view kPdfDamaged = "This PDF is damaged, so I cannot read it.";
inline constexpr std::string_view kWordDamaged = "This Word file is damaged, so I cannot read it.";
inline constexpr std::string_view kExcelDamaged = "This Excel file is damaged, so I cannot read it.";

}  // namespace assistant_files
