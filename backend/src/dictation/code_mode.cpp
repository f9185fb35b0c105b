/*
 * Turns dictated words into program text: spoken phrases become symbols, and the words after a
 * casing phrase are joined into one identifier. The text is split into words, these become a list
 * of word and symbol pieces, number words beside symbols turn into digits, and the pieces are
 * written out with the spacing each symbol asks for. Matching uses lower-case forms without outer
 * punctuation, while ordinary words keep their capitals until the last step. The same phrase
 * tables supply the spelling hints and the help list.
 */
#include "dictation/code_mode.hpp"

#include <algorithm>
#include <unordered_map>

#include "common/utf8.hpp"
#include "dictation/word_helpers.hpp"

namespace code_mode {

using S = Spacing;

// Row order matters for the spelling hints: it is the order in which `glossary_terms` lists the phrases.
const std::array<SymbolPhrase, 102> SYMBOL_PHRASES{{
    {"equals equals equals", "===", S::Spaced},
    {"triple equals", "===", S::Spaced},
    {"strict equals", "===", S::Spaced},
    {"not equals equals", "!==", S::Spaced},
    {"strict not equals", "!==", S::Spaced},
    {"equals equals", "==", S::Spaced},
    {"double equals", "==", S::Spaced},
    {"not equals", "!=", S::Spaced},
    {"bang equals", "!=", S::Spaced},
    {"less than or equal", "<=", S::Spaced},
    {"greater than or equal", ">=", S::Spaced},
    {"fat arrow", "=>", S::Spaced},
    {"arrow", "=>", S::Spaced},
    {"thin arrow", "->", S::Spaced},
    {"left arrow", "<-", S::Spaced},
    {"double ampersand", "&&", S::Spaced},
    {"logical and", "&&", S::Spaced},
    {"double pipe", "||", S::Spaced},
    {"logical or", "||", S::Spaced},
    {"plus plus", "++", S::Joined},
    {"minus minus", "--", S::Joined},
    {"plus equals", "+=", S::Spaced},
    {"minus equals", "-=", S::Spaced},
    {"double colon", "::", S::Joined},
    {"double slash", "//", S::Spaced},
    {"line comment", "//", S::Spaced},
    {"double star", "**", S::Spaced},
    {"dot dot dot", "...", S::Joined},
    {"spread", "...", S::Joined},
    {"ellipsis", "...", S::Joined},
    {"double question", "??", S::Spaced},
    {"optional chain", "?.", S::Joined},
    {"open paren", "(", S::Opener},
    {"open parenthesis", "(", S::Opener},
    {"left paren", "(", S::Opener},
    {"close paren", ")", S::Closer},
    {"close parenthesis", ")", S::Closer},
    {"right paren", ")", S::Closer},
    {"open parent", "(", S::Opener},
    {"close parent", ")", S::Closer},
    {"open bracket", "[", S::Opener},
    {"open square bracket", "[", S::Opener},
    {"close bracket", "]", S::Closer},
    {"close square bracket", "]", S::Closer},
    {"open brace", "{", S::OpenBrace},
    {"open curly", "{", S::OpenBrace},
    {"open curly brace", "{", S::OpenBrace},
    {"close brace", "}", S::Closer},
    {"close curly", "}", S::Closer},
    {"close curly brace", "}", S::Closer},
    {"open angle", "<", S::Opener},
    {"close angle", ">", S::Closer},
    {"less than", "<", S::Spaced},
    {"greater than", ">", S::Spaced},
    {"double quote", "\"", S::Quote},
    {"quote", "\"", S::Quote},
    {"single quote", "'", S::Quote},
    {"apostrophe", "'", S::Joined},
    {"backtick", "`", S::Quote},
    {"back tick", "`", S::Quote},
    {"semicolon", ";", S::Trailing},
    {"semi colon", ";", S::Trailing},
    {"colon", ":", S::Trailing},
    {"comma", ",", S::Trailing},
    {"dot", ".", S::Joined},
    {"period", ".", S::Joined},
    {"question mark", "?", S::Trailing},
    {"exclamation mark", "!", S::Trailing},
    {"bang", "!", S::Joined},
    {"plus", "+", S::Spaced},
    {"minus", "-", S::Spaced},
    {"hyphen", "-", S::Joined},
    {"star", "*", S::Spaced},
    {"asterisk", "*", S::Spaced},
    {"slash", "/", S::Joined},
    {"forward slash", "/", S::Joined},
    {"backslash", "\\", S::Joined},
    {"back slash", "\\", S::Joined},
    {"equals", "=", S::Spaced},
    {"equal sign", "=", S::Spaced},
    {"percent", "%", S::Spaced},
    {"modulo", "%", S::Spaced},
    {"caret", "^", S::Spaced},
    {"hash", "#", S::Joined},
    {"pound", "#", S::Joined},
    {"hash tag", "#", S::Joined},
    {"at sign", "@", S::Joined},
    {"at", "@", S::Joined},
    {"dollar", "$", S::Joined},
    {"dollar sign", "$", S::Joined},
    {"ampersand", "&", S::Spaced},
    {"pipe", "|", S::Spaced},
    {"vertical bar", "|", S::Spaced},
    {"tilde", "~", S::Joined},
    {"underscore", "_", S::Joined},
    {"question", "?", S::Joined},
    {"new line", "\n", S::Break},
    {"newline", "\n", S::Break},
    {"new paragraph", "\n\n", S::Break},
    {"blank line", "\n\n", S::Break},
    {"tab", "\t", S::Joined},
    {"space", " ", S::Joined},
}};

namespace {

// The position of a word is its value ("zero" at 0, "twelve" at 12), so the order must not change.
constexpr std::array<std::string_view, 13> NUMBER_WORDS{"zero", "one", "two",   "three", "four",   "five",  "six",
                                                        "seven", "eight", "nine", "ten",  "eleven", "twelve"};

// Words that keep a space before an opening bracket: "if (x" but "print(x". `render` compares in
// lower case, so the entries must be lower case.
constexpr std::array<std::string_view, 18> CONTROL_WORDS{"if",    "in",     "or",    "for",   "and",   "not",
                                                         "elif",  "else",   "case",  "with",  "while", "catch",
                                                         "await", "yield",  "match", "switch", "return", "assert"};

// Words whose capital is removed at the start of a statement. Entries must be lower case, because
// the word is lowered before the search.
constexpr std::array<std::string_view, 61> CODE_KEYWORDS{
    "if",     "else",    "for",    "while",  "do",      "switch",  "case",  "break",    "continue", "return",
    "const",  "let",     "var",    "function", "class", "import",  "export", "from",    "def",      "async",
    "await",  "try",     "catch",  "finally", "throw",  "new",     "public", "private", "protected", "static",
    "void",   "int",     "bool",   "true",   "false",   "null",    "none",  "self",     "this",     "fn",
    "pub",    "use",     "mod",    "impl",   "struct",  "enum",    "trait", "match",    "print",    "echo",
    "select", "insert",  "update", "delete", "where",   "with",    "in",    "is",       "not",      "and",
    "or"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_invented_punctuation(char c) {
  return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}

// The form in which words are compared with the phrase tables: "Equals," becomes "equals".
std::string spoken_form(const Word& word) { return word_helpers::ascii_lower(strip_invented_punctuation(word.text)); }

// Maps a phrase to its row, built once on the first call. The keys are views of the table's own
// text, and `emplace` would keep the earlier row if a phrase were listed twice.
const std::unordered_map<std::string_view, std::size_t>& phrase_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, std::size_t> map;
    for (std::size_t row = 0; row < SYMBOL_PHRASES.size(); ++row) map.emplace(SYMBOL_PHRASES[row].say, row);
    return map;
  }();
  return index;
}

// Used as a set: a word that begins no phrase is turned down with one lookup, before any phrase
// text is put together. For a one-word phrase `find` returns npos and the whole word is the key.
const std::unordered_map<std::string_view, bool>& phrase_first_words() {
  static const auto firsts = [] {
    std::unordered_map<std::string_view, bool> map;
    for (const auto& row : SYMBOL_PHRASES) map.emplace(row.say.substr(0, row.say.find(' ')), true);
    return map;
  }();
  return firsts;
}

// `symbol_at` and `casing_at` over the spoken forms of the words, computed once per text.
std::optional<SymbolMatch> symbol_in(const std::vector<std::string>& spoken, std::size_t start, std::size_t maximum) {
  if (start >= spoken.size() || !phrase_first_words().count(spoken[start])) return std::nullopt;
  // The check above guarantees that `start` is below the size, so the subtraction cannot wrap
  // around.
  std::size_t longest = std::min(maximum, spoken.size() - start);
  const auto& index = phrase_index();
  std::string phrase;
  // The longest phrase is tried first, so "equals equals equals" gives one "===" and not three
  // "=", and "at sign" is not cut short to "at".
  for (std::size_t k = longest; k >= 1; --k) {
    phrase = spoken[start];
    for (std::size_t w = 1; w < k; ++w) (phrase += ' ') += spoken[start + w];
    if (auto found = index.find(phrase); found != index.end()) {
      const auto& row = SYMBOL_PHRASES[found->second];
      return SymbolMatch{row.symbol, k, row.spacing};
    }
  }
  return std::nullopt;
}

std::optional<Casing> casing_in(const std::vector<std::string>& spoken, std::size_t start) {
  // Two words are needed, and the size is tested before the second is read. The second must be
  // "case"; the table then decides on the first word alone.
  if (start + 2 > spoken.size() || spoken[start + 1] != "case") return std::nullopt;
  for (const auto& phrase : CASING_PHRASES) {
    if (phrase.first == spoken[start]) return phrase.casing;
  }
  return std::nullopt;
}

// Needs start <= end <= words.size(): the difference is unsigned, and the words are read without a
// further check.
std::vector<std::string> spoken_forms(const std::vector<Word>& words, std::size_t start, std::size_t end) {
  std::vector<std::string> spoken;
  spoken.reserve(end - start);
  for (std::size_t k = start; k < end; ++k) spoken.push_back(spoken_form(words[k]));
  return spoken;
}

bool is_separator(char c) { return c == '-' || c == '='; }

// A token joined by single "-" or "=" characters ("user-name", "x=5") splits there; "a==b", "-5", "x=" stay.
bool splits_at_joiners(std::string_view token) {
  if (token.find_first_of("-=") == std::string_view::npos) return false;
  // The search above has found a separator, so the token is not empty and front() and back() may
  // be read.
  if (is_separator(token.front()) || is_separator(token.back())) return false;
  for (std::size_t k = 1; k < token.size(); ++k) {
    if (is_separator(token[k]) && is_separator(token[k - 1])) return false;
  }
  return true;
}

// Punctuation is stripped from the ends of a token before it is tested for joiners. Each word
// carries the character that stood between it and the next one, or 0: "a-b=c" becomes a with '-',
// b with '=' and c with 0.
std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> words;
  for (auto raw : word_helpers::split_words(text)) {
    auto token = strip_invented_punctuation(raw);
    if (token.empty()) continue;
    if (!splits_at_joiners(token)) {
      words.push_back({std::string(token), 0});
      continue;
    }
    std::size_t start = 0;
    for (std::size_t k = 0; k < token.size(); ++k) {
      if (!is_separator(token[k])) continue;
      words.push_back({std::string(token.substr(start, k - start)), token[k]});
      start = k + 1;
    }
    // The part after the last separator. It is never empty, since a token that ends in a separator
    // is not split.
    words.push_back({std::string(token.substr(start)), 0});
  }
  return words;
}

