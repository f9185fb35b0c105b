/*
 * Decides where the application's data lives, refuses folders that cannot be used or that another
 * user could change, and tells whether a folder can only be read. A set override wins over the
 * folder derived from the environment or the password database; the mutex guards that override
 * alone. Questions about names and saved files are answered from the one table of entries. The
 * read-only answers come from access(), from locks on the person's files and, when asked for or
 * already suspected, from a trial on the drive itself.
 */
#include "platform/data_folder.hpp"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "common/folder_state.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "platform/folder_notice.hpp"

namespace data_folder {
namespace {
std::mutex mutex;
std::optional<std::filesystem::path> override_folder;

// Room kept under the longest path the system takes for the folder's own names inside it (a store's journal in
// archive/, a file kept aside with its time stamp).
constexpr std::size_t kRoomForOwnNames = 128;

// An unset, empty or relative value counts as absent, so a caller moves on to its next source:
// HOME=work gives nothing, HOME=/home/work gives that path.
std::optional<std::filesystem::path> absolute_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  return path.is_absolute() ? std::optional(path) : std::nullopt;
}

// The strings of the entry live inside the buffer, so the path is copied out before the buffer
// goes. The buffer starts at the system's hint, or 16384 bytes when there is none, and doubles
// while the call reports ERANGE; no entry or a relative home gives nothing.
std::optional<std::filesystem::path> home_in_password_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (!found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

// Whether no user but this one is in `gid`: the user's own group, as a umask of 002 gives every folder.
bool group_is_this_users_alone(gid_t gid) {
  // A group other than the process's effective one counts as shared at once. After that, a group
  // that cannot be found or a listed member with another name also answers no.
  if (gid != ::getegid()) return false;
  long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
  group entry{};
  group* found = nullptr;
  while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  if (!found) return false;
  long pw_size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> pw_buffer(pw_size > 0 ? std::size_t(pw_size) : 16384);
  passwd me{};
  passwd* mine = nullptr;
  ::getpwuid_r(::geteuid(), &me, pw_buffer.data(), pw_buffer.size(), &mine);
  for (char** member = found->gr_mem; member && *member; ++member)
    if (!mine || std::string_view(*member) != mine->pw_name) return false;
  return true;
}

// Mode 0777 answers yes at once, 0755 answers no, and 0775 depends on whether the group is this
// user's own.
bool others_may_write(const struct stat& info) {
  if (info.st_mode & S_IWOTH) return true;
  return (info.st_mode & S_IWGRP) && !group_is_this_users_alone(info.st_gid);
}

// A folder on the way to the data folder, in which another user could rename or replace what this user made.
bool on_the_way_unsafe(const struct stat& info) {
  const bool another_owner = info.st_uid != 0 && info.st_uid != ::geteuid();
  return another_owner || (others_may_write(info) && !(info.st_mode & S_ISVTX));
}

std::string quoted_folder(const std::filesystem::path& folder) {
  return "\"" + json_read::quoted_part(folder.string()) + "\"";
}

std::string another_users_sentence(const std::filesystem::path& place) {
  return "The folder " + quoted_folder(place) +
         " can be changed by another user of this computer, so Voxmere keeps none of your data there and did not "
         "start.";
}

}  // namespace

std::optional<std::filesystem::path> default_data_dir() {
  if (auto xdg = absolute_from_environment("XDG_DATA_HOME")) return *xdg / kIdentifier;
  auto home = absolute_from_environment("HOME");
  if (!home) home = home_in_password_database();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kIdentifier;
}

std::optional<std::string> named_folder_refusal(std::string_view value) {
  const std::string start = "The data folder given with --data-dir ";
  if (value.empty()) return start + "is empty, so Voxmere did not start.";
  if (utf8::first_invalid(value))
    return start + "is not written in UTF-8 text, so Voxmere did not start.";
  for (const char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return start + quoted_folder(std::string(value)) +
             " holds a line break or another control character, so Voxmere did not start.";
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(value), error);
  if (error)
    return start + quoted_folder(std::string(value)) +
           " is relative to the current folder, which cannot be found, so Voxmere did not start.";
  bool name_too_long = false;
  for (const auto& part : folder) name_too_long = name_too_long || part.string().size() > NAME_MAX;
  // With a PATH_MAX of 4096, a folder of 3967 bytes still passes and one of 3968 is refused, since
  // 128 bytes are kept for names inside it.
  if (name_too_long || folder.string().size() + kRoomForOwnNames >= PATH_MAX)
    return start + quoted_folder(folder) + " is too long a path for the system, so Voxmere did not start.";
  // The folder itself, else the nearest entry on its way that is there, must be a folder.
  const std::filesystem::path wanted = folder.lexically_normal();
  // Climbs until something exists. With a file at /a and /a/b/c wanted, c and b are not found and
  // /a is named as led through. The root is its own parent, which ends the loop.
  for (std::filesystem::path place = wanted;; place = place.parent_path()) {
    const auto found = std::filesystem::status(place, error);
    if (std::filesystem::exists(found) && !std::filesystem::is_directory(found))
      return start + (place == wanted ? "names " : "leads through ") + quoted_folder(place) +
             (std::filesystem::is_regular_file(found) ? ", which is a file" : ", which is not a folder") +
             ", so Voxmere did not start.";
    if (std::filesystem::exists(found) || place == place.parent_path()) return std::nullopt;
  }
}

// Links are resolved first, so the check looks at the real folders. The climb stops at the deepest
// folder that exists: if that is the wanted one, it is judged by the stricter rule for the folder
// itself and its parents by the rule for the way; otherwise the place it will be made in is the
// first on the way.
std::optional<std::string> unsafe_folder_refusal(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path wanted = std::filesystem::weakly_canonical(folder, error);
  if (error) wanted = folder.lexically_normal();
  std::filesystem::path place = wanted;
  while (place.has_relative_path() && !std::filesystem::exists(place, error)) place = place.parent_path();
  struct stat info {};
  if (::stat(place.c_str(), &info) != 0) return std::nullopt;  // the start's own open says why it cannot be used
  if (place == wanted) {
    // Another user's folder ends the check here either way: if this user can write it, it is
    // refused, otherwise it can only be opened for reading.
    if (info.st_uid != ::geteuid())
      return ::access(place.c_str(), W_OK) == 0 ? std::optional(another_users_sentence(place)) : std::nullopt;
    if (others_may_write(info)) return another_users_sentence(place);
    place = place.parent_path();
  }
  for (std::filesystem::path up = place;; up = up.parent_path()) {
    if (::stat(up.c_str(), &info) == 0 && on_the_way_unsafe(info)) return another_users_sentence(up);
    if (up == up.parent_path()) return std::nullopt;
  }
}

std::filesystem::path data_dir() {
  {
    std::lock_guard lock(mutex);
    if (override_folder) return *override_folder;
  }
  return default_data_dir().value_or(std::filesystem::path());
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
    // For example, archive/imported-history.sqlite adds itself and
    // archive/imported-history.sqlite.swapped, while settings.json adds one path.
    if (entry.kind == Kind::Store) files.push_back(folder / (std::string(entry.path) + ".swapped"));
  }
  return files;
}

