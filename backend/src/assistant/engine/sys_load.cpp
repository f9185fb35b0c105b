#include "assistant/engine/sys_load.hpp"

namespace sys_load {

// Nothing is measured yet: every reading is unknown, so the verdict is Unknown and no request waits.
std::optional<std::uint64_t> reusable_memory_mb() { return std::nullopt; }

LoadSample sample(std::chrono::milliseconds) { return {}; }

Verdict judge_load(const LoadSample&, std::uint64_t) { return {}; }

}  // namespace sys_load
