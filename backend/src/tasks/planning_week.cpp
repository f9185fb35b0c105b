// The week save: each line of the week card, an open task or a new one, placed in this week, later or someday;
// up to three of this week's lines as the week's three; and the week's if-then plan.
#include <algorithm>
#include <array>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "tasks/planning.hpp"
#include "tasks/planning_json.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_status.hpp"

namespace planning {
namespace {

// Reads the week card's JSON into a WeekSave and writes it as tasks plus a week plan. save_week
// runs inside whole_save: check_week refuses bad input before the first write, write_line then
// creates or moves tasks while the receipt notes what changed, and the chosen three enter the plan
// by task id. A failure during the writes goes to take_back, which undoes them from the receipt;
// settle comes last and marks the card answered.
constexpr std::size_t kMostTop = 3;
constexpr std::size_t kTitleLimit = 120;

constexpr std::array<const char*, 4> kWeekKeys = {"items", "top", "ifthenWhen", "ifthenThen"};
// item_from_json passes the same index to the lookup as it uses here, so this order and those
// numbers must change together.
constexpr std::array<const char*, 10> kItemKeys = {"taskId",  "title",    "notes",       "sourceText", "dueDate",
                                                   "dueTime", "repeat",   "reminder",    "durationMin", "bucket"};

WeekItem item_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "WeekItem", kItemKeys.size());
  WeekItem item;
  item.task_id = planning_json::opt_integer_at(fields, 0, kItemKeys[0]);
  item.title = planning_json::text_at(fields, 1, kItemKeys[1]);
  item.notes = planning_json::text_at(fields, 2, kItemKeys[2]);
  item.source_text = planning_json::text_at(fields, 3, kItemKeys[3]);
  item.due_date = planning_json::opt_text_at(fields, 4, kItemKeys[4]);
  item.due_time = planning_json::opt_text_at(fields, 5, kItemKeys[5]);
  // An absent or null repeat leaves the item without one instead of reaching the parser.
  if (const vx::json* repeat = fields.find(6, kItemKeys[6]); repeat && !repeat->is_null())
    item.repeat = tasks::repeat_from_json(*repeat);
  item.reminder = planning_json::opt_text_at(fields, 7, kItemKeys[7]);
  item.duration_min = planning_json::opt_integer_at(fields, 8, kItemKeys[8]);
  item.bucket = planning_json::text_at(fields, 9, kItemKeys[9]);
  return item;
}

// Refuses negative positions; the upper bound waits for check_week, which knows the number of
// lines.
std::int64_t position(const vx::json& value) {
  const std::int64_t at = json_read::integer(value);
  if (at < 0) throw json_read::Error(json_read::invalid_value(value, "usize"));
  return at;
}

// Someday is accepted here, although is_open_status does not count it as open, because the card
// can bring such a task into the week.
void check_existing_line(sqlite3* db, std::int64_t id) {
  const auto task = tasks::get_task(db, id);
  if (!task || task->parent_id) throw vx::Failure(kNotOpen);
  const std::string& s = task->status;
  if (s != "todo" && s != "in_progress" && s != "waiting" && s != "someday") throw vx::Failure(kNotOpen);
  if (task->kind == "reminder") throw vx::Failure("That is a reminder, not a task.");
}

void check_new_line(const WeekItem& item) {
  const std::string_view title = utf8::trim_white_space(item.title);
  if (title.empty()) throw vx::Failure("A task needs a title.");
  if (utf8::length(title) > kTitleLimit) throw vx::Failure("A task title can be up to 120 characters.");
  // The cleaned values are dropped: this is a check before any write, and new_task_of cleans them
  // again when it builds the task.
  clean_date(item.due_date);
  clean_time(item.due_time);
  tasks::clean_timebox(item.duration_min);
}

// Checks the whole input before anything is written and returns the cleaned if-then pair. Two new
// lines may have the same title, but an existing task may appear once, since two lines could send
// it to different places.
std::pair<std::string, std::string> check_week(sqlite3* db, const WeekSave& input) {
  if (input.items.size() > kMostLines) throw vx::Failure(kTooManyLines);
  std::vector<std::int64_t> seen;
  for (const WeekItem& item : input.items) {
    bucket_of(item.bucket);
    if (!item.task_id) {
      check_new_line(item);
      continue;
    }
    if (std::find(seen.begin(), seen.end(), *item.task_id) != seen.end()) throw vx::Failure(kSameTask);
    seen.push_back(*item.task_id);
    check_existing_line(db, *item.task_id);
  }
  if (input.top.size() > kMostTop) throw vx::Failure("Three is the most.");
  std::vector<std::int64_t> positions;
  for (std::int64_t at : input.top) {
    // The range test has to come before items[at] is read. With two lines, positions 0 and 1 are
    // valid and 2 is refused.
    if (at < 0 || at >= std::int64_t(input.items.size())) throw vx::Failure(kNotOpen);
    if (std::find(positions.begin(), positions.end(), at) != positions.end()) throw vx::Failure(kSameTask);
    positions.push_back(at);
    if (bucket_of(input.items[at].bucket) != "week")
      throw vx::Failure("Only a task you put in this week can be one of the three.");
  }
  return clean_ifthen(input.ifthen_when, input.ifthen_then);
}

