#pragma once
// What this process knows of its data folder's drive and identity, beside the files it writes there.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// A drive the system turned read-only after an error still says it is writable (statvfs and access), yet every
// open for writing fails with EROFS: a write that met EROFS or a store that could only be read notes it here, and
// the data folder's read-only state then looks again at the drive itself (data_folder::can_only_be_read).
void note_read_only_drive();
bool read_only_drive_noted();
void forget_read_only_drive();
// Whether the drive refuses a file made in `folder` though access() lets it be: an unnamed file (O_TMPFILE,
// which leaves nothing behind) fails with EROFS there; where the file system cannot make one, its mount flags
// say.
bool drive_refuses_files(const std::filesystem::path& folder);

// The data folder this process locked, kept by its descriptor, device and inode. A folder renamed or moved under
// a running copy, perhaps with a new one made at its old path, must never have the copy's later writes land in
// the new one while the person's data sits in the old, and no write may be lost without a word. So while the
// path leads elsewhere (checked before each store write and each whole-file save, one stat of the folder):
// - every write is refused with kFolderMovedSentence. Writing on through the stores' open files would not be
//   sound: their journals, like every save, are made by path, so one change would be split between two folders;
// - reads still find the person's data where it began: a whole file, and a store opened afresh (read-only), are
//   reached through the locked folder's descriptor (`as_held`).
// Put back where it was, the folder is written again; the next start locks whatever folder is then at the path.
inline constexpr const char* kFolderMovedSentence =
    "Voxmere's data folder was moved or renamed while Voxmere was running, so nothing was saved. Put it back "
    "where it was, or quit Voxmere and open it again.";
// `fd` is the folder open for the life of the process (its lock's descriptor).
void hold_folder_identity(const std::filesystem::path& folder, int fd, const struct stat& identity);
// True while the held folder's path leads elsewhere (or nowhere).
bool held_folder_moved();
// A move to another drive copies the folder, then removes its files one by one, and the folder itself last: so a
// store whose path no longer leads to the file a connection of this process has open (removed, or replaced) was
// taken from under the running copy, and the folder counts as moved from then on, until the next start. A write
// then never lands in a file that no longer has a name, nor in a store made afresh where the person's data was.
// `connection` names the connection (its handle); its store's identity is taken as it opens.
void note_open_store(const void* connection, const std::filesystem::path& file);
void forget_open_store(const void* connection);
// False, with the folder noted as emptied, when neither the store's path nor the held folder leads to the file
// `connection` has open any more (removed, or replaced). A folder renamed whole still holds it: that is the
// moved-folder state, which moved_folder_refusal decides.
bool open_store_still_there(const void* connection);
// True, with the folder noted as emptied, when `file` is a store this process had open and it is gone: opening it
// would make a store afresh where the person's data was.
bool store_vanished(const std::filesystem::path& file);
// Whether `file` is a store this process opened before in this run: it is opened again without being made, so
// that one removed between the look and the open is never made afresh.
bool store_opened_before(const std::filesystem::path& file);
// Whether `file` lies inside the held folder's path, or that path with its links resolved.
bool in_held_folder(const std::filesystem::path& file);
// kFolderMovedSentence for a file inside the held folder's path while the folder is moved, else nothing.
std::optional<std::string> moved_folder_refusal(const std::filesystem::path& file);
// The held folder's own files (its stores and side files), by their paths inside it: named once it is held.
void name_own_files(std::vector<std::string> inside);
// Whether one of `files` is there and this user may read but not change it: another user's file of mode 0444, or
// a file locked against changes (the immutable flag).
bool any_locked_against_changes(const std::vector<std::filesystem::path>& files);
// A folder this user may write whose own files cannot be changed is one read-only state, whichever file a write
// reaches: a save made beside them (a temporary renamed over another user's file, a store made afresh) would
// leave one change saved and the next refused. So for a file of the held folder this is kFolderMovedSentence
// while the folder is moved, kReadOnlySentence while one of its own files is locked against changes, else
// nothing: every writer asks it before it writes.
std::optional<std::string> held_folder_refusal(const std::filesystem::path& file);

// A file of the held folder's path reached through the locked folder ("/proc/self/fd/N/…") while the path leads
// elsewhere; else `file` itself.
std::filesystem::path as_held(const std::filesystem::path& file);
// A file of the held folder always reached through the locked folder, moved or not, with no look at the path: a
// store's own files (the store, its journal) are opened, looked for and removed so, since the folder can move
// between any look and the open that follows it, and a journal made or removed by path would then be another
// folder's.
std::filesystem::path through_held_folder(const std::filesystem::path& file);

}  // namespace vx
