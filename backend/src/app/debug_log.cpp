#include "app/debug_log.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "common/files.hpp"

namespace debug_log {

void redirect_stderr_to_log_file(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  std::filesystem::path file = data_dir / "debug.log";
  // Made afresh (mode 0600): the log can name files and settings, so only the person may read it, and a FIFO or
  // a link left under its name is replaced rather than written through.
  auto created = vx::create_file(file, error);
  if (!created) return;
  int fd = created->release();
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
