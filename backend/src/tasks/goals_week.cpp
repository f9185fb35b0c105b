// The week report. Every call reads the tasks made before the week's end, their status, due and deadline changes
// since the week's start, all goal edits, all repeat creations and the week's day plans in one snapshot, then
// replays each task on its own: backwards from its row to the week's start, forwards through the week. Lookups go
// through hash maps keyed by task id, goal uid and plan day, so the work stays linear in the records read.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/goals_week.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_record.hpp"

namespace goals {
namespace {

// In minutes, so offsets up to 16 hours either side of UTC are accepted.
constexpr std::int64_t kMaxOffset = 960;
constexpr std::int64_t kWeekMinutes = 7 * 1440;
constexpr std::array<const char*, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};

// A stored date value counts only when its first ten bytes are a real day; it is then those ten bytes.
std::optional<std::string> date_of(const std::optional<std::string>& value) {
  if (!value || value->size() < 10) return std::nullopt;
  std::string day = value->substr(0, 10);
  if (!tasks::day_number(day)) return std::nullopt;
  return day;
}

// The statuses that can make a task scheduled, moved or still open in the report. "someday",
// "removed" and "done" fall outside.
bool is_open(std::string_view status) { return status == "todo" || status == "waiting" || status == "in_progress"; }

// None when the stamp is absent or cannot be read; callers choose their own fallback.
std::optional<std::int64_t> local_day(const std::optional<std::string>& stamp, std::int64_t offset) {
  if (!stamp) return std::nullopt;
  const auto minutes = tasks::stamp_minutes(*stamp);
  if (!minutes) return std::nullopt;
  return time_zone::wall_day_of_utc(*minutes, offset);
}

struct Row {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id, goal_id, timebox_min;
  std::string status, created_at;
  std::optional<std::string> due_date, began, category_name, category_colour, deadline_date;
};
struct GoalEdit {
  std::string at;
  std::optional<std::string> from_value, to_value;
};

// Everything one report reads, keyed for the per-task lookups.
struct WeekRecords {
  std::vector<Row> rows;
  // Each task's changes stay in time order, which the replay in week_facts_with depends on.
  std::unordered_map<std::int64_t, std::vector<WeekEv>> changes;
  std::unordered_map<std::string, std::int64_t> goal_ids;
  std::unordered_map<std::int64_t, std::vector<GoalEdit>> goal_edits;
  // A key with an empty value means the task is a repeat whose source task was not found, which
  // differs from having no key at all.
  std::unordered_map<std::int64_t, std::optional<std::string>> repeat_created;
  std::unordered_map<std::string, std::vector<std::int64_t>> plan_tops;
};

WeekRecords read_records(sqlite3* db, const WeekBounds& week) {
  WeekRecords records;
  // A subtask takes its parent's category, and its own only when no parent row exists. Tasks made
  // at or after the week's end are left out, as are reminders.
  sql::Statement tasks_read(
      db,
      "SELECT t.id, t.parent_id, t.status, t.due_date, t.created_at, t.began, t.goal_id, g.name, g.colour, "
      "t.timebox_min, t.deadline_date FROM task t LEFT JOIN task p ON p.id = t.parent_id LEFT JOIN category g ON "
      "g.id = (CASE WHEN p.id IS NULL THEN t.category_id ELSE p.category_id END) WHERE t.created_at < ?1 AND "
      "t.kind <> 'reminder' ORDER BY t.id");
  tasks_read.bind(1, week.end_stamp);
  while (tasks_read.step()) {
    // Row is filled by position and groups its fields by type, so the column numbers run out of
    // sequence. A new column or field must be placed in both lists.
    records.rows.push_back({tasks_read.integer(0), tasks_read.optional_integer(1), tasks_read.optional_integer(6),
                            tasks_read.optional_integer(9), tasks_read.text(2), tasks_read.text(4),
                            tasks_read.optional_text(3), tasks_read.optional_text(5), tasks_read.optional_text(7),
                            tasks_read.optional_text(8), tasks_read.optional_text(10)});
  }
  // There is no upper bound on purpose: the task rows hold today's values, so changes made after
  // the week are needed to rewind them to the week's start.
  sql::Statement changes(db,
                         "SELECT task_id, at, kind, field, from_value, to_value FROM task_event WHERE field IN "
                         "('due','status','deadline') AND at >= ?1 ORDER BY at, id");
  changes.bind(1, week.start_stamp);
  while (changes.step()) {
    records.changes[changes.integer(0)].push_back(
        {changes.text(1), changes.text(2), changes.text(3), changes.optional_text(4), changes.optional_text(5)});
  }
  sql::Statement goal_ids(db, "SELECT uid, id FROM goal_tag");
  while (goal_ids.step()) records.goal_ids[goal_ids.text(0)] = goal_ids.integer(1);
  // Edits from all times are read, because the earliest one tells which goal the task had before
  // it was ever changed.
  sql::Statement goal_edits(db,
                            "SELECT task_id, at, from_value, to_value FROM task_event WHERE kind = 'edited' AND "
                            "field = 'goal' ORDER BY id");
  while (goal_edits.step()) {
    records.goal_edits[goal_edits.integer(0)].push_back(
        {goal_edits.text(1), goal_edits.optional_text(2), goal_edits.optional_text(3)});
  }
  sql::Statement repeats(db,
                         "SELECT e.task_id, s.created_at FROM task_event e LEFT JOIN task s ON s.uid = e.to_value "
                         "WHERE e.kind = 'created' AND e.field = 'repeat_of'");
  while (repeats.step()) records.repeat_created[repeats.integer(0)] = repeats.optional_text(1);
  sql::Statement plans(db,
                       "SELECT starts_on, top1, top2, top3 FROM plan WHERE kind = 'day' AND starts_on BETWEEN ?1 "
                       "AND ?2");
  plans.bind(1, week.week_start).bind(2, week.week_end);
  while (plans.step()) {
    auto& tops = records.plan_tops[plans.text(0)];
    for (int column = 1; column <= 3; ++column) {
      if (const auto top = plans.optional_integer(column)) tops.push_back(*top);
    }
  }
  return records;
}

// The goal a task had when the week ended: replayed from its goal edits when it has any, else its row's goal.
std::optional<std::int64_t> goal_at_week_end(const Row& row, const WeekRecords& records, const WeekBounds& week) {
  const auto edits = records.goal_edits.find(row.id);
  if (edits == records.goal_edits.end() || edits->second.empty()) return row.goal_id;
  // Starts from the goal before the first edit and applies those made before the week's end. With
  // A to B on Tuesday and B to C a week later, the answer is B. If the first edit came after the
  // week, it is A, whatever the row says now. A goal that has since been deleted gives none.
  std::optional<std::string> uid = edits->second.front().from_value;
  for (const GoalEdit& edit : edits->second) {
    if (edit.at < week.end_stamp) uid = edit.to_value;
  }
  if (!uid) return std::nullopt;
  const auto found = records.goal_ids.find(*uid);
  if (found == records.goal_ids.end()) return std::nullopt;
  return found->second;
}

// A repeat is dated by the task it was copied from, not by its own row. If that task was not found
// there is no day, and began_of then falls through to planned ahead.
std::optional<std::int64_t> creation_day(const Row& row, const WeekRecords& records, std::int64_t offset) {
  const auto repeat = records.repeat_created.find(row.id);
  return local_day(repeat != records.repeat_created.end() ? repeat->second : row.created_at, offset);
}

bool in_day_plan(const WeekRecords& records, std::int64_t day, std::int64_t task_id) {
  const auto found = records.plan_tops.find(tasks::date_text(day));
  if (found == records.plan_tops.end()) return false;
  return std::find(found->second.begin(), found->second.end(), task_id) != found->second.end();
}

// Tasks without a category share one entry, since two empty names compare equal. The colour comes
// from the first task met.
void add_category(std::vector<planning::CategoryCount>& counts, const Row& row) {
  for (planning::CategoryCount& entry : counts) {
    if (entry.name == row.category_name) {
      ++entry.count;
      return;
    }
  }
  counts.push_back({row.category_name, row.category_colour, 1});
}

// Count descending; at equal counts a named entry before the one without a category; then names by bytes.
bool category_before(const planning::CategoryCount& a, const planning::CategoryCount& b) {
  if (a.count != b.count) return a.count > b.count;
  if (a.name.has_value() != b.name.has_value()) return a.name.has_value();
  return a.name.value_or("") < b.name.value_or("");
}

// The id settles the last tie, so the order does not depend on how the unordered by_goal map is
// walked.
bool goal_before(const GoalForward& a, const GoalForward& b) {
  if (a.done_this_week != b.done_this_week) return a.done_this_week > b.done_this_week;
  if (a.name != b.name) return a.name < b.name;
  return a.id < b.id;
}

// Running counts kept by index or id while rows are read; `finish` turns them into the report's
// lists.
struct Tally {
  WeekReport report;
  std::array<std::int64_t, 7> by_day{};
  std::unordered_map<std::int64_t, std::int64_t> by_goal;
};

void count_done(Tally& tally, const Row& row, const WeekFacts& facts, const WeekRecords& records,
                const WeekBounds& week, std::int64_t monday, std::int64_t offset) {
  WeekReport& report = tally.report;
  ++report.done;
  // Raised even for a finished task that was never scheduled in the week, so that scheduled always
  // equals done + moved + dropped + still open.
  ++report.scheduled;
  // Monday stands in when the stamp of completion cannot be read, so the task still lands on a
  // day.
  const std::int64_t done_day = local_day(facts.done_at, offset).value_or(monday);
  switch (began_of(tasks::clean_began(row.began), in_day_plan(records, done_day, row.id),
                   creation_day(row, records, offset), done_day)) {
    case BeganKind::PlannedAhead: ++report.planned_ahead; break;
    case BeganKind::CameUpThatDay: ++report.came_up_that_day; break;
    case BeganKind::LoggedAfterwards: ++report.logged_afterwards; break;
  }
  // Wednesday gives index 2. The clamp keeps the index inside the seven slots whatever day was
  // worked out above.
  ++tally.by_day[static_cast<std::size_t>(std::clamp<std::int64_t>(done_day - monday, 0, 6))];
  add_category(report.by_category, row);
  // Only top-level tasks count towards a goal's week; subtasks still count in the other totals.
  if (!row.parent_id) {
    if (const auto goal = goal_at_week_end(row, records, week)) ++tally.by_goal[*goal];
  }
  if (row.timebox_min) {
    report.planned_minutes += *row.timebox_min;
    ++report.finished_with_time_block;
  }
}

void finish(Tally& tally, sqlite3* db, std::int64_t monday) {
  WeekReport& report = tally.report;
  std::stable_sort(report.by_category.begin(), report.by_category.end(), category_before);
  // Only goals with a task finished in the week get here. Their name, status and totals are as
  // they stand at the time of reading, even in a report on an older week; only done_this_week
  // belongs to the week itself.
  for (const auto& [id, done_this_week] : tally.by_goal) {
    const auto goal = get_goal(db, id);
    if (!goal) continue;
    const GoalCounts now_counts = counts(db, id);
    report.goals.push_back({id, goal->name, goal->colour, goal->status, done_this_week, now_counts.done,
                            now_counts.total});
  }
  std::sort(report.goals.begin(), report.goals.end(), goal_before);
  for (std::size_t i = 0; i < 7; ++i) {
    report.done_by_day.push_back(
        {tasks::date_text(monday + static_cast<std::int64_t>(i)), kWeekdays[i], tally.by_day[i]});
  }
  // max_element returns the first of equal maxima, so with 2 on both Tuesday and Thursday, Tuesday
  // wins. In a week with nothing done it points at Monday with 0, and busiest_day is left unset.
  const auto busiest = std::max_element(report.done_by_day.begin(), report.done_by_day.end(),
                                        [](const DayCount& a, const DayCount& b) { return a.count < b.count; });
  if (busiest->count > 0) report.busiest_day = *busiest;
  // Comes last because the paragraph is written from the completed report.
  report.paragraph = week_paragraph(report);
}

}  // namespace

