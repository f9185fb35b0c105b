/*
 * Applies the person's edits to a snippet draft, where the title holds the trigger words and the
 * notes hold the text to type. A part without an edit stays as it was, and a blank or overlong one
 * throws.
 */
#include "assistant/answers/assistant_library.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"

namespace assistant_library {

namespace {

constexpr std::size_t kTriggerMost = 80;
constexpr std::size_t kTextMost = 2000;

}  // namespace

void edit_snippet(assistant_resolver::Draft& draft, const assistant_proposals::Edits& edits) {
  if (edits.title) {
    std::string trigger = utf8::collapse_white_space(*edits.title);
    if (trigger.empty()) throw vx::Failure("What should the trigger words be?");
    if (utf8::length(trigger) > kTriggerMost) throw vx::Failure("The trigger words are too long. Use a few words.");
    draft.title = std::move(trigger);
  }
  if (edits.notes) {
    // An edit that is present but holds no text is read as blank, so clearing the text is refused.
    const std::string_view text = edits.notes->has_value() ? std::string_view(**edits.notes) : std::string_view();
    if (utf8::trim_white_space(text).empty()) throw vx::Failure("What should it type?");
    if (utf8::length(text) > kTextMost)
      throw vx::Failure("That text is too long for a snippet here. Add it on the Snippets page.");
    draft.notes = std::string(utf8::trim_white_space(text));
  }
}

}  // namespace assistant_library
