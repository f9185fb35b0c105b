#pragma once
// The word step of the stores' full-text searches: free text as FTS5 prefix terms. Only the words reach the
// MATCH text, each quoted, so punctuation and the query syntax's own characters in what the person typed can
// neither break a query nor widen it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fts_words {

// The words of the text: the pieces between characters that are neither alphanumeric (Unicode letters and
// numbers) nor "_", empty pieces dropped, in order and with their case.
std::vector<std::string> words(std::string_view text);

// Every word as a quoted prefix term ("word"*), joined by single spaces, so each must appear as the start of a
// word; nothing when the text holds no word.
std::optional<std::string> prefix_expression(std::string_view text);

}  // namespace fts_words