// Rewinds the row to the week's start, then replays the changes and tests the state that held
// between them. Take a week from the 6th to the 12th and an open task moved on Wednesday from the
// 8th to the 15th: the rewind restores the 8th, the check before Wednesday's change marks it
// scheduled, and the final day is the 15th, which `fate` reads as moved.
WeekFacts week_facts_with(std::string_view status, const std::optional<std::string>& due_date,
                          const std::optional<std::string>& deadline_date, std::string_view created_at,
                          const std::vector<WeekEv>& changes, const WeekBounds& week) {
  WeekFacts facts;
  facts.status = std::string(status);
  std::optional<std::string> due = date_of(due_date), deadline = date_of(deadline_date);
  // Walks from newest to oldest, so the oldest change writes last and its from_value is what held
  // at the week's start. A due or deadline change without a from_value means there was no date
  // then; a status change without one is passed over.
  for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
    if (change->field == "due") due = date_of(change->from_value);
    else if (change->field == "deadline") deadline = date_of(change->from_value);
    else if (change->field == "status" && change->from_value) facts.status = *change->from_value;
  }
  // Begins at the later of creation and the week's start, so no time before the task existed is
  // tested. Stamps are compared as text here and below, so they must share one format.
  std::string cursor = created_at > week.start_stamp ? std::string(created_at) : week.start_stamp;
  auto check = [&] {
    // The deadline counts only when there is no due date: a task due next week with a deadline
    // this week is not scheduled by it. Both ends of the week are included. Once set, `scheduled`
    // stays set, except for the repeat case in the loop below, after which a later stretch can set
    // it again.
    const auto& day = due ? due : deadline;
    if (is_open(facts.status) && day && *day >= week.week_start && *day <= week.week_end) facts.scheduled = true;
  };
  for (const WeekEv& change : changes) {
    // Changes after the week were needed only for the rewind above.
    if (change.at >= week.end_stamp) continue;
    // A repeating task rolled on to its next date as a round was finished: that round is told by its copy.
    if (change.kind == "done" && change.field == "due") facts.scheduled = false;
    else if (cursor < change.at) check();
    // Applied after the check, so the check saw the state before this change. A change with the
    // same stamp as the cursor gets no check, as the earlier state lasted no time.
    if (change.field == "deadline") deadline = date_of(change.to_value);
    else if (change.field == "due") due = date_of(change.to_value);
    else if (change.field == "status" && change.to_value) {
      facts.status = *change.to_value;
      if (facts.status == "done") {
        // A later completion overwrites an earlier one. Reopening leaves done_at in place, so
        // `fate` also tests the status.
        facts.done_at = change.at;
        facts.day_when_done = due ? due : deadline;
      }
    }
    cursor = std::max(cursor, change.at);
  }
  // Tests the last stretch up to the week's end. For a task with no changes this is the only
  // check.
  if (cursor < week.end_stamp) check();
  facts.day = due ? due : deadline;
  return facts;
}

