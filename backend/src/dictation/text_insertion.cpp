#include "dictation/text_insertion.hpp"

#include "common/log.hpp"
#include "dictation/ax_text.hpp"
#include "dictation/paste.hpp"
#include "dictation/paste_only_apps.hpp"
#include "dictation/typing.hpp"
#include "platform/clipboard.hpp"

namespace text_insertion {

namespace {

enum class Pasted { No, Inserted, NotTaken, NotTakenCopiedOver, Unsaved, NoPasteKey };

// The paste instead of the keys: for the applications that take text only by paste, and for a text that the
// keys cannot promise (more distinct characters outside the key map than codes free for them, or characters that
// need a key code given them for a program that reads a changed key map late).
Pasted pasted_instead(window_shell::WindowShell& shell, const std::string& text) {
  if (auto pid = ax_text::frontmost_pid(); pid && paste_only_apps::pid_is_paste_only(*pid)) {
    auto failure = paste::paste_text(shell, text);
    if (!failure) return Pasted::Inserted;
    vx::log("insert", "paste into a paste-only app failed ({}); typing instead", *failure);
    return Pasted::No;
  }
  if (typing::keys_promise(text)) return Pasted::No;
  vx::log("insert", "the keys cannot type every character of this text as given; pasting it");
  auto pasted = paste::paste_and_see(shell, text);
  // Typing would not give the text as said either: nothing goes in, and the person's clipboard stays.
  if (pasted.failure == clipboard::kUnsavedSentence) return Pasted::Unsaved;
  if (pasted.failure == paste::kTakesNoPasteSentence) return Pasted::NoPasteKey;
  if (pasted.failure) {
    vx::log("insert", "the paste failed ({}); typing instead", *pasted.failure);
    return Pasted::No;
  }
  if (pasted.taken) return Pasted::Inserted;
  return pasted.left_on_clipboard ? Pasted::NotTaken : Pasted::NotTakenCopiedOver;
}

}  // namespace

void insert_text(window_shell::WindowShell& shell, const std::string& text) {
  if (!ax_text::accessibility_trusted(false)) {
    shell.emit("insert-error", kNotTrustedSentence);
    return;
  }
  switch (pasted_instead(shell, text)) {
    case Pasted::Inserted: shell.emit("inserted", nullptr); return;
    case Pasted::NotTaken: shell.emit("insert-error", kNotTakenSentence); return;
    case Pasted::NotTakenCopiedOver: shell.emit("insert-error", kNotTakenCopiedOverSentence); return;
    case Pasted::Unsaved: shell.emit("insert-error", clipboard::kUnsavedSentence); return;
    case Pasted::NoPasteKey: shell.emit("insert-error", paste::kTakesNoPasteSentence); return;
    case Pasted::No: break;
  }
  if (!typing::wait_for_modifiers_released(typing::kModifierWait)) {
    shell.emit("insert-error", typing::kModifierHeldSentence);
    return;
  }
  shell.post_main([&shell, text] {
    std::optional<std::string> outcome;
    try {
      auto opened = key_events::keyboard()->open();
      if (auto* why = std::get_if<std::string>(&opened)) {
        outcome = *why;
      } else {
        outcome = typing::type_unicode(*std::get<std::unique_ptr<key_events::Connection>>(opened), text);
      }
    } catch (...) {
      outcome = kCrashSentence;
    }
    if (outcome) {
      shell.emit("insert-error", *outcome);
    } else {
      shell.emit("inserted", nullptr);
    }
  });
}

}  // namespace text_insertion
