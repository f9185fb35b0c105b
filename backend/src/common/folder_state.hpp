#pragma once
// What this process knows of its data folder's drive and identity, beside the files it writes there.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vx {

// A drive the system turned read-only after an error still says it is writable (statvfs and access), yet every
// open for writing fails with EROFS: a write that met EROFS or a store that could only be read notes it here, and
// the data folder's read-only state then looks again at the drive itself (data_folder::can_only_be_read).
void note_read_only_drive();
// Whether the drive refuses a file made in `folder` though access() lets it be: an unnamed file (O_TMPFILE,
// which leaves nothing behind) fails with EROFS there; where the file system cannot make one, its mount flags
// say.
bool drive_refuses_files(const std::filesystem::path& folder);
bool read_only_drive_noted();
void forget_read_only_drive();

// The data folder this process locked, kept by its device and inode. A folder renamed or moved under a running
// copy, perhaps with a new one made at its old path, must never have the copy's later writes land in the new one
// while the person's data sits in the old: the stores and the whole-file saves look before each write whether
// the path still leads to the folder they began in, and while it does not every write is refused with
// kFolderMovedSentence, and a whole file is read through the locked folder itself (`as_held`). Refusing is the conservative choice: the stores' open files still reach the moved
// folder, but their journals and every save are made by path, so writing on would split one change between two
// folders. Put back where it was, the folder is written again.
inline constexpr const char* kFolderMovedSentence =
    "Voxmere's data folder was moved or renamed while Voxmere was running, so nothing was saved. Put it back "
    "where it was, or quit Voxmere and open it again.";
// `fd` is the folder open for the life of the process (its lock's descriptor).
void hold_folder_identity(const std::filesystem::path& folder, int fd, const struct stat& identity);
// A file of the held folder's path reached through the folder this copy locked while the path leads elsewhere,
// so that a read still finds the person's data where it began ("/proc/self/fd/N/…"); else `file` itself.
std::filesystem::path as_held(const std::filesystem::path& file);
// True while the held folder's path leads elsewhere (or nowhere).
bool held_folder_moved();
// Whether `file` lies inside the held folder's path.
bool in_held_folder(const std::filesystem::path& file);
// kFolderMovedSentence for a file inside the held folder's path while the folder is moved, else nothing.
std::optional<std::string> moved_folder_refusal(const std::filesystem::path& file);

}  // namespace vx
