/*
 * Replaces spoken commands in one pass that holds back a word which could start a two-word command
 * until the next word settles it, then joins the tokens with spaces except before marks.
 */
#include "dictation/punctuation_commands.hpp"

#include <optional>
#include <vector>

#include "dictation/word_helpers.hpp"

namespace punctuation_commands {
namespace {

bool is_starter(std::string_view bare) {
  for (const auto& command : PUNCTUATION_COMMANDS) {
    if (command.first == bare) return true;
  }
  return false;
}

std::optional<std::string_view> mark_of(std::string_view first, std::string_view second) {
  for (const auto& command : PUNCTUATION_COMMANDS) {
    if (command.first == first && command.second == second) return command.mark;
  }
  return std::nullopt;
}

bool is_attached(std::string_view token) {
  return token == "." || token == "," || token == "!" || token == "?" || token == "\n" || token == "\n\n";
}

}  // namespace

std::string apply_punctuation_commands_text(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::optional<std::string_view> held;
  std::string held_bare;
  for (auto word : word_helpers::split_words(text)) {
    std::string bare = word_helpers::bare_word(word);
    if (held) {
      if (auto mark = mark_of(held_bare, bare)) {
        tokens.push_back(*mark);
        held.reset();
        continue;
      }
      // No command was formed, so the held word is ordinary text. The current word is still
      // examined below, as it may start a command itself: "new full stop" gives "new."
      tokens.push_back(*held);
      held.reset();
    }
    if (bare == "comma") {
      tokens.push_back(",");
    } else if (is_starter(bare)) {
      held = word;
      held_bare = std::move(bare);
    } else {
      tokens.push_back(word);
    }
  }
  // A starter at the very end has no second word and stays as spoken.
  if (held) tokens.push_back(*held);

  std::string out;
  out.reserve(text.size());
  for (auto token : tokens) {
    // Decides by the token's text, so a lone "," in the input attaches too.
    if (!is_attached(token) && !out.empty()) out += ' ';
    out += token;
  }
  return out;
}

}  // namespace punctuation_commands
