#pragma once
// The notes of the Scratchpad: rows of `Notes` in the history database, each with a title derived from its body
// whenever the body is stored, and a recording when the note was made from a dictation that found no text field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.hpp"
#include "common/json.hpp"
#include "dictation/dictation_state.hpp"
#include "platform/window_shell.hpp"

namespace notes {

inline constexpr const char* kNoAudioText = "This note has no recording.";
inline constexpr const char* kNothingPendingText = "There is no dictation waiting to become a note.";

// The first eight words of the trimmed body, at most 60 characters, with "…" when anything was left out; nothing
// for a blank body.
std::optional<std::string> derive_note_title(std::string_view body);

// Each opens its own connection and throws vx::Failure with a sentence or the database's text.
vx::json list_notes(std::string_view search);
std::int64_t create_note_impl(std::string_view body, const std::optional<vx::Bytes>& audio);
void update_note(std::int64_t id, std::string_view body);
void delete_note(std::int64_t id);
vx::Bytes get_note_audio(std::int64_t id);

// Makes the dictation taken out of the pending cell a note with its recording; fails with "Nothing pending" when
// the cell was empty (the dictation stays in the history either way).
std::int64_t create_note_from_pending(std::optional<dictation_state::PendingNote> taken);

// Shows the main window (without taking the focus) and asks every window to go to the Scratchpad page.
void open_scratchpad(window_shell::WindowShell& shell);

}  // namespace notes
