#pragma once
// Where the application keeps its data: "$XDG_DATA_HOME/com.tollanvik.voxmere" (XDG_DATA_HOME defaults to
// ~/.local/share). Tests and the bridge shell point the whole application at another folder with
// `set_data_dir_override`, so that nothing touches a person's data. The folder is the person's alone: never one
// that another user could make or change first (a home of /tmp when HOME is unset, a folder others may write).
//
// Every file and folder the application keeps there is named once in `kEntries`; the checks that walk the data
// folder (two processes on one folder, a full disk) take their list from it, so a new file joins them.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace data_folder {

inline constexpr const char* kIdentifier = "com.tollanvik.voxmere";

std::filesystem::path data_dir();
void set_data_dir_override(const std::filesystem::path& folder);

// The folder a start uses when none is named: "$XDG_DATA_HOME/<identifier>" where XDG_DATA_HOME is an absolute
// path (a relative one is ignored, as the XDG base directories say), else "<home>/.local/share/<identifier>",
// the home being $HOME when it is an absolute path, else this user's entry in the password database. Nothing
// when no home is known: the start then ends with kNoHomeSentence.
std::optional<std::filesystem::path> default_data_dir();
inline constexpr const char* kNoHomeSentence =
    "Voxmere could not find your home folder (HOME is not set and the system knows none for this user), so it did "
    "not start; start it with --data-dir and a folder of your own.";

// Why the value given with --data-dir cannot name a data folder, or nothing: empty, not UTF-8, holding a line
// break or another control character, too long, relative where the current folder is gone, or leading to or
// through something that is not a folder.
std::optional<std::string> named_folder_refusal(std::string_view value);

// Why `folder` must not hold the person's data, or nothing: another user can change it, or rename or replace it
// in a folder on its way (one owned by another user than this one or root, or one others may write that is not
// sticky, as /tmp is). A folder of another user that this user cannot write is allowed: it opens read-only, and
// nothing of the person's goes into it. For a folder not made yet, the folder it will be made in is looked at.
std::optional<std::string> unsafe_folder_refusal(const std::filesystem::path& folder);

enum class Kind {
  Store,     // a SQLite database, with its "-wal", "-shm" and "-journal" siblings
  SideFile,  // a file of the person's data, replaced whole by each save
  Record,    // the process's own bookkeeping (the log, the engines' process records, the folder's lock)
  Folder,    // a folder of files named by their contents (models, pictures, kept copies)
  SavedFolder,  // a folder whose files the application names and replaces whole itself, each by a temporary
};

struct Entry {
  const char* path;  // inside the data folder, with "/" between folders
  Kind kind;
};

inline constexpr Entry kEntries[] = {
    {"voxmere-history.sqlite", Kind::Store},
    {"archive/imported-history.sqlite", Kind::Store},
    {"archive/wispr-flow-history.sqlite", Kind::Store},
    {"voxmere-prompts.sqlite", Kind::Store},
    {"voxmere-tasks.sqlite", Kind::Store},
    {"voxmere-assistant.sqlite", Kind::Store},
    {"settings.json", Kind::SideFile},
    {"snippets.json", Kind::SideFile},
    {"vocabulary.txt", Kind::SideFile},
    {"agreement.json", Kind::SideFile},
    {"backup-state.json", Kind::SideFile},
    {"backup-prefs.json", Kind::SideFile},
    {"history-key.vxkey", Kind::SideFile},
    {"library-id", Kind::SideFile},
    {"debug.log", Kind::Record},
    {"brain.pid", Kind::Record},
    {"assistant-brain.pid", Kind::Record},
    {"voxmere.lock", Kind::Record},
    {"voxmere.knock", Kind::Record},
    {"archive", Kind::Folder},
    {"before-restore", Kind::Folder},
    {"before-restore/latest", Kind::SavedFolder},
    {"models", Kind::Folder},
    {"bin", Kind::Folder},
    {"prompt-images", Kind::SavedFolder},
    {"overlay-icon", Kind::SavedFolder},
    {"task-files", Kind::Folder},
};

inline constexpr std::span<const Entry> entries() { return kEntries; }

// The table's stores and side files, by their paths inside the folder: the person's data, which a folder whose
// files are locked against changes keeps as they are.
std::vector<std::string> own_files();

// The files of the table in `folder` whose saves go through a temporary of their own (each store's conversion
// mark too), and the table's folders whose files are all saved so: what the start-up sweep may clear.
std::vector<std::filesystem::path> saved_files(const std::filesystem::path& folder);
std::vector<std::filesystem::path> saved_folders(const std::filesystem::path& folder);

// Whether a name directly in the data folder is the application's: an entry of the table, or a file named after
// one (a store's journal, a file kept aside, a temporary). A folder that holds other names is the person's too.
bool is_own_name(std::string_view name);

// Whether `folder` can be read but not written: a read-only mount, a drive the system turned read-only, a folder
// this user may not change. The application then opens it read-only: reads answer, writes are refused.
bool can_only_be_read(const std::filesystem::path& folder);
inline constexpr const char* kReadOnlyFolderSentence =
    "Voxmere's data folder is on a drive that can only be read, so you can read and copy everything but nothing "
    "you change is saved.";

}  // namespace data_folder
