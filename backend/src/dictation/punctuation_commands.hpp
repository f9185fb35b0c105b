#pragma once
// Spoken punctuation: "comma", "full stop", "question mark", "new line" and the rest become the marks they
// name, glued to the word before them. Works word by word on the bare forms, so a command is recognised
// whatever its case or the punctuation the speech engine put around it.
#include <array>
#include <string>
#include <string_view>

namespace punctuation_commands {

struct Command {
  std::string_view first;
  std::string_view second;
  std::string_view mark;
};

inline constexpr std::array<Command, 6> PUNCTUATION_COMMANDS{{
    {"full", "stop", "."},
    {"question", "mark", "?"},
    {"exclamation", "mark", "!"},
    {"exclamation", "point", "!"},
    {"new", "line", "\n"},
    {"new", "paragraph", "\n\n"},
}};

// The text with its spoken commands replaced by marks; words are re-joined by single spaces and the marks
// attach to what precedes them. Line feeds in the input are separators like spaces.
std::string apply_punctuation_commands_text(std::string_view text);

}  // namespace punctuation_commands