// A someday task keeps just its title, notes and source text. Without a date of its own, a week
// task is due on Sunday and a later task has no date; time, duration, repeat and reminder are
// dropped in both cases. An own date is kept as given, even under week.
tasks::NewTask new_task_of(const WeekItem& item, const std::string& bucket, const std::string& sunday,
                           const reminders::Ctx& ctx) {
  tasks::NewTask task;
  task.title = std::string(utf8::trim_white_space(item.title));
  task.notes = item.notes;
  task.source = "typed";
  task.source_text = item.source_text;
  task.planned = true;
  if (bucket == "someday") {
    task.status = "someday";
    return task;
  }
  const auto own_date = clean_date(item.due_date);
  if (!own_date) {
    if (bucket == "week") task.due_date = sunday;
    return task;
  }
  task.due_date = own_date;
  task.due_time = clean_time(item.due_time);
  task.timebox_min = tasks::clean_timebox(item.duration_min);
  // A duration turns the due time into the start of a time box: 30 minutes at 09:00 gives a box
  // starting at 09:00.
  if (item.duration_min) {
    task.timebox_start = task.due_time;
    task.end_checkin = ctx.end_checkin_default;
  }
  task.repeat = item.repeat;
  task.reminder = item.reminder;
  return task;
}

// Writes one line and returns its task id. For an existing task the bucket alone matters: title
// and dates in the item are not read, and later changes nothing, so a someday task stays in
// someday.
std::int64_t write_line(sqlite3* db, const reminders::Ctx& ctx, Receipt& receipt, const WeekItem& item,
                        const std::string& sunday) {
  const std::string bucket = bucket_of(item.bucket);
  if (!item.task_id) {
    const tasks::Task created =
        tasks::create_task_with(db, new_task_of(item, bucket, sunday, ctx), ctx.now, ctx.offset_min,
                                ctx.remind_at_task_time);
    receipt.created.push_back(created.id);
    return created.id;
  }
  // The receipt must take the task's state before the changes below, or an undo would have nothing
  // earlier to restore.
  const tasks::Task task = receipt.remember(db, *item.task_id);
  if (bucket == "week") {
    if (task.status == "someday") tasks::set_status_as(db, task.id, "todo", ctx.now, false, false);
    // A date the task already has is kept, even one outside this week.
    if (!task.due_date) {
      tasks::TaskPatch patch;
      patch.due_date = std::optional<std::string>(sunday);
      tasks::update_task(db, task.id, patch, ctx.now, ctx.offset_min, false);
    }
  } else if (bucket == "someday" && task.status != "someday") {
    tasks::set_status_as(db, task.id, "someday", ctx.now, false, false);
  }
  return task.id;
}

}  // namespace

WeekSave week_save_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "WeekSave", kWeekKeys.size());
  // Braced initialisers run left to right, so a failure in the items is thrown before top is
  // looked at.
  return {planning_json::list_at(fields.find(0, kWeekKeys[0]), item_from_json),
          planning_json::list_at(fields.find(1, kWeekKeys[1]), position),
          planning_json::line_at(fields, 2, kWeekKeys[2]), planning_json::line_at(fields, 3, kWeekKeys[3])};
}

// Returns the trimmed word, so callers can compare it directly; the match is exact, and "Week" is
// refused.
std::string bucket_of(std::string_view text) {
  const std::string_view place = utf8::trim_white_space(text);
  if (place != "week" && place != "later" && place != "someday")
    throw vx::Failure("That is not a place a task can go.");
  return std::string(place);
}

Receipt save_week(sqlite3* db, const reminders::Ctx& ctx, const WeekSave& input) {
  return whole_save(db, [&] {
    // This stands outside the try block because a refusal here has no steps to take back.
    const auto [when, then] = check_week(db, input);
    const std::int64_t monday = monday_of(ctx.day);
    const std::string monday_text = tasks::date_text(monday), sunday = tasks::date_text(monday + 6);

    Receipt receipt = Receipt::starting_from(Memory::load(db));
    try {
      std::vector<std::int64_t> line_ids;
      // One id is added per line, in input order, so the positions in top index line_ids directly:
      // top [2, 0] gives the ids of the third and first lines, in that order.
      for (const WeekItem& item : input.items) line_ids.push_back(write_line(db, ctx, receipt, item, sunday));
      std::vector<std::int64_t> three;
      for (std::int64_t at : input.top) three.push_back(line_ids[at]);
      set_week_or_day_plan(db, ctx.now, receipt, "week", monday_text, three, when, then);
    } catch (const std::exception& error) {
      // take_back throws on every path, so settle below is reached only when all the writes
      // succeeded.
      take_back(db, ctx, receipt, error.what());
    }
    // Passing no task leaves the remembered pick for tomorrow as it was.
    return settle(db, ctx, receipt, Card::week, std::nullopt);
  });
}

}  // namespace planning
