#include "tasks/task_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "common/files.hpp"
#include "common/utf8.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_services.hpp"

namespace task_files {
namespace {

// Kinds that run a program or a script when opened, on this system or the ones the files may come from.
constexpr std::array<std::string_view, 62> kRefused = {
    "exe",    "com",     "bat",      "cmd",   "msi",  "msp",     "scr",    "pif",      "cpl",     "dll",
    "sys",    "ps1",     "psm1",     "psd1",  "vbs",  "vbe",     "js",     "jse",      "wsf",     "wsh",
    "hta",    "reg",     "lnk",      "url",   "jar",  "app",     "command", "sh",      "bash",    "zsh",
    "pkg",    "dmg",     "workflow", "action", "scpt", "scptd",  "terminal", "tool",   "appx",    "msix",
    "apk",    "py",      "pyw",      "rb",    "pl",   "php",     "gadget", "inf",      "msc",     "chm",
    "desktop", "appimage", "run",    "ksh",   "csh",  "tcsh",    "fish",   "mpkg",     "applescript", "webloc",
    "inetloc", "fileloc"};

constexpr std::size_t kZeroBlock = 65536;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_lower_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

std::string picked_name_of(const std::filesystem::path& path) {
  const std::string last = path.filename().string();
  return std::string(utf8::trim_white_space(utf8::lossy(last)));
}

// The checks of a picked file, made on its open descriptor.
Picked judge(const std::filesystem::path& path, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) throw vx::Failure(kNotAFile);
  Picked picked{picked_name_of(path), static_cast<std::int64_t>(info.st_size)};
  if (picked.name.empty()) throw vx::Failure(kNotAFile);
  const auto ext = extension(picked.name);
  const bool executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (ext ? is_refused_extension(*ext) : executable) throw vx::Failure(kMightRun);
  if (picked.size > kMaxFileBytes) throw vx::Failure(kTooLarge);
  return picked;
}

// Only a regular file is opened at all: a pipe, a device or a folder is refused before anything waits on it.
Fd open_source(const std::filesystem::path& path) {
  std::error_code error;
  auto file = vx::open_regular_file(path, error);
  if (!file) throw vx::Failure(kNotAFile);
  return Fd(file->release());
}

// The folder as a real directory (a link in its place is refused), created owner-only when missing.
Fd open_folder(const std::filesystem::path& folder, bool create) {
  if (create) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw vx::Failure(kNoFolder);
  }
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) throw vx::Failure(kNoFolder);
  return fd;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies at most one byte more than the limit; gives the bytes copied, or none on a read or write failure.
std::optional<std::int64_t> copy_bytes(int from, int to) {
  std::vector<char> buffer(kZeroBlock);
  std::int64_t total = 0;
  while (total <= kMaxFileBytes) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(buffer.size(), kMaxFileBytes + 1 - total));
    const ssize_t got = ::read(from, buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    if (!write_all(to, buffer.data(), static_cast<std::size_t>(got))) return std::nullopt;
    total += got;
  }
  return total;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

}  // namespace

vx::ordered_json picked_to_json(const Picked& picked) {
  vx::ordered_json out;
  out["name"] = picked.name;
  out["size"] = picked.size;
  return out;
}

std::optional<std::string> extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  if (ext.empty() || ext.size() > 10) return std::nullopt;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!is_lower_alnum(c)) return std::nullopt;
  }
  return ext;
}

bool is_refused_extension(std::string_view lowered) {
  return std::find(kRefused.begin(), kRefused.end(), lowered) != kRefused.end();
}

Picked inspect(const std::filesystem::path& path) {
  const Fd fd = open_source(path);
  return judge(path, fd.get());
}

std::string new_stored_name(const std::filesystem::path& source) {
  const auto ext = extension(picked_name_of(source));
  return tasks::new_uid() + (ext ? "." + *ext : "");
}

