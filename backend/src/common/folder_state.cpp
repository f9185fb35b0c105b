#include "common/folder_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <map>
#include <set>
#include <mutex>

#include "common/files.hpp"
#include "common/log.hpp"

namespace vx {
namespace {
std::atomic<bool> read_only_drive{false};

struct HeldFolder {
  std::mutex mutex;
  std::string path;      // lexically normal, without a trailing separator
  std::string resolved;  // the same with every link on the way resolved, as SQLite names a store's files
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
  bool held = false;
  std::vector<std::string> own_files;  // inside the folder, each from its separator on ("/settings.json")
};
HeldFolder& held_folder() {
  static HeldFolder folder;
  return folder;
}

// The held folder's stores this process has open, each with the file's identity when it was opened.
struct OpenStore {
  std::string path;
  dev_t device;
  ino_t inode;
};
struct OpenStores {
  std::mutex mutex;
  std::map<const void*, OpenStore> by_connection;
  std::set<std::string> seen;  // every store file of the held folder opened in this run
};
OpenStores& open_stores() {
  static OpenStores stores;
  return stores;
}
// Set once a store of the held folder was removed or replaced under this copy; it stays for the run.
std::atomic<bool> folder_emptied{false};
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
  std::error_code ignored;
  held.resolved = std::filesystem::weakly_canonical(folder, ignored).string();
  while (held.resolved.size() > 1 && held.resolved.back() == '/') held.resolved.pop_back();
  held.device = identity.st_dev;
  held.inode = identity.st_ino;
  held.held = true;
  // A folder held afresh has had none of its stores taken from under this copy.
  folder_emptied.store(false, std::memory_order_relaxed);
  OpenStores& stores = open_stores();
  std::lock_guard seen_lock(stores.mutex);
  stores.seen.clear();
}

bool held_folder_moved() {
  if (folder_emptied.load(std::memory_order_relaxed)) return true;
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

namespace {

// What follows the held folder's path (or its resolved path) in `file`, from its separator on; nothing when
// `file` does not lie inside. The caller holds the mutex.
std::optional<std::string> rest_in_held(const HeldFolder& held, const std::filesystem::path& file) {
  if (!held.held) return std::nullopt;
  const std::string normal = file.lexically_normal().string();
  for (const std::string* prefix : {&held.path, &held.resolved})
    if (!prefix->empty() && normal.size() > prefix->size() && normal.starts_with(*prefix) &&
        normal[prefix->size()] == '/')
      return normal.substr(prefix->size());
  return std::nullopt;
}

std::filesystem::path by_descriptor(const HeldFolder& held, const std::string& rest) {
  return "/proc/self/fd/" + std::to_string(held.fd) + rest;
}

}  // namespace

bool in_held_folder(const std::filesystem::path& file) {
  HeldFolder& held = held_folder();
  std::lock_guard lock(held.mutex);
  return rest_in_held(held, file).has_value();
}

std::filesystem::path as_held(const std::filesystem::path& file) {
  if (!in_held_folder(file) || !held_folder_moved()) return file;
  return through_held_folder(file);
}

std::filesystem::path through_held_folder(const std::filesystem::path& file) {
  HeldFolder& held = held_folder();
  std::lock_guard lock(held.mutex);
  if (held.fd < 0) return file;
  const auto rest = rest_in_held(held, file);
  return rest ? by_descriptor(held, *rest) : file;
}

namespace {
bool leads_to(const std::filesystem::path& path, dev_t device, ino_t inode) {
  struct stat now {};
  return ::stat(path.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode;
}
}  // namespace

void note_open_store(const void* connection, const std::filesystem::path& file) {
  if (!in_held_folder(file)) return;
  struct stat now {};
  if (::stat(file.c_str(), &now) != 0) return;
  OpenStores& stores = open_stores();
  std::lock_guard lock(stores.mutex);
  stores.by_connection[connection] = {file.string(), now.st_dev, now.st_ino};
  stores.seen.insert(file.lexically_normal().string());
}

bool store_vanished(const std::filesystem::path& file) {
  {
    OpenStores& stores = open_stores();
    std::lock_guard lock(stores.mutex);
    if (!stores.seen.contains(file.lexically_normal().string())) return false;
  }
  struct stat now {};
  if (::stat(file.c_str(), &now) == 0 || errno != ENOENT) return false;
  if (!folder_emptied.exchange(true))
    log("folder", "a store of the data folder was removed under this copy: it is taken as moved");
  return true;
}

bool store_opened_before(const std::filesystem::path& file) {
  OpenStores& stores = open_stores();
  std::lock_guard lock(stores.mutex);
  return stores.seen.contains(file.lexically_normal().string());
}

void forget_open_store(const void* connection) {
  OpenStores& stores = open_stores();
  std::lock_guard lock(stores.mutex);
  stores.by_connection.erase(connection);
}

bool open_store_still_there(const void* connection) {
  OpenStore store;
  {
    OpenStores& stores = open_stores();
    std::lock_guard lock(stores.mutex);
    const auto found = stores.by_connection.find(connection);
    if (found == stores.by_connection.end()) return !folder_emptied.load(std::memory_order_relaxed);
    store = found->second;
  }
  // The folder renamed whole keeps the store's name in it: the held folder still reaches the same file, and the
  // moved-folder check decides what may be written there.
  if (leads_to(store.path, store.device, store.inode) ||
      leads_to(through_held_folder(store.path), store.device, store.inode))
    return true;
  if (!folder_emptied.exchange(true))
    log("folder", "a store of the data folder was removed or replaced under this copy: it is taken as moved");
  return false;
}

std::optional<std::string> moved_folder_refusal(const std::filesystem::path& file) {
  if (!in_held_folder(file) || !held_folder_moved()) return std::nullopt;
  return std::string(kFolderMovedSentence);
}

void name_own_files(std::vector<std::string> inside) {
  HeldFolder& held = held_folder();
  std::lock_guard lock(held.mutex);
  held.own_files.clear();
  for (auto& name : inside) held.own_files.push_back("/" + name);
}

bool any_locked_against_changes(const std::vector<std::filesystem::path>& files) {
  // Only a file itself counts: one that cannot even be read, a link or anything else in its place is unreadable,
  // and a save keeps it aside and starts the file afresh.
  for (const auto& file : files) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::access(file.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM) && ::access(file.c_str(), R_OK) == 0)
      return true;
  }
  return false;
}

std::optional<std::string> held_folder_refusal(const std::filesystem::path& file) {
  if (auto moved = moved_folder_refusal(file)) return moved;
  std::vector<std::filesystem::path> own;
  {
    HeldFolder& held = held_folder();
    std::lock_guard lock(held.mutex);
    if (!rest_in_held(held, file)) return std::nullopt;
    for (const auto& name : held.own_files) own.push_back(held.path + name);
  }
  if (any_locked_against_changes(own)) return std::string(kReadOnlySentence);
  return std::nullopt;
}

}  // namespace vx
