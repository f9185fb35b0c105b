// The phrase rules: a fixed, ordered list of English and Hinglish phrases that place a message on one of chat
// mode's jobs without any model, and fill the read jobs' forms from the message itself. The first rule that
// decides ends the routing.
#include <algorithm>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/answers/assistant_library.hpp"
#include "assistant/chat/assistant_context.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_pause.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_router {
namespace {

using assistant_tools::Form;
using assistant_tools::Tool;

// `substr` shortens to what is there, so a text shorter than `start` compares unequal instead of
// reading past its end.
bool begins(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }
// The size test must come first: the sizes are unsigned, and a longer `end` would wrap the
// subtraction round to a huge offset.
bool ends(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

// Rules 12 and 13 share this list. "add a task with high priority" meets rule 12 through the word
// "priority", and its opening then turns the job from update_task into create_task. An entry added
// here therefore changes both rules.
const Phrases kCreateOpenings = {"create a task", "create task", "create a new task", "add a task", "add task",
                                 "add a new task", "new task", "make a task", "add to my list", "add to my tasks",
                                 "put on my list", "task ", "todo ", "to do ", "add ", "create ", "schedule ",
                                 "note down "};

// One message on its way through the rules. `message`, `names` and `ctx` only refer to the
// caller's data, so an object must not outlive the call that made it; `pre_route` builds a
// temporary and runs it at once.
struct Rules {
  std::string_view message;
  // The normalised message, made once. Phrase tests run on this text, while date reading and the
  // recovery of capitals go back to `message`.
  std::string t;
  const Names& names;
  const reminders::Ctx& ctx;

  // Dates and times are read relative to the day and minute in `ctx`, not to the system clock, so
  // the same message and context are read against the same moment in every rule.
  std::optional<task_parse::ParsedWhen> time_reading() const {
    return assistant_resolver::read(message, tasks::date_text(ctx.day), assistant_tools::clock_hm(ctx.minute));
  }

  // Category first; a goal only when no category was named.
  void fill_names(Form& form, std::string_view text, bool words_when_none) const {
    form.category = named_in(text, names.categories);
    if (form.category.empty()) form.goal = named_in(text, names.goals);
    // The whole text becomes the search words only when neither name was found and the caller
    // asked for it; a message that names a category or goal is not searched by words as well.
    if (words_when_none && form.category.empty() && form.goal.empty()) form.words = std::string(text);
  }

  // Turns a library wish into its job. nullopt means the message is about neither prompts nor
  // snippets, and `run` goes on to its next rule.
  std::optional<Pre> library() const {
    const auto wish = assistant_library::wish(t, message);
    if (!wish) return std::nullopt;
    using Kind = assistant_library::Wish::Kind;
    Form form;
    switch (wish->kind) {
      case Kind::FindPrompt:
        form.words = wish->words;
        return Pre::job(Tool::find_prompt, form);
      case Kind::UsePrompt:
        return Pre::job(Tool::use_prompt);
      case Kind::ListSnippets:
        return Pre::job(Tool::list_snippets, form);
      // The wish was recognised but not split into trigger and expansion, so the job goes out
      // without a form. `AddSnippet` below has both parts and passes them on as title and notes.
      case Kind::AddSnippetUnparsed:
        return Pre::job(Tool::create_snippet);
      case Kind::AddSnippet:
        form.title = wish->trigger;
        form.notes = wish->expansion;
        return Pre::job(Tool::create_snippet, form);
    }
    return std::nullopt;
  }

  // Decides whether the message reports something as finished. An opening or an ending is enough
  // on its own, but the negations and the exception for waiting can still overrule it.
  bool done_rule() const {
    // Negations and questions leave first because they share openings with real reports: "i did
    // not call the bank" starts with "i did " and would otherwise complete a task. Texts that
    // begin "did i " are left for the later rules, where "did i finish" is a search of finished
    // work.
    if (contains(t, " not ") || contains(t, "n't ") || contains(t, "didnt ") || begins(t, "did i ")) return false;
    bool holds = starts(t, {"i did ", "i've done ", "i have done ", "i already ", "i finished ", "i've finished ",
                            "i have finished ", "i completed ", "i've completed ", "i have completed ",
                            "i just finished ", "i just did ", "mark ", "tick off ", "check off ", "done with ",
                            "finished with "});
    for (std::string_view ending : {" is done", " is finished", " are done", " is complete", " is completed",
                                    " done now", " ho gaya", " ho gya", " kar diya"}) {
      // A phrase counts at the very end of the text or, followed by a space, inside it. "the
      // report is done" passes the first test and "the report is done today" the second.
      // `substr(1)` drops the leading space, so a message that is only "is done" passes too.
      if (ends(t, ending.substr(1)) || contains(t, std::string(ending) + " ")) holds = true;
    }
    // "mark it as waiting" matches the opening "mark " but changes a status; refusing it here lets
    // it travel on to rule 12.
    return holds && !begins(t, "mark it as waiting");
  }

  // Takes the words between a known opening and its ending as a goal's name, and decides only when
  // they match one of the person's goals. A pair that fails does not end the search, since several
  // pairs share an opening. In "how is the website coming along" the first pair finds no " going"
  // to cut and tries the longer text; if that matches no goal, the fourth pair cuts " coming
  // along" and tries "the website".
  std::optional<Pre> goal_rule() const {
    static const std::vector<std::pair<std::string_view, std::string_view>> kPairs = {
        {"how is ", " going"},        {"how's ", " going"}, {"hows ", " going"}, {"how is ", " coming along"},
        {"progress on ", ""},         {"status of ", ""},   {"how far is ", ""}};
    // Middles that make the message chat or a question about the day. "how is it going" leaves
    // "it", so that pair is passed over even if a goal's name would match.
    static const Phrases kVague = {"it",     "you",    "life",    "your",     "work",     "that",
                                   "this",   "things", "the day", "your day", "everything"};
    for (const auto& [opening, ending] : kPairs) {
      if (!begins(t, opening)) continue;
      std::string rest = t.substr(opening.size());
      // A missing ending does not rule the pair out; the rest is then tried whole.
      if (!ending.empty() && ends(rest, ending)) rest.resize(rest.size() - ending.size());
      // Trimmed before the loop, because " so far" is only recognised at the very end and trailing
      // spaces would hide it. The loop cuts its 7 bytes as often as it occurs.
      std::string middle(utf8::trim_white_space(rest));
      while (ends(middle, " so far")) middle = std::string(utf8::trim_white_space(middle.substr(0, middle.size() - 7)));
      middle = std::string(utf8::trim_white_space(middle));
      if (middle.empty() || std::find(kVague.begin(), kVague.end(), middle) != kVague.end()) continue;
      // Without this test any "status of ..." would become a goal question. An unmatched name
      // drops through to the rules after this one.
      if (assistant_tools::match_name(middle, names.goals).found.empty()) continue;
      Form form;
      // The form carries the person's words in their normalised form, not the name of the goal
      // they matched.
      form.goal = middle;
      return Pre::job(Tool::goal_status, form);
    }
    return std::nullopt;
  }

  // Fills the day and the length separately, and either may stay empty. "tomorrow" is kept as a
  // word when the message contains it; any other day goes in as the date that was read.
  Form free_time_form() const {
    Form form;
    if (const auto reading = time_reading(); reading && reading->due_date)
      form.day = contains(t, "tomorrow") ? "tomorrow" : *reading->due_date;
    // The first length in the list that occurs wins, so the order matters: "half an hour" also
    // contains "an hour" and has to be tried before it, or a 30-minute wish would be filed as an
    // hour.
    for (std::string_view length : {"half an hour", "an hour", "two hours", "2 hours", "30 minutes", "45 minutes",
                                    "1 hour", "15 minutes", "20 minutes", "90 minutes"}) {
      if (contains(t, length)) {
        form.length = std::string(length);
        break;
      }
    }
    return form;
  }

  // Builds the search of finished work: the topic becomes a category, a goal or plain search
  // words, and the period is read from the normalised text.
  Form done_search_form() const {
    Form form;
    const std::string topic = words_after(t);
    // The topic with the person's own capitals where it can be found in the message as typed.
    std::string words = topic;
    if (!topic.empty()) {
      // The topic comes from normalised text, so it is looked up in a lowercased copy of the
      // message and the same bytes are cut from the original. With "website" at byte 14 of the
      // copy, 7 bytes from 14 in the message give back "Website".
      const std::string lower = utf8::lower(message);
      const std::size_t at = lower.find(topic);
      // Offsets only carry over while both texts have the same length in bytes, and lowercasing
      // some letters changes it. When the lengths differ, or normalising altered the topic so that
      // it is not found, the normalised topic is used.
      if (lower.size() == message.size() && at != std::string::npos) words = std::string(message.substr(at, topic.size()));
    }
    fill_names(form, words, true);
    form.period = period_of(t);
    return form;
  }

  // Picks one range; the first test that holds wins, so "overdue tasks for tomorrow" lists the
  // overdue ones. The text is padded with spaces for " kal " so that the word is also found at
  // either end. "left" cancels the completed range: "what is left to get done" contains "done" but
  // asks for open work, and so goes on to `dated_range`.
  Form task_list_form() const {
    Form form;
    // Whole words, so that "related" is no "late" and "abandoned" no "done".
    if (has(t, {"overdue", "missed", "from earlier", "late"}))
      form.range = "overdue";
    else if (contains(t, "tomorrow") || contains(" " + t + " ", " kal "))
      form.range = "tomorrow";
    else if (contains(t, "this week") || ends(t, "week"))
      form.range = "this_week";
    else if (contains_any(t, {"no date", "undated", "without a date"}))
      form.range = "no_date";
    else if (has(t, {"done", "finished", "completed"}) && !has(t, {"left"}))
      form.range = "completed";
    else
      dated_range(form);
    // Passing false keeps the question's own words out of the form; otherwise "what are my tasks"
    // would itself become a search text whenever no name was found.
    fill_names(form, t, false);
    return form;
  }

  // The fallback range. It starts from today, and a message without a readable date leaves it
  // there.
  void dated_range(Form& form) const {
    form.range = "today";
    const auto reading = time_reading();
    if (!reading) return;
    // A due date is preferred, and a deadline serves only when no due date was read.
    const auto& date = reading->due_date ? reading->due_date : reading->deadline_date;
    if (!date) return;
    const auto day = tasks::day_number(*date);
    if (day && *day > ctx.day + 1) {
      form.range = "day";
      form.day = *date;
    }
  }

  // The last check before a message counts as having no job: one task word or a time is enough to
  // hand it to the model instead.
  bool task_like() const {
    static const Phrases kTaskWords = {"due",     "task",     "goal",     "plan",     "todo",     "list",   "done",
                                       "remind",  "finish",   "project",  "overdue",  "reminder", "deadline",
                                       "schedule", "calendar", "finished", "complete", "postpone", "completed",
                                       "reschedule"};
    // Whole tokens are compared, so "planet" does not count as "plan".
    for (const std::string& word : assistant_tools::tokens(t))
      if (std::find(kTaskWords.begin(), kTaskWords.end(), word) != kTaskWords.end()) return true;
    return sounds_like_time(message, ctx.day, ctx.minute);
  }

  // The order of the rules is part of their meaning, because many messages fit more than one. "add
  // a reminder to call the bank" starts with "add " and would be a new task under rule 13 if rule
  // 2 did not take it first; "add two tasks to the garden goal" is held back from rule 13 by rule
  // 7 in the same way. A new phrase has to be checked against the rules above it as well as those
  // below. `AskModel` leaves the choice to the model, as rule 14 does for an obligation without a
  // time.
  Pre run() const {
    // 1. Nothing to route.
    if (t.empty() || std::find(kSmallTalk.begin(), kSmallTalk.end(), t) != kSmallTalk.end()) return Pre::none();
    // 2. Reminder.
    if (starts(t, {"remind me to ", "remind me about ", "reminder to ", "reminder ", "set a reminder to ",
                   "set a reminder for ", "add a reminder to ", "add a reminder for "}) ||
        has(t, {"yaad dila", "yaad dilana", "remind karna", "remind kar"}))
      return Pre::job(Tool::create_reminder_item);
    // 3. Plan the day.
    const Phrases plan = {"plan my day",  "plan today",          "plan the day",          "plan for today",
                          "help me plan my day", "what should i do today", "what should i work on today",
                          "what should i focus on today", "set my day", "today's three"};
    // The empty form is passed explicitly: the job is complete as it stands. Jobs that still need
    // details from the person, such as create_task, are made without one.
    if (starts(t, plan) || has(t, plan)) return Pre::job(Tool::plan_day, Form{});
    // 4. Recent dictations.
    if (const auto wish = assistant_history::wish(t); wish && (wish->is_explicit || names.read_history))
      return Pre::job(Tool::recent_dictations, Form{});
    // 5. Prompts and snippets.
    if (auto pre = library()) return *pre;
    // 6. Follow-up pause.
    if (const auto wish = assistant_pause::wish(t))
      return Pre::job(*wish == assistant_pause::Wish::Status ? Tool::followups_status : Tool::pause_followups, Form{});
    // 7. Adding tasks to a goal.
    if ((begins(t, "put ") && contains(t, " under ")) ||
        (begins(t, "add ") && contains(t, " to ") && contains(t, " goal")))
      return Pre::job(Tool::add_tasks_to_goal);
    // 8. New goal.
    if (starts(t, {"new goal", "create a goal", "start a goal", "set a goal", "add a goal", "goal ", "i accepted a ",
                   "i've accepted ", "i have accepted ", "i took on ", "i've taken on ", "i have taken on ",
                   "i got a new project", "new project", "start a project"}))
      return Pre::job(Tool::create_goal);
    // 9. Done.
    if (done_rule()) return Pre::job(Tool::complete_task);
    // 10. Move.
    if (starts(t, {"move ", "postpone ", "push ", "reschedule ", "shift ", "delay ", "bring forward ", "prepone ",
                   "can we move "}))
      return Pre::job(Tool::move_task);
    // 11. Remove.
    if (starts(t, {"remove ", "delete ", "cancel the ", "cancel my ", "get rid of ", "drop the ", "scrap ", "erase "}))
      return Pre::job(Tool::remove_task);
    // 12. Change (a question is not a change).
    if (has(t, {"priority", "i'm working on ", "i am working on ", "working on ", "started working on ",
                "i've started ", "i have started ", "rename ", "change the reminder",
                "remind me an hour before instead", " instead", "change ", "set the status", "mark it as waiting",
                "is waiting"}) &&
        !begins(t, "what") && !begins(t, "how"))
      return Pre::job(starts(t, kCreateOpenings) ? Tool::create_task : Tool::update_task);
    // 13. Create.
    if (starts(t, kCreateOpenings) ||
        has(t, {"karna hai", "karni hai", "karna h ", "task bana", "add kar", "add karo", "yaad rakhna", "likh lo",
                "jana hai", "jaana hai", "dena hai", "lena hai", "bhejna hai", "milna hai", "bharna hai"}))
      return Pre::job(Tool::create_task);
    // 14. Obligation.
    if (starts(t, {"i have to ", "i need to ", "i must ", "i've got to ", "i have got to ", "i gotta ", "i should ",
                   "don't let me forget to ", "dont let me forget to "}))
      return sounds_like_time(message, ctx.day, ctx.minute) ? Pre::job(Tool::create_task) : Pre{Pre::Kind::AskModel};
    // 15. Task history.
    if (is_task_info_question(t)) return Pre::job(Tool::task_info);
    // 16. Week report.
    if (has(t, {"week report", "weekly report", "report for the week", "how was my week", "how did my week go",
                "how was last week", "how did last week go", "week in numbers", "my week"}) &&
        !contains(t, "write")) {
      Form form;
      // This week is the default. The rule skips messages that contain "write", so a request to
      // write a weekly report can still reach the writing rule further down.
      form.week = contains(t, "last week") || contains(t, "previous week") ? "last" : "this";
      return Pre::job(Tool::week_report, form);
    }
    // 17. Goal status.
    if (auto pre = goal_rule()) return *pre;
    // 18. Goal list.
    if (has(t, {"my goals", "list goals", "list my goals", "show goals", "show my goals", "what goals",
                "which goals", "goals do i have"}))
      return Pre::job(Tool::list_goals, Form{});
    // 19. Reminder list.
    if (has(t, {"my reminders", "list reminders", "list my reminders", "show reminders", "show my reminders",
                "what reminders", "which reminders"}))
      return Pre::job(Tool::list_reminders, Form{});
    // 20. Free time.
    if (has(t, {"free time", "when am i free", "am i free", "free slot", "open slot", "when can i fit", "find time",
                "find me time", "find a slot", "time free"}))
      return Pre::job(Tool::find_free_time, free_time_form());
    // 21. Finished work.
    const Phrases finished = {"what did i do",   "what have i done",     "what did i finish", "what have i finished",
                              "what did i complete", "what i did",       "what all did i",    "did i finish",
                              "did i do",        "when did i",           "what did i work on", "what have i worked on"};
    // Comes before the task list, so that "what did i finish from my list" searches finished work
    // although it also contains "my list".
    if (starts(t, finished) || has(t, finished)) return Pre::job(Tool::search_completed, done_search_form());
    // 22. Task list.
    if (has(t, {"my tasks",        "my to do",       "my todo",        "my list",          "what's on",
                "what is on",      "whats on",       "what do i have", "what have i got",  "what's left",
                "what is left",    "whats left",     "what's due",     "what is due",      "whats due",
                "anything due",    "what's pending", "what is pending", "pending tasks",   "show tasks",
                "list tasks",      "show me my tasks", "today's tasks", "todays tasks",    "tasks for today",
                "tasks today",     "tasks for tomorrow", "tasks tomorrow", "overdue",      "what's planned",
                "what is planned", "my agenda",      "my day look",    "kya hai aaj",      "aaj kya hai",
                "tasks this week"}) ||
        (contains(t, "tasks") &&
         (begins(t, "what") || begins(t, "show") || begins(t, "list") || begins(t, "any"))))
      return Pre::job(Tool::list_tasks, task_list_form());
    // 23. Anything about.
    if (contains_any(t, {"do i have anything", "do i have any ", "is there anything", "anything with ",
                         "anything about ", "anything for "})) {
      Form form;
      // Such a question sets no limit in time, so the range covers everything and the names or
      // words do the narrowing.
      form.range = "all";
      fill_names(form, words_after(t), true);
      return Pre::job(Tool::list_tasks, form);
    }
    // 24. Writing.
    if (assistant_context::is_draft_request(message)) return Pre{Pre::Kind::Writing};
    // 25. Task-like.
    if (task_like()) return Pre{Pre::Kind::AskModel};
    // 26.
    return Pre::none();
  }
};

}  // namespace

// Routes from the text, the names and the context alone, with no database at hand. What depends on
// stored tasks or cards is settled afterwards by `refine_task_info` and `refine_postpone`, which
// take this result and may replace it.
Pre pre_route(std::string_view message, const Names& names, const reminders::Ctx& ctx) {
  return Rules{message, normalise(message), names, ctx}.run();
}

namespace {

// Words about a task's dates having changed or slipped. `refine_task_info` uses them in both its
// branches: to keep a history job that names no task, and to notice a history question the rules
// left to the model.
const Phrases kDelayWords = {"postponed", "rescheduled", "delayed", "pushed", "moved", "snoozed",
                             "slipped",   "pending",     "overdue", "late",   "behind"};
const Phrases kThisTask = {"this task", "that task", "the task", "this one"};
// These openings alone postpone nothing, since "i'll do it now" begins the same way;
// `refine_postpone` also wants a later time in the message.
const Phrases kDoItOpenings = {"i'll do it ",      "i will do it ",     "i'll do that ", "i will do that ",
                               "i'll do this ",    "i will do this ",   "i'll get to it ", "i will get to it ",
                               "let me do it "};

// The one task the message names, none for none (or a failed search), and whether it named several.
std::pair<std::optional<tasks::Task>, bool> task_named(sqlite3* tasks_db, std::string_view message) {
  try {
    const assistant_resolver::TaskMatch found = assistant_resolver::find_named_in_message(tasks_db, message);
    if (const auto* one = std::get_if<tasks::Task>(&found)) return {*one, false};
    // Anything other than one task or a list of tasks counts as no match.
    return {std::nullopt, std::holds_alternative<std::vector<tasks::Task>>(found)};
  } catch (const std::exception&) {
    return {std::nullopt, false};
  }
}

// Names the task by its title in a filled form, which also keeps `refine_task_info` from looking
// at the job again, as it only takes history jobs without a form.
Pre task_info_for(const tasks::Task& task) {
  Form form;
  form.task = task.title;
  return Pre::job(Tool::task_info, form);
}

}  // namespace

// Checks a history question against the tasks that exist. A job without a form gets its task,
// stays open or is dropped; a message meant for the model can be raised to a history job. Other
// results pass through unchanged.
Pre refine_task_info(sqlite3* tasks_db, std::string_view message, Pre pre) {
  const std::string t = normalise(message);
  if (pre.kind == Pre::Kind::Job && pre.tool == Tool::task_info && !pre.form) {
    const auto [one, several] = task_named(tasks_db, message);
    if (one) return task_info_for(*one);
    // Several matches keep the job without a form, so that the choice between them is still open.
    if (several) return pre;
    // No task was found by name, but a delay word or a pointer such as "this task" or "it" still
    // makes the question one about a task. Without such a sign the rule's guess is withdrawn.
    if (has(t, kDelayWords) || has(t, kThisTask) || has(t, {"task", "tasks", "reminder", "it"})) return pre;
    return Pre::none();
  }
  if (pre.kind == Pre::Kind::AskModel) {
    const bool about_dates = has(t, kDelayWords) || has(t, {"created", "history"});
    // Both halves are needed, a word about dates and a question about time or history. "how long
    // has the report been pending" has "pending" and "how long" and is looked up; "the report is
    // pending" has only the first and stays with the model.
    if (!about_dates || !has(t, {"how many", "how long", "when", "history"})) return pre;
    const auto [one, several] = task_named(tasks_db, message);
    if (one) return task_info_for(*one);
    // With several matches or a phrase like "this task", the job goes ahead without a form; with
    // neither, the model keeps the message.
    if (several || has(t, kThisTask)) return Pre::job(Tool::task_info);
    return pre;
  }
  return pre;
}

// Turns "later" or "i'll do it tomorrow" into a move when the conversation's recent cards point at
// a task due today. Only messages without a job of their own are considered, so a decision by the
// phrase rules is not overruled.
Pre refine_postpone(sqlite3* db, const assistant_store::Conversation& conversation, sqlite3* tasks_db,
                    std::string_view message, const reminders::Ctx& ctx, const std::string& now, Pre pre) {
  if (pre.kind != Pre::Kind::NoJob && pre.kind != Pre::Kind::AskModel) return pre;
  // While a draft is waiting, the message may be the answer to its question and must not start a
  // second job.
  if (load_pending(db, conversation, now)) return pre;
  const std::string t = normalise(message);
  const bool puts_off =
      assistant_pushback::says_later(message) ||
      (starts(t, kDoItOpenings) &&
       (has(t, {"later", "tomorrow", "tonight", "this evening", "next week", "after lunch", "after dinner"}) ||
        sounds_like_time(message, ctx.day, ctx.minute)));
  if (!puts_off) return pre;
  std::vector<assistant_store::Message> cards;
  try {
    // A failed read leaves the list empty, and the turn goes on as if there were no cards.
    cards = assistant_store::recent_proposals(db, conversation.id, 5);
  } catch (const std::exception&) {
  }
  const auto task_id = assistant_resolver::last_card_task(cards);
  if (!task_id) return pre;
  std::optional<tasks::Task> task;
  try {
    task = tasks::get_task(tasks_db, *task_id);
  } catch (const std::exception&) {
  }
  // The task must still be open and due today. A task without a due date compares unequal to
  // today's text and is left alone too.
  if (!task || task->status == "done" || task->status == "removed" || task->due_date != tasks::date_text(ctx.day))
    return pre;
  // The task found here serves only as a check and is not handed on in the form; `settle` looks at
  // the last card again when it works out the next step.
  return Pre::job(Tool::move_task, Form{});
}

}  // namespace assistant_router
