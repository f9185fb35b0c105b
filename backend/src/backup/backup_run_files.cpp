#include "backup/backup_run_files.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>

namespace backup_run {

std::string describe(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory)
    return "That folder could not be found. It may be on a drive that is not connected.";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return "Voxmere is not allowed to save into that folder. Choose another folder, or allow access to it in your "
           "computer's privacy settings.";
  if (error == std::errc::no_space_on_device) return "There is not enough free space in that folder.";
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string lossy_utf8(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    std::uint32_t code = valid ? (length == 1 ? c : c & (0x7F >> length)) : 0;
    for (size_t k = 1; valid && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kSmallest[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      out.append(bytes, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.string()); }

std::string local_stamp() {
  // SQLite's own local-time formatting, so the stamp reads the same as the stores' dates.
  sqlite3* db = nullptr;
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
  sqlite3_close(db);
  return stamp;
}

}  // namespace backup_run
