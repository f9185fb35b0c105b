#include "assistant/runtime/assistant_runtime.hpp"

#include "common/log.hpp"

namespace assistant_runtime {

void resume_after_restart() { vx::log("assistant", "saved jobs are not in this build yet: none to resume"); }

}  // namespace assistant_runtime
