#pragma once
// A small file system of the test's own (a tmpfs it mounts), and a writer that fills it to the last byte and then
// keeps taking every block that comes free, as another program on a full disk does: a save that frees the old
// file's blocks before its new ones are in finds them gone.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace test_support {

class FullDisk {
 public:
  static constexpr const char* kFillerName = "filler";

  // Mounts a tmpfs of `bytes` on a fresh folder; `mounted()` says whether the system allowed it (only root may).
  explicit FullDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", place_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    mount_error_ = mounted_ ? 0 : errno;
  }
  ~FullDisk() {
    free_space();
    if (mounted_) ::umount2(place_.path().c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string why_not_mounted() const { return std::strerror(mount_error_); }
  const std::filesystem::path& path() const { return place_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return place_.path() / name; }

  // Starts the writer and returns once the file system has no byte left.
  void fill() {
    if (filler_.joinable()) return;
    stop_ = false;
    filled_ = false;
    filler_ = std::thread([this] { keep_filling(); });
    while (!filled_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Stops the writer and removes what it wrote.
  void free_space() {
    stop_ = true;
    if (filler_.joinable()) filler_.join();
    std::error_code ignored;
    std::filesystem::remove(path() / kFillerName, ignored);
  }

  std::uint64_t free_bytes() const {
    struct statvfs info {};
    if (::statvfs(path().c_str(), &info) != 0) return 0;
    return std::uint64_t(info.f_bavail) * info.f_frsize;
  }

 private:
  // Appends in pages while they fit, then byte by byte, and goes on trying, so that a block freed by a rename or
  // a removal is taken again within a moment.
  void keep_filling() {
    const int fd = ::open((path() / kFillerName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
      filled_ = true;
      return;
    }
    static const char page[4096] = {};
    while (!stop_) {
      bool took = false;
      for (std::size_t size : {sizeof page, std::size_t(1)})
        while (!stop_ && ::write(fd, page, size) > 0) took = true;
      if (!took && free_bytes() == 0) filled_ = true;
      if (!took) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
  }

  TempDir place_;
  bool mounted_ = false;
  int mount_error_ = 0;
  std::thread filler_;
  std::atomic<bool> stop_{false}, filled_{false};
};

}  // namespace test_support
