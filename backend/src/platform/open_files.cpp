/*
 * Reads and raises the process's descriptor limit in the system itself, keeping no copy, so
 * limit() reflects an earlier raise.
 */
#include "platform/open_files.hpp"

#include <sys/resource.h>

#include <cstdint>

namespace open_files {

void raise_to_hard_limit() {
  rlimit limits{};
  if (getrlimit(RLIMIT_NOFILE, &limits) != 0 || limits.rlim_cur == limits.rlim_max) return;
  limits.rlim_cur = limits.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limits);
}

std::size_t limit() {
  rlimit limits{};
  // A failed query counts as no limit: both give SIZE_MAX.
  if (getrlimit(RLIMIT_NOFILE, &limits) != 0 || limits.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return std::size_t(limits.rlim_cur);
}

}  // namespace open_files
