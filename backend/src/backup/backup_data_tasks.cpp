// The task store as one backup holds it: eleven queries in one read transaction, every column read strictly as
// the type the tasks database gives it, child rows grouped under their task through maps keyed by task id.
#include <map>

#include "backup/backup_data.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"

namespace backup_data {
namespace {

// Strict readers (the shared ones of the stores): the stored type must be the wanted one, NULL only where the
// key admits it; a mismatch is the store's Database error, and every text must be valid UTF-8.
struct Cols {
  sql::Columns columns;
  explicit Cols(sqlite3_stmt* row) : columns(row) {}

  template <typename Read>
  static auto strictly(Read read) -> decltype(read()) {
    try {
      return read();
    } catch (const vx::Failure& failure) {
      throw BackupError::database(failure.what());
    }
  }
  std::string text(int c) const {
    std::string out = strictly([&] { return columns.text(c); });
    if (utf8::first_invalid(out)) throw BackupError::database("a task store text is not valid UTF-8");
    return out;
  }
  std::optional<std::string> opt_text(int c) const {
    if (columns.is_null(c)) return std::nullopt;
    return text(c);
  }
  std::int64_t integer(int c) const { return strictly([&] { return columns.integer(c); }); }
  std::optional<std::int64_t> opt_integer(int c) const {
    return strictly([&] { return columns.opt_integer(c); });
  }
  bool flag(int c) const { return integer(c) != 0; }
};

// The generic query of the task store: one statement without parameters, every row through the mapper.
template <typename Map>
std::vector<std::invoke_result_t<Map, Cols>> rows(sqlite3* db, const char* query, Map map) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw backup_data::db(db);
  }
  std::vector<std::invoke_result_t<Map, Cols>> out;
  try {
    for (;;) {
      int rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw backup_data::db(db);
      out.push_back(map(Cols(statement)));
    }
  } catch (...) {
    sqlite3_finalize(statement);
    throw;
  }
  sqlite3_finalize(statement);
  return out;
}

template <typename Row>
std::map<std::int64_t, std::vector<Row>> grouped(std::vector<std::pair<std::int64_t, Row>> list) {
  std::map<std::int64_t, std::vector<Row>> out;
  for (auto& [task, row] : list) out[task].push_back(std::move(row));
  return out;
}

template <typename Row>
std::vector<Row> take(std::map<std::int64_t, std::vector<Row>>& map, std::int64_t task) {
  auto it = map.find(task);
  if (it == map.end()) return {};
  auto out = std::move(it->second);
  map.erase(it);
  return out;
}

TaskRow task_of(Cols c) {
  TaskRow t;
  t.id = c.integer(0);
  t.uid = c.text(1);
  t.parent_uid = c.opt_text(2);
  t.title = c.text(3);
  t.notes = c.text(4);
  t.status = c.text(5);
  t.priority = c.opt_text(6);
  t.category_id = c.opt_integer(7);
  t.starred = c.flag(8);
  t.evening = c.flag(9);
  t.due_date = c.opt_text(10);
  t.due_time = c.opt_text(11);
  t.timebox_start = c.opt_text(12);
  t.timebox_min = c.opt_integer(13);
  t.source = c.text(15);
  t.source_text = c.text(16);
  t.sort = c.integer(17);
  t.created_at = c.text(18);
  t.updated_at = c.text(19);
  t.done_at = c.opt_text(20);
  t.removed_at = c.opt_text(21);
  t.follower = c.opt_text(22);
  t.goal_uid = c.opt_text(23);
  t.goal_scope = c.opt_text(24);
  t.began = c.opt_text(25);
  t.deadline_date = c.opt_text(26);
  t.deadline_time = c.opt_text(27);
  if (auto checkin = c.opt_integer(28)) t.end_checkin = *checkin != 0;
  t.kind = c.opt_text(29);
  auto paused = c.opt_integer(30);
  t.paused = paused && *paused != 0;
  return t;
}

constexpr const char* kTaskQuery =
    "SELECT t.id, t.uid, p.uid, t.title, t.notes, t.status, t.priority, t.category_id, t.starred, t.evening, "
    "t.due_date, t.due_time, t.timebox_start, t.timebox_min, t.repeat_id, t.source, t.source_text, t.sort, "
    "t.created_at, t.updated_at, t.done_at, t.removed_at, t.follower, gt.uid, t.goal_scope, t.began, "
    "t.deadline_date, t.deadline_time, t.end_checkin, t.kind, t.paused FROM task t LEFT JOIN task p ON p.id = "
    "t.parent_id LEFT JOIN goal_tag gt ON gt.id = t.goal_id ORDER BY t.id";

}  // namespace