// One unit of output. `spacing` is read for symbols only; words are spaced by the state that
// `render` keeps.
struct Piece {
  std::string text;
  bool is_word = false;
  Spacing spacing = Spacing::Joined;  // for symbols
};

Piece word_piece(std::string text) { return {std::move(text), true, Spacing::Joined}; }
Piece symbol_piece(std::string_view symbol, Spacing spacing) { return {std::string(symbol), false, spacing}; }

// Walks the words once and at each position tries a casing phrase, then a symbol phrase, then
// takes the word as it is. `pending` is the joiner after the last word taken, written only when
// the next piece is known: "user-name" comes back with its hyphen and "x=5" as "x = 5".
std::vector<Piece> pieces_of(const std::vector<Word>& words) {
  std::vector<Piece> pieces;
  const std::size_t n = words.size();
  char pending = 0;
  // After a phrase or a cased run only "=" is carried on. Hyphens inside a phrase vanish too, so
  // "semi-colon" still gives ";".
  auto joiner_after = [&](std::size_t last) -> char { return words[last].joiner == '=' ? '=' : 0; };
  const auto spoken = spoken_forms(words, 0, n);
  for (std::size_t i = 0; i < n;) {
    // A casing phrase counts only when at least one word follows it; at the end of the text its
    // two words stay ordinary words.
    if (auto casing = casing_in(spoken, i); casing && i + 2 < n) {
      std::vector<std::string> run;
      std::size_t j = i + 2;
      for (; j < n; ++j) {
        // The run goes on until the next symbol or casing phrase, or to the end of the text:
        // "camel case get user name equals five" takes three words and gives getUserName. The 4 is
        // the word count of the longest phrases in the table, such as "less than or equal"; a
        // longer row would need a larger number here and below.
        if (symbol_in(spoken, j, 4) || casing_in(spoken, j)) break;
        if (!spoken[j].empty()) run.push_back(spoken[j]);
      }
      // With a symbol right after the casing phrase there is nothing to join, and control falls
      // through to the plain handling: "snake case comma" gives "snake case,".
      if (!run.empty()) {
        pieces.push_back(word_piece(apply_case(*casing, run)));
        pending = joiner_after(j - 1);
        i = j;
        continue;
      }
    }
    if (auto symbol = symbol_in(spoken, i, 4)) {
      // A hyphen waiting before a symbol is dropped, while "=" is still written.
      if (pending == '=') pieces.push_back(symbol_piece("=", Spacing::Spaced));
      pieces.push_back(symbol_piece(symbol->symbol, symbol->spacing));
      pending = joiner_after(i + symbol->words - 1);
      i += symbol->words;
      continue;
    }
    if (pending == '=') pieces.push_back(symbol_piece("=", Spacing::Spaced));
    if (pending == '-') pieces.push_back(symbol_piece("-", Spacing::Joined));
    pieces.push_back(word_piece(words[i].text));
    pending = words[i].joiner;
    i += 1;
  }
  return pieces;
}

