// The card of a complete draft: one sentence, and a payload that says in plain words what applying will do and
// holds in `values` exactly what it will write. Building reads the stores and writes nothing.
#include <algorithm>
#include <array>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_pause.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_repeat_words.hpp"

namespace assistant_proposals {

namespace {

using assistant_tools::Tool;

// Seconds in 24 hours, 24 * 60 * 60; expiry_of adds them to the moment the card was created.
constexpr std::int64_t kDaySeconds = 86400;
// Longest stretch of the person's own words kept, both as a new task's source text and on the
// card.
constexpr std::size_t kWordsMost = 2000;
// Limits only what a snippet card displays; the values keep the full text.
constexpr std::size_t kTypesMost = 400;
constexpr const char* kNotUnderstood = "I did not understand that. Could you say it another way?";
constexpr const char* kChangesNothing = "That is not a card that can change anything.";
constexpr const char* kNotOpen = "That task is not open any more.";
constexpr const char* kPassed = "That time has passed.";

// One reminder choice: its stored name, the words shown, and its lead in minutes. Without a lead,
// reminder_words shows the words with no clock.
struct Reminder {
  std::string_view choice, words;
  std::optional<std::int64_t> offset;
};
// The views point at string literals, so they stay valid for the whole run. "day_before" has no
// offset here, so its line reads "The day before" without a time.
constexpr std::array<Reminder, 8> kReminders = {{
    {"at_time", "At the start", 0},
    {"5_min_before", "5 minutes before", 5},
    {"10_min_before", "10 minutes before", 10},
    {"15_min_before", "15 minutes before", 15},
    {"30_min_before", "30 minutes before", 30},
    {"1_hour_before", "1 hour before", 60},
    {"2_hours_before", "2 hours before", 120},
    {"day_before", "The day before", std::nullopt},
}};

// Minutes since midnight, so "09:00" gives 540. A missing or unreadable time gives none.
std::optional<std::int64_t> clock_minute(const std::optional<std::string>& time) {
  return time ? assistant_tools::valid_time(*time) : std::nullopt;
}

// Any other text, including the empty string that stands for no priority, reads as "None".
std::string priority_word(std::string_view p) {
  if (p == "low") return "Low";
  if (p == "medium") return "Medium";
  if (p == "high") return "High";
  return "None";
}

std::string status_word(std::string_view s) {
  if (s == "done") return "Done";
  if (s == "waiting") return "Waiting";
  if (s == "someday") return "Someday";
  if (s == "in_progress") return "In progress";
  return "To do";
}

// Builds the small note beside a new value that tells what it replaces.
std::string before(std::string_view value) { return "Before: " + std::string(value); }

// The caller supplies the rest of the sentence: 1 gives "1 open step go with it." or "1 open step
// will be marked done too.", and 3 gives "3 open steps" with the same tail.
std::string steps_count(std::int64_t n, std::string_view verb_tail) {
  return std::to_string(n) + (n == 1 ? " open step " : " open steps ") + std::string(verb_tail);
}

// The day words of a deadline, with its clock when it has one.
std::string deadline_words(const std::string& date, const std::optional<std::string>& time, std::int64_t today) {
  std::string words = assistant_tools::day_words(tasks::day_number(date).value_or(today), today);
  if (const auto m = clock_minute(time)) words += ", " + assistant_tools::clock(*m);
  return words;
}

// What one kind fills in beside the frame.
struct Built {
  // The builders fill this in and build_kept copies it into the payload. The json members start as
  // empty arrays and an empty object, so a kind without lines or items sends [] rather than null.
  std::string title, heading, button, text, done_text, cancelled_text;
  vx::ordered_json lines = vx::ordered_json::array();
  vx::ordered_json items = vx::ordered_json::array();
  std::vector<std::string> warnings;
  vx::ordered_json values = vx::ordered_json::object();
};

// Adds the lines in their display order. The ones that follow the early return belong to tasks
// only.
void new_task_lines(sqlite3* db, const assistant_resolver::Draft& d, const reminders::Ctx& ctx, bool is_task,
                    Built& b) {
  const std::int64_t today = ctx.day;
  const auto start = clock_minute(d.due_time);
  // The length is passed only for a task, so a reminder's line shows a moment and never a span.
  const auto when = assistant_tools::when_words(d.due_date, d.due_time, is_task ? d.length : std::nullopt, today);
  // A task without a date gets a line that says so. A reminder without one gets no "When" line at
  // all.
  if (when) b.lines.push_back(line("When", *when));
  else if (is_task) b.lines.push_back(line("When", "No date", "No time was said, so it waits in your list"));
  if (d.repeat) b.lines.push_back(line("Repeat", tasks::repeat_words(*d.repeat, d.due_date)));
  // A reminder item writes no deadline, category, goal or priority, so its card shows none of them.
  if (!is_task) return;
  if (d.deadline_date && tasks::day_number(*d.deadline_date))
    b.lines.push_back(line("Deadline", deadline_words(*d.deadline_date, d.deadline_time, today)));
  // With nothing said about a reminder, the usual-setting line appears only when the task has a
  // readable time to ring for.
  if (d.reminder)
    b.lines.push_back(line("Reminder", reminder_words(*d.reminder, d.due_date, d.due_time, ctx.offset_min)));
  else if (start) b.lines.push_back(line("Reminder", "Your usual setting", "Nothing was said about a reminder"));
  if (const auto name = category_name(db, d.category_id)) {
    // Compares without regard to ASCII case. If the person said "work" and the category is "Work",
    // it counts as named; if they said "job", the note shows that word, so a wrong match can be
    // noticed.
    const bool as_named = !d.category_said || utf8::equal_ascii_case(*d.category_said, *name);
    b.lines.push_back(line("Category", *name,
                           as_named ? "One of your categories"
                                    : "From \"" + *d.category_said + "\", one of your categories"));
  }
  if (const auto name = goal_name(db, d.goal_id, today)) b.lines.push_back(line("Goal", *name));
  // An empty priority is a value but adds no line; it is still copied to the record below.
  if (d.priority && !d.priority->empty()) b.lines.push_back(line("Priority", priority_word(*d.priority)));
}

// Fills the card for a task or a reminder and stores in `values` the json that create_new parses
// back on applying.
void build_new_task(sqlite3* db, const assistant_resolver::Draft& d, const reminders::Ctx& ctx, std::string_view words,
                    bool is_task, Built& b) {
  const std::int64_t today = ctx.day;
  b.title = d.title.value_or("");
  b.heading = is_task ? "I will create:" : "I will set a reminder:";
  b.button = is_task ? "Create" : "Set it";
  b.text = "Here it is. Nothing is saved until you press " + b.button + ".";
  new_task_lines(db, d, ctx, is_task, b);
  if (d.due_date) {
    // Only a warning: the card can still be applied with a time that has gone by.
    if (passed(d.due_date, d.due_time, today, ctx.minute)) b.warnings.push_back(kPassed);
    // Compares date and clock joined as text, which works because both have a fixed width. Missing
    // clocks lean towards no warning: a start without a time counts as 00:00 and a deadline
    // without one as 23:59. On the same day, 18:00 against a deadline at 17:00 warns, while 18:00
    // against a deadline with no clock does not.
    if (is_task && d.deadline_date &&
        *d.due_date + d.due_time.value_or("00:00") > *d.deadline_date + d.deadline_time.value_or("23:59"))
      b.warnings.push_back("The start is after the deadline.");
  }
  tasks::NewTask record;
  record.title = d.title.value_or("");
  record.due_date = d.due_date;
  // A repeating reminder needs a first day to count from, so it starts today if none was said. A
  // repeating task without a date stays undated.
  if (!is_task && !record.due_date && d.repeat) record.due_date = tasks::date_text(today);
  record.due_time = d.due_time;
  // A time box needs a length of at least one minute, and reminders never get one. Without a said
  // time the box has a length but no start.
  const bool boxed = is_task && d.length && *d.length >= 1;
  record.timebox_start = boxed ? d.due_time : std::nullopt;
  record.timebox_min = boxed ? d.length : std::nullopt;
  record.notes = d.notes.value_or("");
  record.repeat = d.repeat;
  // A reminder item rings at its own time whatever the draft says; a task keeps the draft's
  // choice, or none for the usual setting.
  record.reminder = is_task ? d.reminder : std::optional<std::string>("at_time");
  record.source = "assistant";
  record.source_text = std::string(utf8::first_characters(words, kWordsMost));
  record.status = d.status;
  if (is_task) {
    record.priority = d.priority;
    record.category_id = d.category_id;
    record.goal_id = d.goal_id;
    record.deadline_date = d.deadline_date;
    record.deadline_time = d.deadline_time;
  } else {
    // create_new also looks at this kind when it decides whether the check-in default applies.
    record.kind = "reminder";
  }
  b.values = tasks::new_task_to_json(record);
  if (is_task) {
    const auto day = d.due_date ? tasks::day_number(*d.due_date) : std::nullopt;
    // A past day is announced as "Today", the next day as "Tomorrow", anything later as
    // "Upcoming", and no date as "your list".
    const std::string where = !day ? "your list" : *day <= today ? "Today" : *day == today + 1 ? "Tomorrow" : "Upcoming";
    b.done_text = "Created. It is in " + where + " on your Tasks page.";
    b.cancelled_text = "Canceled. Nothing was created.";
  } else {
    b.done_text = "Set. It is on your Reminders page.";
    b.cancelled_text = "Canceled. Nothing was set.";
  }
}

// Shared by moving and updating. Every field the draft names adds a line with its new value, and
// most of them go into the patch that the apply step writes.
void build_change(sqlite3* db, const assistant_resolver::Draft& d, const reminders::Ctx& ctx, const tasks::Task& task,
                  bool move, Built& b) {
  const std::int64_t today = ctx.day;
  b.title = task.title;
  b.heading = move ? "I will move:" : "I will change:";
  b.button = move ? "Move" : "Change";
  b.text = "Here it is. Nothing changes until you press " + b.button + ".";
  // `patch` is what gets written; `change` is what was asked for. They differ for notes, where the
  // patch holds the joined text, and for status, which is not in the patch.
  vx::ordered_json change = vx::ordered_json::object(), patch = vx::ordered_json::object();
  std::optional<std::string> new_date, new_time;
  bool time_set = false;
  // A move always sets date and time, while an update does so only if a time was talked about;
  // otherwise the stored ones stay out of the patch.
  if (move || d.when_said) {
    new_date = d.due_date ? d.due_date : task.due_date;
    // A new day alone keeps the task's clock, so a 09:00 task moved to Friday is at 09:00 on
    // Friday. A new clock alone keeps its day. If neither was given, the day stays and the clock
    // is cleared.
    new_time = d.due_time ? d.due_time : d.due_date ? task.due_time : std::nullopt;
    time_set = true;
    // Null is written on purpose: it clears the field, whereas leaving the key out would keep the
    // old value.
    patch["dueDate"] = change["dueDate"] = vx::or_null(new_date);
    patch["dueTime"] = change["dueTime"] = vx::or_null(new_time);
    if (d.length) patch["timeboxMin"] = change["timeboxMin"] = *d.length;
    // For display only: the task's own length completes the shown span, but it is not written
    // unless the draft gave one.
    const auto length = d.length ? d.length : task.timebox_min;
    const auto when = assistant_tools::when_words(new_date, new_time, length, today);
    b.lines.push_back(line("When", when.value_or("No date"), before(assistant_tools::task_when(task, today))));
    if (passed(new_date, new_time, today, ctx.minute)) b.warnings.push_back(kPassed);
    // Formatted again without the length, so the closing sentence names the start and not the
    // whole span.
    std::string moved_to = assistant_tools::when_words(new_date, new_time, std::nullopt, today).value_or("no date");
    // Drops a leading day word together with its comma, so "Today, 14:00" would become "14:00". A
    // bare "Tomorrow" has no comma and stays.
    for (std::string_view lead : {"Tomorrow, ", "Today, "})
      if (moved_to.rfind(lead, 0) == 0) moved_to.erase(0, lead.size());
    b.done_text = "Moved to " + moved_to + ".";
  }
  if (d.title) {
    b.lines.push_back(line("Title", *d.title, before(task.title)));
    patch["title"] = change["title"] = *d.title;
  }
  if (d.deadline_date) {
    b.lines.push_back(line("Deadline", deadline_words(*d.deadline_date, d.deadline_time, today)));
    patch["deadlineDate"] = change["deadlineDate"] = *d.deadline_date;
    // Null when no clock was said, so a new deadline date does not keep the clock of the old one.
    patch["deadlineTime"] = change["deadlineTime"] = vx::or_null(d.deadline_time);
  }
  if (d.reminder) {
    // If this card also sets a time, the reminder's clock is reckoned from the new one, so the
    // line agrees with the "When" line above it. Otherwise the stored date and time are used.
    const bool moved = time_set && new_time;
    b.lines.push_back(line("Reminder", reminder_words(*d.reminder, moved ? new_date : task.due_date,
                                                      moved ? new_time : task.due_time, ctx.offset_min)));
    patch["reminder"] = change["reminder"] = *d.reminder;
  }
  if (d.category_id) {
    b.lines.push_back(line("Category", category_name(db, d.category_id).value_or(""),
                           task.category ? std::optional(before(*task.category)) : std::nullopt));
    patch["categoryId"] = change["categoryId"] = *d.category_id;
  }
  if (d.priority) {
    b.lines.push_back(line("Priority", priority_word(*d.priority),
                           before(utf8::lower(priority_word(task.priority.value_or(""))))));
    // The raw priority goes into the patch; the display words are for the line only.
    patch["priority"] = change["priority"] = *d.priority;
  }
  if (d.status) {
    b.lines.push_back(line("Status", status_word(*d.status), before(utf8::lower(status_word(task.status)))));
    // Kept out of the patch because change() writes a status through a separate store call; it
    // travels as "status" beside the patch.
    change["status"] = *d.status;
  }
  if (d.notes) {
    b.lines.push_back(line("Note", *d.notes, "Added to its notes"));
    const std::string_view old_notes = task.notes;
    // Notes that hold nothing but white space count as empty, so the new note does not start with
    // a blank line.
    const bool has_old = !utf8::trim_white_space(old_notes).empty();
    std::string kept(old_notes);
    while (!kept.empty() && utf8::is_white_space(static_cast<unsigned char>(kept.back()))) kept.pop_back();
    // Patching replaces the whole field, so the old text has to be included. Old notes "Milk" with
    // trailing blanks and a new "Eggs" give "Milk" and "Eggs" on two lines.
    patch["notes"] = has_old ? kept + "\n" + *d.notes : *d.notes;
    change["notes"] = *d.notes;
  }
  // Applying reads "taskId", "patch" and "status" from here.
  b.values = vx::ordered_json{{"taskId", task.id}, {"change", change}, {"patch", patch}, {"status", vx::or_null(d.status)}};
  // An update that also set a time has "Moved to ..." by now; this replaces it, since other fields
  // may have changed too.
  if (!move) b.done_text = "Changed.";
  b.cancelled_text = move ? "Canceled. Nothing was moved." : "Canceled. Nothing was changed.";
}

// Needs no database: the task was read by build_kept, and its count of open steps comes with it.
void build_complete(const assistant_resolver::Draft& d, const tasks::Task& task, Built& b) {
  b.title = task.title;
  b.heading = "I will mark done:";
  b.button = "Mark done";
  b.text = "Here it is. Nothing changes until you press Mark done.";
  if (d.note) b.lines.push_back(line("Note", *d.note));
  if (task.repeat_id) b.lines.push_back(line("Repeat", "This round is done; the next one stays in your list"));
  // The completion closes open steps as well, so the person is told how many before pressing.
  if (task.open_subtasks >= 1) b.warnings.push_back("Its " + steps_count(task.open_subtasks, "will be marked done too."));
  // A missing note is stored as null, which complete() reads as an empty one.
  b.values = vx::ordered_json{{"taskId", task.id}, {"note", vx::or_null(d.note)}};
  b.done_text = d.note ? "Marked done, with your note." : "Marked done.";
  b.cancelled_text = "Canceled. It is still open.";
}

// The day is always today, because log() writes the entry on the day it is applied.
void build_log(const assistant_resolver::Draft& d, std::int64_t today, Built& b) {
  b.title = d.title.value_or("");
  b.heading = "I will log as done:";
  b.button = "Log it";
  b.text = "Here it is, as done. Nothing is saved until you press Log it.";
  std::string when = "Today";
  // With a clock the line shows the time, and the length with it if known. With only a length it
  // shows that, and with neither just "Today".
  if (const auto m = clock_minute(d.log_time))
    when += ", " + assistant_tools::box_clock(today, *m, d.length);
  else if (d.length)
    when += ", " + assistant_tools::length_words(*d.length);
  b.lines.push_back(line("When", when, d.log_time ? std::nullopt : std::optional<std::string>("No time was said, so none is set")));
  if (d.note) b.lines.push_back(line("Note", *d.note));
  // The key names must match those that log() reads; a misspelt one would be taken as not given,
  // without an error.
  b.values = vx::ordered_json{{"title", vx::or_null(d.title)},          {"time", vx::or_null(d.log_time)},
                              {"lengthMin", vx::or_null(d.length)},     {"note", vx::or_null(d.note)},
                              {"categoryId", vx::or_null(d.category_id)}, {"goalId", vx::or_null(d.goal_id)}};
  b.done_text = "Logged as done. In this week's report it counts as logged afterwards.";
  b.cancelled_text = "Canceled. Nothing was logged.";
}

// The one card whose default button is "cancel", as build_kept sets it.
void build_remove(sqlite3* db, const assistant_resolver::Draft& d, const reminders::Ctx& ctx, const tasks::Task& task,
                  Built& b) {
  b.title = task.title;
  b.heading = "I will remove:";
  b.button = "Remove";
  b.text = "Check it first. Nothing is removed until you press Remove.";
  b.lines.push_back(line("When", assistant_tools::task_when(task, ctx.day)));
  if (task.open_subtasks >= 1) b.warnings.push_back("Its " + steps_count(task.open_subtasks, "go with it."));
  // The person's words also fit a finished task, so the card makes clear that only the open one
  // shown will go.
  if (d.target_words && assistant_resolver::names_a_finished_task(db, *d.target_words))
    b.warnings.push_back("Finished tasks are never removed.");
  b.values = vx::ordered_json{{"taskId", task.id}};
  b.done_text = "Removed 1. It waits 30 days in Recently removed.";
  b.cancelled_text = "Canceled. Nothing was removed.";
}

// The plan as the draft's steps left it: starts and ticks copied from the steps (rebuilt when they do not match).
DayPlan synced(DayPlan plan, assistant_resolver::Draft& draft, std::int64_t today) {
  // The steps hold the picks first and the carried tasks after them. If the counts disagree,
  // positions mean nothing, so the steps are built anew from the plan and the edits in them are
  // given up.
  if (draft.steps.size() != plan.picks.size() + plan.carry.size()) draft.steps = plan_steps(plan, today);
  for (std::size_t i = 0; i < plan.picks.size() && i < draft.steps.size(); ++i) {
    plan.picks[i].start = draft.steps[i].due_time;
    plan.picks[i].included = draft.steps[i].included;
  }
  // Carried tasks take only their tick, found past the picks: with 3 picks, carry 0 is step 3 and
  // carry 1 is step 4.
  for (std::size_t j = 0; j < plan.carry.size(); ++j)
    if (plan.picks.size() + j < draft.steps.size()) plan.carry[j].included = draft.steps[plan.picks.size() + j].included;
  return plan;
}

// Uses the plan it is given or makes a fresh one, applies the edits held in the draft's steps,
// then lists picks and carried tasks as items.
void build_plan(sqlite3* db, assistant_resolver::Draft& draft, const reminders::Ctx& ctx,
                const std::optional<DayPlan>& given, Built& b) {
  const std::int64_t today = ctx.day;
  DayPlan plan = given ? *given : plan_day(db, ctx);
  if (plan.picks.empty()) throw vx::Failure("You have no open tasks to plan today.");
  // The draft is changed here if its steps had to be rebuilt. build_kept passes its own copy, so
  // the steps stored on the card match the plan shown.
  plan = synced(std::move(plan), draft, today);
  // Counts from 0 across both lists, so an item's index is also its position in the draft's steps.
  // Titles count from 1.
  std::int64_t index = 0;
  for (const auto& pick : plan.picks) {
    vx::ordered_json lines = vx::ordered_json::array();
    if (const auto m = clock_minute(pick.start))
      lines.push_back(line("When", assistant_tools::box_clock(today, *m, pick.minutes)));
    b.items.push_back(vx::ordered_json{{"index", index}, {"title", std::to_string(index + 1) + ". " + pick.title},
                                       {"lines", lines}, {"included", pick.included}, {"kind", "pick"},
                                       {"note", vx::or_null(pick.why)}});
    ++index;
  }
  std::int64_t moving = 0;
  for (const auto& carry : plan.carry) {
    vx::ordered_json lines = vx::ordered_json::array({line("To", "Tomorrow", "Was " + carry.was)});
    b.items.push_back(vx::ordered_json{{"index", index++}, {"title", carry.title}, {"lines", lines},
                                       {"included", carry.included}, {"kind", "carry"}, {"note", nullptr}});
    // Only ticked tasks are counted, so the heading and the closing sentence agree with what
    // applying will move.
    if (carry.included) ++moving;
  }
  b.heading = moving == 0 ? "I will set today's three:" : "I will set today's three and move " + std::to_string(moving) + ":";
  b.button = "Set my day";
  b.title = "Today, " + assistant_tools::long_date(today);
  b.text = plan.line.empty() ? "Here it is." : plan.line;
  b.done_text = moving == 0 ? "Today's three are set."
                            : "Today's three are set. " + (moving == 1 ? std::string("One task") : std::to_string(moving) + " tasks") +
                                  " moved to tomorrow.";
  b.cancelled_text = "Canceled. Your day is as it was.";
  // Holds unticked lines as well, with their ticks; save_plan picks out the ticked ones when it
  // applies.
  b.values = to_json(plan);
}

// Builds either a resume card or a pause card, and in both cases shows the state that holds now.
void build_pause(const assistant_resolver::Draft& d, const reminders::Ctx& ctx, Built& b) {
  const auto running = assistant_pause::active_until(ctx);
  const std::string now_words =
      running ? "Paused until " + assistant_pause::words_for(running->date, running->time, ctx) : "Not paused";
  b.title = "Follow-ups";
  if (d.resume) {
    // Refused while building, so no card is offered that would do nothing.
    if (!running) throw vx::Failure("Follow-ups are not paused, so there is nothing to resume.");
    b.heading = "I will resume follow-ups:";
    b.button = "Resume";
    b.text = "Here it is. Nothing changes until you press Resume.";
    b.lines.push_back(line("Now", now_words));
    b.values = vx::ordered_json{{"resume", true}, {"untilLocal", nullptr}};
    b.done_text = "Follow-ups are on again.";
    b.cancelled_text = "Canceled. Follow-ups are still paused.";
    return;
  }
  // A pause needs both a day and a clock for its end; the function does not guess a missing half.
  if (!d.due_date || !d.due_time) throw vx::Failure(kNotUnderstood);
  const std::string end = *d.due_date + " " + *d.due_time;
  reminders::pause_to_stored(end, ctx.now, ctx.offset_min);  // refuses an end that is not later than now
  b.heading = "I will pause follow-ups:";
  b.button = "Pause";
  b.text = "Here it is. Nothing changes until you press Pause.";
  b.lines.push_back(line("Until", assistant_tools::when_words(d.due_date, d.due_time, std::nullopt, ctx.day).value_or(end),
                         before(now_words)));
  // A second pause does not add to the first; its end takes the place of the old one.
  if (running) b.warnings.push_back("Follow-ups were already paused. This replaces that.");
  b.values = vx::ordered_json{{"resume", false}, {"untilLocal", end}};
  b.done_text = "Paused until " + assistant_pause::words_for(*d.due_date, *d.due_time, ctx) +
                ". Anything that comes up arrives when it ends.";
  b.cancelled_text = "Canceled. Follow-ups are as they were.";
}

// Writes out the steps, ticked or not, so the card can still show the ones left out.
vx::ordered_json steps_json(const std::vector<assistant_resolver::Step>& steps) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const auto& step : steps) out.push_back(assistant_resolver::to_json(step));
  return out;
}

