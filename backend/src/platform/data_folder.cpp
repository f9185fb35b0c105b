#include "platform/data_folder.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "common/folder_state.hpp"
#include "platform/folder_notice.hpp"

namespace data_folder {
namespace {
std::mutex mutex;
std::optional<std::filesystem::path> override_folder;
}  // namespace

std::filesystem::path data_dir() {
  {
    std::lock_guard lock(mutex);
    if (override_folder) return *override_folder;
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / kIdentifier;
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home && *home ? std::filesystem::path(home) : std::filesystem::path("/tmp");
  return base / ".local" / "share" / kIdentifier;
}

void set_data_dir_override(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex);
  override_folder = folder;
}

std::vector<std::filesystem::path> saved_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : kEntries) {
    if (entry.kind == Kind::Folder || entry.kind == Kind::SavedFolder) continue;
    files.push_back(folder / entry.path);
    if (entry.kind == Kind::Store) files.push_back(folder / (std::string(entry.path) + ".swapped"));
  }
  return files;
}

std::vector<std::filesystem::path> saved_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : kEntries)
    if (entry.kind == Kind::SavedFolder) folders.push_back(folder / entry.path);
  return folders;
}

bool is_own_name(std::string_view name) {
  for (const auto& entry : kEntries) {
    std::string_view own = entry.path;
    own = own.substr(0, own.find('/'));
    if (name == own) return true;
    if (name.size() > own.size() && name.starts_with(own) && (name[own.size()] == '.' || name[own.size()] == '-'))
      return true;
  }
  return false;
}

namespace {

enum class Writes { Allowed, DriveReadOnly, NotAllowed };
enum class Look { WhenNoted, Now };

Writes writes_in(const std::filesystem::path& folder, Look look) {
  if (::access(folder.c_str(), R_OK | X_OK) != 0) return Writes::Allowed;  // not even readable: not this state
  if (::access(folder.c_str(), W_OK) != 0) {
    if (errno == EROFS) return Writes::DriveReadOnly;
    if (errno == EACCES || errno == EPERM) return Writes::NotAllowed;
    return Writes::Allowed;
  }
  if (look == Look::WhenNoted && !vx::read_only_drive_noted()) return Writes::Allowed;
  if (vx::drive_refuses_files(folder)) {
    vx::note_read_only_drive();
    return Writes::DriveReadOnly;
  }
  vx::forget_read_only_drive();
  return Writes::Allowed;
}

}  // namespace

bool can_only_be_read(const std::filesystem::path& folder) {
  return writes_in(folder, Look::WhenNoted) != Writes::Allowed;
}

bool can_only_be_read_now(const std::filesystem::path& folder) { return writes_in(folder, Look::Now) != Writes::Allowed; }

std::optional<std::string> notice(const std::filesystem::path& folder) {
  if (vx::held_folder_moved()) return kMovedFolderSentence;
  switch (writes_in(folder, Look::WhenNoted)) {
    case Writes::DriveReadOnly: return kReadOnlyFolderSentence;
    case Writes::NotAllowed: return kNotAllowedFolderSentence;
    case Writes::Allowed: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace data_folder