bool is_quote_character(std::string_view symbol) { return symbol == "\"" || symbol == "'" || symbol == "`"; }

// Number words next to a symbol become digits, except inside a string or a comment.
void digits_for_number_words(std::vector<Piece>& pieces) {
  bool in_comment = false, in_string = false;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Piece& piece = pieces[k];
    if (!piece.is_word) {
      // A comment lasts until the next line break piece, which also ends a string.
      if (piece.text == "//" || piece.text == "#") in_comment = true;
      if (is_quote_character(piece.text)) in_string = !in_string;
      if (piece.spacing == Spacing::Break) in_comment = in_string = false;
      continue;
    }
    if (in_comment || in_string) continue;
    auto number = std::find(NUMBER_WORDS.begin(), NUMBER_WORDS.end(), word_helpers::ascii_lower(piece.text));
    if (number == NUMBER_WORDS.end()) continue;
    const Piece* previous = k > 0 ? &pieces[k - 1] : nullptr;
    const Piece* next = k + 1 < pieces.size() ? &pieces[k + 1] : nullptr;
    bool symbol_next = next && !next->is_word;
    // After a "." the number word changes only if a symbol follows it as well, so "item dot one"
    // stays "item.one". After another symbol it always changes ("x equals five" gives "x = 5"),
    // and with no symbol before it, one must come next.
    bool beside_symbol = (previous && !previous->is_word && previous->text != ".") ||
                         (previous && !previous->is_word && previous->text == "." && symbol_next) ||
                         ((!previous || previous->is_word) && symbol_next);
    // The piece remains a word, so the neighbours and `render` go on treating it as one.
    if (beside_symbol) piece.text = std::to_string(number - NUMBER_WORDS.begin());
  }
}

