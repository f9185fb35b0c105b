#pragma once
// The backup files of a folder, read from their 96-byte headers alone (no passphrase, nothing decrypted):
// newest first for a folder, oldest first for the files of one set. Nothing is cached and nothing fails: a
// folder that cannot be listed is empty and a file whose header does not read as a backup is left out.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_run_prefs.hpp"
#include "common/json.hpp"

namespace backup_run {

struct BackupFile {
  std::filesystem::path path;
  std::string path_text;  // invalid UTF-8 replaced by U+FFFD
  std::string name;
  std::uint64_t bytes = 0;
  std::int64_t modified_unix = 0;
  std::int64_t created_unix = 0;  // from the header
  bool is_protected = false;      // "protected": locked with a passphrase
  std::string set_id;             // 32 lower-case hexadecimal digits
};

std::vector<BackupFile> list_backups(const std::filesystem::path& folder);
// Newest first: greater createdUnix, then greater name (byte by byte).
bool listed_before(const BackupFile& a, const BackupFile& b);
// The order of one set's files: oldest first, the reverse on both keys; stable.
void set_listing(std::vector<BackupFile>& files);
vx::ordered_json backup_file_json(const BackupFile& file);

// The newest passphrase-locked backup of the configured folder; nothing unless backups are configured,
// protected and have a folder, or when none of its files is locked.
std::optional<BackupFile> newest_locked_backup(const Prefs& prefs);

}  // namespace backup_run