TaskStore read_task_store_in(sqlite3* db) {
  TaskStore store;
  store.categories = rows(db, "SELECT id, name, colour, sort FROM category ORDER BY sort, id", [](Cols c) {
    return TaskCategoryRow{c.integer(0), c.text(1), c.text(2), c.integer(3)};
  });
  std::map<std::int64_t, TaskRepeatRow> repeats;
  for (auto& rule :
       rows(db, "SELECT id, kind, every, by_day, month_day, nth, anchor, until_date FROM repeat_rule", [](Cols c) {
         return TaskRepeatRow{c.integer(0),     c.text(1),        c.integer(2), c.opt_text(3),
                              c.opt_integer(4), c.opt_integer(5), c.text(6),    c.opt_text(7)};
       }))
    repeats.emplace(rule.id, rule);
  auto reminders = grouped(rows(db,
                                "SELECT task_id, id, offset_min, fire_at, fired_at, acknowledged_at, snooze_of, "
                                "created_at, base FROM reminder ORDER BY id",
                                [](Cols c) {
                                  return std::pair{c.integer(0),
                                                   TaskReminderRow{c.integer(1), c.opt_integer(2), c.text(3),
                                                                   c.opt_text(4), c.opt_text(5), c.opt_integer(6),
                                                                   c.text(7), c.opt_text(8)}};
                                }));
  auto events = grouped(
      rows(db, "SELECT task_id, at, kind, field, from_value, to_value, actor FROM task_event ORDER BY id", [](Cols c) {
        return std::pair{c.integer(0),
                         TaskEventRow{c.text(1), c.text(2), c.opt_text(3), c.opt_text(4), c.opt_text(5), c.text(6)}};
      }));
  auto completions =
      grouped(rows(db, "SELECT task_id, note, said, created_at FROM completion ORDER BY id", [](Cols c) {
        return std::pair{c.integer(0), TaskCompletionRow{c.text(1), c.flag(2), c.text(3)}};
      }));
  auto attachments = grouped(
      rows(db, "SELECT task_id, kind, name, stored_path, size, created_at FROM attachment ORDER BY id", [](Cols c) {
        return std::pair{c.integer(0), TaskAttachmentRow{c.text(1), c.text(2), c.text(3), c.integer(4), c.text(5)}};
      }));
  auto tasks = rows(db, kTaskQuery, [](Cols c) { return std::pair{c.opt_integer(14), task_of(c)}; });
  for (auto& [repeat_id, task] : tasks) {
    if (repeat_id) {
      auto rule = repeats.find(*repeat_id);
      if (rule != repeats.end()) task.repeat = rule->second;  // every task naming a rule carries its own copy
    }
    task.reminders = take(reminders, task.id);
    task.events = take(events, task.id);
    task.completions = take(completions, task.id);
    task.attachments = take(attachments, task.id);
    store.tasks.push_back(std::move(task));
  }
  store.planning.goals = rows(db, "SELECT kind, target, active, updated_at FROM goal ORDER BY id", [](Cols c) {
    return TaskGoalRow{c.text(0), c.integer(1), c.flag(2), c.text(3)};
  });
  store.planning.plans =
      rows(db,
           "SELECT p.kind, p.starts_on, a.uid, b.uid, c.uid, p.ifthen_when, p.ifthen_then, p.created_at, "
           "p.updated_at FROM plan p LEFT JOIN task a ON a.id = p.top1 LEFT JOIN task b ON b.id = p.top2 LEFT JOIN "
           "task c ON c.id = p.top3 ORDER BY p.id",
           [](Cols c) {
             return TaskPlanRow{c.text(0), c.text(1), c.opt_text(2), c.opt_text(3), c.opt_text(4),
                                c.text(5), c.text(6), c.text(7),     c.text(8)};
           });
  store.planning.profile = rows(db, "SELECT key, value FROM profile ORDER BY key",
                                [](Cols c) { return TaskProfileRow{c.text(0), c.text(1)}; });
  store.goal_tags = rows(db,
                         "SELECT uid, name, colour, finish_by, note, status, created_at, updated_at, finished_at "
                         "FROM goal_tag ORDER BY id",
                         [](Cols c) {
                           return TaskGoalTagRow{c.text(0), c.text(1), c.text(2), c.opt_text(3), c.opt_text(4),
                                                 c.text(5), c.text(6), c.text(7), c.opt_text(8)};
                         });
  return store;
}

TaskStore read_task_store(sqlite3* db) {
  if (sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) throw backup_data::db(db);
  std::optional<TaskStore> store;
  std::optional<BackupError> failure;
  try {
    store = read_task_store_in(db);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) failure = backup_data::db(db);
  } catch (const BackupError& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = backup_data::db(e);
  }
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  if (failure) throw *failure;
  return std::move(*store);
}

}  // namespace backup_data