// Takes off spaces only; line breaks and tabs that were dictated stay.
void remove_trailing_spaces(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// False at the start of the text and after a space or line break, so a spaced symbol neither
// begins a line with a space nor doubles one.
bool wants_space_before_symbol(const std::string& text) {
  return !text.empty() && text.back() != ' ' && text.back() != '\n';
}

// Spaces are written late. `want_space` means that one is due before the next word, opener or
// opening quote; `glue` means that an opening bracket attaches to what stands before it. For
// "print open paren x close paren semicolon" the word sets both, "(" attaches, and ")" and ";"
// follow closely: "print(x);".
std::string render(const std::vector<Piece>& pieces) {
  std::string out;
  bool want_space = false, glue = false;
  bool quote_open[3] = {false, false, false};  // double quotation mark, "'", backtick
  for (const auto& piece : pieces) {
    if (piece.is_word) {
      if (want_space && !out.empty() && out.back() != '\n') out += ' ';
      out += piece.text;
      want_space = true;
      // Ordinary words take the bracket directly, like the name in a call; control words leave it
      // a space.
      glue = !contains(CONTROL_WORDS, word_helpers::ascii_lower(piece.text));
      continue;
    }
    switch (piece.spacing) {
      case Spacing::Spaced:
      case Spacing::OpenBrace:
        if (wants_space_before_symbol(out)) out += ' ';
        out += piece.text;
        // An opening brace has a space before it but none after: "foo open brace bar close brace"
        // gives "foo {bar}".
        want_space = piece.spacing == Spacing::Spaced;
        glue = false;
        break;
      case Spacing::Joined:
        out += piece.text;
        want_space = glue = false;
        break;
      case Spacing::Trailing:
      case Spacing::Closer:
        // A dictated "space" just before is taken back, so "x space comma" gives "x,".
        remove_trailing_spaces(out);
        out += piece.text;
        want_space = true;
        // A second bracket attaches to a closing one, as in "f(x)(y)", but not to a comma or
        // semicolon.
        glue = piece.spacing == Spacing::Closer;
        break;
      case Spacing::Opener:
        if (want_space && !glue) out += ' ';
        out += piece.text;
        want_space = glue = false;
        break;
      case Spacing::Quote: {
        // Each of the three quote characters has its own state, so one kind can be opened and
        // closed inside another.
        bool& open = quote_open[piece.text == "\"" ? 0 : piece.text == "'" ? 1 : 2];
        if (open) {
          open = false;
          remove_trailing_spaces(out);
          out += piece.text;
          want_space = true;
        } else {
          open = true;
          // The opening quote takes the space before it and the closing quote leaves one due after
          // it: "print quote hello quote" gives print "hello".
          if (want_space && !out.empty() && out.back() != '\n') out += ' ';
          out += piece.text;
          want_space = false;
        }
        glue = false;
        break;
      }
      case Spacing::Break:
        remove_trailing_spaces(out);
        out += piece.text;
        want_space = glue = false;
        break;
    }
  }
  return out;
}

// Goes forward because `decode` moves `at` past one whole character at a time. `end` is the byte
// after the last character that is not white space; it stays 0, and the text becomes empty, when
// there is none.
void trim_white_space_at_end(std::string& text) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (!utf8::is_white_space(utf8::decode(text, at))) end = at;
  }
  text.resize(end);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A capitalised keyword at the start of a statement is lower-cased ("Return x;" → "return x;").
