// The PDF reader: the text layer page by page through the PDF library, loaded from memory.
#include <fmt/format.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <mutex>

#include "assistant/documents/assistant_files.hpp"
#include "common/utf8.hpp"

namespace assistant_files {
namespace {

// Turns the bytes of a PDF into a Doc with one part of tidied text for each page read. read_pdf
// asks the guard, looks for the PDF marker and loads the document, then passes each page through
// page_text, without_replacements and tidy_page in that order. Its early exits return a Refusal
// holding the sentence to show.
constexpr std::size_t kMostPages = 200;
constexpr std::size_t kMarkerWithin = 1024;
constexpr std::size_t kPageTextLimit = 25'165'824;
constexpr std::size_t kLeastLettersAndDigits = 20;
constexpr std::string_view kLocked =
    "This PDF is locked with a password. Open it, save a copy without the password, then add that.";

// The library reports damage on standard error line by line; a damaged attachment is the person's news, not the
// log's.
void quiet_library() {
  // The error handler is one setting for the whole process, so call_once installs it a single time
  // even when several reads run at once.
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

bool has_marker(std::string_view bytes) {
  // The marker may follow leading junk, but all five of its characters must lie within the first
  // 1024 bytes.
  const auto window = bytes.substr(0, std::min(bytes.size(), kMarkerWithin));
  return window.find("%PDF-") != std::string_view::npos;
}

// Copies the source bytes of each character except U+FFFD, which stands for bytes that could not
// be decoded, so such marks do not reach the page's text.
std::string without_replacements(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (utf8::decode(text, at) != utf8::kReplacement) out.append(text.substr(start, at - start));
  }
  return out;
}

std::size_t letters_and_digits(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (utf8::is_alphanumeric(utf8::decode(text, at))) ++n;
  }
  return n;
}

// One page's text, or empty when the page cannot give it (a text over the limit counts as failed).
std::string page_text(const poppler::document& document, int index) {
  std::unique_ptr<poppler::page> page(document.create_page(index));
  if (!page) return {};
  const poppler::byte_array raw = page->text().to_utf8();
  if (raw.size() > kPageTextLimit) return {};
  return utf8::lossy(std::string_view(raw.data(), raw.size()));
}

}  // namespace

Result<Doc> read_pdf(std::string_view bytes, const Guard& guard) {
  if (auto sentence = guard.check()) return Refusal{*sentence};
  if (bytes.size() < 5 || !has_marker(bytes)) return Refusal{std::string(kPdfDamaged)};
  quiet_library();
  // The library reads from this buffer without copying it, so bytes must stay alive and unchanged
  // for as long as document does.
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return Refusal{std::string(kPdfDamaged)};
  if (document->is_locked() || document->is_encrypted()) return Refusal{std::string(kLocked)};
  const int pages = document->pages();
  if (pages <= 0) return Refusal{std::string(kPdfDamaged)};

  Doc doc;
  doc.total = static_cast<std::uint64_t>(pages);
  std::size_t found = 0;
  for (int i = 0; i < pages && static_cast<std::size_t>(i) < kMostPages; ++i) {
    if (auto sentence = guard.check()) return Refusal{*sentence};
    std::string tidy = tidy_page(without_replacements(page_text(*document, i)));
    found += letters_and_digits(tidy);
    // A page that gave no text still adds an empty part, so parts[i] stays page i + 1.
    doc.parts.push_back(std::move(tidy));
  }
  if (found < kLeastLettersAndDigits) return Refusal{"This PDF is a scan with no text I can read."};
  if (static_cast<std::size_t>(pages) > kMostPages) {
    doc.warnings.push_back(fmt::format("This PDF has {} pages. I read the first {}.", pages, kMostPages));
  }
  return doc;
}

}  // namespace assistant_files
