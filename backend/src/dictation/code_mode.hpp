#pragma once
// Code mode: dictated speech becomes text for an editor or a terminal. Spoken symbol names become symbols
// ("open paren" → "("), a casing phrase joins the following words into one identifier ("camel case get user
// name" → "getUserName"), small number words next to symbols become digits, and the pieces are rendered with
// the spacing code usually has. The work runs in stages over a word list and then a piece list; everything here
// is pure.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace code_mode {

enum class Spacing { Spaced, Joined, Trailing, OpenBrace, Opener, Closer, Quote, Break };
enum class Casing { Camel, Pascal, Snake, Constant };

struct SymbolPhrase {
  std::string_view say;     // one to four lower-case words
  std::string_view symbol;  // what is typed
  Spacing spacing;
};

extern const std::array<SymbolPhrase, 102> SYMBOL_PHRASES;

struct CasingPhrase {
  std::string_view first;
  std::string_view second;
  Casing casing;
};

inline constexpr std::array<CasingPhrase, 4> CASING_PHRASES{{
    {"camel", "case", Casing::Camel},
    {"pascal", "case", Casing::Pascal},
    {"snake", "case", Casing::Snake},
    {"constant", "case", Casing::Constant},
}};

// One word of the text and the character ("-", "=" or none) that joined it to the next inside one token.
struct Word {
  std::string text;
  char joiner = 0;
};

struct SymbolMatch {
  std::string_view symbol;
  std::size_t words;
  Spacing spacing;
};

// The longest symbol phrase (at most `maximum` words) that starts at `start`.
std::optional<SymbolMatch> symbol_at(const std::vector<Word>& words, std::size_t start, std::size_t maximum);

// The casing phrase made of the two words at `start`.
std::optional<Casing> casing_at(const std::vector<Word>& words, std::size_t start);

// The identifier of the lower-case, non-empty words in the given shape.
std::string apply_case(Casing casing, const std::vector<std::string>& words);

// The word without the punctuation a speech engine adds on its own ("!", ",", ".", ":", ";", "?") at either end.
std::string_view strip_invented_punctuation(std::string_view word);

// The word with its first character upper-cased when that is a-z.
std::string capitalise_word(std::string_view word);

// The text as code.
std::string apply(std::string_view text);

// The 102 symbol phrases in table order, then the four casing phrases: the spelling hints of code mode.
std::vector<std::string> glossary_terms();

// The help list: one object {symbol, say} per distinct symbol, then the four casing examples.
vx::json phrases_for_help();

}  // namespace code_mode