void lower_statement_keywords(std::string& text) {
  bool at_statement_start = true;
  for (std::size_t at = 0; at < text.size();) {
    char first = text[at];
    if (at_statement_start && first >= 'A' && first <= 'Z') {
      // The whole run of letters is compared, so "Format" is not taken for "for".
      std::size_t end = at;
      while (end < text.size() && is_ascii_letter(text[end])) ++end;
      if (contains(CODE_KEYWORDS, word_helpers::ascii_lower(std::string_view(text).substr(at, end - at)))) {
        text[at] = static_cast<char>(first - 'A' + 'a');
      }
      at = end;
      at_statement_start = false;
      continue;
    }
    // White space leaves the flag as it is, so in "x; Return y" the space after the semicolon does
    // not hide the start of the statement. Any other character clears it.
    char32_t c = utf8::decode(text, at);
    if (c == '\n' || c == ';' || c == '{' || c == '}') {
      at_statement_start = true;
    } else if (!utf8::is_white_space(c)) {
      at_statement_start = false;
    }
  }
}

}  // namespace

// Converts only the words that a match could cover; the position is then 0 in that shorter list.
std::optional<SymbolMatch> symbol_at(const std::vector<Word>& words, std::size_t start, std::size_t maximum) {
  if (start >= words.size()) return std::nullopt;
  std::size_t end = std::min(words.size(), start + maximum);
  return symbol_in(spoken_forms(words, start, end), 0, maximum);
}

