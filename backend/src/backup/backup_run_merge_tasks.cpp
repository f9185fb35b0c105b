// Merging a backup's task store into the live one, in one BEGIN IMMEDIATE transaction. Tasks and goal tags are
// matched by uid (a goal tag also by name), categories by name; a task the store knows is left as it is, a new one
// comes with a copy of its repeat rule, its reminders (snooze chains remapped), events, completion notes and
// attachment entries. References between tasks (parent, plan tops) are resolved once every task is in. The
// weekly target and each plan are added only when the store has none of that kind (and start); profile values
// only when their key is new.
#include <map>
#include <set>

#include "backup/backup_run_merge.hpp"
#include "protection/sql.hpp"

namespace backup_run {
namespace {

using namespace backup_data;

// The id in the first row the query finds, or none when it finds no row. The query must select an
// integer as its first column.
std::optional<std::int64_t> id_where(sqlite3* db, const char* query, auto&&... values) {
  sql::Statement statement(db, query);
  statement.bind_all(values...);
  if (!statement.step()) return std::nullopt;
  return statement.integer(0);
}

// Must be read straight after the insert it belongs to, since the next insert on this connection
// replaces the value.
std::int64_t last_id(sqlite3* db) { return sqlite3_last_insert_rowid(db); }

// Translates a reference from the backup into a live id. No key and an unknown key both give none,
// so a row whose category or goal was not carried over goes in without that reference.
template <typename T>
std::optional<std::int64_t> mapped(const std::map<T, std::int64_t>& map, const std::optional<T>& key) {
  if (!key) return std::nullopt;
  auto found = map.find(*key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// Carries one merge from start to end. The maps filled by the earlier steps translate the
// references of the later ones, so an object serves a single run, and the callback and report it
// refers to must outlive it.
class TaskMerge {
 public:
  TaskMerge(sqlite3* db, const StopCheck& check, RestoreReport& report) : db_(db), check_(check), report_(report) {}

  void run(const TaskStore& store) {
    sql::WriteTransaction transaction(db_);
    // Categories and goal tags go first because a task's insert looks up their live ids in the
    // maps. Planning goes last because plans point at tasks.
    for (const auto& category : store.categories) add_category(category);
    for (const auto& tag : store.goal_tags) add_goal_tag(tag);
    for (const auto& task : store.tasks) add_task(task);
    // A second pass, because a child may stand before its parent in the list, and the parent's
    // live id is known only after its own turn.
    for (const auto& task : store.tasks) link_parent(task);
    add_planning(store.planning);
    transaction.commit();
  }

 private:
  void add_category(const TaskCategoryRow& c) {
    // NOCASE ignores the case of ASCII letters. If a backup holds "Work" as 3 and "work" as 8 and
    // the store has neither, the first is inserted and both 3 and 8 map to that row.
    if (auto here = id_where(db_, "SELECT id FROM category WHERE name = ?1 COLLATE NOCASE", c.name)) {
      categories_[c.id] = *here;
      return;
    }
    sql::Statement(db_, "INSERT INTO category (name, colour, sort) VALUES (?1, ?2, ?3)")
        .bind_all(c.name, c.colour, c.sort)
        .run();
    categories_[c.id] = last_id(db_);
    ++report_.categories_added;
  }

  void add_goal_tag(const TaskGoalTagRow& g) {
    auto here = id_where(db_, "SELECT id FROM goal_tag WHERE uid = ?1", g.uid);
    // The uid decides first and the name is only the fallback. After a match by name the map still
    // uses the backup's uid as its key, since the tasks of the backup refer to the goal by that
    // uid.
    if (!here) here = id_where(db_, "SELECT id FROM goal_tag WHERE name = ?1 COLLATE NOCASE", g.name);
    if (here) {
      goals_[g.uid] = *here;
      return;
    }
    sql::Statement(db_,
                   "INSERT INTO goal_tag (uid, name, colour, finish_by, note, status, created_at, updated_at, "
                   "finished_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .bind_all(g.uid, g.name, g.colour, g.finish_by, g.note, g.status, g.created_at, g.updated_at, g.finished_at)
        .run();
    goals_[g.uid] = last_id(db_);
    ++report_.goals_added;
  }

  // Inserts a fresh rule for each call, so no two added tasks share one and a later change to one
  // rule leaves other tasks alone.
  std::optional<std::int64_t> copy_repeat(const std::optional<TaskRepeatRow>& r) {
    if (!r) return std::nullopt;
    sql::Statement(db_,
                   "INSERT INTO repeat_rule (kind, every, by_day, month_day, nth, anchor, until_date) VALUES (?1, ?2, "
                   "?3, ?4, ?5, ?6, ?7)")
        .bind_all(r->kind, r->every, r->by_day, r->month_day, r->nth, r->anchor, r->until_date)
        .run();
    return last_id(db_);
  }

  void add_task(const TaskRow& t) {
    // Asked before each task, so a stop takes effect between tasks; the exception leaves before
    // the commit and nothing of this merge stays.
    check_();
    if (auto here = id_where(db_, "SELECT id FROM task WHERE uid = ?1", t.uid)) {
      // A known task's id is still recorded, so that new children and plans can point at it. None
      // of its reminders, events or notes from the backup are added.
      tasks_[t.uid] = *here;
      ++report_.tasks_already_here;
      return;
    }
    // Done only after the check for a known task, as a rule copied earlier would be left without a
    // task.
    const auto repeat = copy_repeat(t.repeat);
    // Keeps three states apart: true becomes 1, false becomes 0, and no answer stays none.
    const std::optional<std::int64_t> end_checkin =
        t.end_checkin ? std::optional<std::int64_t>(*t.end_checkin ? 1 : 0) : std::nullopt;
    // The reminders and other children need this row's id, so the task goes in before them. A task
    // without a kind is stored as 'task'.
    sql::Statement(db_,
                   "INSERT INTO task (uid, title, notes, status, priority, category_id, starred, evening, due_date, "
                   "due_time, timebox_start, timebox_min, repeat_id, source, source_text, sort, created_at, "
                   "updated_at, done_at, removed_at, follower, goal_id, goal_scope, began, deadline_date, "
                   "deadline_time, end_checkin, kind, paused) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                   "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, "
                   "COALESCE(?28, 'task'), ?29)")
        .bind_all(t.uid, t.title, t.notes, t.status, t.priority, mapped(categories_, t.category_id), t.starred,
                  t.evening, t.due_date, t.due_time, t.timebox_start, t.timebox_min, repeat, t.source, t.source_text,
                  t.sort, t.created_at, t.updated_at, t.done_at, t.removed_at, t.follower, mapped(goals_, t.goal_uid),
                  t.goal_scope, t.began, t.deadline_date, t.deadline_time, end_checkin, t.kind, t.paused)
        .run();
    const std::int64_t id = last_id(db_);
    tasks_[t.uid] = id;
    added_.insert(t.uid);
    add_children(id, t);
    ++report_.tasks_added;
  }

  // The reminder map is local because reminder ids are translated within one task only.
  void add_children(std::int64_t task, const TaskRow& t) {
    std::map<std::int64_t, std::int64_t> reminders;
    for (const auto& r : t.reminders) {
      sql::Statement(db_,
                     "INSERT INTO reminder (task_id, offset_min, fire_at, fired_at, acknowledged_at, created_at, base) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
          .bind_all(task, r.offset_min, r.fire_at, r.fired_at, r.acknowledged_at, r.created_at, r.base)
          .run();
      reminders[r.id] = last_id(db_);
    }
    // Needs every reminder of the task inserted first. If backup reminders 5 and 9 became 41 and
    // 42, and 9 snoozes 5, row 42 gets snooze_of 41. A snooze whose origin is not among the task's
    // reminders keeps no link.
    for (const auto& r : t.reminders)
      if (auto snoozed = mapped(reminders, r.snooze_of))
        sql::Statement(db_, "UPDATE reminder SET snooze_of = ?1 WHERE id = ?2").bind_all(*snoozed, reminders[r.id]).run();
    for (const auto& e : t.events)
      sql::Statement(db_,
                     "INSERT INTO task_event (task_id, at, kind, field, from_value, to_value, actor) VALUES (?1, ?2, "
                     "?3, ?4, ?5, ?6, ?7)")
          .bind_all(task, e.at, e.kind, e.field, e.from_value, e.to_value, e.actor)
          .run();
    for (const auto& c : t.completions)
      sql::Statement(db_, "INSERT INTO completion (task_id, note, said, created_at) VALUES (?1, ?2, ?3, ?4)")
          .bind_all(task, c.note, c.said, c.created_at)
          .run();
    for (const auto& a : t.attachments)
      sql::Statement(db_,
                     "INSERT INTO attachment (task_id, kind, name, stored_path, size, created_at) VALUES (?1, ?2, ?3, "
                     "?4, ?5, ?6)")
          .bind_all(task, a.kind, a.name, a.stored_path, a.size, a.created_at)
          .run();
  }

  void link_parent(const TaskRow& t) {
    // A task that was already in the store keeps the parent it has there, whatever the backup
    // says.
    if (!added_.count(t.uid)) return;
    if (auto parent = mapped(tasks_, t.parent_uid))
      sql::Statement(db_, "UPDATE task SET parent_id = ?1 WHERE id = ?2").bind_all(*parent, tasks_[t.uid]).run();
  }

  // Looks among the tasks of this merge first, then in the live store for a task the backup names
  // but does not carry. A uid found in neither leaves the plan's slot empty.
  std::optional<std::int64_t> task_of(const std::optional<std::string>& uid) {
    if (auto known = mapped(tasks_, uid)) return known;
    if (!uid) return std::nullopt;
    return id_where(db_, "SELECT id FROM task WHERE uid = ?1", *uid);
  }

  void add_planning(const TaskPlanning& p) {
    for (const auto& g : p.goals) {
      if (id_where(db_, "SELECT id FROM goal WHERE kind = ?1", g.kind)) continue;
      sql::Statement(db_, "INSERT INTO goal (kind, target, active, updated_at) VALUES (?1, ?2, ?3, ?4)")
          .bind_all(g.kind, g.target, g.active, g.updated_at)
          .run();
    }
    for (const auto& plan : p.plans) {
      // A plan that exists for that kind and start day is kept whole; its empty slots are not
      // filled from the backup. Rows added earlier in this loop count too, so the first of two
      // equal plans wins.
      if (id_where(db_, "SELECT id FROM plan WHERE kind = ?1 AND starts_on = ?2", plan.kind, plan.starts_on)) continue;
      sql::Statement(db_,
                     "INSERT INTO plan (kind, starts_on, top1, top2, top3, ifthen_when, ifthen_then, created_at, "
                     "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
          .bind_all(plan.kind, plan.starts_on, task_of(plan.top1), task_of(plan.top2), task_of(plan.top3),
                    plan.ifthen_when, plan.ifthen_then, plan.created_at, plan.updated_at)
          .run();
    }
    // OR IGNORE passes over a row that the table's constraints refuse, where a plain insert would
    // fail and undo the whole merge.
    for (const auto& entry : p.profile)
      sql::Statement(db_, "INSERT OR IGNORE INTO profile (key, value) VALUES (?1, ?2)")
          .bind_all(entry.key, entry.value)
          .run();
  }

  sqlite3* db_;
  const StopCheck& check_;
  RestoreReport& report_;
  std::map<std::int64_t, std::int64_t> categories_;  // backup id -> live id
  std::map<std::string, std::int64_t> goals_, tasks_;  // uid -> live id
  // Uids of the tasks inserted by this run, which are the only ones whose parent may be set.
  std::set<std::string> added_;
};

}  // namespace

void merge_tasks(sqlite3* db, const TaskStore& store, const StopCheck& check, RestoreReport& report) {
  TaskMerge(db, check, report).run(store);
}

}  // namespace backup_run
