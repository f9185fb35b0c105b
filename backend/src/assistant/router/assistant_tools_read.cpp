// Read answers: one sentence for the chat and a payload for the result card, straight from the stores.
#include <algorithm>
#include <unordered_map>

#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_pause.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/task_parse.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_items.hpp"
#include "tasks/tasks_list.hpp"

namespace assistant_tools {
namespace {

// Well above the number of rows shown, because the goal and period filters run only after the
// search has returned its hits.
constexpr std::uint32_t kSearchLimit = 300;
// The cap on rows that search_completed builds; its sentence counts those rows, so it never names
// more than this.
constexpr std::size_t kMostDoneRows = 50;

// Anything that is neither done nor removed is open, so a "someday" task counts too.
bool is_open(const tasks::Task& task) { return task.status != "done" && task.status != "removed"; }

std::string trimmed(std::string_view text) { return std::string(utf8::trim_white_space(text)); }

vx::json name_or_null(const std::optional<Candidate>& c) { return c ? vx::json(c->second) : vx::json(nullptr); }

// The local day of a UTC stamp, or none when it does not read.
std::optional<std::int64_t> local_day_of(std::string_view stamp, std::int64_t offset) {
  const auto minutes = tasks::stamp_minutes(stamp);
  if (!minutes) return std::nullopt;
  return time_zone::wall_day_of_utc(*minutes, offset);
}

// The asked day of a listing or free-time form: a date as written, else the reading of the words, else today.
std::int64_t asked_day(std::string_view words, bool deadline_too, const reminders::Ctx& ctx) {
  const std::string today = tasks::date_text(ctx.day);
  // The words are normalised before parsing, and today's date and the current time give relative
  // words their starting point.
  const auto reading = task_parse::parse_when(assistant_resolver::normalise_time_words(words), today,
                                              clock_hm(ctx.minute));
  if (const auto* parsed = std::get_if<task_parse::ParsedWhen>(&reading)) {
    // A deadline is used only if the caller allows it and no due date was read. The day listing
    // allows it; free_time does not, so there a phrase read only as a deadline falls back to
    // today.
    const auto& date = parsed->due_date ? parsed->due_date : deadline_too ? parsed->deadline_date : std::nullopt;
    if (date)
      if (auto day = tasks::day_number(*date)) return *day;
  }
  return ctx.day;
}

}  // namespace

// ---- Answers and rows -----------------------------------------------------------------------------------------

ReadAnswer result(Tool tool, std::string_view heading, std::string_view text, vx::json data, bool empty,
                  vx::json filter) {
  // Each answer starts with the same set of keys, empty or null, so a card can look up any of them
  // whichever tool ran.
  vx::json payload = {{"tool", name(tool)},  {"heading", heading}, {"rows", vx::json::array()},
                      {"earlier", vx::json::array()}, {"goals", nullptr}, {"goal", nullptr},
                      {"reminders", nullptr}, {"slots", nullptr}, {"week", nullptr},
                      {"info", nullptr}, {"empty", empty}, {"query", std::move(filter)}};
  // The tool's own data replaces the defaults by key; data that is not an object changes nothing.
  if (data.is_object())
    for (auto& [key, value] : data.items()) payload[key] = std::move(value);
  return {std::string(text), std::move(payload)};
}

vx::ordered_json TaskRow::to_json() const {
  return {{"id", id},
          {"uid", uid},
          {"title", title},
          {"status", status},
          {"kind", kind},
          {"dueDate", vx::or_null(due_date)},
          {"dueTime", vx::or_null(due_time)},
          {"lengthMin", vx::or_null(length_min)},
          {"deadlineDate", vx::or_null(deadline_date)},
          {"deadlineTime", vx::or_null(deadline_time)},
          {"when", when},
          {"category", vx::or_null(category)},
          {"categoryColour", vx::or_null(category_colour)},
          {"goalId", vx::or_null(goal_id)},
          {"goal", vx::or_null(goal)},
          {"goalColour", vx::or_null(goal_colour)},
          {"priority", vx::or_null(priority)},
          {"doneAt", vx::or_null(done_at)},
          {"note", vx::or_null(note)},
          {"parentTitle", vx::or_null(parent_title)}};
}

// Copies the task and adds its "when" words relative to today. The note stays unset here, because
// it belongs to a completion; the listing and the search fill it in afterwards.
TaskRow row_of(const tasks::Task& task, std::int64_t today) {
  TaskRow row;
  row.id = task.id;
  row.uid = task.uid;
  row.title = task.title;
  row.status = task.status;
  row.kind = task.kind;
  row.due_date = task.due_date;
  row.due_time = task.due_time;
  row.length_min = task.timebox_min;
  row.deadline_date = task.deadline_date;
  row.deadline_time = task.deadline_time;
  row.when = task_when(task, today);
  row.category = task.category;
  row.category_colour = task.category_colour;
  row.goal_id = task.goal_id;
  row.goal = task.goal;
  row.goal_colour = task.goal_colour;
  row.priority = task.priority;
  row.done_at = task.done_at;
  row.parent_title = task.parent_title;
  return row;
}

vx::ordered_json rows_json(const std::vector<TaskRow>& rows) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const TaskRow& row : rows) out.push_back(row.to_json());
  return out;
}

