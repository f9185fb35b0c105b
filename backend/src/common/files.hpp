#pragma once
// Reading and writing whole files.
//
// Files that a person or another program can put into a folder the app reads (the data folder, a backup
// folder, an import) are opened only through `open_regular_file`: a FIFO or a device named like one of our
// files would otherwise block the reader for good or touch hardware, and a symbolic link would lead the read
// elsewhere. Only a regular file that is still the entry the folder listed is ever read.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vx {

using Bytes = std::vector<std::uint8_t>;

// The error of an entry that exists but is not a regular file (a folder, a link, a FIFO, a socket, a device).
const std::error_category& file_category();
enum class FileError { NotRegular = 1 };
std::error_code make_error_code(FileError error);

// A regular file open for reading; closes its descriptor when it goes.
class RegularFile {
 public:
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  // Gives the descriptor away to a caller that keeps it open.
  int release() { return std::exchange(fd_, -1); }
  // The metadata of the open file (its size, times and owner).
  const struct stat& info() const { return info_; }
  // Reads until `size` bytes are in or the file ends; the count read. Throws std::system_error on a read error.
  std::size_t read_fully(void* into, std::size_t size);

 private:
  friend std::optional<RegularFile> open_regular_file(const std::filesystem::path&, std::error_code&);
  friend std::optional<RegularFile> create_file(const std::filesystem::path&, std::error_code&, mode_t);
  RegularFile(int fd, const struct stat& info) : fd_(fd), info_(info) {}
  int fd_ = -1;
  struct stat info_ {};
};

// Opens `path` for reading without ever blocking or following a link: the entry is looked at first (lstat), then
// opened with O_NONBLOCK | O_NOFOLLOW, and the open descriptor must be the same regular file. Anything else is
// nothing, with `error` set: the system's code (ENOENT for a missing file), or FileError::NotRegular.
std::optional<RegularFile> open_regular_file(const std::filesystem::path& path, std::error_code& error);

// A file error as the person reads it: one sentence of our own for each system error (never the system's words),
// and for an error of our own (FileError).
std::string error_text(const std::error_code& error);

// For a place a person chose as a folder that is something else: "\"/home/ana/notes.txt\" is a file, not a
// folder." (or "… is not a folder." for a FIFO, a device or a socket), quoting at most 200 characters of the path.
// Nothing when it is a folder (a link to one counts) or when nothing is there.
std::optional<std::string> not_a_folder(const std::filesystem::path& place);

// Creates `path` afresh as an empty regular file (mode 0600 unless told) open for writing, for names that are ours alone (a
// temporary sibling, a log, a file being written): whatever entry other than a folder held the name (an old
// copy, a FIFO, a link) is removed first and the file is created exclusively, so the write never blocks and
// never goes through a link. Nothing, with `error` set, when it cannot be made.
std::optional<RegularFile> create_file(const std::filesystem::path& path, std::error_code& error,
                                       mode_t mode = 0600);

// The first free name of "<path><tag>-<seconds since 1970>", then the same with "-1", "-2" …: where a file that
// must not be lost is moved aside (tag ".unreadable", ".unfinished"). A dangling link counts as taken.
std::filesystem::path aside_name(const std::filesystem::path& path, std::string_view tag);

// The whole file, or nothing when it does not exist; other read errors (and an entry that is not a regular file)
// throw std::system_error. Both open the file through `open_regular_file`.
std::optional<std::string> read_text_file(const std::filesystem::path& path);
std::optional<Bytes> read_binary_file(const std::filesystem::path& path);

// Replaces the file at `path` whole, or not at all: the bytes go to a temporary sibling of this write's own
// ("<name>.<random>.tmp", created exclusively), which is flushed to the disk and renamed over the file before the
// folder is flushed, so a crash, a full disk or another writer leaves the old file or the new one whole. On any
// failure the temporary file is removed and the file stays as it was; it is never truncated and written in
// place. Throws std::system_error with the system's code.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// At start, before any save can run: removes what a save killed mid-write left, the regular files of the writer's
// own name ("<name>.<16 hex digits>.tmp") of each of `files`, beside it, and of any name directly in each of
// `folders` (folders whose files the application names and writes itself). Nothing else is touched: no other
// name, no link, no folder, and no temporary of another program's file, whose save may be under way. The names
// removed.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::vector<std::filesystem::path>& files,
                                                            const std::vector<std::filesystem::path>& folders);

// Before a save replaces `path`: a file there that cannot be read, or whose text `reads` refuses, is renamed to
// `aside_name(path, ".unreadable")`, so the person can still get at it; its new name is returned. Nothing is
// done, and nothing returned, for no file, an empty one, a folder (the save itself then fails) or a file that
// reads. Throws std::system_error when the file cannot be moved: the save must then not go on.
std::optional<std::filesystem::path> keep_aside_unless_it_reads(const std::filesystem::path& path,
                                                                const std::function<bool(std::string_view)>& reads);

// Before a save at the person's word replaces `path`: `keep_aside_unless_it_reads`, and when the file was moved
// aside the refusal that names its copy ("Voxmere could not read snippets.json, so it is kept as
// snippets.json.unreadable-… and nothing was saved. Save again to start it afresh."), after which the next save
// starts the file afresh; nothing when the save may go on. A file that cannot be moved is refused as well.
std::optional<std::string> refuse_over_unreadable(const std::filesystem::path& path,
                                                  const std::function<bool(std::string_view)>& reads,
                                                  std::string_view again = "Save again to start it afresh.");

// Held across a read-change-write of one file, so that two of them in this process never lose one's change: one
// lock per path, which the same thread may take again.
std::recursive_mutex& file_lock(const std::filesystem::path& path);

// One sentence of what did not happen and why: "The image could not be saved" and "The drive is full." become
// "The image could not be saved, because the drive is full." The reason's first word keeps its capital only when
// it is a name (Voxmere) or an abbreviation; advice after the reason's first sentence stays.
std::string because(std::string_view outcome, std::string_view reason);

// Why a whole file of the data folder was not written, as the person reads it: a full disk (no space or no inodes
// left) is always kDiskFullSentence and a drive that can only be read kReadOnlySentence; another error is
// `error_text`'s sentence, joined to what the caller names it was saving (`because`).
inline constexpr const char* kDiskFullSentence = "The disk is full, so nothing was saved.";
inline constexpr const char* kReadOnlySentence = "Voxmere's data can only be read right now, so nothing was saved.";
std::string not_saved_text(const std::error_code& error, std::string_view what = {});
// kReadOnlySentence when the drive of `folder` can only be read, kDiskFullSentence when it has no space or no
// inodes left, else nothing: for a file that could not be made there, whose error does not tell why.
std::optional<std::string> drive_state_sentence(const std::filesystem::path& folder);

}  // namespace vx

template <>
struct std::is_error_code_enum<vx::FileError> : std::true_type {};
