// Snippets from chat: the two parts read out of a message, the checks, and the card's add and undo, each a whole
// read and write of "snippets.json" in the byte layout the Snippets page writes, under the shared snippets lock.
#include <algorithm>
#include <mutex>

#include "assistant/answers/assistant_library.hpp"
#include "common/failure.hpp"
#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "dictation/side_files.hpp"
#include "protection/data_lock_text.hpp"

namespace assistant_library {
namespace {

// Both limits count characters, after white space has been tidied.
constexpr std::size_t kMostTrigger = 80;
constexpr std::size_t kMostExpansion = 2000;
constexpr const char* kWhatTrigger = "What should the trigger words be?";
constexpr const char* kWhatText = "What should it type?";
constexpr const char* kTriggerLong = "The trigger words are too long. Use a few words.";
constexpr const char* kTextLong = "That text is too long for a snippet here. Add it on the Snippets page.";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Where `needle` (lower case) occurs in the text from `from` on, ASCII letters compared without case.
std::size_t find_no_case(std::string_view text, std::string_view needle, std::size_t from = 0) {
  // The bound keeps the comparison inside the text, so a needle longer than what is left is simply
  // not found.
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(text[at + k]) == needle[k]) ++k;
    if (k == needle.size()) return at;
  }
  return std::string_view::npos;
}

// Covers straight and curly quotes, comma, colon and semicolon. A full stop is not among them, so
// "Best regards." keeps its dot.
bool is_quote_or_stop(char32_t c) {
  return c == '"' || c == '\'' || c == ',' || c == ':' || c == ';' || c == 0x2018 || c == 0x2019 || c == 0x201C ||
         c == 0x201D;
}

