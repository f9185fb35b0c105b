#pragma once
// A disk that is full for one moment: the store's write system calls (SQLite's unix layer, below the encrypting
// one) to files of one folder are counted, and the n-th of them fails with ENOSPC, as a disk another program keeps
// nearly full fails one write and takes the next. SQLite lets a test replace its system calls; nothing else of the
// process is touched.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>

namespace test_support {

class FailingWrites {
 public:
  // Counts the writes to files below `folder`; the `nth` (from 1) fails, none when 0.
  FailingWrites(const std::filesystem::path& folder, int nth) {
    folder_() = std::filesystem::weakly_canonical(folder).string() + "/";
    nth_() = nth;
    seen_() = 0;
    fired_() = false;
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    for (const char* name : {"write", "pwrite", "pwrite64"})
      originals_()[index(name)] = unix->xGetSystemCall(unix, name);
    unix->xSetSystemCall(unix, "write", reinterpret_cast<sqlite3_syscall_ptr>(&on_write));
    unix->xSetSystemCall(unix, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&on_pwrite));
    unix->xSetSystemCall(unix, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&on_pwrite64));
  }
  ~FailingWrites() {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    for (const char* name : {"write", "pwrite", "pwrite64"}) unix->xSetSystemCall(unix, name, nullptr);
  }
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

  int writes_seen() const { return seen_(); }
  bool fired() const { return fired_(); }

 private:
  using Write = ssize_t (*)(int, const void*, size_t);
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  using Pwrite64 = ssize_t (*)(int, const void*, size_t, off64_t);

  static int index(const std::string& name) { return name == "write" ? 0 : name == "pwrite" ? 1 : 2; }
  static std::string& folder_() { static std::string v; return v; }
  static std::atomic<int>& nth_() { static std::atomic<int> v{0}; return v; }
  static std::atomic<int>& seen_() { static std::atomic<int> v{0}; return v; }
  static std::atomic<bool>& fired_() { static std::atomic<bool> v{false}; return v; }
  static sqlite3_syscall_ptr* originals_() { static sqlite3_syscall_ptr v[3] = {}; return v; }

  // Whether this write is the one to fail: a write to a file below the folder, the n-th of them.
  static bool fails(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    if (std::string(target, std::size_t(n)).rfind(folder_(), 0) != 0) return false;
    if (++seen_() != nth_()) return false;
    fired_() = true;
    errno = ENOSPC;
    return true;
  }
  static ssize_t on_write(int fd, const void* data, size_t size) {
    return fails(fd) ? -1 : reinterpret_cast<Write>(originals_()[0])(fd, data, size);
  }
  static ssize_t on_pwrite(int fd, const void* data, size_t size, off_t at) {
    return fails(fd) ? -1 : reinterpret_cast<Pwrite>(originals_()[1])(fd, data, size, at);
  }
  static ssize_t on_pwrite64(int fd, const void* data, size_t size, off64_t at) {
    return fails(fd) ? -1 : reinterpret_cast<Pwrite64>(originals_()[2])(fd, data, size, at);
  }
};

}  // namespace test_support