std::vector<std::string> own_files() {
  std::vector<std::string> files;
  for (const auto& entry : kEntries)
    if (entry.kind == Kind::Store || entry.kind == Kind::SideFile) files.emplace_back(entry.path);
  return files;
}

std::vector<std::filesystem::path> saved_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : kEntries)
    if (entry.kind == Kind::SavedFolder) folders.push_back(folder / entry.path);
  return folders;
}

// Only the part before the first slash is compared, so archive/imported-history.sqlite stands for
// archive. settings.json.tmp and archive-old match through the dot or dash after the name;
// settings.jsonx does not.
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

// The trial on the drive comes last. Under WhenNoted it runs only after a read-only drive was
// noted; a trial that finds the drive writable clears the note, so later calls skip it again.
Writes writes_in(const std::filesystem::path& folder, Look look) {
  if (::access(folder.c_str(), R_OK | X_OK) != 0) return Writes::Allowed;  // not even readable: not this state
  if (::access(folder.c_str(), W_OK) != 0) {
    // errno must be read before another call can change it; a cause other than these three is not
    // a read-only state and counts as allowed.
    if (errno == EROFS) return Writes::DriveReadOnly;
    if (errno == EACCES || errno == EPERM) return Writes::NotAllowed;
    return Writes::Allowed;
  }
  std::vector<std::filesystem::path> own;
  for (const auto& name : own_files()) own.push_back(folder / name);
  if (vx::any_locked_against_changes(own)) return Writes::NotAllowed;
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
  // A moved folder is reported first, since the path asked about may by then be gone or name
  // something else.
  if (vx::held_folder_moved()) return kMovedFolderSentence;
  switch (writes_in(folder, Look::WhenNoted)) {
    case Writes::DriveReadOnly: return kReadOnlyFolderSentence;
    case Writes::NotAllowed: return kNotAllowedFolderSentence;
    case Writes::Allowed: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace data_folder
