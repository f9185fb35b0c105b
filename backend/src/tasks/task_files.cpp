#include "tasks/task_files.hpp"

namespace task_files {

void empty_trash(sqlite3*) {}

}  // namespace task_files
