#pragma once
// Named detached threads, for background work that lives on its own (a request, a restart, a monitor loop).
#include <functional>
#include <string>

namespace vx {

// Starts `body` on a detached thread named `name` (its first 15 bytes, for diagnostics); false when the system
// refuses a thread.
bool spawn_detached(const std::string& name, std::function<void()> body);

}  // namespace vx
