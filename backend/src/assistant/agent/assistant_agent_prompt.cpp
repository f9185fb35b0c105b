// The agent's system prompt, word for word: who it is and where it runs, the date facts it works dates out from,
// what the person chose to share, the step rules, the catalogue, two worked examples and the task snapshot.
#include "assistant/agent/assistant_agent.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_agent {
namespace {

// Joins plain values into one string: a day number, a minute of the day, a zone offset in minutes,
// the person's facts and a ready-made task list. system_prompt writes the opening sentences and
// then appends facts_line and body, while the small helpers turn the numbers into words. Each
// appended piece brings its own leading line breaks, so the pieces are joined without separators.
// The dates in the opening and in the worked examples come from the same day number, which keeps
// them in step with each other.
constexpr const char* kDefaultName = "Kolva";
// Index 0 must stay Sunday, because date_in_words computes its index on that footing.
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The % operator keeps the sign of the dividend, so -3 % 7 is -3; adding m and reducing again
// gives 4. This keeps days before day 0 from producing a negative array index. m must be positive.
std::int64_t floor_mod(std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; }

// Pads to two digits, so 5 gives "05" and 12 stays "12". Callers pass values that are not
// negative; zone_words strips the sign first for this reason.
std::string two(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Reads month and day of month back out of the YYYY-MM-DD text by position, so it depends on that
// exact layout. The weekday comes from the number itself: day 0 is a Thursday, index 4, hence the
// + 4. Day 20742 is 2026-10-16, and 20746 mod 7 is 5, which gives "Friday 16 October 2026".
std::string date_in_words(std::int64_t day) {
  const std::string iso = tasks::date_text(day);
  const int month = std::stoi(iso.substr(5, 2)), dom = std::stoi(iso.substr(8, 2));
  return std::string(kWeekdays[floor_mod(day + 4, 7)]) + " " + std::to_string(dom) + " " + kMonths[month - 1] + " " +
         iso.substr(0, 4);
}

// Takes minutes since midnight. Hours 0 and 12 both reduce to 0 and are shown as 12: minute 5
// gives "12:05 AM", 725 gives "12:05 PM" and 810 gives "1:30 PM".
std::string clock_words(std::int64_t minute) {
  std::int64_t hour = (minute / 60) % 12;
  if (hour == 0) hour = 12;
  return std::to_string(hour) + ":" + two(minute % 60) + (minute < 720 ? " AM" : " PM");
}

std::string zone_words(std::int64_t offset) {
  // The sign is set aside before dividing, so that hours and minutes are both padded as positive
  // numbers: -210 becomes "UTC-03:30" and 330 becomes "UTC+05:30".
  const std::int64_t size = offset < 0 ? -offset : offset;
  return std::string("UTC") + (offset < 0 ? "-" : "+") + two(size / 60) + ":" + two(size % 60);
}

std::string facts_line(const assistant_context::Facts& facts) {
  // Without the person's consent nothing from these fields reaches the prompt. The assistant's own
  // name is not covered by this switch; system_prompt reads it separately.
  if (!facts.share) return "";
  std::vector<std::string> items;
  auto add = [&](std::string_view prefix, std::string_view text) {
    // A field of nothing but white space counts as not given, so no prefix is left standing
    // without a value.
    const std::string_view trimmed = utf8::trim_white_space(text);
    if (!trimmed.empty()) items.push_back(std::string(prefix) + std::string(trimmed));
  };
  if (facts.person_name) add("their name is ", *facts.person_name);
  add("how they like to work: ", facts.how_i_work);
  add("about them: ", facts.about);
  if (items.empty()) return "";
  std::string line = "\nWhat the person told you: ";
  for (std::size_t i = 0; i < items.size(); ++i) line += (i ? "; " : "") + items[i];
  return line + ".";
}

std::string body(std::int64_t day, std::string_view snapshot_text) {
  const std::string today = tasks::date_text(day), tomorrow = tasks::date_text(day + 1);
  // The + 3 makes Monday the start of the week: day 0, a Thursday, lies 3 days after its Monday.
  // For Friday 2026-10-16 the remainder is 4, so monday is 12 October and last week runs from 5 to
  // 11 October.
  const std::int64_t monday = day - floor_mod(day + 3, 7);
  const std::string last_monday = tasks::date_text(monday - 7), last_sunday = tasks::date_text(monday - 1);
  std::string out =
      "\n\nHow you work:\n"
      "- Use the tools to read the person's tasks, goals and reminders. Never invent an id, a title, a date or a "
      "number: use only what a tool returned or the person said.\n"
      "- To change anything, call a change tool. It only proposes: the person sees your changes as one card and "
      "presses it. Say in your answer what you proposed, in one short line.\n"
      "- To change many tasks, read their ids first with list_tasks, then call one change tool with all the ids.\n"
      "- Work out dates yourself from today's date. Dates in tool arguments are YYYY-MM-DD and times are 24-hour "
      "HH:MM.\n"
      "- If you need something from the person to go on, ask one short question in your answer instead of "
      "guessing.\n"
      "- For a greeting or a general question, just answer. Be brief and plain. Always reply in English. No emojis, "
      "no long dashes, no bold or headings.\n"
      "- Every reply of yours is one JSON object with the keys action, say, tool, with. To use a tool: action "
      "\"call\", say \"\", tool its name, with its arguments. When you are done: action \"answer\", say your answer, "
      "tool \"\", with {}. One tool call per reply.\n\n";
  out += assistant_agent_tools::catalogue();
  // The examples carry real dates worked out from today, so the model sees "tomorrow" and "last
  // week" already turned into the arguments a tool takes. Their JSON is written by hand and must
  // follow the reply keys named in the rules above and the tools' argument names.
  out += "\n\nExample 1. The person says: move all today's pending tasks to tomorrow\n"
         "{\"action\":\"call\",\"say\":\"\",\"tool\":\"list_tasks\",\"with\":{\"range\":\"today\"}}\n"
         "Result of list_tasks: {\"total\":2,\"rows\":[{\"id\":4,\"title\":\"Call the bank\",\"due\":\"" +
         today + "\",\"status\":\"todo\"},{\"id\":7,\"title\":\"Send the invoice\",\"due\":\"" + today +
         "\",\"status\":\"todo\"}]}\n"
         "{\"action\":\"call\",\"say\":\"\",\"tool\":\"move_tasks\",\"with\":{\"due_date\":\"" +
         tomorrow +
         "\",\"ids\":[4,7]}}\n"
         "Result of move_tasks: {\"ok\":true,\"staged\":2}\n"
         "{\"action\":\"answer\",\"say\":\"I will move 2 tasks to tomorrow. Press the card to confirm.\",\"tool\":\"\","
         "\"with\":{}}\n"
         "Example 2. The person says: what did I finish last week\n"
         "{\"action\":\"call\",\"say\":\"\",\"tool\":\"search_completed\",\"with\":{\"from\":\"" +
         last_monday + "\",\"to\":\"" + last_sunday +
         "\"}}\n"
         "Result of search_completed: {\"total\":1,\"rows\":[{\"id\":3,\"title\":\"Send tile options\",\"doneOn\":\"" +
         last_monday +
         "\"}]}\n"
         "{\"action\":\"answer\",\"say\":\"Last week you finished 1 task: Send tile options.\",\"tool\":\"\","
         "\"with\":{}}\n"
         "(These are examples. The real ids and titles come from the tools and the list below.)\n\n"
         "The person's tasks right now (id | title | when | status | category | goal):\n";
  // Goes last because the text just before it ends with the column heading for these rows.
  out += snapshot_text;
  return out;
}

}  // namespace

std::string system_prompt(const assistant_context::Facts& facts, std::int64_t day, std::int64_t minute,
                          std::int64_t offset, bool local, std::string_view snapshot_text) {
  std::string name(utf8::trim_white_space(facts.assistant_name));
  // A blank name falls back to the default, so the first sentence never reads "You are , the
  // assistant".
  if (name.empty()) name = kDefaultName;
  std::string out = "You are " + name + ", the assistant inside Voxmere. You run " +
                    (local ? "on the person's own computer" : "on the cloud engine the person chose") +
                    ". You are software, not a person.\nToday is " + date_in_words(day) + " (" +
                    tasks::date_text(day) + "), " + clock_words(minute) + ", time zone " + zone_words(offset) + ".";
  // Adds nothing, not even a line break, when there is nothing to share.
  out += facts_line(facts);
  out += body(day, snapshot_text);
  return out;
}

}  // namespace assistant_agent
