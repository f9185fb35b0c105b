#pragma once
// Audio files brought in from the Import page: decoded whole to one channel (Ogg Opus voice notes through libopus,
// everything else through the media libraries), resampled to 16 kHz, transcribed by the cloud engine when it is
// chosen and otherwise by the local whisper model, cleaned up, polished when AI polish is on, and saved as a
// History row marked as imported from the file. One detached worker per file; nothing is typed anywhere.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace audio_import {

struct Decoded {
  std::vector<float> samples;  // one channel
  std::uint32_t rate = 0;
};

// A decode stops once this much audio has come out: three copies of a longer file would not fit comfortably.
inline constexpr double kMaxSeconds = 7200.0;

// The file's audio, or the sentence why it cannot be read.
std::variant<Decoded, std::string> decode_to_mono_f32(const std::string& path);

// {"durationSecs", "filename"}, or the decoder's sentence.
std::variant<vx::ordered_json, std::string> probe_audio_file(const std::string& path);

// The name shown and stored: the path's last component (invalid UTF-8 replaced), or the whole path.
std::string file_name_of(const std::string& path);

// Starts the worker; nothing, or the sentence why no import started.
std::optional<std::string> import_audio_file(window_shell::WindowShell& shell, const std::string& path);

// The worker's body, on the calling thread (the worker runs it; tests call it directly).
void run_import(window_shell::WindowShell& shell, const std::string& path);

}  // namespace audio_import
