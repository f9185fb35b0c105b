#include "common/descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vx {

bool is_out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

bool descriptors_exhausted() {
  const int saved = errno;
  const int spare = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  const bool exhausted = spare < 0 && is_out_of_descriptors(errno);
  if (spare >= 0) ::close(spare);
  errno = saved;
  return exhausted;
}

}  // namespace vx
