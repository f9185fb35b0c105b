#pragma once
// The data folder's state as the person is told it: moved under the running copy, on a drive that can only be
// read, or not this user's to change.
//
// `data_folder::can_only_be_read` answers from access(), which a drive the system turned read-only after an
// error does not change (statvfs and access still say it is writable, every open for writing fails with EROFS).
// So once a write met EROFS (vx::note_read_only_drive), and once at the start, the drive itself is tried: an
// unnamed file made in the folder (O_TMPFILE, which leaves nothing behind) fails with EROFS. A drive found
// writable again is written again, with no restart.
#include <filesystem>
#include <optional>
#include <string>

namespace data_folder {

// `can_only_be_read`, trying the drive itself now whatever was noted: for the start.
bool can_only_be_read_now(const std::filesystem::path& folder);

inline constexpr const char* kNotAllowedFolderSentence =
    "Voxmere may read its data folder but is not allowed to change it (it belongs to another user or is locked "
    "against changes), so you can read and copy everything but nothing you change is saved.";
inline constexpr const char* kMovedFolderSentence =
    "Voxmere's data folder was moved or renamed while Voxmere was running, so nothing you change is saved until it "
    "is put back where it was or Voxmere is opened again.";

// What the frame says above every page about the folder, with its cause; nothing when it is well.
std::optional<std::string> notice(const std::filesystem::path& folder);

}  // namespace data_folder