// The number of ticked steps, which the goal cards use for their wording.
std::int64_t included_count(const std::vector<assistant_resolver::Step>& steps) {
  return std::count_if(steps.begin(), steps.end(), [](const auto& s) { return s.included; });
}

// Lists the steps as items to tick and counts only the ticked ones in the button and closing text.
void build_goal(const assistant_resolver::Draft& d, const reminders::Ctx& ctx, Built& b) {
  const std::int64_t today = ctx.day;
  b.title = d.title.value_or("");
  b.heading = "I will create the goal:";
  // With 1 ticked step the button reads "Create the goal and 1 task", with 3 it ends in "3 tasks",
  // and with 0 it is only "Create the goal".
  const std::int64_t n = included_count(d.steps);
  const std::string tasks_words = std::to_string(n) + (n == 1 ? " task" : " tasks");
  b.button = n == 0 ? "Create the goal" : "Create the goal and " + tasks_words;
  // A single suggested step is enough for the text that invites the person to untick or edit the
  // plan.
  const bool suggested = std::any_of(d.steps.begin(), d.steps.end(), [](const auto& s) { return s.suggested; });
  b.text = suggested ? "Here is a goal with a first plan. Untick anything you do not want, or press Edit to change days."
                     : "Here it is. Nothing is saved until you press Create.";
  // No finish date, or one that cannot be read as a day, leaves the line out.
  if (const auto finish = d.finish_by ? tasks::day_number(*d.finish_by) : std::nullopt)
    b.lines.push_back(line("Finish by", assistant_tools::short_date(*finish, today)));
  std::int64_t index = 0;
  for (const auto& step : d.steps) {
    const auto when = assistant_tools::when_words(step.due_date, step.due_time, std::nullopt, today);
    b.items.push_back(vx::ordered_json{{"index", index++}, {"title", step.title},
                                       {"lines", vx::ordered_json::array({line("When", when.value_or("No date"))})},
                                       {"included", step.included}, {"kind", "new"},
                                       {"note", step.suggested ? vx::ordered_json("Suggested") : vx::ordered_json(nullptr)}});
  }
  b.values = vx::ordered_json{{"name", vx::or_null(d.title)}, {"finishBy", vx::or_null(d.finish_by)}, {"tasks", steps_json(d.steps)}};
  b.done_text = n == 0 ? "Created the goal. It is on your Goals page."
                       : "Created the goal and " + tasks_words + ". It is on your Goals page.";
  b.cancelled_text = "Canceled. Nothing was created.";
}

