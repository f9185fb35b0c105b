#pragma once
// The History row of a finished dictation or an imported file, with its recording as a 16-bit mono WAV.
//
// The row is written here, in dictation; the history database itself (its file, opener and schema) belongs to the
// history subsystem above, which the application hands over as `open_history_db` in the dictation services.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/files.hpp"
#include "platform/window_shell.hpp"

namespace history_row {

// The 44-byte RIFF/WAVE header and one signed 16-bit sample per input sample (clamped to −1…1, times 32767,
// truncated toward zero; NaN gives 0); or the writer's error text.
std::variant<vx::Bytes, std::string> samples_to_wav_bytes(const std::vector<float>& samples, std::uint32_t rate);

struct RowDetails {
  std::string engine;
  std::string model;
  std::string polish_provider;
  std::uint64_t stt_ms = 0;
  std::uint64_t polish_ms = 0;
  std::optional<std::string> imported_from;
};

struct SaveOutcome {
  enum class Kind { Saved, LeftOut, Failed } kind = Kind::Failed;
  std::string sentence;    // with Failed: what the person is told
  std::int64_t row_id = 0;  // with Saved
};

// Runs of characters that are not white space.
std::uint64_t word_count(const std::string& text);

// Writes the row (see the module comment) and moves LAST_DICTATION_AT. A text judged a crisis inside the
// leave-out window is not saved at all; a database that cannot be opened, or an INSERT that fails, is logged and
// told to the windows as "history-not-saved" with the sentence.
SaveOutcome save_dictation(window_shell::WindowShell& shell, const std::string& raw_text,
                           const std::string& final_text, const std::vector<float>& samples, std::uint32_t rate,
                           const RowDetails& details);

}  // namespace history_row
