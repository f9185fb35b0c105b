// The week report's least body until it is built: it answers that goals' reports are not available yet.
#include "common/failure.hpp"
#include "tasks/goals_views.hpp"

namespace goals {

WeekReport report_week(sqlite3*, std::string_view, std::int64_t, std::string_view) {
  throw vx::Failure("Goals are not available in this build yet.");
}

}  // namespace goals
