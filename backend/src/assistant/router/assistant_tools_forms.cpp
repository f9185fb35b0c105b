// What the model is shown and how its answers are checked: the forms prompt, the intent schema, each job's form
// schema and form note with worked examples, and the check that keeps only what the person said.
#include <algorithm>

#include "assistant/router/assistant_tools.hpp"
#include "common/utf8.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_categories.hpp"

namespace assistant_tools {
namespace {

using Fields = std::vector<std::pair<std::string, vx::json>>;

// The same lists build the schema and check the answer, so a value added here is both offered and
// accepted. The empty first entry lets the model say that nothing was mentioned.
const std::vector<std::string> kPriorities = {"", "high", "medium", "low"};
const std::vector<std::string> kStatuses = {"", "todo", "in_progress", "waiting", "someday"};
// "day" means that the day itself is in the separate `day` field, in the person's words.
const std::vector<std::string> kRanges = {"", "today", "tomorrow", "this_week", "overdue", "no_date", "completed",
                                          "all", "day"};

void texts(std::initializer_list<const char*> names, Fields& fields) {
  for (const char* n : names) fields.emplace_back(n, text_field());
}

// The single source of each job's fields: both the schema and the blank form in the examples are
// built from it. A job left to the default has no fields and so no form. A new field also needs a
// member in Form, a line in check_form_with and a mention in form_note.
Fields fields_of(Tool tool) {
  Fields f;
  switch (tool) {
    case Tool::list_tasks:
      f = {{"range", choice(kRanges)}, {"day", text_field()},     {"words", text_field()},
           {"category", text_field()}, {"goal", text_field()},     {"status", choice(kStatuses)}};
      break;
    case Tool::search_completed:
      texts({"words", "category", "goal", "period"}, f);
      break;
    case Tool::goal_status:
      texts({"goal"}, f);
      break;
    case Tool::week_report:
      // There is no empty option here, so the schema makes the model pick one of the two weeks.
      f = {{"week", choice({"this", "last"})}};
      break;
    case Tool::find_free_time:
      texts({"day", "length"}, f);
      break;
    case Tool::task_info:
    case Tool::remove_task:
      texts({"task"}, f);
      break;
    case Tool::create_task:
      texts({"title", "when", "length", "deadline", "remind", "category", "goal"}, f);
      f.emplace_back("priority", choice(kPriorities));
      break;
    case Tool::update_task:
      texts({"task", "title", "when", "deadline", "remind", "category"}, f);
      f.emplace_back("priority", choice(kPriorities));
      f.emplace_back("status", choice(kStatuses));
      f.emplace_back("notes", text_field());
      break;
    case Tool::move_task:
      texts({"task", "when"}, f);
      break;
    case Tool::complete_task:
      texts({"task", "note"}, f);
      break;
    case Tool::log_done:
      texts({"title", "when", "length", "note"}, f);
      break;
    case Tool::create_reminder_item:
      texts({"title", "when"}, f);
      break;
    case Tool::create_goal:
      texts({"name", "finish_by"}, f);
      // Each step is an object, so that it can carry its own words for when. The limit of 8
      // matches the number that check_form_with looks at.
      f.emplace_back("tasks", vx::json{{"type", "array"},
                                       {"maxItems", 8},
                                       {"items", object({{"title", text_field()}, {"when", text_field()}})}});
      break;
    case Tool::add_tasks_to_goal:
      texts({"goal"}, f);
      // Here the tasks are plain strings, as they name tasks by the person's words and have no
      // time of their own. check_form_with tells the two shapes apart by job.
      f.emplace_back("tasks", vx::json{{"type", "array"}, {"maxItems", 8}, {"items", text_field()}});
      break;
    case Tool::find_prompt:
      texts({"words"}, f);
      break;
    case Tool::create_snippet:
      // The text to type may be longer than other fields; 600 must agree with the limit for
      // `notes` in check_form_with, or the longer text would be cut there.
      f = {{"title", text_field()}, {"notes", vx::json{{"type", "string"}, {"maxLength", 600}}}};
      break;
    default:
      break;
  }
  return f;
}

// An empty list is spelled out as "none", so the sentence in the form note still reads whole.
std::string joined_or_none(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// "Example: "message" gives {compact JSON, keys sorted}".
std::string example(std::string_view message, const vx::json& form) {
  return "Example: \"" + std::string(message) + "\" gives " + form.dump();
}

vx::json blank_form(Tool tool) {
  vx::json form = vx::json::object();
  // Every field is present from the start, as the schema requires, so the examples show unsaid
  // fields as "" or an empty list instead of leaving them out.
  for (const auto& [name, schema] : fields_of(tool)) form[name] = schema.value("type", "") == "array" ? vx::json::array() : vx::json("");
  return form;
}

// Sets the given values over the blank form. A key that the job does not have would be added
// rather than refused, so the examples must keep to the names in fields_of.
vx::json filled(Tool tool, std::initializer_list<std::pair<const char*, vx::json>> values) {
  vx::json form = blank_form(tool);
  for (const auto& [key, value] : values) form[key] = value;
  return form;
}

std::string collapsed(std::string_view text) { return utf8::collapse_white_space(utf8::trim_white_space(text)); }

// A missing key and a value that is not a string both read as empty, so a badly shaped answer
// loses that field and does not throw.
std::string text_of(const vx::json& form, const char* key) {
  const auto at = form.find(key);
  return at != form.end() && at->is_string() ? at->get<std::string>() : "";
}

// Accepts a name in two ways: the person's own words, or a known name that the model wrote out in
// full while the person said only part of it.
std::string name_checked(const std::string& value, std::string_view message, const std::vector<std::string>& known) {
  const std::string kept = copied_to(value, message, 200);
  // A blank value ends here as empty, and words the person did say are returned as they were said,
  // not in the spelling of the known name. Only a non-blank value that was not heard goes on to
  // the known names.
  if (utf8::trim_white_space(value).empty() || !kept.empty()) return kept;
  const std::string wanted(utf8::trim_white_space(value));
  // The whole name must be equal, with only ASCII letter case ignored. The first match wins, so
  // the order of `known` matters when two names are alike.
  const auto match = std::find_if(known.begin(), known.end(),
                                  [&](const std::string& name) { return utf8::equal_ascii_case(name, wanted); });
  if (match == known.end()) return "";
  const auto keys = key_tokens(*match);
  const auto heard = tokens(message);
  const auto found = static_cast<std::size_t>(std::count_if(keys.begin(), keys.end(), [&](const std::string& k) {
    return std::find(heard.begin(), heard.end(), k) != heard.end();
  }));
  // At least half of the name's key words must have been heard: two of three pass (4 >= 3), one of
  // three does not (2 < 3). The separate test for one heard word stops a name without key words
  // from passing as 0 >= 0.
  return found >= 1 && 2 * found >= keys.size() ? *match : "";
}

// Choices are the model's own sorting of the message, so they are checked against the list and not
// against what was said. Case and spaces are evened out first, so "In Progress" becomes
// "in_progress"; anything not listed becomes empty.
std::string choice_checked(const vx::json& form, const char* key, const std::vector<std::string>& options) {
  std::string value = utf8::lower(utf8::trim_white_space(text_of(form, key)));
  std::replace(value.begin(), value.end(), ' ', '_');
  return !value.empty() && std::find(options.begin(), options.end(), value) != options.end() ? value : "";
}

}  // namespace

// 200 is also the default cut in check_form_with, so an answer that keeps to the schema is not
// shortened there.
vx::json text_field() { return {{"type", "string"}, {"maxLength", 200}}; }

vx::json choice(const std::vector<std::string>& options) { return {{"type", "string"}, {"enum", options}}; }

// Every field is required and no others are allowed, so the model has to write "" for something
// unsaid and cannot just drop it. `required` keeps the order in which the fields were given.
vx::json object(const std::vector<std::pair<std::string, vx::json>>& fields) {
  vx::json properties = vx::json::object();
  vx::json required = vx::json::array();
  for (const auto& [name, schema] : fields) {
    properties[name] = schema;
    required.push_back(name);
  }
  return {{"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", false}};
}

// An empty field list means that there is nothing to fill in, which the caller sees as none and
// not as an empty object schema.
std::optional<vx::json> form_schema(Tool tool) {
  const Fields fields = fields_of(tool);
  if (fields.empty()) return std::nullopt;
  return object(fields);
}

// The two intents that are not jobs come first, then the 25 jobs in catalogue order, 27 options in
// all. Taking the names from the catalogue keeps this list in step with the descriptions in
// tool_system.
vx::json router_schema() {
  std::vector<std::string> intents = {"chat", "draft"};
  for (Tool tool : all_tools()) intents.emplace_back(name(tool));
  return {{"type", "object"},
          {"properties", {{"intent", choice(intents)}, {"confidence", choice({"high", "low"})}}},
          {"required", {"intent", "confidence"}},
          {"additionalProperties", false}};
}

// Takes nothing from the person's data; their category and goal names go into form_note instead.
// All jobs are listed, including those without a form, because they can still be chosen as an
// intent.
std::string tool_system() {
  std::string text =
      "Now you fill in forms for the app from what the person says. Do not answer the person and do not chat. Copy "
      "the person's own words into the fields, exactly as they said them. Never work out a date, a time or a number, "
      "never translate, and never add anything they did not say. Use \"\" for anything they did not say.\n\nThe "
      "jobs:\n- chat: a question, an idea, advice, small talk, or anything that is not one of the jobs below\n- "
      "draft: write or rewrite an email, message, note, post, letter or other text\n";
  for (Tool tool : all_tools()) text += "- " + std::string(name(tool)) + ": " + std::string(description(tool)) + "\n";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Has a case for the same jobs as fields_of, and the two switches must stay together: a job with
// fields but no case here would get an empty note. The field lines explain the schema, and the
// examples show complete forms with unsaid fields left blank.
std::string form_note(Tool tool, const std::vector<std::string>& categories, const std::vector<std::string>& goals) {
  // The names let the model recognise a category or goal that the person mentions loosely;
  // name_checked later accepts a full known name on that basis.
  const std::string names_line =
      "Their categories: " + joined_or_none(categories) + ". Their goals: " + joined_or_none(goals) + ".";
  const std::string head = "Fill in the " + std::string(name(tool)) + " form from the person's message that follows.";
  std::vector<std::string> lines;
  switch (tool) {
    case Tool::list_tasks:
      // The second example keeps "Friday" as a word and sets the range to "day", so no date is
      // worked out by the model.
      lines = {head,
               "- category, goal: as they said them. " + names_line,
               "- day: their words for one day, when range is day",
               "- range: today, tomorrow, this_week, overdue, no_date, completed, all, day, or \"\"",
               "- status: todo, in_progress, waiting, someday or \"\"",
               "- words: words to look for in the titles",
               example("what is left for Clients this week", filled(tool, {{"category", "Clients"}, {"range", "this_week"}})),
               example("do I have anything with the bank on Friday",
                       filled(tool, {{"day", "Friday"}, {"range", "day"}, {"words", "bank"}}))};
      break;
    case Tool::search_completed:
      // The client's name in the example goes under words, because the message does not call it a
      // category or a goal.
      lines = {head, "- category, goal: as they said them. " + names_line,
               "- period: their words for when, such as \"last week\" or \"in September\"",
               "- words: the words to look for",
               example("what did I do for Halden Interiors last week",
                       filled(tool, {{"period", "last week"}, {"words", "Halden Interiors"}}))};
      break;
    case Tool::goal_status:
      lines = {head, "- goal: their words naming the goal. " + names_line,
               example("how is the landing page going", filled(tool, {{"goal", "the landing page"}}))};
      break;
    case Tool::week_report:
      // The blank form holds "" for the week, which the schema does not allow, so the example has
      // to set it.
      lines = {head, "- week: this or last", example("how did last week go", filled(tool, {{"week", "last"}}))};
      break;
    case Tool::find_free_time:
      lines = {head, "- day: their words for the day", "- length: their words for how long they need",
               example("when am I free tomorrow for an hour", filled(tool, {{"day", "tomorrow"}, {"length", "an hour"}}))};
      break;
    case Tool::task_info:
      // Both examples reduce a question about a task's history to the task's name alone, since
      // that is what has to be matched against the titles.
      lines = {head, "- task: their words naming the one task, without the question words",
               example("when was the bank call created and how many times was it moved",
                       filled(tool, {{"task", "the bank call"}})),
               example("how long has the GST invoice been postponed", filled(tool, {{"task", "the GST invoice"}}))};
      break;
    case Tool::create_task:
      // The first example splits one sentence into start, length, reminder and category, so that
      // none of these words stay in the title. The second has no title because the person never
      // said what to do, and the model must leave it blank instead of inventing one.
      lines = {head,
               "- category, goal: the category or goal they name, as they said it. " + names_line,
               "- deadline: their words for a cut-off, such as \"by Friday\" or \"before 5pm\"",
               "- length: their words for how long, such as \"30 minutes\"",
               "- priority: high, medium, low or \"\"",
               "- remind: their words for the reminder, such as \"15 minutes earlier\" or \"an hour before\"",
               "- title: what to do, short, in their words, without the time, reminder or category words; \"\" if they "
               "did not say what to do",
               "- when: their words for when to start, such as \"5pm tomorrow\" or \"tomorrow from 3 to 3:30\"",
               example("Call the bank tomorrow at 3 for 30 minutes, remind me 10 minutes before, it is for Finance",
                       filled(tool, {{"category", "Finance"},
                                     {"length", "30 minutes"},
                                     {"remind", "10 minutes before"},
                                     {"title", "Call the bank"},
                                     {"when", "tomorrow at 3"}})),
               example("add a task at 6pm today and remind me 5 minutes earlier",
                       filled(tool, {{"remind", "5 minutes earlier"}, {"when", "at 6pm today"}}))};
      break;
    case Tool::update_task:
      // The added sentence matters because a blank field here means "leave as it is". In the
      // second example "working on" becomes the status in_progress, which is allowed because a
      // status is a choice and not copied words.
      lines = {head + " Leave a field \"\" unless they change it.",
               "- category: a new category, as they said it. " + names_line,
               "- deadline, remind, when: their words for a new deadline, reminder or start",
               "- notes: words to add as a note",
               "- priority: high, medium, low or \"\"; status: todo, in_progress, waiting, someday or \"\"",
               "- task: their words naming the task to change",
               "- title: a new title, only if they give one",
               example("make the GST invoice high priority", filled(tool, {{"priority", "high"}, {"task", "the GST invoice"}})),
               example("I am working on the deck now", filled(tool, {{"status", "in_progress"}, {"task", "the deck"}}))};
      break;
    case Tool::move_task:
      lines = {head, "- task: their words naming the task", "- when: their words for the new day or time",
               example("push the bank call to Friday afternoon",
                       filled(tool, {{"task", "the bank call"}, {"when", "Friday afternoon"}}))};
      break;
    case Tool::complete_task:
      // The words after the comma in the first example become the note, which keeps them out of
      // the task's name.
      lines = {head, "- note: anything they add about how it went", "- task: their words naming what is done",
               example("mark the GST invoice done, Oskar has it",
                       filled(tool, {{"note", "Oskar has it"}, {"task", "the GST invoice"}})),
               example("I already finished the Halden call", filled(tool, {{"task", "the Halden call"}}))};
      break;
    case Tool::log_done:
      lines = {head, "- length: their words for how long", "- note: what they add about it",
               "- title: what they did, short, in their words", "- when: their words for when they did it today",
               example("I already called Tamsin this morning, about 20 minutes, she agreed",
                       filled(tool, {{"length", "about 20 minutes"},
                                     {"note", "she agreed"},
                                     {"title", "called Tamsin"},
                                     {"when", "this morning"}}))};
      break;
    case Tool::create_reminder_item:
      // The repeat stays inside `when` with the time, as this form has no separate field for it.
      lines = {head, "- title: what to be reminded of, in their words",
               "- when: their words for when and how often, such as \"every day at 8\"",
               example("remind me to take the tablet every day at 8",
                       filled(tool, {{"title", "take the tablet"}, {"when", "every day at 8"}}))};
      break;
    case Tool::create_goal:
      // The one form where the model may add something of its own: steps, when the person lists
      // none. check_form_with marks those as suggested. The names stand on a line of their own,
      // since this form has no category or goal field to explain.
      lines = {head,
               "- finish_by: their words for when it is due, such as \"in a week\" or \"by Friday\"",
               "- name: a short name for the goal, in their words",
               "- tasks: the steps they list, each with their words for when; if they list none, suggest up to 5 short, "
               "ordinary steps with \"\" for when",
               names_line,
               example("new goal: launch the newsletter by 30 October, write the first issue and set up the list",
                       filled(tool, {{"finish_by", "by 30 October"},
                                     {"name", "launch the newsletter"},
                                     {"tasks", vx::json::array({{{"title", "write the first issue"}, {"when", ""}},
                                                                {{"title", "set up the list"}, {"when", ""}}})}}))};
      break;
    case Tool::add_tasks_to_goal:
      // Even a single task goes into a list, because the field is an array in the schema.
      lines = {head, "- goal: their words naming the goal. " + names_line, "- tasks: their words naming each task",
               example("put the review call under the landing page",
                       filled(tool, {{"goal", "the landing page"}, {"tasks", vx::json::array({"the review call"})}}))};
      break;
    case Tool::remove_task:
      lines = {head, "- task: their words naming the task to remove",
               example("delete the old banner task", filled(tool, {{"task", "the old banner task"}}))};
      break;
    case Tool::find_prompt:
      lines = {head,
               "- words: the words to look for in the names, tags or text of their prompts, without the question words",
               example("find my prompt for cold emails", filled(tool, {{"words", "cold emails"}})),
               example("do I have a prompt for meeting notes", filled(tool, {{"words", "meeting notes"}}))};
      break;
    case Tool::create_snippet:
      // The trigger and the typed text are kept apart: "my address" is the title, and what follows
      // "type" is the notes.
      lines = {head, "- notes: the exact text to type, as they said it",
               "- title: the trigger words they will say, short, as they said them",
               example("make a snippet: when I say my address, type 12 MG Road, Pune",
                       filled(tool, {{"notes", "12 MG Road, Pune"}, {"title", "my address"}})),
               example("new snippet for my email, it is tamsin@example.com",
                       filled(tool, {{"notes", "tamsin@example.com"}, {"title", "my email"}}))};
      break;
    default:
      return "";
  }
  // The line break goes before each line except the first, so the note does not end in one.
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// All or nothing: one key word that was not heard empties the whole text and does not just lose
// that word. The cut comes before the check, so only the part that is kept has to have been said.
std::string copied_to(std::string_view text, std::string_view message, std::size_t limit) {
  const std::string kept(utf8::first_characters(collapsed(text), limit));
  return said(kept, message) ? kept : "";
}

// The two lists are read in separate try blocks, so a failure in one still leaves the other. Names
// added before a failure stay, and no std::exception reaches the caller; a list that stays empty
// is shown to the model as "none".
KnownNames names(sqlite3* db, std::string_view today) {
  KnownNames out;
  try {
    for (const tasks::Category& c : tasks::list_categories(db))
      if (out.categories.size() < 30) out.categories.push_back(c.name);
  } catch (const std::exception&) {
  }
  try {
    for (const goals::GoalCard& card : goals::list(db, today).goals)
      if (out.goals.size() < 30) out.goals.push_back(card.goal.name);
  } catch (const std::exception&) {
  }
  return out;
}

// Reads all the fields whatever the job is; those that the job does not have are normally absent
// and come out empty. The schema is not relied on here, as each value is checked again for type,
// length and source.
std::optional<Form> check_form_with(Tool tool, const vx::json& form, std::string_view message,
                                    const std::vector<std::string>& known) {
  if (!form.is_object()) return std::nullopt;
  Form f;
  // Free text goes through copied_to, so a field filled with words the person never used comes
  // back empty.
  auto free = [&](const char* key, std::size_t limit = 200) { return copied_to(text_of(form, key), message, limit); };
  f.title = free("title");
  f.when = free("when");
  f.length = free("length");
  f.deadline = free("deadline");
  f.remind = free("remind");
  f.category = name_checked(text_of(form, "category"), message, known);
  f.goal = name_checked(text_of(form, "goal"), message, known);
  f.priority = choice_checked(form, "priority", kPriorities);
  f.status = choice_checked(form, "status", kStatuses);
  // Only a snippet's text gets the longer limit, matching its schema; the notes of a task keep to
  // 200.
  f.notes = free("notes", tool == Tool::create_snippet ? 600 : 200);
  f.task = free("task");
  f.note = free("note");
  f.name = free("name");
  f.finish_by = free("finish_by");
  f.range = choice_checked(form, "range", kRanges);
  f.words = free("words");
  f.period = free("period");
  // These two options repeat those in fields_of, so a change to one list needs the same change in
  // the other.
  f.week = choice_checked(form, "week", {"this", "last"});
  f.day = free("day");

  const auto list = form.find("tasks");
  // A missing or wrongly shaped list does not spoil the form: the fields read so far are returned
  // without steps or tasks.
  if (list == form.end() || !list->is_array()) return f;
  // Caps the list again, in case the answer is longer than the schema allows. It counts the items
  // looked at, so blank or refused ones among the first eight are not made up for by later ones.
  const std::size_t looked = std::min<std::size_t>(list->size(), 8);
  for (std::size_t i = 0; i < looked; ++i) {
    const vx::json& item = (*list)[i];
    if (tool == Tool::create_goal && item.is_object()) {
      // Step titles are cut to 120 characters, shorter than the 200 of other text. A blank title
      // drops the step with its time.
      const std::string title(utf8::first_characters(collapsed(text_of(item, "title")), 120));
      if (title.empty()) continue;
      const bool heard = said(title, message);
      // Unlike other text, an unheard title is kept, but marked as suggested and stripped of its
      // time, since a time for a step the person never named cannot be theirs. A heard step keeps
      // its time only if that was said too.
      f.steps.push_back({title, heard ? copied_to(text_of(item, "when"), message, 200) : "", !heard});
    } else if (tool == Tool::add_tasks_to_goal && item.is_string()) {
      // Here an unheard name is dropped outright: the tasks in this job are the person's own, so
      // there is nothing to suggest.
      if (std::string kept = copied_to(item.get<std::string>(), message, 200); !kept.empty()) f.tasks.push_back(kept);
    }
  }
  return f;
}

}  // namespace assistant_tools
