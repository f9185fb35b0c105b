#pragma once
// The share of the process's open files that the bridge's connections leave to the rest.
#include <cstddef>

namespace vx {

// Descriptors, out of the process's limit, that the bridge's connections never take: the stores (a database, its
// journal and its shared memory for every call that opens one), the files, the engines and their pipes, and the
// network transfers open from these.
inline constexpr std::size_t kDescriptorReserve = 256;

}  // namespace vx
