#pragma once
// File helpers shared by the backup code: the person's sentence for a file-system error on a backup folder or
// file, and the local date and time text used in file and folder names.
#include <filesystem>
#include <string>
#include <system_error>

namespace backup_run {

// "That folder could not be found. ...", "Voxmere is not allowed to save into that folder. ...", "There is not
// enough free space in that folder.", "That is not a file." (a folder, a FIFO or a device where a backup file was
// named), or the file error's own sentence (vx::error_text).
std::string describe(const std::error_code& error);

// A path as UTF-8 text, with U+FFFD in place of every byte that does not start a valid sequence.
std::string path_text(const std::filesystem::path& path);
std::string lossy_utf8(const std::string& bytes);

// Local date and time as "YYYY-MM-DD HH-MM-SS", or "undated" when it cannot be had.
std::string local_stamp();

}  // namespace backup_run
