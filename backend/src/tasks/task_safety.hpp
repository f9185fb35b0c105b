#pragma once
// The safety check of dictated text. Its distress screen is not in this build yet: no time is set and no text is
// judged a crisis.
#include <atomic>
#include <cstdint>
#include <string>

namespace task_safety {

// Until this time (whole seconds since 1970), texts judged a crisis are kept out of the stores.
inline std::atomic<std::int64_t> LEAVE_OUT_UNTIL{0};

bool is_crisis(const std::string& text);

}  // namespace task_safety
