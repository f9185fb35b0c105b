#include "tasks/tasks_lifecycle.hpp"

namespace tasks {

std::int64_t purge_removed(sqlite3*, std::string_view) { return 0; }

}  // namespace tasks