Copied copy_in(const std::filesystem::path& folder, const std::filesystem::path& source,
               const std::optional<std::string>& given) {
  const Fd from = open_source(source);
  const Picked picked = judge(source, from.get());
  const Fd dir = open_folder(folder, true);
  const std::string stored = given.value_or(new_stored_name(source));
  // Regular files never block; reads from here on wait as usual.
  ::fcntl(from.get(), F_SETFL, ::fcntl(from.get(), F_GETFL) & ~O_NONBLOCK);
  Fd to(::openat(dir.get(), stored.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!to.ok()) throw vx::Failure(kNotCopied);
  auto fail = [&](const char* sentence) {
    ::unlinkat(dir.get(), stored.c_str(), 0);
    throw vx::Failure(sentence);
  };
  const auto bytes = copy_bytes(from.get(), to.get());
  if (!bytes) fail(kNotCopied);
  if (*bytes > kMaxFileBytes) fail(kTooLarge);
  if (::fsync(to.get()) != 0) fail(kNotCopied);
  if (::close(to.release()) != 0) fail(kNotCopied);
  return {stored, picked.name, *bytes};
}

namespace {

std::vector<tasks::AttachmentInput> ingest_as(const std::filesystem::path& folder,
                                              const std::vector<tasks::AttachmentInput>& inputs,
                                              const std::vector<std::string>& names) {
  if (inputs.size() > kMaxAttachments) throw vx::Failure(kTooMany);
  std::vector<tasks::AttachmentInput> out;
  std::size_t next_name = 0;
  try {
    for (const auto& input : inputs) {
      if (input.kind != "file") {
        out.push_back(input);
        continue;
      }
      const auto name = next_name < names.size() ? std::optional<std::string>(names[next_name++]) : std::nullopt;
      const Copied copied = copy_in(folder, input.stored_path, name);
      out.push_back({"file", copied.picked_name, copied.stored_name, copied.bytes});
    }
  } catch (...) {
    discard(folder, out);
    throw;
  }
  return out;
}

void drop_from_trash(sqlite3* db, const std::vector<std::string>& names) {
  const crypt_vfs::Bookkeeping trash;  // the list of copies to wipe is no data of the person's
  sql::WriteTransaction transaction(db);
  std::vector<std::string> list = trash_names(db);
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); }),
             list.end());
  trash_save(db, list);
  transaction.commit();
}

}  // namespace

std::vector<tasks::AttachmentInput> ingest(const std::filesystem::path& folder,
                                           const std::vector<tasks::AttachmentInput>& inputs) {
  return ingest_as(folder, inputs, {});
}

namespace {

std::mutex HELD_MUTEX;
std::multiset<std::string, std::less<>> HELD;

}  // namespace

HeldNames::HeldNames(std::vector<std::string> names) : names_(std::move(names)) {
  std::lock_guard lock(HELD_MUTEX);
  for (const auto& name : names_) HELD.insert(name);
}

HeldNames::~HeldNames() {
  std::lock_guard lock(HELD_MUTEX);
  for (const auto& name : names_) {
    const auto found = HELD.find(name);
    if (found != HELD.end()) HELD.erase(found);
  }
}

bool HeldNames::is_held(std::string_view name) {
  std::lock_guard lock(HELD_MUTEX);
  return HELD.find(name) != HELD.end();
}

Reserved reserve(sqlite3* db, const std::vector<tasks::AttachmentInput>& inputs) {
  const auto folder = dir_of(db);
  if (!folder) throw vx::Failure(kNoFolder);
  if (inputs.size() > kMaxAttachments) throw vx::Failure(kTooMany);
  // A file that is refused is refused before anything is written.
  for (const auto& input : inputs)
    if (input.kind == "file") inspect(input.stored_path);
  Reserved reserved{*folder, {}, {}, nullptr};
  for (const auto& input : inputs) {
    if (input.kind == "file") reserved.names.push_back(new_stored_name(input.stored_path));
  }
  // Held before they are listed: an emptying that finds a name listed finds it held too.
  reserved.held = std::make_shared<HeldNames>(reserved.names);
  {
    const crypt_vfs::Bookkeeping trash;
    sql::WriteTransaction transaction(db);
    trash_push(db, reserved.names);
    transaction.commit();
  }
  try {
    reserved.inputs = ingest_as(*folder, inputs, reserved.names);
  } catch (...) {
    drop_from_trash(db, reserved.names);
    throw;
  }
  return reserved;
}

void settle(sqlite3* db, const Reserved& reserved, bool keep_copies) {
  if (!keep_copies) discard(reserved.folder, reserved.inputs);
  try {
    drop_from_trash(db, reserved.names);
  } catch (const std::exception&) {
    // Left listed: the next emptying keeps the named copies and wipes the others.
  }
}

void discard(const std::filesystem::path& folder, const std::vector<tasks::AttachmentInput>& inputs) {
  for (const auto& input : inputs) {
    if (input.kind != "file" || !is_managed(input.stored_path)) continue;
    try {
      wipe(folder / input.stored_path);
    } catch (const std::exception&) {
      // A copy that cannot be wiped now is left; nothing names it.
    }
  }
}

std::optional<std::filesystem::path> dir_of(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (!file || !*file) return std::nullopt;
  return std::filesystem::path(file).parent_path() / kFolderName;
}

bool is_managed(std::string_view name) {
  if (name.size() < 32 || !std::all_of(name.begin(), name.begin() + 32, is_hex)) return false;
  if (name.size() == 32) return true;
  const std::string_view rest = name.substr(33);
  return name[32] == '.' && !rest.empty() && rest.size() <= 10 && std::all_of(rest.begin(), rest.end(), is_lower_alnum);
}

std::optional<std::filesystem::path> locate(const std::filesystem::path& folder, std::string_view name) {
  if (!is_managed(name)) return std::nullopt;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  const std::filesystem::path path = folder / std::string(name);
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return path;
}

