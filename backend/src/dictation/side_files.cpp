/*
 * Converts the snippet list and the vocabulary to file text and back, and loads, cleans and saves
 * both through data_lock. Snippet parsing is strict, so one bad element rejects the whole list,
 * while vocabulary parsing takes every non-blank line as a term. The dictation loaders read
 * through quiet_read, which turns an exception into no text; the page readers let it reach the
 * caller. Both snippet saves hold snippets_lock while they check the present file and then write
 * the cleaned list.
 */
#include "dictation/side_files.hpp"

#include <fmt/format.h>

#include <set>

#include "common/text_fields.hpp"
#include "common/files.hpp"
#include "common/failure.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "dictation/code_mode.hpp"
#include "settings/settings.hpp"
#include "protection/data_lock_text.hpp"

namespace side_files {
namespace {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and pass for a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Whether a snippet object repeats one of its keys; nlohmann's reader would keep the last one silently. Only
// the objects that are elements of the array count: values under ignored keys are not looked into.
struct DuplicateKeyWatch {
  std::vector<bool> open_containers;  // true for an object
  // Keys met so far in the current element, emptied as the next one opens, so two snippets may
  // each have a "trigger".
  std::set<std::string> element_keys;
  bool found = false;

  // Called by the parser at each event. Returning true keeps every value, so the verdict is
  // carried by `found` alone.
  bool operator()(int /*depth*/, vx::json::parse_event_t event, vx::json& parsed) {
    using Event = vx::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        open_containers.push_back(event == Event::object_start);
        // The push has to come first: at the "{" of "[{" the stack is then {false, true} and the
        // test holds. An object nested deeper leaves the set untouched.
        if (is_element_object()) element_keys.clear();
        break;
      case Event::object_end:
      case Event::array_end:
        if (!open_containers.empty()) open_containers.pop_back();
        break;
      case Event::key:
        if (is_element_object() && !element_keys.insert(parsed.get<std::string>()).second) found = true;
        break;
      default: break;
    }
    return true;
  }

  // Exactly two containers open, an array outside and an object inside. In [{"a":{"b":1}}] the key
  // a is checked at depth two, while b sits at depth three and is passed over.
  bool is_element_object() const { return open_containers.size() == 2 && open_containers[1] && !open_containers[0]; }
};

std::optional<Snippet> snippet_of(const vx::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto trigger = element.find("trigger");
  auto expansion = element.find("expansion");
  if (trigger == element.end() || expansion == element.end()) return std::nullopt;
  // The types are checked first because get<std::string>() throws on a value that is not a string.
  if (!trigger->is_string() || !expansion->is_string()) return std::nullopt;
  return Snippet{trigger->get<std::string>(), expansion->get<std::string>()};
}

std::vector<Snippet> snippets_from_text(const std::optional<std::string>& text) {
  if (!text) return {};
  return parse_snippets_json(*text).value_or(std::vector<Snippet>{});
}

std::vector<std::string> terms_from_text(const std::optional<std::string>& text) {
  if (!text) return {};
  return parse_vocabulary_text(*text);
}

// The file's text, or nothing when it is missing or cannot be read: the loaders of a dictation never fail.
std::optional<std::string> quiet_read(const std::filesystem::path& path) {
  try {
    return data_lock::read_text(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A snippets.json that reads as text but holds no snippet list (cut off by another program, edited by hand) gives
// the pages an empty list; a save would replace it unseen, so it is moved aside first and the save refused with
// the sentence of a file that cannot be read. What cannot be read at all is left to the side-file layer.
void keep_aside_unless_a_snippet_list(const std::filesystem::path& path) {
  std::optional<std::string> text;
  try {
    text = data_lock::read_text(path);
  } catch (const std::exception&) {
    return;
  }
  // No text, blank text and a valid list all let the save go ahead, an empty array included.
  if (!text || utf8::trim_white_space(*text).empty() || parse_snippets_json(*text)) return;
  if (auto refused = vx::refuse_over_unreadable(path, [](std::string_view) { return false; }))
    throw vx::Failure(*refused);
}

// Each file is created by its first save, so the data folder may not exist yet.
void ensure_folder(const std::filesystem::path& data_dir) {
  // A folder that already exists sets no error, so this can run before every save.
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) throw vx::Failure(fmt::format("Voxmere could not create its data folder: {}", vx::error_text(error)));
}

}  // namespace

std::string snippets_json(const std::vector<Snippet>& snippets) {
  if (snippets.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t k = 0; k < snippets.size(); ++k) {
    out += "  {\n    \"trigger\": ";
    append_json_string(out, snippets[k].trigger);
    out += ",\n    \"expansion\": ";
    append_json_string(out, snippets[k].expansion);
    out += k + 1 < snippets.size() ? "\n  },\n" : "\n  }\n";
  }
  out += ']';
  return out;
}

std::optional<std::vector<Snippet>> parse_snippets_json(std::string_view text) {
  DuplicateKeyWatch watch;
  // The parser keeps its callback in a std::function, which copies what it is given. Without
  // std::ref the copy would record the duplicates and `found` would stay false here.
  vx::json parsed = vx::json::parse(text.begin(), text.end(), std::ref(watch), /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array() || watch.found) return std::nullopt;
  std::vector<Snippet> snippets;
  snippets.reserve(parsed.size());
  for (const auto& element : parsed) {
    auto snippet = snippet_of(element);
    // One unfit element makes the whole text count as no list; skipping it would let a later save
    // drop it silently.
    if (!snippet) return std::nullopt;
    snippets.push_back(std::move(*snippet));
  }
  return snippets;
}

std::string vocabulary_text(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& term : terms) {
    out += term;
    out += '\n';
  }
  return out;
}

std::vector<std::string> parse_vocabulary_text(std::string_view text) {
  std::vector<std::string> terms;
  std::size_t start = 0;
  // The start may equal the size, where substr still gives an empty view; the step past `end` then
  // finishes the loop. For "a\r\nb" the starts are 0, 3 and 5, giving "a" and "b".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a carriage return that stands before a line feed is removed here.
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    if (auto term = utf8::trim_white_space(line); !term.empty()) terms.emplace_back(term);
    start = end + 1;
  }
  return terms;
}

