#include "app/debug_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace debug_log {

void redirect_stderr_to_log_file(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  std::filesystem::path file = data_dir / "debug.log";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);  // the log can name files and settings: only the person may read it, old files included
  std::fflush(stderr);
  if (::dup2(fd, STDERR_FILENO) < 0) {
    ::close(fd);
    return;
  }
  ::close(fd);  // descriptor 2 keeps the file open for the life of the process
  std::string line = "--- log started (" + file.string() + ") ---\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace debug_log