WeekFate fate(const WeekFacts& facts, std::string_view week_start_stamp, std::string_view week_end,
              bool is_subtask) {
  // done_at is set only by a completion replayed within the week, so a task finished earlier does
  // not count as done now.
  const bool done_now = facts.status == "done" && facts.done_at && *facts.done_at >= week_start_stamp;
  if (!facts.scheduled) {
    // Finished work that was never scheduled still counts, except a subtask that had no date when
    // it was done.
    return done_now && (facts.day_when_done || !is_subtask) ? WeekFate::Done : WeekFate::NotCounted;
  }
  // Order matters from here: a task that was moved and then finished in the same week is done, not
  // moved.
  if (done_now) return WeekFate::Done;
  if (is_open(facts.status) && facts.day && *facts.day > week_end) return WeekFate::Moved;
  if (facts.status == "removed" || facts.status == "someday") return WeekFate::Dropped;
  // Takes what is left, including an open task whose date was cleared or set back to before the
  // week.
  return WeekFate::StillOpen;
}

BeganKind began_of(const std::optional<std::string>& began, bool in_day_plan, std::optional<std::int64_t> creation_day,
                   std::int64_t done_day) {
  // The first match wins: a logged task stays logged even if it is in the day plan, and a planned
  // one counts as planned even if made that day. Otherwise a task made and done on Tuesday came up
  // that day, while one made on Monday was planned ahead.
  if (began == "logged") return BeganKind::LoggedAfterwards;
  if (in_day_plan || began == "planned") return BeganKind::PlannedAhead;
  if (creation_day && *creation_day >= done_day) return BeganKind::CameUpThatDay;
  return BeganKind::PlannedAhead;
}