// Items without a task id are marked "new" and the others "move", the same test add_to_goal uses
// to choose between creating and moving.
void build_add_to_goal(sqlite3* db, const assistant_resolver::Draft& d, const reminders::Ctx& ctx, Built& b) {
  b.title = goal_name(db, d.goal_id, ctx.day).value_or("");
  b.heading = "I will add to the goal:";
  b.button = "Add";
  b.text = "Here it is. Nothing changes until you press Add.";
  std::int64_t index = 0;
  for (const auto& step : d.steps)
    b.items.push_back(vx::ordered_json{{"index", index++}, {"title", step.title}, {"lines", vx::ordered_json::array()},
                                       {"included", step.included}, {"kind", step.task_id ? "move" : "new"},
                                       {"note", step.task_id ? "Already in your list" : "A new task"}});
  b.values = vx::ordered_json{{"goalId", vx::or_null(d.goal_id)}, {"tasks", steps_json(d.steps)}};
  // Counts ticked steps only, and reuses the goal's name that was looked up for the title.
  b.done_text = "Added " + std::to_string(included_count(d.steps)) + " to " + b.title + ".";
  b.cancelled_text = "Canceled. Nothing was added.";
}

// Refuses a trigger or text that is only white space. The trimming is for that test; the values
// keep both as they were given.
void build_snippet(const assistant_resolver::Draft& d, Built& b) {
  const std::string trigger = d.title.value_or(""), text = d.notes.value_or("");
  if (utf8::trim_white_space(trigger).empty() || utf8::trim_white_space(text).empty()) throw vx::Failure(kNotUnderstood);
  b.title = "New snippet";
  b.heading = "I will add a snippet:";
  b.button = "Create";
  b.text = "Here it is. Nothing is saved until you press Create.";
  b.lines.push_back(line("Trigger", trigger, "Say these words and the text is typed"));
  // A long text is shortened for display, while the values below carry it whole.
  b.lines.push_back(line("Types", assistant_history::cut(text, kTypesMost)));
  b.values = vx::ordered_json{{"trigger", trigger}, {"text", text}};
  b.done_text = "Created. It is on your Snippets page.";
  b.cancelled_text = "Canceled. Nothing was created.";
}

