#pragma once
// The vocabulary and the snippets as files in the data folder: "vocabulary.txt" (one term per line) and
// "snippets.json" (a pretty-printed array of {trigger, expansion} in one fixed byte layout that every writer of
// the file shares). Every read and write goes through the side-file layer of data protection. The loaders used
// by dictation never fail: anything unreadable is an empty list.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/text_snippets.hpp"

namespace side_files {

using text_snippets::Snippet;

inline constexpr const char* kSnippetsFile = "snippets.json";
inline constexpr const char* kVocabularyFile = "vocabulary.txt";

// The "snippets.json" bytes of the list: "[]" when empty, else two-space indented objects, keys in the order
// trigger, expansion, no line feed after the closing bracket.
std::string snippets_json(const std::vector<Snippet>& snippets);
// The list exactly as stored, or nothing when the text is not one array of objects that each hold the string
// keys trigger and expansion once (other keys are ignored).
std::optional<std::vector<Snippet>> parse_snippets_json(std::string_view text);

// The terms joined by line feeds with a final line feed; nothing at all for no terms.
std::string vocabulary_text(const std::vector<std::string>& terms);
// The lines, trimmed, without the empty ones; order and duplicates kept.
std::vector<std::string> parse_vocabulary_text(std::string_view text);

// What a save keeps: both sides trimmed, snippets with an empty side dropped.
std::vector<Snippet> clean_snippets(const std::vector<Snippet>& snippets);
// What a save keeps: terms trimmed, empty ones dropped.
std::vector<std::string> clean_terms(const std::vector<std::string>& terms);

// The stored snippets; an empty list when the file is missing, unreadable or not a valid snippet array.
std::vector<Snippet> load_snippets(const std::filesystem::path& data_dir);
// The stored terms only, as the vocabulary pages edit them; an empty list when nothing can be read.
std::vector<std::string> load_vocabulary_terms(const std::filesystem::path& data_dir);
// The vocabulary of a dictation: the stored terms, followed by the code-mode phrases while code mode is on.
std::vector<std::string> load_vocabulary(const std::filesystem::path& data_dir);

// The stored snippets for a page: throws vx::Failure with the side-file layer's sentence when the file exists
// but cannot be read; a missing or unparsable file gives an empty list.
std::vector<Snippet> read_snippets_for_page(const std::filesystem::path& data_dir);
// The stored terms for a page, with the same failure rule.
std::vector<std::string> read_vocabulary_for_page(const std::filesystem::path& data_dir);

// Held by every change of "snippets.json" in this process (the Snippets page's save, the assistant's add and
// undo, each of which reads the file and writes it whole), so that no change is lost under another.
std::mutex& snippets_lock();

// Clean and replace the whole file; throw vx::Failure with the side-file layer's sentence on failure.
void save_snippets(const std::filesystem::path& data_dir, const std::vector<Snippet>& snippets);
// The same, made from `base` (the list as a page read it): refused with kSnippetsChangedSince, and nothing
// written, when the file no longer holds that list, so that a change made elsewhere meanwhile is never lost.
inline constexpr const char* kSnippetsChangedSince =
    "Your snippets were changed elsewhere meanwhile. The list now shows them as they are; make your change again.";
void save_snippets_over(const std::filesystem::path& data_dir, const std::vector<Snippet>& base,
                        const std::vector<Snippet>& snippets);
void save_vocabulary(const std::filesystem::path& data_dir, const std::vector<std::string>& terms);

}  // namespace side_files
