#include "assistant/assistant_lane.hpp"

#include "common/log.hpp"

namespace assistant_lane {

void start_context_monitor(window_shell::WindowShell&) {
  vx::log("assistant", "the assistant engine is not in this build yet: no context monitor runs");
}

}  // namespace assistant_lane
