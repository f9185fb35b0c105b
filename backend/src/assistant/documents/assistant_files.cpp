// The attachment registry: kind and size checks at attach time, ids, and the lookup at send time.
#include "assistant/documents/assistant_files.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"

namespace assistant_files {
namespace {

constexpr std::string_view kCanRead = "I can read PDF, Word (.docx), Excel (.xlsx), CSV and text files.";

// Code that touches `list` holds `mutex` while it does: attach, forget and try_entries each lock
// it first.
struct Registry {
  std::mutex mutex;
  std::vector<Entry> list;  // oldest first
};

Registry& registry() {
  static Registry* instance = new Registry();  // outlives the command threads at exit
  return *instance;
}

std::atomic<std::uint64_t> sequence{0};

// The counter alone keeps ids apart within one run; the nanosecond part, in hex, makes a clash
// with an id from an earlier run unlikely. The third file attached at half a second past gives
// "file-3-1dcd6500".
std::string new_id() {
  const std::uint64_t n = sequence.fetch_add(1) + 1;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
  return fmt::format("file-{}-{:x}", n, nanos);
}

// The last component of the path, or nothing where there is none (a root, "..").
std::optional<std::string> last_component(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // The name goes on into to_json and the log's neighbours, so one that is not valid UTF-8 is
  // turned away here.
  if (utf8::first_invalid(name)) return std::nullopt;
  return name;
}

// The extension comes from the file's name and is put in a sentence, so it is cut down to at most
// eight ASCII letters and digits: "p-a_ges2024x" gives "pages202".
std::string extension_hint(std::string_view extension) {
  std::string hint;
  for (char c : extension) {
    const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (ascii_alnum && hint.size() < 8) hint.push_back(c);
  }
  return hint;
}

}  // namespace

std::string_view wire_word(Kind kind) {
  switch (kind) {
    case Kind::Pdf: return "pdf";
    case Kind::Word: return "word";
    case Kind::Excel: return "excel";
    case Kind::Csv: return "csv";
    case Kind::Text: return "text";
  }
  // Reached just for a value outside the enum, as the switch returns for all five kinds.
  return "text";
}

vx::ordered_json Attached::to_json() const {
  vx::ordered_json out;
  out["id"] = id;
  out["name"] = name;
  out["kind"] = std::string(wire_word(kind));
  out["size"] = size;
  out["sizeText"] = size_text;
  return out;
}

// Goes by the name alone and opens nothing. What follows the last dot counts, trimmed and in lower
// case, so "report.final.PDF" is a Pdf.
Result<Kind> kind_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return Refusal{std::string(kCanRead)};
  const std::string extension = utf8::lower(utf8::trim_white_space(name.substr(dot + 1)));
  if (extension.empty()) return Refusal{std::string(kCanRead)};
  static const std::vector<std::pair<std::vector<std::string_view>, Kind>> kinds = {
      {{"pdf"}, Kind::Pdf},
      {{"docx", "docm"}, Kind::Word},
      {{"xlsx", "xlsm"}, Kind::Excel},
      {{"csv", "tsv"}, Kind::Csv},
      {{"txt", "text", "md", "markdown"}, Kind::Text}};
  for (const auto& [words, kind] : kinds) {
    for (auto word : words) {
      if (extension == word) return kind;
    }
  }
  // Kinds that cannot be read but have a way round: the sentence tells the person what to save the
  // file as. Anything in neither table gets the general sentence below.
  static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> refusals = {
      {{"doc", "dot", "rtf", "odt"}, "This is an old Word format. Open it, save it as .docx, then add it again."},
      {{"xls", "xlt"}, "This is an old Excel format. Open it, save it as .xlsx, then add it again."},
      {{"xlsb", "ods"}, "I cannot read this kind of file. Open it, save it as .xlsx or .csv, then add it again."},
      {{"ppt", "pps", "pptx", "ppsx", "odp", "key"},
       "I cannot read PowerPoint files. Save the slides as a PDF, then add that."}};
  for (const auto& [words, sentence] : refusals) {
    for (auto word : words) {
      if (extension == word) return Refusal{std::string(sentence)};
    }
  }
  return Refusal{fmt::format("{} This is a .{} file.", kCanRead, extension_hint(extension))};
}