void wipe(const std::filesystem::path& path) {
  // The folder is opened without following a link in its place, the file without following a link at its name.
  Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) {
    if (errno == ENOENT) return;
    throw vx::Failure("The place for attached files could not be opened.");
  }
  const std::string name = path.filename().string();
  {
    Fd fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    // Only a regular file that has no other name is overwritten: through a link or a second name the zeros
    // would land in a file the app does not own.
    if (fd.ok() && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_size > 0) {
      static const std::vector<char> zeros(kZeroBlock, 0);
      std::int64_t left = info.st_size;
      bool written = true;
      while (left > 0 && written) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, kZeroBlock));
        written = write_all(fd.get(), zeros.data(), n);
        left -= static_cast<std::int64_t>(n);
      }
      ::fsync(fd.get());
    }
  }
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT)
    throw vx::Failure("The file could not be deleted: " + std::string(std::strerror(errno)));
}

std::vector<std::string> stored_names(sqlite3* db, std::string_view select, std::int64_t id) {
  sql::Statement statement(db, select);
  statement.bind(1, id);
  std::vector<std::string> out;
  while (statement.step()) out.push_back(statement.text(0));
  return out;
}

std::vector<std::string> trash_names(sqlite3* db) {
  try {
    const auto value = tasks::meta_get(db, kTrashKey);
    return value ? split_lines(*value) : std::vector<std::string>{};
  } catch (const std::exception&) {
    return {};
  }
}

void trash_save(sqlite3* db, const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += '\n';
    joined += name;
  }
  tasks::meta_set(db, kTrashKey, joined);
}

void trash_push(sqlite3* db, const std::vector<std::string>& names) {
  std::vector<std::string> list = trash_names(db);
  list.erase(std::remove_if(list.begin(), list.end(), [](const std::string& n) { return !is_managed(n); }),
             list.end());
  for (const auto& name : names) {
    if (is_managed(name) && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }
  trash_save(db, list);
}

void trash_task(sqlite3* db, std::int64_t task_id) {
  trash_push(db, stored_names(db, kTaskFileNames, task_id));
}

namespace {

// Whether a row still names this stored file (when in doubt, it does). The read ends here: one left open would
// make the trash's later write an upgrade of a read, which SQLite refuses at once while another connection writes.
bool still_attached(sqlite3* db, const std::string& name) {
  try {
    sql::Statement uses(db, "SELECT COUNT(*) FROM attachment WHERE stored_path = ?1");
    uses.bind(1, name);
    return !uses.step() || uses.integer(0) > 0;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

void empty_trash(sqlite3* db) {
  // Inside a caller's transaction an erasure may still be rolled back, its rows back and naming the files: those
  // stay listed until an emptying after the commit.
  if (!sqlite3_get_autocommit(db)) return;
  try {
    const auto folder = dir_of(db);
    if (!folder) return;
    const std::vector<std::string> listed = trash_names(db);
    if (listed.empty()) return;
    std::vector<std::string> done;
    for (const auto& name : listed) {
      // A copy still being made stays listed and untouched. Asked before the rows: a call lets its names go only
      // once its rows name them (or it wiped the copies itself), so a name found free here is found attached.
      if (HeldNames::is_held(name)) continue;
      if (still_attached(db, name) || !is_managed(name)) {
        done.push_back(name);
        continue;
      }
      try {
        wipe(*folder / name);
        done.push_back(name);
      } catch (const std::exception&) {
        // Left listed for a later emptying.
      }
    }
    const crypt_vfs::Bookkeeping trash;
    sql::WriteTransaction transaction(db);
    std::vector<std::string> now = trash_names(db);
    now.erase(std::remove_if(now.begin(), now.end(),
                             [&](const std::string& n) { return std::find(done.begin(), done.end(), n) != done.end(); }),
              now.end());
    trash_save(db, now);
    transaction.commit();
  } catch (const std::exception&) {
    // Callers go on whatever happened; the list stays for the next emptying.
  }
}

bool same_copies(const std::filesystem::path& folder, std::string_view first, std::string_view second) {
  const auto a = locate(folder, first), b = locate(folder, second);
  if (!a || !b) return false;
  std::error_code error;
  auto one = vx::open_regular_file(*a, error);
  auto other = vx::open_regular_file(*b, error);
  if (!one || !other || one->info().st_size != other->info().st_size) return false;
  std::array<char, 65536> left{}, right{};
  for (;;) {
    const std::size_t got = one->read_fully(left.data(), left.size());
    if (other->read_fully(right.data(), right.size()) != got) return false;
    if (std::memcmp(left.data(), right.data(), got) != 0) return false;
    if (got < left.size()) return true;
  }
}

bool has_file(const std::vector<tasks::AttachmentInput>& inputs) {
  return std::any_of(inputs.begin(), inputs.end(), [](const auto& input) { return input.kind == "file"; });
}

}  // namespace task_files