namespace {

bool four_digit_year(std::int64_t day) {
  const std::int64_t year = vx::civil_from_days(day).year;
  return year >= 1 && year <= 9999;
}

}  // namespace

WeekReport report_week(sqlite3* db, std::string_view week_date, std::int64_t offset_minutes, std::string_view now) {
  const std::int64_t now_minutes = tasks::check_now(now);
  if (offset_minutes > kMaxOffset || offset_minutes < -kMaxOffset) {
    throw vx::Failure("The computer's time zone was not understood.");
  }
  const auto day = tasks::day_number(utf8::trim_white_space(week_date));
  if (!day) throw vx::Failure("That date is not a real date.");
  // Any day of the week leads to the same report: weekday counts from Monday as 0, so a Thursday
  // goes back three days.
  const std::int64_t monday = *day - tasks::weekday(*day);
  // Both ends are written YYYY-MM-DD, so the whole week must lie in the years 0001 to 9999.
  if (!four_digit_year(monday) || !four_digit_year(monday + 6)) throw vx::Failure("That date is not a real date.");
  // One offset serves both ends, so the week is always 10080 minutes long. The start belongs to
  // the week and the end does not.
  const std::int64_t start_minutes = time_zone::utc_of_wall_clock(monday * 1440, offset_minutes);
  const std::int64_t end_minutes = time_zone::utc_of_wall_clock(monday * 1440 + kWeekMinutes, offset_minutes);
  const WeekBounds week{tasks::stamp_at(start_minutes), tasks::stamp_at(end_minutes),
                        tasks::date_text(monday), tasks::date_text(monday + 6)};

  Tally tally;
  WeekReport& report = tally.report;
  report.week_start = week.week_start;
  report.week_end = week.week_end;
  // With an offset of 120, 23:30 UTC is 01:30 the next day, so today is that next day. Rounding
  // down matters for negative minutes: -1 belongs to day -1, where plain division would give 0.
  const std::int64_t today = vx::floor_div(now_minutes + offset_minutes, 1440);
  const std::int64_t this_monday = today - tasks::weekday(today);
  // A week still to come is "other", just like one long past.
  report.relative = monday == this_monday ? "this" : monday == this_monday - 7 ? "last" : "other";
  report.complete = now_minutes >= end_minutes;

  // Must be opened before read_records and last through `finish`, which reads goals and their
  // counts again; otherwise the totals could come from different states of the database.
  sql::ReadTransaction snapshot(db);
  const WeekRecords records = read_records(db, week);
  static const std::vector<WeekEv> kNoChanges;
  for (const Row& row : records.rows) {
    // Most lookups here go by reference: kNoChanges lets a task without changes share one empty
    // list instead of building a vector per row.
    const auto found = records.changes.find(row.id);
    const WeekFacts facts = week_facts_with(row.status, row.due_date, row.deadline_date, row.created_at,
                                            found == records.changes.end() ? kNoChanges : found->second, week);
    switch (fate(facts, week.start_stamp, week.week_end, row.parent_id.has_value())) {
      case WeekFate::NotCounted: break;
      case WeekFate::Done: count_done(tally, row, facts, records, week, monday, offset_minutes); break;
      case WeekFate::Moved: ++report.moved_to_next_week, ++report.scheduled; break;
      case WeekFate::Dropped: ++report.dropped, ++report.scheduled; break;
      case WeekFate::StillOpen: ++report.still_open, ++report.scheduled; break;
    }
  }
  finish(tally, db, monday);
  // A member of a local is not moved on return by itself, so the explicit move saves copying the
  // lists.
  return std::move(tally.report);
}

