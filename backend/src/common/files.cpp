#include "common/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vx {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

template <typename Out>
std::optional<Out> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    throw std::system_error(errno ? errno : EIO, std::generic_category(), path.string());
  }
  Out out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), path.string());
  return out;
}

void fsync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename itself succeeded; a folder we cannot open stays as the system keeps it
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::string> read_text_file(const std::filesystem::path& path) { return read_whole<std::string>(path); }

std::optional<Bytes> read_binary_file(const std::filesystem::path& path) { return read_whole<Bytes>(path); }

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  write_file_atomic(path, bytes, temporary);
}

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       const std::filesystem::path& temporary) {
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw_errno(temporary.string());
  const char* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      errno = saved;
      throw_errno(temporary.string());
    }
    at += n;
    left -= size_t(n);
  }
  bool synced = ::fsync(fd) == 0;
  int sync_error = errno;
  bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    int saved = synced ? errno : sync_error;
    ::unlink(temporary.c_str());
    errno = saved;
    throw_errno(temporary.string());
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    throw_errno(path.string());
  }
  fsync_folder(path.parent_path());
}

}  // namespace vx
