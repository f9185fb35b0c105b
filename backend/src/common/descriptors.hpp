#pragma once
// The share of the process's open files that the bridge's connections leave to the rest, and what is said when
// none is left.
#include <cstddef>

namespace vx {

// Descriptors, out of the process's limit, that the bridge's connections never take: the stores (a database, its
// journal and its shared memory for every call that opens one), the files, the engines and their pipes, and the
// network transfers open from these.
inline constexpr std::size_t kDescriptorReserve = 256;

// A file or a connection that found no descriptor to use (EMFILE, ENFILE): the cause, named as such, rather than
// the file or the switch that could not be read because of it.
inline constexpr const char* kNoFilesLeftSentence =
    "Voxmere has too many files open at this moment, so it could not do that; try again shortly.";

bool is_out_of_descriptors(int error);
// Whether the process has no descriptor left right now (a look of its own, for a failure that kept no error).
bool descriptors_exhausted();

}  // namespace vx
