#include "library/retention.hpp"

#include "common/log.hpp"

namespace retention {

void start_sweeper(window_shell::WindowShell&) {
  vx::log("retention", "stored recordings are not in this build yet: no sweeper runs");
}

}  // namespace retention
