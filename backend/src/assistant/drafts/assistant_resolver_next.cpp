// Which slot the dialogue asks for next: one question per turn in a fixed order per job, never again for a slot
// already answered. Where it can, it settles things itself (the target task, a goal's steps, a deadline's half).
#include <algorithm>

#include "assistant/drafts/assistant_resolver.hpp"
#include "common/failure.hpp"
#include "common/time_text.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_suggest.hpp"

namespace assistant_resolver {

namespace {

using assistant_tools::Tool;

// Minutes since midnight: 540 is 09:00, 1020 is 17:00, 1080 is 18:00 and 720 is noon. kQuarter is
// a step of 15 minutes.
constexpr std::int64_t kDayStart = 540, kFivePm = 1020, kDayEnd = 1080, kNoon = 720, kQuarter = 15;
// Minutes assumed by start_ask when the draft has no length.
constexpr std::int64_t kUnknownLength = 30;

Ask free_question(std::string text, std::string field, std::optional<std::string> placeholder,
                  std::vector<Chip> chips = {}) {
  Ask ask;
  ask.text = std::move(text);
  ask.field = std::move(field);
  ask.placeholder = std::move(placeholder);
  ask.chips = std::move(chips);
  return ask;
}

// With day 0 on a Thursday, (today + 3) % 7 is 0 on a Monday. Sunday, day 3, gives 4, and Monday,
// day 4, gives 11, so the result is never today.
std::int64_t next_monday(std::int64_t today) { return today - (today + 3) % 7 + 7; }

// Used inside a sentence, so "Today" and "Tomorrow" lose their capital while a short date keeps
// its own.
std::string lower_day_word(std::int64_t day, std::int64_t today) {
  const std::int64_t ahead = day - today;
  return ahead == 0 || ahead == 1 ? utf8::lower(chip_day(day, today)) : assistant_tools::short_date(day, today);
}

// Adding 14 before the division rounds up without moving exact quarters: 541 becomes 555, and 540
// stays 540.
std::int64_t rounded_up(std::int64_t minute) { return (minute + kQuarter - 1) / kQuarter * kQuarter; }

// Settles an implied deadline half from the start on the same day, where the start tells which half it is.
void settle_deadline_half(Draft& d) {
  // The start can only settle the half when both times are known and fall on the same date.
  if (!d.due_time || !d.deadline_time || d.deadline_date != d.due_date) return;
  const auto s = tasks::minute_of_day(*d.due_time);
  auto deadline = tasks::minute_of_day(*d.deadline_time);
  if (!s || !deadline) return;
  const bool settled_as_said = *s < *deadline;
  if (!settled_as_said) {
    // A start of 14:00 with a deadline of 05:00 becomes 17:00. A deadline from noon on cannot move
    // 12 hours within the day, and a start of 18:00 is past 17:00 as well, so both stay open and
    // the person is asked.
    if (*deadline >= kNoon || *s >= *deadline + kNoon) return;
    *deadline += kNoon;  // the afternoon reading
  }
  d.deadline_time = assistant_tools::clock_hm(*deadline);
  // Clearing the flag is what tells next_create_task that the question is no longer needed.
  d.deadline_half = false;
}

// Returns at the first open point, so the order of the checks is the order of the questions.
// Optional slots also check d.asked, so an answer that left the slot empty does not bring the same
// question back.
Next next_create_task(sqlite3* db, Draft& d, const reminders::Ctx& ctx) {
  auto asked = [&](std::string_view slot) { return Draft::was_asked(d.asked, slot); };
  if (!d.title)
    return Next::question(free_question("What is the task, in a few words?", "title", "For example call the bank"));
  if (d.start_dates.size() >= 2) return Next::question(date_ask(d.start_dates, ctx, false));
  if (d.deadline_dates.size() >= 2) return Next::question(date_ask(d.deadline_dates, ctx, true));
  // The half of the start comes before that of the deadline, because settle_deadline_half compares
  // against the start time.
  if (d.start_half) return Next::question(half_ask(d.due_time.value_or("00:00"), false));
  if (d.deadline_half) {
    settle_deadline_half(d);
    if (d.deadline_half) return Next::question(half_ask(d.deadline_time.value_or("00:00"), true));
  }
  if (d.due_time && !d.length && !d.repeat && !asked("length")) return Next::question(length_ask());
  // A deadline without a start. The length is asked first, since start_ask needs it to work out
  // the latest start, and only when the deadline has a time, because without one start_ask makes
  // no suggestion.
  if (!d.due_date && !d.due_time && !d.repeat && d.deadline_date) {
    if (!d.length && !asked("length") && d.deadline_time) return Next::question(length_ask());
    if (!asked("start")) return Next::question(start_ask(db, d, ctx));
  }
  if (d.due_time && !d.deadline_date && d.cut_off && !d.repeat && !asked("deadline"))
    return Next::question(deadline_ask(d, ctx.day));
  // The reminder choices are relative to the start, so without a start time this is skipped.
  if (d.due_time && !d.reminder && !asked("reminder")) return Next::question(reminder_ask());
  return Next::ready();
}

// Asked at most once. A second turn without a usable time ends with a sentence.
Next move_question(const Draft& d, const reminders::Ctx& ctx) {
  if (Draft::was_asked(d.asked, "moveTo")) return Next::say(kCouldNotRead);
  const std::int64_t monday = next_monday(ctx.day);
  return Next::question(free_question(
      "When should it move to?", "moveTo", "For example Friday afternoon",
      {chip("date:" + tasks::date_text(ctx.day + 1), "Tomorrow"),
       chip("date:" + tasks::date_text(monday), "Next " + assistant_tools::short_date(monday, ctx.day)),
       chip("pick", "Pick a time")}));
}

// The target must be settled before anything about the change is asked. Only remove_task lets the
// search find reminders as well.
Next next_change(sqlite3* db, Draft& d, const reminders::Ctx& ctx, std::optional<std::int64_t> card_task, Tool job) {
  if (auto open = resolve_target(db, d, ctx, card_task, job == Tool::remove_task)) {
    // Only a sentence switches the job. A question, such as which of several tasks is meant, is
    // passed on unchanged.
    if (job == Tool::complete_task && open->kind == Next::Kind::Sentence) {
      // Finishing something that is not a task is logging work done.
      d.tool = "log_done";
      // The words for the missing task become the title of the log entry. If they hold no real
      // title the slot stays empty and the log_done step asks for it.
      d.title = d.target_words ? real_title(strip_article(*d.target_words)) : std::nullopt;
      // next_step reads the job again from d.tool, which is why it was changed first. The log_done
      // branch does not lead back here, so this goes one level deep.
      return next_step(db, d, ctx, std::nullopt);
    }
    return std::move(*open);
  }
  switch (job) {
    case Tool::update_task:
      if (d.start_half) return Next::question(half_ask(d.due_time.value_or(""), false));
      // With a target but no field to change there is nothing to carry out, so the person gets an
      // example.
      if (!d.title && !d.when_said && !d.deadline_date && !d.reminder && !d.category_id && !d.priority && !d.status &&
          !d.notes)
        return Next::say(
            "Tell me what to change, for example \"make it high priority\" or \"move it to Friday\".");
      return Next::ready();
    case Tool::move_task:
      if (!d.when_said) return move_question(d, ctx);
      if (d.start_half) return Next::question(half_ask(d.due_time.value_or(""), false));
      return Next::ready();
    // Completing and removing need nothing beyond the target.
    default:
      return Next::ready();
  }
}

Next next_reminder_item(Draft& d, const reminders::Ctx& ctx) {
  if (!d.title)
    return Next::question(
        free_question("What should I remind you about?", "title", "For example take the tablet"));
  if (d.start_dates.size() >= 2) return Next::question(date_ask(d.start_dates, ctx, false));
  // A repeat rule counts as an answer to when, even without a date or time.
  if (!d.due_date && !d.due_time && !d.repeat) {
    if (Draft::was_asked(d.asked, "remindAt")) return Next::say(kCouldNotRead);
    std::vector<Chip> chips;
    // 18:00 today is offered only before 17:00, so the chip is always more than an hour ahead.
    if (ctx.minute < kFivePm) chips.push_back(chip("dt:" + tasks::date_text(ctx.day) + " 18:00", "Today " + time_text::of_minute(18 * 60)));
    chips.push_back(chip("dt:" + tasks::date_text(ctx.day + 1) + " 09:00", "Tomorrow " + time_text::of_minute(9 * 60)));
    chips.push_back(chip("pick", "Pick a time"));
    return Next::question(
        free_question("When should I remind you?", "remindAt", "For example tomorrow at 8", std::move(chips)));
  }
  if (d.start_half) return Next::question(half_ask(d.due_time.value_or(""), false));
  return Next::ready();
}

// Finds the goal first and then ties the steps to existing tasks. A goal_id already on the draft
// skips the whole search.
Next next_add_to_goal(sqlite3* db, Draft& d, const reminders::Ctx& ctx) {
  if (!d.goal_id) {
    const auto goals = assistant_tools::goals(db, tasks::date_text(ctx.day), true);
    if (!d.goal_said)
      return Next::say("Which goal? Name it, for example \"put the review call under the landing page\".");
    const auto match = assistant_tools::match_name(*d.goal_said, goals);
    if (match.kind == assistant_tools::Match::Kind::One) {
      d.goal_id = match.found.front().first;
    } else if (match.kind == assistant_tools::Match::Kind::Several) {
      // next_step repeats stored goal choices only for create_task, so this job matches the name
      // and asks by itself on each turn until goal_id is set.
      d.choices.clear();
      for (const auto& [id, name] : match.found) d.choices.push_back(Choice{id, name});
      d.choices_for = "goal";
      return Next::question(choice_ask("goal", "Which goal is it part of?", d.choices, "None of these"));
    } else {
      return Next::say("I could not find a goal called \"" + std::string(utf8::trim_white_space(*d.goal_said)) +
                       "\".");
    }
  }
  if (d.steps.empty()) return Next::say("Which tasks should go under it? Name them in one message.");
  // Only a single match ties a step to an open task and takes over that task's title. With none or
  // several the step keeps no task_id, and its own words are tidied as a title. Reminders and
  // finished tasks are not searched.
  for (auto& step : d.steps) {
    if (step.task_id) continue;
    const auto found = find_tasks_in(db, step.title, false, false);
    if (const auto* one = std::get_if<tasks::Task>(&found)) {
      step.task_id = one->id;
      step.title = one->title;
    } else if (const auto title = real_title(strip_article(step.title))) {
      // When nothing usable is left after tidying, the step keeps the title it had.
      step.title = *title;
    }
  }
  return Next::ready();
}

// Resuming needs no time, only that a pause is running, so it is handled before the date is looked
// at.
Next next_pause(const Draft& d, const reminders::Ctx& ctx) {
  if (d.resume)
    return ctx.paused() ? Next::ready() : Next::say("Follow-ups are not paused, so there is nothing to resume.");
  if (d.due_date) return Next::ready();
  if (Draft::was_asked(d.asked, "pauseUntil")) return Next::say(kCouldNotRead);
  // One hour later may be past midnight: at 23:30 this is 1470, so the chip below gets the next
  // day from 1470 / 1440 and 00:30 from 1470 % 1440.
  const std::int64_t later = ctx.minute + 60;
  const std::int64_t monday = next_monday(ctx.day);
  return Next::question(free_question(
      "How long should I pause follow-ups?", "pauseUntil", "For example 3 hours or until Friday",
      {chip("dt:" + tasks::date_text(ctx.day + later / 1440) + " " + assistant_tools::clock_hm(later % 1440),
            "For 1 hour"),
       chip("dt:" + tasks::date_text(ctx.day + 1) + " 09:00", "Until tomorrow " + time_text::of_minute(9 * 60)),
       chip("dt:" + tasks::date_text(monday) + " 09:00",
            "Until " + assistant_tools::short_date(monday, ctx.day) + " " + time_text::of_minute(9 * 60)),
       chip("pick", "Pick a time")}));
}

// The draft has no slots of its own for this job: title holds the trigger words and notes the text
// to type.
Next next_snippet(const Draft& d) {
  if (!d.title) {
    if (Draft::was_asked(d.asked, "snippetTrigger")) return Next::say(kCouldNotRead);
    return Next::question(free_question("What should the trigger words be?", "snippetTrigger", "For example my address"));
  }
  if (d.notes) return Next::ready();
  if (Draft::was_asked(d.asked, "snippetText")) return Next::say(kCouldNotRead);
  return Next::question(free_question("What should it type?", "snippetText", "The text to type"));
}

}  // namespace

// Picks the next question, sentence or ready state for the draft, and may fill slots on the way.
// The order matters: an unknown job first, then a stop text, then open choices, and only then the
// steps of the job.
Next next_step(sqlite3* db, Draft& d, const reminders::Ctx& ctx, std::optional<std::int64_t> card_task) {
  const std::uint8_t position = d.tool_position();
  // Checked before the cast below, because kNoTool does not stand for a job.
  if (position == kNoTool) return Next::say("I did not understand that. Could you say it another way?");
  if (d.stop) return Next::say(*d.stop);
  const Tool job = static_cast<Tool>(position);
  // An unclear category is asked about whatever the job is. The same question returns for as long
  // as the choices stay on the draft, so they have to be emptied once it is answered.
  if (d.choices_for == "category" && !d.choices.empty())
    return Next::question(choice_ask("category", "Which category is it?", d.choices, "No category"));
  // Limited to create_task because next_add_to_goal has its own goal question, with a different
  // way out.
  if (d.choices_for == "goal" && !d.choices.empty() && job == Tool::create_task)
    return Next::question(choice_ask("goal", "Which goal is it part of?", d.choices, "No goal"));
  switch (job) {
    case Tool::create_task:
      return next_create_task(db, d, ctx);
    case Tool::task_info:
      // The last argument keeps reminders out of the search.
      if (auto open = resolve_target(db, d, ctx, card_task, false)) return std::move(*open);
      return Next::ready();
    case Tool::update_task:
    case Tool::move_task:
    case Tool::complete_task:
    case Tool::remove_task:
      return next_change(db, d, ctx, card_task, job);
    case Tool::log_done:
      if (!d.title)
        return Next::question(free_question("What did you do, in a few words?", "title", "For example called Sam"));
      return Next::ready();
    case Tool::create_reminder_item:
      return next_reminder_item(d, ctx);
    case Tool::create_goal:
      if (!d.title)
        return Next::question(
            free_question("What should the goal be called?", "title", "For example Halden landing page"));
      // Runs on each turn once there is a title. A repeat changes nothing, because by then the
      // steps have dates within the limit or the passed finish date is gone.
      spread_steps(d, ctx.day);
      return Next::ready();
    case Tool::add_tasks_to_goal:
      return next_add_to_goal(db, d, ctx);
    case Tool::pause_followups:
      return next_pause(d, ctx);
    case Tool::create_snippet:
      return next_snippet(d);
    default:
      return Next::ready();
  }
}

// The chip values carry whole minutes after "min:", while the label is only for reading.
Ask length_ask() {
  return free_question("How long will it take?", "length", "For example 45 minutes",
                       {chip("min:15", "15 min"), chip("min:30", "30 min"), chip("min:60", "1 hour"),
                        chip("none", "Not sure")});
}

Ask reminder_ask() {
  return free_question("Shall I remind you at the start, or earlier?", "reminder", "For example 10 minutes before",
                       {chip("choice:at_time", "At the start"), chip("choice:5_min_before", "5 minutes before"),
                        chip("choice:15_min_before", "15 minutes before"), chip("choice:none", "No reminder")});
}

// Shows the time on a 12-hour clock and offers both readings as chips.
Ask half_ask(std::string_view time, bool deadline) {
  // Only a five-character time such as "05:00" is parsed. An empty or unreadable one counts as
  // minute 0 and is shown as 12:00.
  const auto minute = time.size() == 5 ? tasks::minute_of_day(time) : std::nullopt;
  const std::int64_t m = minute.value_or(0);
  // Hour 0 and hour 12 both have to read as 12. For "17:00", m is 1020, the hour becomes 5, the
  // text says 5:00, and the chips stand for minutes 300 and 1020.
  const std::int64_t hour = m / 60 % 12 == 0 ? 12 : m / 60 % 12;
  const std::string s = std::to_string(hour) + ":" + (m % 60 < 10 ? "0" : "") + std::to_string(m % 60);
  Ask ask = free_question(deadline ? "Is the deadline " + s + " in the morning or the evening?"
                                   : "Is that " + s + " in the morning or the evening?",
                          "half", std::nullopt,
                          {chip("am", time_text::of_minute(m % 720)), chip("pm", time_text::of_minute(m % 720 + 720))});
  return ask;
}

// Expects dates that share a weekday, since the question names just one, taken from the first
// readable date.
Ask date_ask(const std::vector<std::string>& dates, const reminders::Ctx& ctx, bool deadline) {
  static const std::vector<std::pair<std::string_view, std::string_view>> kWeekdays = {
      {"Mon", "Monday"}, {"Tue", "Tuesday"}, {"Wed", "Wednesday"}, {"Thu", "Thursday"}, {"Fri", "Friday"},
      {"Sat", "Saturday"}};
  std::vector<Chip> chips;
  // Sunday is the fallback, which is why the table above has no entry for it.
  std::string weekday = "Sunday";
  for (const auto& date : dates) {
    const auto day = tasks::day_number(date);
    // A date that cannot be read gets no chip, and the others are still offered.
    if (!day) continue;
    const std::string words = assistant_tools::short_date(*day, ctx.day);
    // chips is empty only until the first readable date is added. The first word of its short date
    // is looked up in the table.
    if (chips.empty())
      for (const auto& [short_name, long_name] : kWeekdays)
        if (words.substr(0, words.find(' ')) == short_name) weekday = std::string(long_name);
    chips.push_back(chip("date:" + tasks::date_text(*day), words));
  }
  return free_question(deadline ? "Which " + weekday + " is the deadline?" : "Which " + weekday + " do you mean?",
                       "date", std::nullopt, std::move(chips));
}

// The 17:00 chip needs a start date, because it is offered for that same day.
Ask deadline_ask(const Draft& d, std::int64_t today) {
  std::vector<Chip> chips = {chip("none", "No deadline")};
  if (const auto day = d.due_date ? tasks::day_number(*d.due_date) : std::nullopt) {
    const std::int64_t start = d.due_time ? tasks::minute_of_day(*d.due_time).value_or(0) : 0;
    // The work must end before 17:00 for this chip to make sense. A start at 15:00 with 60 minutes
    // gives 960 and is offered, while 16:30 with 30 minutes gives 1020 and is not.
    if (start + d.length.value_or(0) < kFivePm)
      chips.push_back(chip("dt:" + *d.due_date + " 17:00", "By " + time_text::of_minute(kFivePm) + " " + lower_day_word(*day, today)));
  }
  chips.push_back(chip("pick", "Pick a time"));
  return free_question("Anything it must be done by?", "deadline", "For example by Friday " + time_text::as_typed(kFivePm),
                       std::move(chips));
}

std::string chip_day(std::int64_t day, std::int64_t today) {
  if (day == today) return "Today";
  if (day == today + 1) return "Tomorrow";
  return assistant_tools::short_date(day, today);
}

// Builds the question text and the chips side by side. With a full deadline it adds the latest
// possible start and, if one is found, one earlier free slot. Otherwise only the plain question
// and the two general chips remain.
Ask start_ask(sqlite3* db, const Draft& d, const reminders::Ctx& ctx) {
  std::string text = "When do you want to start?";
  std::vector<Chip> chips;
  const std::int64_t length = d.length.value_or(kUnknownLength);
  std::optional<tasks::SuggestedStart> suggestion;
  if (d.deadline_date && d.deadline_time) {
    try {
      // A failure here leaves `suggestion` empty, so the person still gets the plain question.
      suggestion = tasks::suggest_start(*d.deadline_date, d.deadline_time, length, ctx.now, ctx.offset_min);
    } catch (const vx::Failure&) {
      // no suggestion
    }
  }
  // When no start fits, the reason given by the suggestion is added to the question and no time is
  // offered.
  if (suggestion && !suggestion->ok) {
    text += " " + suggestion->text;
  } else if (suggestion && suggestion->start_date && suggestion->start_time) {
    const std::int64_t today = ctx.day;
    const std::int64_t last = tasks::day_number(*suggestion->start_date).value_or(today);
    const std::int64_t m = tasks::minute_of_day(*suggestion->start_time).value_or(0);
    text += " To finish in time, the latest start is " + lower_day_word(last, today) + " at " +
            assistant_tools::clock(m) + ".";
    bool offered = false;
    // Today is searched only when it is also the last possible day. Otherwise the search begins
    // tomorrow, and it ends after the first slot offered.
    for (std::int64_t day = today + (last == today ? 0 : 1); day <= last && !offered; ++day) {
      // Today cannot start in the past, so it begins at the next quarter hour: at 10:07 that is
      // 10:15, and before 09:00 it is 09:00.
      const std::int64_t from = day == today ? std::max(kDayStart, rounded_up(ctx.minute)) : kDayStart;
      // On the last day the window closes at the latest start, on earlier days at 18:00.
      const std::int64_t to = day == last ? m : kDayEnd;
      if (from >= to) continue;
      std::vector<assistant_tools::Block> gaps;
      try {
        gaps = assistant_tools::free_slots(assistant_tools::busy_blocks(db, tasks::date_text(day)), from, to, length);
      } catch (const vx::Failure&) {
        // A day whose calendar cannot be read is passed over, and the next one is tried.
        continue;
      }
      for (const auto& gap : gaps) {
        // This is the latest start itself, which gets its own chip after the loop and would show
        // twice.
        if (day == last && gap.first == m) continue;
        text += " " + chip_day(day, today) + " at " + assistant_tools::clock(gap.first) + " is free too.";
        chips.push_back(chip("dt:" + tasks::date_text(day) + " " + assistant_tools::clock_hm(gap.first),
                             chip_day(day, today) + " " + assistant_tools::clock(gap.first)));
        // The break leaves only the loop over the gaps. This flag ends the loop over the days.
        offered = true;
        break;
      }
    }
    chips.push_back(chip("dt:" + *suggestion->start_date + " " + *suggestion->start_time,
                         chip_day(last, today) + " " + assistant_tools::clock(m)));
  }
  chips.push_back(chip("none", "No start time"));
  chips.push_back(chip("pick", "Pick a time"));
  return free_question(std::move(text), "start", "For example tomorrow at 11", std::move(chips));
}

// Gives each undated step a day between tomorrow and the finish date, and pulls later ones back to
// it. Without a readable finish date the steps are left alone.
void spread_steps(Draft& d, std::int64_t today) {
  const auto finish = d.finish_by ? tasks::day_number(*d.finish_by) : std::nullopt;
  if (!finish) return;
  // A finish date of today still counts. An earlier one is dropped with a warning, and the steps
  // keep the dates they have.
  if (*finish < today) {
    d.warnings.push_back("The finish-by date has passed, so none is set.");
    d.finish_by.reset();
    return;
  }
  // Holds pointers into d.steps, so that list must not grow or shrink before they are used.
  std::vector<Step*> undated;
  for (auto& step : d.steps)
    if (!step.due_date) undated.push_back(&step);
  // Starts tomorrow, or today when the finish date is today, so `first` never lies after it.
  const std::int64_t first = std::min(today + 1, *finish);
  const std::int64_t span = std::max<std::int64_t>(*finish - first, 0);
  const std::int64_t b = static_cast<std::int64_t>(undated.size());
  // The first step lands on `first` and the last on the finish date. With today 100, finish 107
  // and three steps, first is 101 and span is 6, which gives 101, 104 and 107. A single step takes
  // `first`, which also avoids dividing by zero.
  for (std::int64_t k = 0; k < b; ++k)
    undated[k]->due_date = tasks::date_text(b == 1 ? first : first + k * span / (b - 1));
  bool moved = false;
  // Dates the steps already had are checked here too. However many are moved, one warning is
  // enough.
  for (auto& step : d.steps) {
    const auto day = step.due_date ? tasks::day_number(*step.due_date) : std::nullopt;
    if (day && *day > *finish) {
      step.due_date = tasks::date_text(*finish);
      moved = true;
    }
  }
  if (moved) d.warnings.push_back("A task was after the finish-by date, so it is on that day now.");
}

// Takes off one leading article or "my", and only when more words follow: "the bank call" becomes
// "Bank call". Text without one comes back exactly as given.
std::string strip_article(std::string_view text) {
  const std::string collapsed = utf8::collapse_white_space(text);
  const auto blank = collapsed.find(' ');
  if (blank == std::string::npos) return std::string(text);
  const std::string first = utf8::lower(collapsed.substr(0, blank));
  if (first != "a" && first != "an" && first != "my" && first != "the") return std::string(text);
  const std::string rest = collapsed.substr(blank + 1);
  // If the rest is only filler, as in "the task", real_title gives nothing and the plain rest is
  // returned.
  return real_title(rest).value_or(rest);
}

}  // namespace assistant_resolver
