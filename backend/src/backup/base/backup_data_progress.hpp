#pragma once
// One progress report of a long data job: how many of its items are done out of how many. What an item is
// belongs to the job (a backup counts rows and files, a restore its own items).
#include <cstdint>

namespace backup_data {

struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

}  // namespace backup_data
