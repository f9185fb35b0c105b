#include "tasks/goals_views.hpp"

#include "common/failure.hpp"

namespace goals {
namespace {
constexpr const char* kNotYet = "Goals are not available in this build yet.";
}  // namespace

GoalList list(sqlite3*, std::string_view) { throw vx::Failure(kNotYet); }

GoalDetail detail(sqlite3*, std::int64_t, std::string_view, std::int64_t) { throw vx::Failure(kNotYet); }

WeekReport report_week(sqlite3*, std::string_view, std::int64_t, std::string_view) { throw vx::Failure(kNotYet); }

}  // namespace goals