// Nothing returned means the size is fine. Plain text has the tighter limit: a 6 MB CSV is refused
// while a 6 MB PDF passes.
std::optional<Refusal> check_size(Kind kind, std::uint64_t size) {
  if (size == 0) return Refusal{std::string(kNoWords)};
  if (size > kMostBytes) return Refusal{fmt::format("This file is {}. I can read files up to 25 MB.", size_words(size))};
  const bool plain = kind == Kind::Csv || kind == Kind::Text;
  if (plain && size > kMostPlainTextBytes) {
    return Refusal{fmt::format("This file is {}. I can read CSV and text files up to 5 MB.", size_words(size))};
  }
  return std::nullopt;
}

// Units are powers of 1024, with one decimal below 10 MB: 1536 is "2 KB", 5,500,000 is "5.2 MB"
// and 12,345,678 is "12 MB".
std::string size_words(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  if (bytes < 1'048'576) return fmt::format("{} KB", static_cast<std::uint64_t>(std::round(bytes / 1024.0)));
  const double mb = static_cast<double>(bytes) / 1'048'576.0;
  if (mb < 10) return fmt::format("{:.1f} MB", mb);  // printf rounding: an exact tie goes to the even digit
  return fmt::format("{} MB", static_cast<std::uint64_t>(std::round(mb)));
}

// The name is judged before the disk is touched, and a refused file never enters the registry.
Result<Attached> attach(const std::string& path) {
  const auto name = last_component(path);
  if (!name) return Refusal{std::string(kCouldNotOpen)};
  const auto kind = kind_of(*name);
  if (const auto* refused = std::get_if<Refusal>(&kind)) return *refused;
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes; folders, pipes and devices do
  // not.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Refusal{std::string(kCouldNotOpen)};
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (auto refused = check_size(std::get<Kind>(kind), size)) return *refused;

  Entry entry{new_id(), path, *name, size, std::get<Kind>(kind)};
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Adding and trimming share one lock, so other threads never see more than kMostEntries. The
    // thirteenth file pushes out the oldest, whose id try_entries then refuses.
    r.list.push_back(entry);
    while (r.list.size() > kMostEntries) r.list.erase(r.list.begin());
  }
  // Logged after the lock is released, and without the file's name or path.
  vx::log("assistant files", "attached a {} file of {}", wire_word(entry.kind), size_words(size));
  return Attached{entry.id, entry.name, entry.kind, size, size_words(size)};
}

// An id that is unknown or already pushed out changes nothing.
void forget(const std::string& id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.list, [&](const Entry& e) { return e.id == id; });
}

// All or nothing: one missing id refuses the whole request. An id given twice yields its entry
// twice.
Result<std::vector<Entry>> try_entries(const std::vector<std::string>& ids) {
  if (ids.size() > kMostFilesPerMessage) return Refusal{"I can read up to 3 files at a time."};
  std::vector<Entry> found;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& id : ids) {
    auto it = std::find_if(r.list.begin(), r.list.end(), [&](const Entry& e) { return e.id == id; });
    if (it == r.list.end()) return Refusal{"I no longer have this file. Add it again."};
    // A copy, so the caller can go on using it after the lock is gone and the registry has
    // changed.
    found.push_back(*it);
  }
  return found;
}

// The throwing form of try_entries, with the same sentence carried in the failure.
std::vector<Entry> entries(const std::vector<std::string>& ids) {
  auto found = try_entries(ids);
  if (auto* refused = std::get_if<Refusal>(&found)) throw vx::Failure(refused->sentence);
  return std::get<std::vector<Entry>>(std::move(found));
}

}  // namespace assistant_files
