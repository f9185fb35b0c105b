#include "common/files.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "common/failure.hpp"
#include "common/folder_state.hpp"
#include "common/json_read.hpp"

namespace vx {
namespace {

// How often a read looks again at a file that a save replaced between its look and its open.
constexpr int kLooksAtAReplacedFile = 8;
// The hex digits of a temporary file's random part.
constexpr std::size_t kTemporaryDigits = 16;

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class FileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "vx.file"; }
  std::string message(int) const override { return "it is not a regular file"; }
};

template <typename Out>
std::optional<Out> read_whole(const std::filesystem::path& path) {
  std::error_code error;
  auto file = open_regular_file(path, error);
  if (!file) {
    if (error == std::errc::no_such_file_or_directory) return std::nullopt;
    throw std::system_error(error, path.string());
  }
  Out out;
  std::size_t have = 0;
  out.resize(std::size_t(std::max<off_t>(file->info().st_size, 0)) + 1);  // one more byte shows a file that grew
  for (;;) {
    have += file->read_fully(out.data() + have, out.size() - have);
    if (have < out.size()) break;
    out.resize(out.size() * 2);
  }
  out.resize(have);
  return out;
}

// O_NONBLOCK only guards the open; the file is then read and written the ordinary way.
void clear_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The metadata of a descriptor just opened, made blocking again; nothing (and the descriptor closed) on failure.
std::optional<struct stat> stat_opened(int fd, std::error_code& error) {
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    error.assign(errno, std::generic_category());
    ::close(fd);
    return std::nullopt;
  }
  clear_nonblocking(fd);
  return opened;
}

void fsync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename itself succeeded; a folder we cannot open stays as the system keeps it
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

const std::error_category& file_category() {
  static const FileCategory category;
  return category;
}

std::error_code make_error_code(FileError error) { return {int(error), file_category()}; }

std::string error_text(const std::error_code& error) {
  if (error.category() == file_category()) return "That is not a regular file.";
  switch (error.value()) {
    case ENOENT: return "That file or folder could not be found.";
    case EACCES:
    case EPERM: return "Voxmere is not allowed to use that file or folder.";
    case ENAMETOOLONG: return "That name is too long for this computer.";
    case ENOTDIR: return "Part of that path is not a folder.";
    case EISDIR: return "That is a folder, not a file.";
    case ENOSPC:
    case EDQUOT: return kDiskFullSentence;
    case EROFS: return "That drive can only be read, not written.";
    case EIO: return "The drive could not be read or written. Check that it is connected, then try again.";
    case ELOOP: return "That path goes through too many links.";
    case EEXIST: return "Something with that name is already there.";
    case ENOTEMPTY: return "That folder is not empty.";
    case EMFILE:
    case ENFILE: return "Too many files are open right now. Try again in a moment.";
    case EBUSY:
    case ETXTBSY: return "That file is in use. Try again in a moment.";
    case EXDEV: return "That cannot be moved to another drive in one step.";
    case ENXIO:
    case ENODEV: return "That is not a file Voxmere can use.";
    case EINVAL: return "This computer does not accept that name or path.";
    default: return fmt::format("The file could not be used (system error {}).", error.value());
  }
}