WeekReports week_reports(sqlite3* db, std::string_view week_date, std::int64_t offset_minutes, std::string_view now,
                         bool compare) {
  WeekReports reports{report_week(db, week_date, offset_minutes, now), std::nullopt};
  if (!compare) return reports;
  // The earlier week is found from the Monday of the first report, not from the date passed in.
  // The two reports are read in separate snapshots but share `now`, so when the first is "this"
  // the other is "last".
  const auto monday = tasks::day_number(reports.week.week_start);
  if (!monday) throw vx::Failure("That date is not a real date.");
  reports.previous = report_week(db, tasks::date_text(*monday - 7), offset_minutes, now);
  return reports;
}

namespace {

vx::ordered_json day_count_to_json(const DayCount& day) {
  return {{"date", day.date}, {"weekday", day.weekday}, {"count", day.count}};
}

vx::ordered_json goal_forward_to_json(const GoalForward& goal) {
  return {{"id", goal.id},         {"name", goal.name},
          {"colour", goal.colour}, {"status", goal.status},
          {"doneThisWeek", goal.done_this_week}, {"done", goal.done},
          {"total", goal.total}};
}

}  // namespace

vx::ordered_json week_report_to_json(const WeekReport& report) {
  vx::ordered_json out;
  out["weekStart"] = report.week_start;
  out["weekEnd"] = report.week_end;
  out["complete"] = report.complete;
  out["relative"] = report.relative;
  out["scheduled"] = report.scheduled;
  out["done"] = report.done;
  out["movedToNextWeek"] = report.moved_to_next_week;
  out["dropped"] = report.dropped;
  out["stillOpen"] = report.still_open;
  out["plannedAhead"] = report.planned_ahead;
  out["cameUpThatDay"] = report.came_up_that_day;
  out["loggedAfterwards"] = report.logged_afterwards;
  // Set to an array before the loop, so a week with nothing finished gives an empty list rather
  // than null.
  out["byCategory"] = vx::ordered_json::array();
  for (const auto& entry : report.by_category) out["byCategory"].push_back(planning::category_count_to_json(entry));
  out["goals"] = vx::ordered_json::array();
  for (const auto& goal : report.goals) out["goals"].push_back(goal_forward_to_json(goal));
  out["plannedMinutes"] = report.planned_minutes;
  out["finishedWithTimeBlock"] = report.finished_with_time_block;
  out["doneByDay"] = vx::ordered_json::array();
  for (const auto& day : report.done_by_day) out["doneByDay"].push_back(day_count_to_json(day));
  // The key is written even without a busiest day, with null as its value.
  out["busiestDay"] = report.busiest_day ? day_count_to_json(*report.busiest_day) : vx::ordered_json(nullptr);
  out["paragraph"] = report.paragraph;
  return out;
}

vx::ordered_json week_reports_to_json(const WeekReports& reports) {
  vx::ordered_json out;
  out["week"] = week_report_to_json(reports.week);
  // Null when no comparison was asked for.
  out["previous"] = reports.previous ? week_report_to_json(*reports.previous) : vx::ordered_json(nullptr);
  return out;
}

}  // namespace goals
