#include "common/folder_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <mutex>

namespace vx {
namespace {
std::atomic<bool> read_only_drive{false};

struct HeldFolder {
  std::mutex mutex;
  std::string path;  // lexically normal, without a trailing separator
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
  bool held = false;
};
HeldFolder& held_folder() {
  static HeldFolder folder;
  return folder;
}
}  // namespace

bool drive_refuses_files(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  if (errno == EROFS) return true;
  struct statvfs drive {};
  return ::statvfs(folder.c_str(), &drive) == 0 && (drive.f_flag & ST_RDONLY);
}

void note_read_only_drive() { read_only_drive.store(true, std::memory_order_relaxed); }
bool read_only_drive_noted() { return read_only_drive.load(std::memory_order_relaxed); }
void forget_read_only_drive() { read_only_drive.store(false, std::memory_order_relaxed); }

void hold_folder_identity(const std::filesystem::path& folder, int fd, const struct stat& identity) {
  HeldFolder& held = held_folder();
  std::lock_guard lock(held.mutex);
  held.fd = fd;
  held.path = folder.lexically_normal().string();
  while (held.path.size() > 1 && held.path.back() == '/') held.path.pop_back();
  held.device = identity.st_dev;
  held.inode = identity.st_ino;
  held.held = true;
}

bool held_folder_moved() {
  HeldFolder& held = held_folder();
  std::string path;
  dev_t device;
  ino_t inode;
  {
    std::lock_guard lock(held.mutex);
    if (!held.held) return false;
    path = held.path;
    device = held.device;
    inode = held.inode;
  }
  struct stat now {};
  return ::stat(path.c_str(), &now) != 0 || now.st_dev != device || now.st_ino != inode;
}

bool in_held_folder(const std::filesystem::path& file) {
  HeldFolder& held = held_folder();
  std::lock_guard lock(held.mutex);
  if (!held.held) return false;
  const std::string normal = file.lexically_normal().string();
  return normal.starts_with(held.path) && normal.size() > held.path.size() && normal[held.path.size()] == '/';
}

std::filesystem::path as_held(const std::filesystem::path& file) {
  if (!in_held_folder(file) || !held_folder_moved()) return file;
  HeldFolder& held = held_folder();
  std::lock_guard lock(held.mutex);
  if (held.fd < 0) return file;
  const std::string normal = file.lexically_normal().string();
  return "/proc/self/fd/" + std::to_string(held.fd) + normal.substr(held.path.size());
}

std::optional<std::string> moved_folder_refusal(const std::filesystem::path& file) {
  if (!in_held_folder(file) || !held_folder_moved()) return std::nullopt;
  return std::string(kFolderMovedSentence);
}

}  // namespace vx
