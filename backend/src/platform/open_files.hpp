#pragma once
// The process's limit of open files. A desktop session often starts programs with a soft limit of 1,024 under a
// far higher hard one; the process takes the whole of its hard limit at start, and the bridge's connections keep
// out of a reserve of it, so that the stores, files and engines always have descriptors to open.
#include <cstddef>

namespace open_files {

// Raises the soft limit to the hard one; nothing when it cannot.
void raise_to_hard_limit();
// The soft limit now in force.
std::size_t limit();

}  // namespace open_files