std::optional<Casing> casing_at(const std::vector<Word>& words, std::size_t start) {
  if (start + 2 > words.size()) return std::nullopt;
  return casing_in(spoken_forms(words, start, start + 2), 0);
}

// Works on the two ends only: "3.5," becomes "3.5". The result is a view into the caller's text
// and must not outlive it; a word of punctuation alone gives an empty view.
std::string_view strip_invented_punctuation(std::string_view word) {
  while (!word.empty() && is_invented_punctuation(word.front())) word.remove_prefix(1);
  while (!word.empty() && is_invented_punctuation(word.back())) word.remove_suffix(1);
  return word;
}

// Changes an ASCII letter at the front and nothing else; other words come back as they are.
std::string capitalise_word(std::string_view word) {
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Expects words already in lower case, as `pieces_of` passes them, because no style lowers a
// letter. {"get", "user"} gives getUser, GetUser, get_user or GET_USER; an empty list gives an
// empty string.
std::string apply_case(Casing casing, const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t k = 0; k < words.size(); ++k) {
    switch (casing) {
      case Casing::Camel: out += k == 0 ? words[k] : capitalise_word(words[k]); break;
      case Casing::Pascal: out += capitalise_word(words[k]); break;
      case Casing::Snake:
        if (k > 0) out += '_';
        out += words[k];
        break;
      case Casing::Constant:
        if (k > 0) out += '_';
        for (char c : words[k]) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        break;
    }
  }
  return out;
}

// Digits must be settled while words and symbols are still separate pieces, and keywords need the
// finished text, where statement ends are visible. "If x equals five semicolon Return x" gives "if
// x = 5; return x".
std::string apply(std::string_view text) {
  auto pieces = pieces_of(words_of(text));
  digits_for_number_words(pieces);
  std::string out = render(pieces);
  trim_white_space_at_end(out);
  lower_statement_keywords(out);
  return out;
}

std::vector<std::string> glossary_terms() {
  std::vector<std::string> terms;
  for (const auto& row : SYMBOL_PHRASES) terms.emplace_back(row.say);
  for (const auto& phrase : CASING_PHRASES) {
    std::string say = std::string(phrase.first) + " " + std::string(phrase.second);
    // Casing phrases may share their spoken form with an entry already in the list; such a form is
    // listed once.
    if (std::find(terms.begin(), terms.end(), say) == terms.end()) terms.push_back(std::move(say));
  }
  return terms;
}

vx::json phrases_for_help() {
  // Symbols that cannot be seen in a list are shown by a name.
  auto shown = [](std::string_view symbol) -> std::string {
    if (symbol == "\n\n") return "blank line";
    if (symbol == "\t") return "tab";
    if (symbol == " ") return "space";
    if (symbol == "\n") return "new line";
    return std::string(symbol);
  };
  // Keeps the symbols in the order of their first row, which the unordered map alone would lose.
  std::vector<std::string_view> order;
  std::unordered_map<std::string_view, vx::json> says;
  for (const auto& row : SYMBOL_PHRASES) {
    // An existing list is returned untouched, so all phrases of a symbol gather in one entry:
    // "===" gets "equals equals equals", "triple equals" and "strict equals".
    auto [entry, fresh] = says.try_emplace(row.symbol, vx::json::array());
    if (fresh) order.push_back(row.symbol);
    entry->second.push_back(std::string(row.say));
  }
  vx::json list = vx::json::array();
  for (auto symbol : order) list.push_back({{"symbol", shown(symbol)}, {"say", says[symbol]}});
  // Casing phrases have no symbol of their own, so an example identifier stands in the symbol's
  // place.
  list.push_back({{"symbol", "getUserName"}, {"say", vx::json::array({"camel case"})}});
  list.push_back({{"symbol", "GetUserName"}, {"say", vx::json::array({"pascal case"})}});
  list.push_back({{"symbol", "get_user_name"}, {"say", vx::json::array({"snake case"})}});
  list.push_back({{"symbol", "GET_USER_NAME"}, {"say", vx::json::array({"constant case"})}});
  return list;
}

}  // namespace code_mode
