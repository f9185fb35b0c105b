#pragma once
// Opening at sign-in: a desktop entry in the person's autostart folder ($XDG_CONFIG_HOME/autostart when that is
// an absolute path, else ~/.config/autostart), written atomically, naming the running executable.
#include <filesystem>
#include <optional>
#include <string>

namespace login_item {

inline constexpr const char* kFileName = "com.tollanvik.voxmere.desktop";

// The autostart folder, or nothing when neither variable names a home.
std::optional<std::filesystem::path> autostart_folder();

// The entry's text for an executable path; nothing when the path holds a control character.
std::optional<std::string> desktop_entry(const std::string& executable);

// The path quoted as a desktop entry's Exec argument.
std::string quote_exec_argument(const std::string& path);

bool enabled();
// Writes or removes the entry; a failure answers one sentence.
std::optional<std::string> set_enabled(bool on, const std::string& executable);

// The running executable (/proc/self/exe).
std::string running_executable();

}  // namespace login_item