std::optional<std::string> not_a_folder(const std::filesystem::path& place) {
  std::error_code error;
  const auto found = std::filesystem::status(place, error);
  if (!std::filesystem::exists(found) || std::filesystem::is_directory(found)) return std::nullopt;
  const std::string quoted = "\"" + json_read::quoted_part(place.string()) + "\"";
  return quoted + (std::filesystem::is_regular_file(found) ? " is a file, not a folder." : " is not a folder.");
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), info_(other.info_) { other.fd_ = -1; }

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    info_ = other.info_;
    other.fd_ = -1;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t RegularFile::read_fully(void* into, std::size_t size) {
  auto* at = static_cast<char*>(into);
  std::size_t have = 0;
  while (have < size) {
    ssize_t n = ::read(fd_, at + have, size - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno("read");
    if (n == 0) break;
    have += std::size_t(n);
  }
  return have;
}

std::optional<RegularFile> open_regular_file(const std::filesystem::path& given, std::error_code& error) {
  const std::filesystem::path path = as_held(given);  // a data folder moved under this copy is read where it began
  for (int look = 1;; ++look) {
    error.clear();
    struct stat listed {};
    if (::lstat(path.c_str(), &listed) != 0) {
      error.assign(errno, std::generic_category());
      return std::nullopt;
    }
    if (!S_ISREG(listed.st_mode)) {  // never opened: opening a device or a FIFO can block or act on its own
      error = FileError::NotRegular;
      return std::nullopt;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      error = errno == ELOOP ? make_error_code(FileError::NotRegular) : std::error_code(errno, std::generic_category());
      return std::nullopt;
    }
    auto opened = stat_opened(fd, error);
    if (!opened) return std::nullopt;
    if (S_ISREG(opened->st_mode) && opened->st_dev == listed.st_dev && opened->st_ino == listed.st_ino)
      return RegularFile(fd, *opened);
    // The entry was swapped between the look and the open: only the file that was looked at counts. A file
    // replaced whole by a save meanwhile is looked at again.
    ::close(fd);
    if (!S_ISREG(opened->st_mode) || look == kLooksAtAReplacedFile) {
      error = FileError::NotRegular;
      return std::nullopt;
    }
  }
}

std::optional<RegularFile> create_file(const std::filesystem::path& path, std::error_code& error, mode_t mode) {
  error.clear();
  struct stat listed {};
  if (::lstat(path.c_str(), &listed) == 0) {
    if (S_ISDIR(listed.st_mode)) {
      error = std::make_error_code(std::errc::is_a_directory);
      return std::nullopt;
    }
    if (::unlink(path.c_str()) != 0) {
      error.assign(errno, std::generic_category());
      return std::nullopt;
    }
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return std::nullopt;
  }
  auto opened = stat_opened(fd, error);
  if (!opened) return std::nullopt;
  return RegularFile(fd, *opened);
}

std::filesystem::path aside_name(const std::filesystem::path& path, std::string_view tag) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
  std::filesystem::path base = path;
  base += std::string(tag) + "-" + std::to_string(std::max<std::int64_t>(seconds, 0));
  std::filesystem::path candidate = base;
  struct stat taken {};
  for (int n = 1; ::lstat(candidate.c_str(), &taken) == 0; ++n) {
    candidate = base;
    candidate += "-" + std::to_string(n);
  }
  return candidate;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) { return read_whole<std::string>(path); }

std::optional<Bytes> read_binary_file(const std::filesystem::path& path) { return read_whole<Bytes>(path); }

namespace {

// "<name>.<16 hex digits>.tmp": a name no other write of the same file takes, drawn afresh from the system for
// every write, so that processes forked from one parent never draw the same names.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::random_device system;
  const std::uint64_t draw = (std::uint64_t(system()) << 32) | system();
  std::filesystem::path temporary = path;
  temporary += fmt::format(".{:016x}.tmp", draw);
  return temporary;
}

void write_all(int fd, std::string_view bytes) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno("write");
    at += n;
    left -= std::size_t(n);
  }
}