std::vector<Snippet> clean_snippets(const std::vector<Snippet>& snippets) {
  std::vector<Snippet> kept;
  for (const auto& snippet : snippets) {
    const std::string one_line = text_fields::one_line(snippet.trigger);
    const std::string lines = text_fields::many_lines(snippet.expansion);
    auto trigger = utf8::trim_white_space(one_line);
    auto expansion = utf8::trim_white_space(lines);
    // A snippet needs both sides after trimming: trigger "brb" with an expansion of blanks is
    // dropped whole.
    if (!trigger.empty() && !expansion.empty()) kept.push_back({std::string(trigger), std::string(expansion)});
  }
  return kept;
}

namespace {

// Wider than the line feed that parse_vocabulary_text splits on: the Unicode next-line, line and
// paragraph separators count too.
bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The file keeps one term a line, so a term's own line breaks become blanks: each run of them one space.
std::string on_one_line(std::string_view term) {
  std::string out;
  bool in_break = false;
  for (std::size_t at = 0; at < term.size();) {
    std::size_t start = at;
    // decode moves `at` past the character, so start to `at` are its bytes, copied unchanged
    // below. "New\r\nYork" becomes "New York": the second break finds in_break set and adds
    // nothing.
    if (is_line_break(utf8::decode(term, at))) {
      if (!in_break) out += ' ';
      in_break = true;
    } else {
      out.append(term.substr(start, at - start));
      in_break = false;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> clean_terms(const std::vector<std::string>& terms) {
  std::vector<std::string> kept;
  for (const auto& term : terms) {
    // Joining comes before trimming, so a term made only of line breaks shrinks to one space and
    // is then dropped.
    std::string single = on_one_line(term);
    if (auto trimmed = utf8::trim_white_space(single); !trimmed.empty()) kept.emplace_back(trimmed);
  }
  return kept;
}

std::vector<Snippet> load_snippets(const std::filesystem::path& data_dir) {
  return snippets_from_text(quiet_read(data_dir / kSnippetsFile));
}

std::vector<std::string> load_vocabulary_terms(const std::filesystem::path& data_dir) {
  return terms_from_text(quiet_read(data_dir / kVocabularyFile));
}

std::vector<std::string> load_vocabulary(const std::filesystem::path& data_dir) {
  auto terms = load_vocabulary_terms(data_dir);
  if (settings::load_settings().code_mode) {
    // Phrases are appended without comparison, so one that the person also stored appears twice.
    for (auto& phrase : code_mode::glossary_terms()) terms.push_back(std::move(phrase));
  }
  return terms;
}

std::vector<Snippet> read_snippets_for_page(const std::filesystem::path& data_dir) {
  return snippets_from_text(data_lock::read_text(data_dir / kSnippetsFile));
}

std::vector<std::string> read_vocabulary_for_page(const std::filesystem::path& data_dir) {
  return terms_from_text(data_lock::read_text(data_dir / kVocabularyFile));
}

// The mutex is not recursive and both snippet saves take it themselves, so a caller that already
// holds it must not call them.
std::mutex& snippets_lock() {
  static std::mutex lock;
  return lock;
}

void save_snippets(const std::filesystem::path& data_dir, const std::vector<Snippet>& snippets) {
  ensure_folder(data_dir);
  std::lock_guard hold(snippets_lock());
  // Done under the lock, so that no other holder can change the file between this check and the
  // write.
  keep_aside_unless_a_snippet_list(data_dir / kSnippetsFile);
  data_lock::write_text(data_dir / kSnippetsFile, snippets_json(clean_snippets(snippets)));
}

void save_snippets_over(const std::filesystem::path& data_dir, const std::vector<Snippet>& base,
                        const std::vector<Snippet>& snippets) {
  ensure_folder(data_dir);
  std::lock_guard hold(snippets_lock());
  // Must precede the comparison: an unparsable file reads as an empty list and would match an
  // empty `base`.
  keep_aside_unless_a_snippet_list(data_dir / kSnippetsFile);
  // Compares content and order with the stored list, before the new one is cleaned. With `base`
  // {a, b} and a file now holding {a, b, c}, the save is refused; a missing file matches an empty
  // `base`.
  if (read_snippets_for_page(data_dir) != base) throw vx::Failure(kSnippetsChangedSince);
  data_lock::write_text(data_dir / kSnippetsFile, snippets_json(clean_snippets(snippets)));
}

void save_vocabulary(const std::filesystem::path& data_dir, const std::vector<std::string>& terms) {
  ensure_folder(data_dir);
  // Without clean_terms, a term holding a line feed would come back as two terms at the next read.
  data_lock::write_text(data_dir / kVocabularyFile, vocabulary_text(clean_terms(terms)));
}

}  // namespace side_files
