/*
 * Turns opening at sign-in on and off by creating or deleting one desktop entry file, whose
 * presence alone is read back as the setting. Turning it on runs from the folder lookup through
 * the quoted path and the entry's text to the atomic write. A failed change comes back as a
 * sentence or error text, a successful one as nothing.
 */
#include "app/login_item.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "common/files.hpp"

namespace login_item {

std::optional<std::filesystem::path> autostart_folder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / ".config" / "autostart";
}

std::string quote_exec_argument(const std::string& path) {
  // Inside double quotes the characters ", `, $ and \ take a backslash and % is doubled; the value is then read
  // as a string, where every backslash is itself escaped.
  std::string quoted;
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  // Needs its own pass, because it also doubles the backslashes added above: a$b becomes a\$b and
  // then a\\$b, and a single backslash ends up as four.
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return "\"" + escaped + "\"";
}

std::optional<std::string> desktop_entry(const std::string& executable) {
  // Read as unsigned so that UTF-8 bytes from 0x80 up cannot turn negative and count as below
  // 0x20.
  for (unsigned char c : executable)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  return fmt::format("[Desktop Entry]\nType=Application\nName=Voxmere\nExec={}\nTerminal=false\n",
                     quote_exec_argument(executable));
}

bool enabled() {
  auto folder = autostart_folder();
  std::error_code ec;
  return folder && std::filesystem::exists(*folder / kFileName, ec);
}

std::optional<std::string> set_enabled(bool on, const std::string& executable) {
  auto folder = autostart_folder();
  if (!folder) return "Could not resolve home directory";
  const std::filesystem::path file = *folder / kFileName;
  if (!on) {
    std::error_code ec;
    // A file that is already gone sets no error, so turning off twice succeeds.
    std::filesystem::remove(file, ec);
    if (ec) return fmt::format("Launch at login could not be turned off: {}", vx::error_text(ec));
    return std::nullopt;
  }
  auto entry = desktop_entry(executable);
  if (!entry) return "Launch at login could not be turned on: the app's path holds a character a desktop entry cannot carry.";
  try {
    std::filesystem::create_directories(*folder);
    vx::write_file_atomic(file, *entry);
  } catch (const std::system_error& error) {
    return vx::error_text(error.code());
  } catch (const std::exception& error) {
    return error.what();
  }
  return std::nullopt;
}

std::string running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace login_item