// One day after the card was created. An unreadable stamp counts as second 0, so the expiry then
// lies far in the past.
std::string expiry_of(std::string_view created_at) {
  return assistant_store::stamp_of(assistant_store::stamp_secs(created_at).value_or(0) + kDaySeconds);
}

}  // namespace

// One labelled row of a card. "note" is always present, as null when there is none, so rows have
// the same shape.
vx::ordered_json line(std::string_view label, std::string_view value, std::optional<std::string> note) {
  vx::ordered_json out = vx::ordered_json::object();
  out["label"] = std::string(label);
  out["value"] = std::string(value);
  out["note"] = vx::or_null(note);
  return out;
}

// Tells whether a date and time lie before now, given today's day number and the current minute of
// the day. At 10:00, 09:59 today has passed and 10:00 has not.
bool passed(const std::optional<std::string>& date, const std::optional<std::string>& time, std::int64_t today,
            std::int64_t now) {
  const auto day = date ? tasks::day_number(*date) : std::nullopt;
  // Without a readable date there is nothing to compare, so it has not passed, even if a clock is
  // given.
  if (!day) return false;
  if (const auto m = clock_minute(time)) return *day * 1440 + *m < today * 1440 + now;
  // A date without a clock lasts the whole day, so today has not passed and yesterday has.
  return *day < today;
}

