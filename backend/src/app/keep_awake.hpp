#pragma once
// Keep awake: the texts of its durations.
#include <string>

namespace keep_awake {

// 0 → "Until I turn it off", 1 → "1 minute", 2-59 → "N minutes", 60 → "1 hour", whole hours → "N hours",
// anything else → "Hh Mm".
std::string keep_awake_duration_label(long long minutes);

}  // namespace keep_awake
