#pragma once
// The coach's facts for one pass or command: who speaks, the person's moment (quiet hours, pause, dictation, the
// day's signals), how the tasks and the nearest goal stand, today's plan and what was said before, gathered once
// from the context, the tasks database and the follow-up memory.
#include <sqlite3.h>

#include <vector>

#include "tasks/coach_candidates.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/tasks_record.hpp"

namespace reminders {

// One entry per task handed in, in that order. Reads on the caller's connection (or open transaction) and writes
// nothing; a database error is thrown as vx::Failure, a malformed stored value only leaves its fact absent.
coach::Facts build_facts(sqlite3* db, const Ctx& ctx, const Memory& memory, const std::vector<tasks::Task>& tasks);

}  // namespace reminders
