#pragma once
// Compaction of one chat line for a runtime step's context: first the words that tell the model nothing go
// (greetings, thanks, courtesy words, spoken fillers) while quoted text, numbers, names and sentence punctuation
// stay; only a line still over its limit is then shortened (leading words and an ellipsis below 90 characters, a
// head and a tail around a marker that counts what was left out from 90 on). Lengths count characters.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace assistant_compact {

std::string compact(std::string_view text, std::size_t limit);

// A word holds a quote mark or white space, or begins with an apostrophe and is longer than it.
bool has_quote(std::u32string_view word);
// The word's letter core: none for a quoted word, or when trimming non-letters and non-digits from both ends
// leaves nothing or anything but letters.
std::optional<std::u32string> core_of(std::u32string_view word);
// The run of full stops, exclamation and question marks at the end of the word.
std::u32string closing_marks(std::u32string_view word);

}  // namespace assistant_compact
