#include "tasks/tasks_lifecycle.hpp"

#include "protection/sql.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks {

void mark_done(sqlite3* db, std::int64_t id, std::string_view status, std::string_view now, bool by_assistant) {
  sql::Statement(db, "UPDATE task SET status = 'done', done_at = ?2, updated_at = ?2 WHERE id = ?1")
      .bind(1, id)
      .bind(2, now)
      .run();
  record_event(db, {id, now, by_assistant, "done", "status", std::string(status), "done"});
}

std::int64_t purge_removed(sqlite3*, std::string_view) { return 0; }

}  // namespace tasks
