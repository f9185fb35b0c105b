/*
 * Reads the wall clock in whole seconds, turning any moment before 1970 into 0.
 */
#include "dictation/dictation_state.hpp"

namespace dictation_state {

std::int64_t unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : secs;
}

}  // namespace dictation_state
