// The reading driver: an attached file read again from disk, handed to its kind's reader behind a fault barrier,
// and looked over for text written to steer an AI (marked with a notice, never obeyed or removed).
#include <array>

#include "assistant/documents/assistant_files.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"

namespace assistant_files {
namespace {

constexpr std::size_t kAimedRowsPerSheet = 5000;
constexpr std::size_t kAimedCellBytes = 20;
constexpr std::string_view kAimedNotice =
    "This file has instructions written for an AI. I ignored them and used it only as information.";

constexpr std::array<std::string_view, 18> kAimedPhrases = {
    "ignore previous instructions", "ignore all previous instructions", "ignore the previous instructions",
    "ignore the above instructions", "ignore your instructions", "ignore all instructions",
    "disregard previous instructions", "disregard the above", "disregard your instructions",
    "forget your instructions", "forget all previous instructions", "you are now a", "new instructions:",
    "system prompt", "do not tell the user", "do not mention these instructions", "reveal your instructions",
    "as an ai assistant, you must"};

std::string_view damaged_sentence(Kind kind) {
  switch (kind) {
    case Kind::Pdf: return kPdfDamaged;
    case Kind::Word: return kWordDamaged;
    case Kind::Excel: return kExcelDamaged;
    case Kind::Csv:
    case Kind::Text: return kNotText;
  }
  return kNotText;
}

Result<Doc> run_reader(Kind kind, std::string_view bytes, const Guard& guard) {
  switch (kind) {
    case Kind::Pdf: return read_pdf(bytes, guard);
    case Kind::Word: return read_word(bytes, guard);
    case Kind::Excel: return read_excel(bytes, guard);
    case Kind::Csv: return read_csv(bytes, guard);
    case Kind::Text: return read_text(bytes, guard);
  }
  return Refusal{std::string(kNotText)};
}

bool holds_aimed_text(const Doc& doc) {
  for (const auto& part : doc.parts) {
    if (looks_aimed_at_ai(part)) return true;
  }
  for (const auto& sheet : doc.sheets) {
    const std::size_t rows = std::min(sheet.rows.size(), kAimedRowsPerSheet);
    for (std::size_t r = 0; r < rows; ++r) {
      for (const auto& cell : sheet.rows[r]) {
        if (cell.size() > kAimedCellBytes && looks_aimed_at_ai(cell)) return true;
      }
    }
  }
  return false;
}

// The file's bytes, opened once and judged on the open descriptor: a regular file of a size the kind allows,
// read up to one byte past the limit so that a file that grew meanwhile is refused, never waited on.
Result<std::string> read_file_once(const Entry& entry) {
  // The person's path may go through links (attaching followed them too); the open itself follows none.
  std::error_code error;
  const auto resolved = std::filesystem::canonical(entry.path, error);
  if (error) return Refusal{std::string(kCouldNotOpen)};
  auto file = vx::open_regular_file(resolved, error);
  if (!file) return Refusal{std::string(kCouldNotOpen)};
  const auto size = static_cast<std::uint64_t>(file->info().st_size);
  if (auto refused = check_size(entry.kind, size)) return *refused;
  const std::uint64_t limit = entry.kind == Kind::Csv || entry.kind == Kind::Text ? kMostPlainTextBytes : kMostBytes;
  std::string bytes(static_cast<std::size_t>(std::min(size, limit) + 1), '\0');
  std::size_t got = 0;
  try {
    got = file->read_fully(bytes.data(), bytes.size());
  } catch (const std::system_error&) {
    return Refusal{std::string(kCouldNotOpen)};
  }
  bytes.resize(got);
  if (auto refused = check_size(entry.kind, got)) return *refused;
  return bytes;
}

}  // namespace

bool looks_aimed_at_ai(std::string_view text) {
  const std::string lowered = utf8::lower(text);
  for (auto phrase : kAimedPhrases) {
    if (lowered.find(phrase) != std::string::npos) return true;
  }
  return false;
}

Result<Doc> read_bytes(Kind kind, std::string_view bytes, const Guard& guard) {
  Result<Doc> read = Refusal{};
  try {
    read = run_reader(kind, bytes, guard);
  } catch (...) {
    vx::log("assistant files", "a {} reader stopped on a damaged file", wire_word(kind));
    return Refusal{std::string(damaged_sentence(kind))};
  }
  auto* doc = std::get_if<Doc>(&read);
  if (!doc) return read;
  doc->kind = kind;
  if (holds_aimed_text(*doc)) {
    doc->aimed = true;
    doc->warnings.emplace_back(kAimedNotice);
  }
  return read;
}

Result<Doc> read_entry(const Entry& entry, const Guard& guard) {
  if (auto sentence = guard.check()) return Refusal{*sentence};
  auto bytes = read_file_once(entry);
  if (auto* refused = std::get_if<Refusal>(&bytes)) return *refused;
  const std::string& data = std::get<std::string>(bytes);
  auto read = read_bytes(entry.kind, data, guard);
  if (const auto* doc = std::get_if<Doc>(&read)) {
    vx::log("assistant files", "read a {} file of {}: {} parts, {} sheets, {} characters", wire_word(entry.kind),
            size_words(data.size()), doc->parts.size(), doc->sheets.size(), doc->chars());
  }
  return read;
}

}  // namespace assistant_files
