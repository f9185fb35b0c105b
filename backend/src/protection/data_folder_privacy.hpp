#pragma once
// Where the protected data lives and who may read it: the data folders are made private to the user at every
// start, the protected files are one list (a file not in it is never encrypted), and databases are carried over
// from their legacy names the first time the current name is asked for.
#include <filesystem>
#include <string>
#include <vector>

#include "protection/data_lock.hpp"

namespace data_folder_privacy {

// Sets each existing folder, in order, to 0700; failures are logged and the next folder is still handled. A folder
// that can only be read, or that holds files that are not the application's (a folder of the person's named as
// the data folder), keeps its mode: the application's own files are private by their own modes.
void restrict_data_folder(const std::vector<std::filesystem::path>& folders);
// The six databases, four side files and the spare key copy in the app local data folder (never fails; an
// empty folder path gives an empty list, which names no file anywhere).
data_lock::Files lock_files(const std::filesystem::path& local_folder);
// Moves folder/legacy to folder/current with its "-wal" and "-shm" siblings, unless current already exists.
void migrate_renamed_file(const std::filesystem::path& folder, const std::string& legacy, const std::string& current);

}  // namespace data_folder_privacy
