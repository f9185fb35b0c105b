/*
 * Turns file-system errors, raw path bytes and the clock into text for sentences, payloads and
 * names. The functions share no state and need no order of calls.
 */
#include "backup/backup_run_files.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>

#include "backup/base/backup_crypto.hpp"
#include "common/files.hpp"
#include "common/utf8.hpp"

namespace backup_run {

std::string describe(const std::error_code& error) {
  // Comparing with std::errc matches the condition, so system and generic category codes for the
  // same error get the same sentence.
  if (error == std::errc::no_such_file_or_directory)
    return "That folder could not be found. It may be on a drive that is not connected.";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return "Voxmere is not allowed to save into that folder. Choose another folder, or allow access to it in your "
           "computer's privacy settings.";
  if (error == std::errc::no_space_on_device) return backup_crypto::kNoSpaceSentence;
  // A folder, a FIFO or a device under a backup's name.
  if (error == vx::FileError::NotRegular) return "That is not a file.";
  return vx::error_text(error);
}

std::string lossy_utf8(const std::string& bytes) {
  std::string out;
  // decode moves `at` forward itself, which is why the loop has no step.
  for (std::size_t at = 0; at < bytes.size();) utf8::append(out, utf8::decode(bytes, at));
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.string()); }

std::string local_stamp() {
  // SQLite's own local-time formatting, so the stamp reads the same as the stores' dates.
  sqlite3* db = nullptr;
  // Stays "undated" when any SQLite step fails, so the caller still has a usable name part.
  std::string stamp = "undated";
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT strftime('%Y-%m-%d %H-%M-%S', 'now', 'localtime')", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      if (auto text = sqlite3_column_text(statement, 0)) stamp = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
  }
  // Outside the check on purpose: a failed open can still leave a handle to free, and closing null
  // does nothing.
  sqlite3_close(db);
  return stamp;
}

}  // namespace backup_run
