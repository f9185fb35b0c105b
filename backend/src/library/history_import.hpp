#pragma once
// The archive of histories imported from other dictation applications ("archive/imported-history.sqlite"): one
// row per outside dictation, tagged with its source ("wispr", "superwhisper", "handy") and its id there, so that
// importing the same file again adds nothing. It is never merged into the history database; readers attach it.
#include <filesystem>
#include <string_view>

#include "protection/data_lock.hpp"

namespace history_import {

inline constexpr const char* kCreateFolderSentence = "Voxmere could not create its archive folder.";
inline constexpr const char* kMoveSentence = "Voxmere could not move the imported history into place.";
inline constexpr const char* kOpenSentence =
    "Voxmere could not read that file. If the other dictation app is open, quit it and try again.";

// The archive folder; throws vx::Failure when the data folder cannot be determined.
std::filesystem::path archive_dir();

// An open connection to the archive with its schema brought up to date, folder and file created when missing;
// throws vx::Failure with a sentence for the person (or the database's error text).
data_lock::Connection ensure_archive();

// The path with `suffix` appended to its last component ("-wal", "-shm").
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace history_import
