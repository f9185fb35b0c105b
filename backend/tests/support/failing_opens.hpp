#pragma once
// A drive that fails one open: the first open for writing of a store file (a name ending in ".sqlite") below one
// folder, made through SQLite's unix layer, fails with EIO, as a failing drive or a busy network mount fails one
// open and takes the next. SQLite's own answer to such a failure is to open the file again for reading only.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

namespace test_support {

class FailingOpens {
 public:
  explicit FailingOpens(const std::filesystem::path& folder, int error = EIO) {
    folder_() = std::filesystem::weakly_canonical(folder).string() + "/";
    error_() = error;
    fired_() = false;
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    original_() = unix->xGetSystemCall(unix, "open");
    unix->xSetSystemCall(unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(&on_open));
  }
  ~FailingOpens() {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    unix->xSetSystemCall(unix, "open", nullptr);
  }
  FailingOpens(const FailingOpens&) = delete;
  FailingOpens& operator=(const FailingOpens&) = delete;

  bool fired() const { return fired_(); }

 private:
  using Open = int (*)(const char*, int, mode_t);
  static std::string& folder_() { static std::string v; return v; }
  static std::atomic<int>& error_() { static std::atomic<int> v{EIO}; return v; }
  static std::atomic<bool>& fired_() { static std::atomic<bool> v{false}; return v; }
  static sqlite3_syscall_ptr& original_() { static sqlite3_syscall_ptr v = nullptr; return v; }

  static int on_open(const char* path, int flags, mode_t mode) {
    const std::string name = path ? path : "";
    if ((flags & O_ACCMODE) == O_RDWR && name.rfind(folder_(), 0) == 0 && name.ends_with(".sqlite") &&
        !fired_().exchange(true)) {
      errno = error_();
      return -1;
    }
    return reinterpret_cast<Open>(original_())(path, flags, mode);
  }
};

}  // namespace test_support