// Creates the temporary file exclusively: an entry already there is another write's, never removed here.
int create_exclusively(const std::filesystem::path& temporary) {
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw_errno(temporary.string());
  return fd;
}

}  // namespace

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  if (auto refusal = held_folder_refusal(path)) throw Failure(*refusal);
  const std::filesystem::path temporary = temporary_sibling(path);
  int fd = -1;
  try {
    fd = create_exclusively(temporary);
  } catch (const std::system_error& e) {
    // The data folder this user may read but not change (another user's) is the folder's read-only state, told
    // as every store's write on it is.
    const int why = e.code().value();
    if ((why == EACCES || why == EPERM) && in_held_folder(path) && ::access(path.parent_path().c_str(), W_OK) != 0 &&
        (errno == EACCES || errno == EPERM) && ::access(path.parent_path().c_str(), R_OK | X_OK) == 0)
      throw Failure(kReadOnlySentence);
    throw;
  }
  try {
    write_all(fd, bytes);
    if (::fsync(fd) != 0) throw_errno("fsync");
    int closing = fd;
    fd = -1;
    if (::close(closing) != 0) throw_errno("close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw_errno(path.string());
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  fsync_folder(path.parent_path());
}

namespace {

// The name a temporary of `temporary_sibling` was made for ("<name>" of "<name>.<16 lowercase hex digits>.tmp"),
// or nothing for any other name.
std::optional<std::string> saved_name_of_temporary(const std::string& name) {
  constexpr std::string_view suffix = ".tmp";
  const std::size_t tail = 1 + kTemporaryDigits + suffix.size();
  if (name.size() <= tail || !name.ends_with(suffix)) return std::nullopt;
  const std::size_t dot = name.size() - tail;
  if (name[dot] != '.') return std::nullopt;
  if (!std::all_of(name.begin() + std::ptrdiff_t(dot + 1), name.end() - std::ptrdiff_t(suffix.size()),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  return name.substr(0, dot);
}

// Removes the temporaries directly in `folder` that were made for one of `names`, or for any name when `any`.
void remove_temporaries_in(const std::filesystem::path& folder, const std::set<std::string>& names, bool any,
                           std::vector<std::filesystem::path>& removed) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path entry = it->path();
    const auto type = it->symlink_status(error).type();
    if (error) break;
    if (type != std::filesystem::file_type::regular) continue;
    const auto saved = saved_name_of_temporary(entry.filename().string());
    if (!saved || !(any || names.contains(*saved))) continue;
    if (::unlink(entry.c_str()) == 0) removed.push_back(entry);
  }
}

}  // namespace

std::vector<std::filesystem::path> remove_stale_temporaries(const std::vector<std::filesystem::path>& files,
                                                            const std::vector<std::filesystem::path>& folders) {
  std::map<std::filesystem::path, std::set<std::string>> names_by_folder;
  for (const auto& file : files) names_by_folder[file.parent_path()].insert(file.filename().string());
  for (const auto& folder : folders) names_by_folder[folder];
  const std::set<std::filesystem::path> any_name(folders.begin(), folders.end());
  std::vector<std::filesystem::path> removed;
  for (const auto& [folder, names] : names_by_folder)
    remove_temporaries_in(folder, names, any_name.contains(folder), removed);
  return removed;
}

std::optional<std::filesystem::path> keep_aside_unless_it_reads(const std::filesystem::path& path,
                                                                const std::function<bool(std::string_view)>& reads) {
  struct stat listed {};
  if (::lstat(path.c_str(), &listed) != 0 || S_ISDIR(listed.st_mode)) return std::nullopt;
  try {
    auto text = read_text_file(path);
    if (!text || text->empty() || reads(*text)) return std::nullopt;
  } catch (const std::system_error&) {
    // cannot be read at all: kept aside like a text that does not read
  }
  std::filesystem::path aside = aside_name(path, ".unreadable");
  if (::rename(path.c_str(), aside.c_str()) != 0) throw_errno(path.string());
  return aside;
}

std::optional<std::string> refuse_over_unreadable(const std::filesystem::path& path,
                                                  const std::function<bool(std::string_view)>& reads,
                                                  std::string_view again) {
  const std::string name = path.filename().string();
  std::optional<std::filesystem::path> aside;
  try {
    aside = keep_aside_unless_it_reads(path, reads);
  } catch (const std::system_error& e) {
    return "Voxmere could not read " + name + " and could not move it aside, so nothing was saved: " +
           error_text(e.code());
  }
  if (!aside) return std::nullopt;
  return "Voxmere could not read " + name + ", so it is kept as " + aside->filename().string() +
         " and nothing was saved. " + std::string(again);
}

std::recursive_mutex& file_lock(const std::filesystem::path& path) {
  static std::mutex guarding;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> locks;  // a few side files: never pruned
  std::lock_guard hold(guarding);
  auto& lock = locks[path.lexically_normal().string()];
  if (!lock) lock = std::make_unique<std::recursive_mutex>();
  return *lock;
}

std::string not_saved_text(const std::error_code& error, std::string_view what) {
  if (error.category() != file_category() && (error.value() == ENOSPC || error.value() == EDQUOT))
    return kDiskFullSentence;
  if (error.category() != file_category() && error.value() == EROFS) {
    note_read_only_drive();
    return kReadOnlySentence;
  }
  return what.empty() ? error_text(error) : because(what, error_text(error));
}

std::string because(std::string_view outcome, std::string_view reason) {
  while (!outcome.empty() && (outcome.back() == '.' || outcome.back() == ' ' || outcome.back() == ':'))
    outcome.remove_suffix(1);
  std::string clause(reason);
  const std::string first = clause.substr(0, clause.find_first_of(" ,.("));
  const bool name = first == "Voxmere" || first == "Voxmere's" ||
                    (first.size() > 1 && std::isupper(static_cast<unsigned char>(first[1])));
  if (!clause.empty() && !name) clause[0] = char(std::tolower(static_cast<unsigned char>(clause[0])));
  if (clause.empty()) return std::string(outcome) + ".";
  return std::string(outcome) + ", because " + clause;
}

std::optional<std::string> drive_state_sentence(const std::filesystem::path& folder) {
  struct statvfs drive {};
  if (::statvfs(folder.c_str(), &drive) != 0) return std::nullopt;
  if ((drive.f_flag & ST_RDONLY) || (::access(folder.c_str(), W_OK) != 0 && errno == EROFS)) return kReadOnlySentence;
  if (drive.f_bavail == 0 || (drive.f_files > 0 && drive.f_favail == 0)) return kDiskFullSentence;
  // A folder this user may read but not change (another user's) is read-only for this copy.
  if (::access(folder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM) &&
      ::access(folder.c_str(), R_OK | X_OK) == 0)
    return kReadOnlySentence;
  // A drive the system turned read-only after an error says neither: only a file made there tells.
  if (drive_refuses_files(folder)) {
    note_read_only_drive();
    return kReadOnlySentence;
  }
  return std::nullopt;
}

}  // namespace vx