// Removes marks from both ends one whole character at a time, and leaves those inside the text
// alone.
std::string_view strip_marks(std::string_view text) {
  while (!text.empty()) {
    std::size_t at = 0;
    if (!is_quote_or_stop(utf8::decode(text, at))) break;
    text.remove_prefix(at);
  }
  while (!text.empty()) {
    // Steps back over UTF-8 continuation bytes to the start of the last character. A closing curly
    // quote is E2 80 9D, so start moves back two bytes and all three are removed together.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    if (!is_quote_or_stop(utf8::decode(text, at))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// Trims again after the marks are gone, because white space may have stood inside the quotes.
std::string cleaned(std::string_view text) {
  return std::string(utf8::trim_white_space(strip_marks(utf8::trim_white_space(text))));
}

std::optional<SnippetItem> said_with_separator(std::string_view typed) {
  const std::size_t when = find_no_case(typed, "when i say ");
  if (when == std::string_view::npos) return std::nullopt;
  const std::string_view rest = typed.substr(when + 11);
  // The order of this list decides, not the place in the text. " then type " must come before "
  // type ", or "brb then type hello" would give the trigger "brb then". A separator that leaves
  // either side empty is passed over.
  for (std::string_view separator : {", type ", " then type ", " type ", ", write ", " write ", ", expand to ",
                                     " expand to ", ", insert ", " insert ", ", paste ", " paste "}) {
    const std::size_t at = find_no_case(rest, separator);
    if (at == std::string_view::npos) continue;
    SnippetItem parts{cleaned(rest.substr(0, at)), cleaned(rest.substr(at + separator.size()))};
    if (!parts.trigger.empty() && !parts.expansion.empty()) return parts;
  }
  return std::nullopt;
}

std::vector<std::string> quoted_texts(std::string_view typed) {
  std::vector<std::string> texts;
  // Holds the byte offset just after an opening quote. Only double quotes count, so apostrophes do
  // no harm, and a quote that is never closed adds nothing.
  std::optional<std::size_t> open;
  for (std::size_t at = 0; at < typed.size();) {
    const std::size_t start = at;
    const char32_t c = utf8::decode(typed, at);
    if (!open && (c == '"' || c == 0x201C)) {
      open = at;
    } else if (open && (c == '"' || c == 0x201D)) {
      texts.emplace_back(utf8::trim_white_space(typed.substr(*open, start - *open)));
      open.reset();
    }
  }
  return texts;
}

std::string trigger_words(std::string_view trigger) { return utf8::collapse_white_space(trigger); }

// The second argument must already be trimmed and in lower case, as only the stored trigger is
// converted here.
bool same_trigger(const SnippetItem& existing, std::string_view lowered) {
  return utf8::lower(utf8::trim_white_space(existing.trigger)) == lowered;
}

}  // namespace

std::optional<SnippetItem> snippet_parts(std::string_view typed) {
  if (auto parts = said_with_separator(typed)) return parts;
  const auto texts = quoted_texts(typed);
  if (texts.size() >= 2 && !texts[0].empty() && !texts[1].empty()) return SnippetItem{texts[0], texts[1]};
  return std::nullopt;
}

// No text at the path means an empty list, but text that does not parse throws. Treating it as
// empty would let the next add overwrite the person's snippets. It takes no lock itself, so a
// caller that writes back must hold it across both steps.
std::vector<SnippetItem> read_snippets(const std::filesystem::path& path) {
  const std::optional<std::string> text = data_lock::read_text(path);
  if (!text) return {};
  const auto parsed = side_files::parse_snippets_json(*text);
  if (!parsed) throw vx::Failure(kSnippetsUnreadable);
  std::vector<SnippetItem> snippets;
  for (const auto& s : *parsed) snippets.push_back({s.trigger, s.expansion});
  return snippets;
}

void write_snippets(const std::filesystem::path& path, const std::vector<SnippetItem>& snippets) {
  std::vector<side_files::Snippet> stored;
  for (const auto& s : snippets) stored.push_back({s.trigger, s.expansion});
  data_lock::write_text(path, side_files::snippets_json(stored));
}

// Returns the tidied pair to store, or throws at the first rule broken. "  Be   Right " becomes
// "Be Right" and clashes with a stored "be right", since triggers are compared in lower case.
SnippetItem check_snippet(std::string_view trigger, std::string_view expansion,
                          const std::vector<SnippetItem>& existing) {
  SnippetItem checked{trigger_words(trigger), std::string(utf8::trim_white_space(expansion))};
  if (checked.trigger.empty()) throw vx::Failure(kWhatTrigger);
  if (checked.expansion.empty()) throw vx::Failure(kWhatText);
  if (utf8::length(checked.trigger) > kMostTrigger) throw vx::Failure(kTriggerLong);
  if (utf8::length(checked.expansion) > kMostExpansion) throw vx::Failure(kTextLong);
  const std::string lowered = utf8::lower(checked.trigger);
  if (std::any_of(existing.begin(), existing.end(), [&](const SnippetItem& s) { return same_trigger(s, lowered); }))
    throw vx::Failure(kSnippetTaken);
  return checked;
}

void add_snippet(const std::filesystem::path& path, std::string_view trigger, std::string_view expansion) {
  // Held across the read, the check and the write, so no other holder of the lock can change the
  // list in between. A failed check throws before the file is touched.
  std::lock_guard hold(side_files::snippets_lock());
  std::vector<SnippetItem> snippets = read_snippets(path);
  snippets.push_back(check_snippet(trigger, expansion, snippets));
  write_snippets(path, snippets);
}

bool remove_snippet(const std::filesystem::path& path, std::string_view trigger, std::string_view expansion) {
  std::lock_guard hold(side_files::snippets_lock());
  std::vector<SnippetItem> snippets = read_snippets(path);
  // Both parts must match exactly, so a snippet edited after it was added is not removed. With no
  // match the file is not written.
  const std::size_t removed =
      std::erase_if(snippets, [&](const SnippetItem& s) { return s.trigger == trigger && s.expansion == expansion; });
  if (removed == 0) return false;
  write_snippets(path, snippets);
  return true;
}

// Reports only a taken trigger, before the draft is complete. Other failures, an unreadable file
// included, give no problem here.
std::optional<std::string> snippet_problem(const assistant_chat::AppBackend& backend,
                                           const assistant_resolver::Draft& draft) {
  const std::string trigger = draft.title.value_or("");
  const std::string text = draft.notes.value_or("");
  if (utf8::trim_white_space(trigger).empty()) return std::nullopt;
  try {
    const std::vector<SnippetItem> snippets = read_snippets(backend.snippets_path());
    // A missing text is checked as "-", because an empty one would throw before the trigger is
    // compared with the stored ones.
    check_snippet(trigger, utf8::trim_white_space(text).empty() ? std::string("-") : text, snippets);
  } catch (const std::exception& failure) {
    if (std::string_view(failure.what()) == kSnippetTaken) return kSnippetTaken;
  }
  return std::nullopt;
}

vx::json plan_snippet(const vx::json& values) {
  // Checked against an empty list, so only blanks and lengths matter here. Duplicates are checked
  // in add_snippet, against the file and under the lock.
  const SnippetItem checked = check_snippet(vx::text_at(values, "trigger"), vx::text_at(values, "text"), {});
  return {{"snippet", {{"trigger", checked.trigger}, {"expansion", checked.expansion}}}};
}

void add_planned_snippet(const assistant_chat::AppBackend& backend, const vx::json& planned) {
  const vx::json& kept = planned["snippet"];
  add_snippet(backend.snippets_path(), vx::text_at(kept, "trigger"), vx::text_at(kept, "expansion"));
  backend.emit("snippets-changed", nullptr);  // an open Snippets page reads the list again
}

// Tells whether the planned pair is in the file now, with both parts equal. A plan without a
// "snippet" object counts as not in place.
bool snippet_in_place(const assistant_chat::AppBackend& backend, const vx::json& planned) {
  const auto kept = planned.is_object() ? planned.find("snippet") : planned.end();
  if (kept == planned.end() || !kept->is_object()) return false;
  const SnippetItem wanted{vx::text_at(*kept, "trigger"), vx::text_at(*kept, "expansion")};
  std::lock_guard hold(side_files::snippets_lock());
  const std::vector<SnippetItem> snippets = read_snippets(backend.snippets_path());
  return std::find(snippets.begin(), snippets.end(), wanted) != snippets.end();
}

// The returned plan has the shape undo_snippet reads, and it holds the tidied words as stored, so
// the exact match on removal can succeed.
vx::json apply_snippet(const assistant_chat::AppBackend& backend, const vx::json& values) {
  const vx::json planned = plan_snippet(values);
  add_planned_snippet(backend, planned);
  return planned;
}

void undo_snippet(const assistant_chat::AppBackend& backend, const vx::json& undo) {
  if (!undo.is_object() || !undo.contains("snippet")) throw vx::Failure("There is nothing to undo on this card.");
  const vx::json& kept = undo["snippet"];
  if (!remove_snippet(backend.snippets_path(), vx::text_at(kept, "trigger"), vx::text_at(kept, "expansion")))
    throw vx::Failure("This snippet was changed since, so it was left as it is.");
  // Sent only after a removal that worked, because the failure above throws first.
  backend.emit("snippets-changed", nullptr);
}

}  // namespace assistant_library
