// The history of one task in one sentence: when it was made, when it was first planned, how often and how far it
// was put off, whether its deadline moved and whether it is late, from the task and its journal.
#include "assistant/router/assistant_tools.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"

namespace assistant_tools {
namespace {

// Used both for a task that is missing or removed and for one whose creation stamp does not read.
constexpr const char* kGone = "I could not find that task any more.";

// A journal value as a day: its first ten bytes when they are a date.
std::optional<std::int64_t> day_of_value(const std::optional<std::string>& value) {
  if (!value || value->size() < 10) return std::nullopt;
  // Longer values are cut, so "2024-03-05 09:00" is read as "2024-03-05"; day_number still decides
  // whether those ten bytes are a date.
  return tasks::day_number(std::string_view(*value).substr(0, 10));
}

// Callers ask only for counts above zero, so the wording covers one and more: 1 gives "once", 3
// gives "3 times".
std::string times(std::int64_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

// One journal entry about the due date; either side may be null, and day_of_value reads that as no
// day.
struct DueEvent {
  std::string kind;
  std::optional<std::string> from, to;
};

std::vector<DueEvent> due_events(sqlite3* db, std::int64_t task_id) {
  std::vector<DueEvent> events;
  // The order by id matters: date_facts takes the front entry as the start of the task's planning
  // history.
  sql::Statement select(db, "SELECT kind, from_value, to_value FROM task_event WHERE task_id = ?1 AND field = 'due' ORDER BY id");
  select.bind(1, task_id);
  while (select.step()) events.push_back({select.text(0), select.optional_text(1), select.optional_text(2)});
  return events;
}

}  // namespace

// Works out the numbers that info_sentence words and task_info puts on the card. The first date
// comes from the journal, the current one from the task itself, and a creation stamp that does not
// read throws.
DateFacts date_facts(sqlite3* db, const tasks::Task& task, const reminders::Ctx& ctx) {
  const std::vector<DueEvent> events = due_events(db, task.id);
  DateFacts facts;
  facts.current = task.due_date ? tasks::day_number(*task.due_date) : std::nullopt;
  if (events.empty()) {
    facts.first = facts.current;
  } else {
    // The value before the first change is the original date. If the task had none then, the date
    // that change set counts as the first.
    facts.first = day_of_value(events.front().from);
    if (!facts.first) facts.first = day_of_value(events.front().to);
  }
  for (const DueEvent& e : events) {
    if (e.kind != "moved") continue;
    const auto from = day_of_value(e.from), to = day_of_value(e.to);
    // Only moves to a later day add up, and earlier ones are not subtracted: 5 days later and then
    // 2 days back makes 5, not 3.
    if (from && to && *to > *from) facts.slipped_days += *to - *from;
  }
  const auto created = tasks::stamp_minutes(task.created_at);
  if (!created) throw vx::Failure(kGone);
  // Held to today at the latest, so the age in info_sentence cannot go below zero.
  facts.created = std::min(time_zone::wall_day_of_utc(*created, ctx.offset_min), ctx.day);
  facts.done = task.status == "done";
  if (!facts.done) {
    // The planned date decides when there is one, and the deadline only steps in without it. With
    // today at day 95, a task planned for day 100 is not late even if its deadline was day 90.
    const auto reference =
        facts.current ? facts.current : task.deadline_date ? tasks::day_number(*task.deadline_date) : std::nullopt;
    // A task due today is not late yet; one due yesterday is 1 day late.
    if (reference && *reference < ctx.day) {
      facts.late = true;
      facts.days_late = ctx.day - *reference;
    }
  }
  facts.moved = tasks::moved_count(db, task.id);
  facts.deadline_moved = tasks::deadline_moved_count(db, task.id);
  return facts;
}

std::string info_sentence(const DateFacts& f, std::int64_t today) {
  std::string text;
  const std::int64_t ago = today - f.created;
  if (ago == 0)
    text = "Created today.";
  else if (ago == 1)
    text = "Created yesterday, " + short_date(f.created, today) + ".";
  else
    text = "Created " + std::to_string(ago) + " days ago, " + short_date(f.created, today) + ".";

  // The order of these cases matters: real moves come first, then an unchanged date, then dates
  // that differ without a counted move, and last the cases where one or both dates are missing.
  if (f.first && f.current && f.moved > 0) {
    text += " First planned for " + short_date(*f.first, today) + ", now " + short_date(*f.current, today) + ", moved " +
            times(f.moved);
    // A task moved only to earlier days has moves but no slipped days, so this part is left out.
    if (f.slipped_days > 0) text += ", " + plural(f.slipped_days, "day", "days") + " in total";
    text += ".";
  } else if (f.first && f.current && *f.first == *f.current) {
    text += " Planned for " + short_date(*f.current, today) + ", never moved.";
  } else if (f.first && f.current) {
    text += " First planned for " + short_date(*f.first, today) + ", now " + short_date(*f.current, today) + ".";
  } else if (f.first) {
    text += " First planned for " + short_date(*f.first, today) + ", now it has no date.";
  } else if (f.current) {
    text += " Planned for " + short_date(*f.current, today) + ".";
  } else {
    text += " It has no date.";
  }
  if (f.deadline_moved > 0) text += " Its deadline moved " + times(f.deadline_moved) + ".";
  if (f.done)
    text += " It is done.";
  else if (f.late)
    text += " It is " + plural(f.days_late, "day", "days") + " late.";
  return text;
}

ReadAnswer task_info(sqlite3* db, std::int64_t task_id, const reminders::Ctx& ctx) {
  const auto task = tasks::get_task(db, task_id);
  // A removed task still has a row, so it is turned away here with the same words as a missing
  // one.
  if (!task || task->status == "removed") throw vx::Failure(kGone);
  const DateFacts facts = date_facts(db, *task, ctx);
  auto date_or_null = [](const std::optional<std::int64_t>& day) {
    return day ? vx::json(tasks::date_text(*day)) : vx::json(nullptr);
  };
  vx::json info = {{"taskId", task->id},
                   {"createdDay", tasks::date_text(facts.created)},
                   {"daysAgo", ctx.day - facts.created},
                   {"firstDate", date_or_null(facts.first)},
                   {"currentDate", date_or_null(facts.current)},
                   {"moved", facts.moved},
                   {"slippedDays", facts.slipped_days},
                   {"deadlineDate", task->deadline_date ? vx::json(*task->deadline_date) : vx::json(nullptr)},
                   {"deadlineMoved", facts.deadline_moved},
                   {"daysLate", facts.late ? vx::json(facts.days_late) : vx::json(nullptr)}};
  // The card shows the task as an ordinary listing row, with its history beside it under "info".
  vx::json rows = vx::json::array({row_of(*task, ctx.day).to_json()});
  return result(Tool::task_info, "Task history", info_sentence(facts, ctx.day), {{"rows", rows}, {"info", info}},
                false, vx::json::object());
}

}  // namespace assistant_tools