// None if there is no id, no such category, or the list cannot be read: a failed lookup costs the
// card a line and does not stop it.
std::optional<std::string> category_name(sqlite3* db, std::optional<std::int64_t> id) {
  if (!id) return std::nullopt;
  try {
    for (const auto& category : tasks::list_categories(db))
      if (category.id == *id) return category.name;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Like category_name, it swallows read errors, so a goal that cannot be looked up only goes
// unnamed.
std::optional<std::string> goal_name(sqlite3* db, std::optional<std::int64_t> id, std::int64_t today) {
  if (!id) return std::nullopt;
  try {
    for (const auto& [goal_id, name] : assistant_tools::goals(db, tasks::date_text(today), true))
      if (goal_id == *id) return name;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The words for a choice, followed by the clock when it rings if that can be worked out. An
// unknown choice reads "No reminder".
std::string reminder_words(std::string_view choice, const std::optional<std::string>& date,
                           const std::optional<std::string>& time, std::int64_t offset_minutes) {
  for (const auto& r : kReminders) {
    if (r.choice != choice) continue;
    std::string words(r.words);
    const auto start = clock_minute(time);
    // Without a start time, or for the day-before choice, there is no clock to name.
    if (!start || !r.offset) return words;
    // The clock when it rings: on a dated task, the store's own fire moment read by the zone's clock then, so
    // that a lead time across a daylight change names the time it really rings.
    std::int64_t rings = *start - *r.offset;
    // Without a date, the plain subtraction above stands, as there is no day on which a clock
    // change could matter.
    if (date && tasks::day_number(*date))
      rings = time_zone::wall_clock_of_utc(tasks::fire_moment(*date, time, *r.offset, offset_minutes), offset_minutes);
    // Brings the minute into 0 to 1439, also from below zero. A start at 00:10 with a 30 minute
    // lead gives 10 - 30 = -20, which becomes 1420 and shows as 23:40 on the day before.
    return words + ", " + assistant_tools::clock(((rings % 1440) + 1440) % 1440);
  }
  return "No reminder";
}

// Chooses the builder for the draft's tool, then wraps what it filled in with the frame common to
// all cards. It writes nothing to the store.
Card build_kept(sqlite3* db, const assistant_resolver::Draft& draft, const reminders::Ctx& ctx,
                std::string_view created_at, std::string_view words, const std::optional<DayPlan>& plan) {
  const std::uint8_t position = draft.tool_position();
  if (position == assistant_resolver::kNoTool) throw vx::Failure(kNotUnderstood);
  const Tool kind = static_cast<Tool>(position);
  assistant_resolver::Draft kept = draft;  // the copy the card keeps (a day plan syncs its steps into it)
  std::optional<tasks::Task> target;
  // A draft without a target is fine for the kinds that create something, so a missing task is not
  // an error yet.
  if (draft.target_id) target = tasks::get_task(db, *draft.target_id);
  // Called only by the kinds that act on an existing task; it turns a missing target into a
  // refusal at that point.
  auto required = [&]() -> const tasks::Task& {
    if (!target) throw vx::Failure(kNotOpen);
    return *target;
  };
  Built b;
  switch (kind) {
    case Tool::create_task:
    case Tool::create_reminder_item:
      build_new_task(db, draft, ctx, words, kind == Tool::create_task, b);
      break;
    case Tool::update_task:
    case Tool::move_task:
      build_change(db, draft, ctx, required(), kind == Tool::move_task, b);
      break;
    case Tool::complete_task:
      build_complete(draft, required(), b);
      break;
    case Tool::log_done:
      build_log(draft, ctx.day, b);
      break;
    case Tool::remove_task:
      build_remove(db, draft, ctx, required(), b);
      break;
    case Tool::plan_day:
      // The only builder that gets the copy instead of the draft, because it may rebuild the
      // steps.
      build_plan(db, kept, ctx, plan, b);
      break;
    case Tool::pause_followups:
      build_pause(draft, ctx, b);
      break;
    case Tool::create_goal:
      build_goal(draft, ctx, b);
      break;
    case Tool::add_tasks_to_goal:
      build_add_to_goal(db, draft, ctx, b);
      break;
    case Tool::create_snippet:
      build_snippet(draft, b);
      break;
    default:
      throw vx::Failure(kChangesNothing);
  }
  vx::ordered_json warnings = vx::ordered_json::array();
  // Warnings found while the draft was being made come first, then the ones from building the
  // card.
  for (const auto& w : draft.warnings) warnings.push_back(w);
  for (const auto& w : b.warnings) warnings.push_back(w);
  vx::ordered_json p = vx::ordered_json::object();
  p["action"] = std::string(assistant_resolver::job_name(position));
  p["status"] = "pending";
  p["heading"] = b.heading;
  p["title"] = b.title;
  p["lines"] = b.lines;
  p["items"] = b.items;
  p["warnings"] = warnings;
  p["button"] = b.button;
  // Pressing the default on a removal backs out; on the other kinds it applies the card.
  p["defaultButton"] = kind == Tool::remove_task ? "cancel" : "apply";
  p["doneText"] = b.done_text;
  p["cancelledText"] = b.cancelled_text;
  p["values"] = b.values;
  p["createdAt"] = std::string(created_at);
  p["expiresAt"] = expiry_of(created_at);
  // From here to "error" the fields describe a card nobody has acted on yet. They are present from
  // the start, so readers find the same keys before and after it is applied.
  p["expired"] = false;
  p["appliedAt"] = nullptr;
  p["result"] = nullptr;
  p["canUndo"] = false;
  p["undoUntil"] = nullptr;
  p["error"] = nullptr;
  // Taken after the switch has run, so that a day plan's synced steps are included.
  p["draft"] = assistant_resolver::to_json(kept);
  p["words"] = std::string(utf8::first_characters(words, kWordsMost));
  return Card{b.text.empty() ? "Here it is." : b.text, std::move(p)};
}

}  // namespace assistant_proposals