namespace {

// Of the 64,000 characters a stored payload may hold, what the rows of a listing may take.
constexpr std::size_t kRowsRoom = assistant_store::kPayloadMost - 4000;

// The rows in order while their JSON fits in the room left, which shrinks by what they take.
vx::ordered_json rows_within(const std::vector<TaskRow>& rows, std::size_t& room) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const TaskRow& row : rows) {
    vx::ordered_json one = row.to_json();
    // Measured in characters, not bytes, with one more for the comma between rows.
    const std::size_t size = utf8::length(one.dump()) + 1;
    // Stops at the first row that does not fit instead of trying smaller ones, so the result is an
    // unbroken start of the list. With 1000 left, rows of 601 and 501 give just the first, and 399
    // stays over.
    if (size > room) break;
    room -= size;
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace

// The newest completion note that is not empty. A database error gives none as well, so a note
// that cannot be read does not stop the listing it decorates.
std::optional<std::string> completion_note(sqlite3* db, std::int64_t task_id) {
  try {
    sql::Statement select(db, "SELECT note FROM completion WHERE task_id = ?1 AND note <> '' ORDER BY id DESC LIMIT 1");
    select.bind(1, task_id);
    if (select.step()) return select.text(0);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// ---- The task listing -----------------------------------------------------------------------------------------

ReadAnswer list_tasks(sqlite3* db, const Form& form, const reminders::Ctx& ctx) {
  const std::int64_t today = ctx.day;
  const std::string today_text = tasks::date_text(today);
  const auto category = filter_id(form.category, categories(db));
  const auto goal = filter_id(form.goal, goals(db, today_text, true));
  std::string range = form.range;
  // Without a stated range, any category, goal or search words widen the listing to all open
  // tasks; a bare request means today.
  if (range.empty()) range = category || goal || !form.words.empty() ? "all" : "today";

  tasks::ListFilter filter;
  if (category) filter.category_id = category->first;
  if (goal) filter.goal_id = goal->first;
  filter.limit = 500;
  // Runs one view with the shared category and goal filter. A limit of 0 keeps the 500 set above.
  auto listed = [&](const char* view, std::uint32_t limit) {
    tasks::ListFilter f = filter;
    f.view = view;
    if (limit) f.limit = limit;
    return tasks::list_tasks(db, f, today_text);
  };
  // For lists from range_tasks, which are asked by dates alone: drops closed tasks and subtasks
  // here. Category and goal are checked later by keep.
  auto open_top = [](std::vector<tasks::Task> list) {
    std::erase_if(list, [](const tasks::Task& t) { return !is_open(t) || t.parent_id; });
    return list;
  };

  std::vector<tasks::Task> rows, earlier;
  std::string label;
  if (range == "today") {
    tasks::TaskList list = listed("today", 0);
    rows = std::move(list.rows);
    earlier = std::move(list.earlier);
    label = "Today, " + long_date(today);
  } else if (range == "overdue") {
    // The overdue listing is the "earlier" half of the today view, shown on its own as the main
    // rows.
    rows = listed("today", 0).earlier;
    label = "From earlier days";
  } else if (range == "no_date") {
    rows = listed("all", 0).rows;
    // A deadline counts as a date here, and "someday" tasks are left out although they have none.
    std::erase_if(rows, [](const tasks::Task& t) { return t.due_date || t.deadline_date || t.status == "someday"; });
    label = "No date";
  } else if (range == "completed") {
    rows = listed("done", 50).rows;
    std::erase_if(rows, [](const tasks::Task& t) { return t.parent_id.has_value(); });
    label = "Finished";
  } else if (range == "tomorrow") {
    const std::string tomorrow = tasks::date_text(today + 1);
    rows = open_top(tasks::range_tasks(db, tomorrow, tomorrow));
    label = "Tomorrow, " + long_date(today + 1);
  } else if (range == "this_week") {
    // The week ends on Sunday. With day 0 a Thursday, today + 3 modulo 7 counts from Monday as 0:
    // Thursday gives 3 and adds 3 days, Sunday gives 6 and adds none. The range starts today, so
    // earlier days of the week are not listed.
    const std::int64_t sunday = today + (6 - vx::floor_mod(today + 3, 7));
    rows = open_top(tasks::range_tasks(db, today_text, tasks::date_text(sunday)));
    label = "This week";
  } else if (range == "day") {
    const std::string written = trimmed(form.day);
    // A ten-byte date is taken as written. Other words go through asked_day, which ends at today
    // if it finds no date in them.
    const auto exact = written.size() == 10 ? tasks::day_number(written) : std::nullopt;
    const std::int64_t day = exact ? *exact : asked_day(form.day, true, ctx);
    const std::string day_text = tasks::date_text(day);
    rows = open_top(tasks::range_tasks(db, day_text, day_text));
    label = short_date(day, today);
  } else {
    // "all" and any range not named above end here.
    rows = listed("all", 0).rows;
    label = "Open tasks";
  }

  // Runs over the rows of each range. The dated ranges have not been filtered by category or goal
  // yet, and status, words and the exclusion of reminders are applied nowhere else.
  auto keep = [&](const tasks::Task& t) {
    return t.kind != "reminder" && (form.status.empty() || t.status == form.status) &&
           (form.words.empty() || words_fit(t.title, form.words)) && (!category || t.category_id == category->first) &&
           (!goal || t.goal_id == goal->first);
  };
  auto to_rows = [&](const std::vector<tasks::Task>& list) {
    std::vector<TaskRow> out;
    for (const tasks::Task& t : list) {
      if (!keep(t)) continue;
      TaskRow row = row_of(t, today);
      // Costs one query for each finished row, so open tasks skip it.
      if (t.status == "done") row.note = completion_note(db, t.id);
      out.push_back(std::move(row));
    }
    return out;
  };
  const std::vector<TaskRow> kept = to_rows(rows), kept_earlier = to_rows(earlier);

  std::string title = label;
  if (category)
    title += ", " + category->second;
  else if (goal)
    title += ", " + goal->second;

  std::string range_words;
  if (range == "today") range_words = "today";
  // The title may already carry ", " and a category or goal, so only the part before the first
  // comma goes into the sentence.
  if (range == "day") range_words = "on " + title.substr(0, title.find(','));
  if (range == "tomorrow") range_words = "tomorrow";
  if (range == "this_week") range_words = "this week";

  const auto r = static_cast<std::int64_t>(kept.size()), e = static_cast<std::int64_t>(kept_earlier.size());
  const bool dated = range == "today" || range == "tomorrow" || range == "this_week" || range == "day";
  std::string sentence;
  // Comes before the plain count so that a day with nothing due still mentions the tasks left from
  // earlier. Only the today range fills that second list.
  if (e > 0 && range == "today") {
    sentence = plural(r, "task", "tasks") + " today, " + std::to_string(e) + " from earlier.";
  } else if (r > 0) {
    if (dated)
      sentence = plural(r, "task", "tasks") + " " + range_words + ".";
    else if (range == "overdue")
      sentence = plural(r, "task", "tasks") + " from earlier days.";
    else if (range == "completed")
      sentence = plural(r, "task", "tasks") + " finished.";
    else
      sentence = plural(r, "task", "tasks") + ".";
  } else if (range == "day") {
    // For a single day the words already begin with "on", so this sentence leaves out the "for"
    // that the next one needs.
    sentence = "Nothing is planned " + range_words + ".";
  } else if (dated) {
    sentence = "Nothing is planned for " + range_words + ".";
  } else if (range == "overdue") {
    sentence = "Nothing is left over from earlier days.";
  } else {
    sentence = "No tasks match.";
  }

  // The sentence counts every task; the card holds as many rows as a stored message can carry.
  std::size_t room = kRowsRoom;
  // Braced lists are evaluated from left to right, so the main rows take their room first and the
  // earlier ones get what is left.
  vx::json data = {{"rows", rows_within(kept, room)}, {"earlier", rows_within(kept_earlier, room)}};
  vx::json query = {{"range", range},        {"day", form.day},          {"words", form.words},
                    {"category", name_or_null(category)}, {"goal", name_or_null(goal)}, {"status", form.status}};
  // Emptiness is judged on the filtered lists, before any rows were cut to fit the payload.
  return result(Tool::list_tasks, title, sentence, std::move(data), kept.empty() && kept_earlier.empty(),
                std::move(query));
}

// ---- Finished work --------------------------------------------------------------------------------------------

void order_hits(std::vector<CountedHit>& hits) {
  // More matched words come first, and between equal counts the later completion: counts 2, 1, 1
  // put the 2 first and then the more recent of the others.
  std::stable_sort(hits.begin(), hits.end(), [](const CountedHit& a, const CountedHit& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.done_at > b.done_at;
  });
}

ReadAnswer search_completed(sqlite3* db, const Form& form, const reminders::Ctx& ctx) {
  const std::int64_t today = ctx.day;
  const auto category = filter_id(form.category, categories(db));
  const auto goal = filter_id(form.goal, goals(db, tasks::date_text(today), true));
  const auto period = read_period(form.period, ctx);
  const std::string words = trimmed(form.words);
  auto search = [&](std::string_view text) {
    return tasks::search_completed(db, text, std::nullopt, category ? std::optional(category->first) : std::nullopt,
                                   ctx.offset_min, kSearchLimit);
  };

  std::vector<tasks::CompletedHit> found = search(words);
  std::vector<tasks::CompletedHit> hits;
  // The whole phrase is tried first. Single words are searched only if it found nothing, and an
  // empty request keeps its plain result.
  if (!found.empty() || words.empty()) {
    hits = std::move(found);
  } else {
    // Holds each task's first hit and a tally of how many hits the single words brought.
    std::unordered_map<std::int64_t, std::pair<tasks::CompletedHit, std::size_t>> by_task;
    for (const std::string& word : key_tokens(words)) {
      // Words of one or two bytes would match too much to help the ranking.
      if (word.size() <= 2) continue;
      for (tasks::CompletedHit& hit : search(word)) {
        // try_emplace leaves an existing entry alone, so the first hit is kept and only the tally
        // grows. A task hit by "call" and by "dentist" reaches 2 and ranks above one hit by "call"
        // alone.
        auto [at, fresh] = by_task.try_emplace(hit.task_id, hit, 0);
        ++at->second.second;
      }
    }
    std::vector<CountedHit> counted;
    // The map gives its entries in no fixed order, so the ranking has to come from order_hits.
    for (const auto& [id, entry] : by_task) counted.push_back({id, entry.first.done_at, entry.second});
    order_hits(counted);
    for (const CountedHit& c : counted) hits.push_back(by_task.at(c.task_id).first);
  }

  std::vector<TaskRow> rows;
  for (const tasks::CompletedHit& hit : hits) {
    // Counts accepted rows, not hits, so hits dropped by the filters below do not use up the cap.
    if (rows.size() >= kMostDoneRows) break;
    const auto done_day = local_day_of(hit.done_at, ctx.offset_min);
    // Both ends of the period are included. A completion whose stamp does not read cannot be
    // placed in a period, so it is dropped when one was asked for and kept otherwise.
    if (period && (!done_day || *done_day < period->first || *done_day > period->last)) continue;
    const auto task = tasks::get_task(db, hit.task_id);
    // A completion whose task can no longer be loaded has no row to show.
    if (!task) continue;
    if (goal && task->goal_id != goal->first) continue;
    TaskRow row = row_of(*task, today);
    if (hit.note && !hit.note->empty()) row.note = hit.note;
    // Replaces the planned date with the day of completion, which is what matters in this list.
    if (done_day) row.when = "Done " + short_date(*done_day, today);
    rows.push_back(std::move(row));
  }

  const std::string period_part = period ? " " + period->label : "";
  const std::string words_part = words.empty() ? "" : " matching \"" + words + "\"";
  // Counted after filtering and the cap, so the sentence always agrees with the rows on the card.
  const auto n = static_cast<std::int64_t>(rows.size());
  const std::string sentence = n == 0 ? "I found nothing finished" + period_part + words_part + "."
                                      : std::to_string(n) + (n == 1 ? " task" : " tasks") + " finished" +
                                            period_part + words_part + ".";
  vx::json query = {{"words", words},
                    {"category", name_or_null(category)},
                    {"goal", name_or_null(goal)},
                    {"period", period ? vx::json(period->label) : vx::json(nullptr)}};
  return result(Tool::search_completed, "Finished" + period_part + words_part, sentence,
                {{"rows", rows_json(rows)}}, n == 0, std::move(query));
}

// ---- Goals and the week ---------------------------------------------------------------------------------------

std::string days_part(std::optional<std::int64_t> d) {
  if (!d) return "";
  if (*d == 0) return ", due today";
  if (*d == 1) return ", 1 day left";
  if (*d < 0) return ", " + plural(-*d, "day", "days") + " past the finish-by date";
  return ", " + std::to_string(*d) + " days left";
}

namespace {

// A row's "when" as it reads after "Next: … ,": a weekday stays, "Today, 3:00 PM" becomes "today, 3:00 PM".
std::string when_in_sentence(std::string when) {
  // Cuts at the first space or comma, so "Today, 3:00 PM" gives "Today", which is not a weekday
  // and gets a small first letter.
  const std::string first = when.substr(0, when.find_first_of(", "));
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  if (when.empty() || std::find(kDays.begin(), kDays.end(), first) != kDays.end()) return when;
  std::string out;
  std::size_t at = 0;
  // decode moves the position past one whole character, so a first letter of several bytes is not
  // split.
  utf8::append_lower(out, utf8::decode(when, at));
  return out + when.substr(at);
}

}  // namespace

vx::json goal_row(const goals::GoalCard& card) {
  return {{"id", card.goal.id},
          {"name", card.goal.name},
          {"colour", card.goal.colour},
          {"status", card.goal.status},
          {"finishBy", vx::or_null(card.goal.finish_by)},
          {"daysLeft", vx::or_null(card.days_left)},
          {"done", card.counts.done},
          {"total", card.counts.total},
          {"open", card.counts.open}};
}

ReadAnswer goal_status(sqlite3* db, const Form& form, const reminders::Ctx& ctx) {
  const std::int64_t today = ctx.day;
  const std::string today_text = tasks::date_text(today);
  const Match match = match_name(form.goal, goals(db, today_text, true));
  // No match ends here with an empty answer: a question if no name was given, otherwise the name
  // that was not found.
  if (match.found.empty()) {
    const std::string asked = trimmed(form.goal);
    const std::string sentence = asked.empty() ? "Which goal do you mean? Your goals are on the Goals page."
                                               : "I could not find a goal called \"" + asked + "\".";
    return result(Tool::goal_status, "Goal", sentence, vx::json::object(), true, {{"goal", form.goal}});
  }
  // If several goals match, the first one is used.
  const std::int64_t goal_id = match.found.front().first;
  const goals::GoalDetail detail = goals::detail(db, goal_id, today_text, ctx.offset_min);
  std::vector<TaskRow> next;
  // The next tasks are taken from the goal's card in the overall list. A goal that is not in that
  // list keeps an empty "next", and the sentence leaves that part out.
  for (const goals::GoalCard& card : goals::list(db, today_text).goals)
    if (card.goal.id == goal_id)
      for (const tasks::Task& t : card.next) next.push_back(row_of(t, today));

  std::string sentence = std::to_string(detail.counts.done) + " of " + std::to_string(detail.counts.total) + " done" +
                         days_part(detail.days_left) + ". " + detail.pace.text;
  if (!next.empty()) sentence += " Next: " + next.front().title + ", " + when_in_sentence(next.front().when) + ".";
  // Without a pace text or a next task the sentence would end in a space.
  sentence = trimmed(sentence);
  vx::json goal = {{"id", detail.goal.id},
                   {"name", detail.goal.name},
                   {"colour", detail.goal.colour},
                   {"status", detail.goal.status},
                   {"finishBy", vx::or_null(detail.goal.finish_by)},
                   {"daysLeft", vx::or_null(detail.days_left)},
                   {"done", detail.counts.done},
                   {"total", detail.counts.total},
                   {"paceKind", detail.pace.kind},
                   {"paceText", detail.pace.text},
                   {"next", rows_json(next)}};
  return result(Tool::goal_status, detail.goal.name, sentence, {{"goal", std::move(goal)}}, false,
                {{"goal", detail.goal.name}});
}

ReadAnswer list_goals(sqlite3* db, const reminders::Ctx& ctx) {
  const goals::GoalList list = goals::list(db, tasks::date_text(ctx.day));
  vx::json cards = vx::json::array();
  for (const goals::GoalCard& card : list.goals) cards.push_back(goal_row(card));
  const auto n = static_cast<std::int64_t>(list.goals.size());
  const std::string sentence =
      n == 0 ? "You have no goals in progress." : std::to_string(n) + (n == 1 ? " goal" : " goals") + " in progress.";
  return result(Tool::list_goals, "Your goals", sentence, {{"goals", std::move(cards)}}, n == 0, vx::json::object());
}

ReadAnswer week_report(sqlite3* db, const Form& form, const reminders::Ctx& ctx) {
  const bool last = form.week == "last";
  // Seven days back is the same weekday in the previous week, so the report only needs a day
  // inside the week it covers. Any value other than "last" means this week.
  const std::int64_t asked = ctx.day - (last ? 7 : 0);
  const goals::WeekReport report = goals::report_week(db, tasks::date_text(asked), ctx.offset_min, ctx.now);
  // A week boundary that does not read as a date falls back to the asked day, so the heading can
  // still be written.
  auto day_of = [&](const std::string& text) { return tasks::day_number(text).value_or(asked); };
  const std::string heading = "The week report, " + short_date(day_of(report.week_start), ctx.day) + " to " +
                              short_date(day_of(report.week_end), ctx.day);
  // Stays null in the payload when the report names no busiest day.
  vx::json busiest = nullptr;
  if (report.busiest_day)
    busiest = {{"date", report.busiest_day->date},
               {"weekday", report.busiest_day->weekday},
               {"count", report.busiest_day->count}};
  vx::json week = {{"weekStart", report.week_start},
                   {"weekEnd", report.week_end},
                   {"relative", report.relative},
                   {"scheduled", report.scheduled},
                   {"done", report.done},
                   {"movedToNextWeek", report.moved_to_next_week},
                   {"dropped", report.dropped},
                   {"stillOpen", report.still_open},
                   {"plannedAhead", report.planned_ahead},
                   {"cameUpThatDay", report.came_up_that_day},
                   {"loggedAfterwards", report.logged_afterwards},
                   {"busiestDay", std::move(busiest)},
                   {"paragraph", report.paragraph}};
  return result(Tool::week_report, heading, report.paragraph, {{"week", std::move(week)}},
                report.scheduled == 0 && report.done == 0, {{"period", last ? "last week" : "this week"}});
}

// ---- Reminders ------------------------------------------------------------------------------------------------

vx::json reminder_row(const tasks::ReminderItem& item) {
  return {{"id", item.task.id},
          {"title", item.task.title},
          {"summary", item.summary},
          {"nextDate", vx::or_null(item.next_date)},
          {"nextTime", vx::or_null(item.next_time)},
          {"paused", item.task.paused}};
}

ReadAnswer list_reminders(sqlite3* db, const reminders::Ctx& ctx) {
  // Paused reminders are part of this list and of its total, so 5 with 2 paused reads as 5
  // reminders, 2 paused.
  const tasks::ReminderItems listed = tasks::reminder_items(db, "all", ctx.now);
  vx::json items = vx::json::array();
  for (const tasks::ReminderItem& item : listed.items) items.push_back(reminder_row(item));
  const auto n = static_cast<std::int64_t>(listed.items.size());
  const std::int64_t p = listed.paused;
  std::string sentence;
  if (n == 0)
    sentence = "You have no reminders.";
  else if (p == 0)
    sentence = plural(n, "reminder", "reminders") + ".";
  else
    sentence = plural(n, "reminder", "reminders") + ", " + std::to_string(p) + " paused.";
  return result(Tool::list_reminders, "Your reminders", sentence, {{"reminders", std::move(items)}}, n == 0,
                vx::json::object());
}

// ---- Free time ------------------------------------------------------------------------------------------------

std::vector<Block> busy_blocks(sqlite3* db, std::string_view day) {
  std::vector<Block> blocks;
  for (const tasks::Task& t : tasks::range_tasks(db, day, day)) {
    // A range may also return tasks that are not due on the day itself; those take up no time in
    // it.
    if (t.kind == "reminder" || !is_open(t) || t.due_date != std::optional<std::string>(std::string(day))) continue;
    const auto start = t.due_time ? valid_time(*t.due_time) : std::nullopt;
    // A task without a readable time cannot be placed in the day, so it blocks nothing.
    if (!start) continue;
    // A task with no length, or one of zero or less, is taken to last 30 minutes.
    blocks.emplace_back(*start, *start + (t.timebox_min && *t.timebox_min > 0 ? *t.timebox_min : 30));
  }
  // Merging compares a block only with the last merged one, so they must be in order of start.
  std::sort(blocks.begin(), blocks.end());
  std::vector<Block> merged;
  for (const Block& b : blocks) {
    // Blocks that touch are joined too: 540 to 600 and 600 to 630 become 540 to 630. Taking the
    // larger end keeps a short task inside a long one from shortening it.
    if (!merged.empty() && b.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, b.second);
    else
      merged.push_back(b);
  }
  return merged;
}

// Walks a cursor from one busy block to the next and keeps the gaps that are long enough. From 540
// to 1020 with a block at 600 to 660, it gives 540 to 600 and 660 to 1020. Blocks must come sorted
// and merged.
std::vector<Block> free_slots(const std::vector<Block>& blocks, std::int64_t from, std::int64_t to,
                              std::int64_t shortest) {
  std::vector<Block> slots;
  std::int64_t a = from;
  for (const Block& b : blocks) {
    // A block that ended before the cursor, such as a meeting earlier today, must not pull the
    // cursor back.
    if (b.second <= a) continue;
    if (b.first > a) {
      // A block may start after the window closes, so the gap is cut at the end of the window.
      const std::int64_t end = std::min(b.first, to);
      if (end - a >= shortest) slots.emplace_back(a, end);
    }
    a = b.second;
    if (a >= to) return slots;
  }
  if (to - a >= shortest) slots.emplace_back(a, to);
  return slots;
}

ReadAnswer free_time(sqlite3* db, const Form& form, const reminders::Ctx& ctx) {
  const std::int64_t today = ctx.day;
  const std::string now = clock_hm(ctx.minute);
  const std::int64_t day = trimmed(form.day).empty() ? today : asked_day(form.day, false, ctx);
  std::int64_t shortest = 15;
  if (!trimmed(form.length).empty())
    shortest = assistant_resolver::read_length(form.length, tasks::date_text(today), now).value_or(15);

  std::int64_t start = kDayStart;
  bool over = false;
  if (day == today) {
    // Today's window starts at the next quarter hour, but not before the day start: minute 607
    // becomes 615, while 600 stays 600.
    start = std::max<std::int64_t>((ctx.minute + 14) / 15 * 15, kDayStart);
    // True once the rounded start reaches the end of the day; the search is then skipped and the
    // sentence says the day has ended.
    over = start > kDayEnd - 1;
  }
  std::vector<Block> slots;
  if (!over) slots = free_slots(busy_blocks(db, tasks::date_text(day)), start, kDayEnd, shortest);

  vx::json objects = vx::json::array();
  // The card gets at most six slots, and the sentence below names the first three of them.
  for (std::size_t i = 0; i < slots.size() && i < 6; ++i)
    objects.push_back({{"date", tasks::date_text(day)},
                       {"start", clock_hm(slots[i].first)},
                       {"end", clock_hm(slots[i].second)},
                       {"minutes", slots[i].second - slots[i].first},
                       {"text", clock_range(slots[i].first, slots[i].second - slots[i].first)}});
  const std::string day_part = day == today ? "today" : "on " + short_date(day, today);
  std::string sentence;
  if (!slots.empty()) {
    sentence = "Free " + day_part + ": ";
    for (std::size_t i = 0; i < slots.size() && i < 3; ++i)
      sentence += (i ? ", " : "") + clock_range(slots[i].first, slots[i].second - slots[i].first);
    sentence += ".";
  } else if (over) {
    // Asked after the working day: there is no window left to be full.
    sentence = "Nothing more is free today: the working day ends at " + clock(kDayEnd) + ".";
  } else {
    sentence = "Nothing is free between " + clock(std::min(start, kDayEnd)) + " and " + clock(kDayEnd) + " " +
               day_part + ".";
  }
  // The query records the day and the shortest length actually used, including the defaults.
  return result(Tool::find_free_time, "Free time, " + day_words(day, today), sentence, {{"slots", std::move(objects)}},
                slots.empty(), {{"day", tasks::date_text(day)}, {"length", shortest}});
}

// ---- Dispatch -------------------------------------------------------------------------------------------------

ReadAnswer run_read(sqlite3* db, Tool tool, const Form& form, const reminders::Ctx& ctx) {
  // Sends each read tool to its function. Tools without a case here throw, Tool::task_info among
  // them, since task_info needs a task id instead of a form.
  switch (tool) {
    case Tool::list_tasks:
      return list_tasks(db, form, ctx);
    case Tool::search_completed:
      return search_completed(db, form, ctx);
    case Tool::goal_status:
      return goal_status(db, form, ctx);
    case Tool::list_goals:
      return list_goals(db, ctx);
    case Tool::week_report:
      return week_report(db, form, ctx);
    case Tool::list_reminders:
      return list_reminders(db, ctx);
    case Tool::find_free_time:
      return free_time(db, form, ctx);
    case Tool::followups_status:
      return assistant_pause::status(ctx);
    default:
      break;
  }
  throw vx::Failure("That is not something I can read.");
}

}  // namespace assistant_tools
