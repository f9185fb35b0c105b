#pragma once
// A store's file read beside SQLite's own connections to it, through SQLite's file layer.
#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace sqlite_file {

// SQLite's own file object for one path, opened read-only through one of SQLite's file layers (the system's, not
// the encrypting one). Its close is safe beside SQLite's connections: while the process holds locks on the file, that layer keeps the descriptor aside
// until they are released instead of closing it (a close on Linux drops every POSIX lock the process holds on
// the file, so a plain descriptor opened and closed here would strip the other connections of theirs).
class SqliteFile {
 public:
  SqliteFile(sqlite3_vfs* vfs, const std::filesystem::path& path)
      : vfs_(vfs),
        // The file layer reads URI parameters after the name, so the name must be one SQLite made.
        name_(sqlite3_create_filename(path.c_str(), "", "", 0, nullptr)),
        storage_(vfs_ ? (std::size_t(vfs_->szOsFile) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) : 0) {
    if (!vfs_ || !name_) return;
    auto* file = reinterpret_cast<sqlite3_file*>(storage_.data());
    int flags = 0;
    open_ = vfs_->xOpen(vfs_, name_, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) == SQLITE_OK;
  }
  ~SqliteFile() {
    if (open_) file()->pMethods->xClose(file());
    if (name_) sqlite3_free_filename(name_);
  }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  bool is_open() const { return open_; }
  std::optional<sqlite3_int64> size() {
    sqlite3_int64 size = 0;
    if (file()->pMethods->xFileSize(file(), &size) != SQLITE_OK) return std::nullopt;
    return size;
  }
  bool read(void* into, int amount) { return file()->pMethods->xRead(file(), into, amount, 0) == SQLITE_OK; }

 private:
  sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(storage_.data()); }

  sqlite3_vfs* vfs_;
  sqlite3_filename name_;
  std::vector<std::max_align_t> storage_;
  bool open_ = false;
};

}  // namespace sqlite_file
