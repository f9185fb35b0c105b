#include "tasks/task_safety.hpp"

namespace task_safety {

bool is_crisis(const std::string&) { return false; }

}  // namespace task_safety
