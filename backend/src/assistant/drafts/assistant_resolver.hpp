#pragma once
// The change-draft dialogue of chat mode. A request that changes something becomes one Draft holding what the
// message and the model's form already say; the dialogue then asks for one missing slot at a time (a question
// message with chips), reads the chip or the typed reply into the Draft, and says when the Draft is complete.
// Between turns the Draft is the conversation's pending JSON: written with every key, read leniently, but a
// repeated key or a value of the wrong type makes the whole Draft unreadable (and so no Draft at all).
//
// Every reading of a day or time from the person's words goes through `normalise_time_words` (romanised Hindi
// time words become English ones) and then the when-phrase reader. Nothing here writes to a store.
//
// Files: _draft (the record, its JSON, questions), _time (time and length words), _names (category and goal
// names, spoken titles), _find (the task a request names), _start (starting a draft), _next (the next question),
// _answer (reading an answer).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/router/assistant_pushback.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/json.hpp"
#include "tasks/reminders.hpp"
#include "tasks/task_parse.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_repeat.hpp"

namespace assistant_resolver {

// ---- The Draft record ---------------------------------------------------------------------------------------

// The job position that names no job.
inline constexpr std::uint8_t kNoTool = 255;

struct Step {
  std::string title;
  std::optional<std::string> due_date, due_time;
  bool suggested = false;
  bool included = false;  // steps the dialogue makes start ticked
  std::optional<std::int64_t> task_id;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Choice {
  std::int64_t id = 0;
  std::string label;
  friend bool operator==(const Choice&, const Choice&) = default;
};

// A quick answer on a question card; only ever written.
struct Chip {
  std::string id, label;
  friend bool operator==(const Chip&, const Chip&) = default;
};

struct Draft {
  std::string tool;
  std::int64_t user_message_id = 0;
  std::optional<std::int64_t> question_id;
  std::optional<std::string> field;
  std::uint32_t tries = 0;
  std::vector<std::string> asked;
  std::string created_at;
  std::optional<std::string> title, due_date, due_time;
  bool start_half = false;
  std::vector<std::string> start_dates;
  std::optional<std::int64_t> length;
  std::optional<std::string> deadline_date, deadline_time;
  bool deadline_half = false;
  std::vector<std::string> deadline_dates;
  std::optional<std::string> reminder;
  std::optional<tasks::Repeat> repeat;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> category_said;
  std::optional<std::int64_t> goal_id;
  std::optional<std::string> goal_said;
  std::vector<Choice> choices;
  std::string choices_for;
  std::optional<std::string> priority, status, notes, note;
  bool cut_off = false;
  std::vector<std::string> warnings;
  std::optional<std::string> target_words;
  std::optional<std::int64_t> target_id;
  bool when_said = false;
  std::optional<std::string> finish_by;
  std::vector<Step> steps;
  std::optional<std::string> log_time;
  assistant_pushback::Ladder ladder;
  bool resume = false;
  std::optional<std::string> stop;

  // The job's position (0 to 24) for `tool` trimmed and compared exactly; kNoTool for anything else.
  std::uint8_t tool_position() const;
  static bool was_asked(const std::vector<std::string>& asked, std::string_view slot);
  friend bool operator==(const Draft&, const Draft&) = default;
};

// The name of a job position ("" for kNoTool or beyond).
std::string_view job_name(std::uint8_t position);

vx::ordered_json to_json(const Step& step);
vx::ordered_json to_json(const Choice& choice);
vx::ordered_json to_json(const Chip& chip);
// All 40 keys, nulls for absent values, `ladder` always an object.
vx::ordered_json to_json(const Draft& draft);
// Throw json_read::Error on a value of the wrong type.
Step step_from_json(const vx::json& value);
Choice choice_from_json(const vx::json& value);
Draft draft_from_json(const vx::json& value);
// The stored pending value as a Draft; none when it cannot be read.
std::optional<Draft> read_draft(const vx::json& value);
// Stored text read with the strict parse (a key given twice refuses the whole text).
std::optional<Draft> read_draft_text(std::string_view text);

// ---- Questions ------------------------------------------------------------------------------------------------

struct Ask {
  std::string text;
  std::vector<Chip> chips;
  std::string field;
  std::optional<std::string> placeholder;
  bool free_text = true;
  // The question message's payload: tool, field, chips, freeText, placeholder, status "open", answer, answeredAt.
  vx::ordered_json payload(std::string_view tool) const;
  friend bool operator==(const Ask&, const Ask&) = default;
};

Chip chip(std::string_view id, std::string_view label);
// One "id:N" chip per choice, then "none" with the given label; no placeholder, no typed answer.
Ask choice_ask(std::string_view field, std::string_view text, const std::vector<Choice>& choices,
               std::string_view none_label);

// ---- Time and length words ------------------------------------------------------------------------------------

// Romanised Hindi time words (and a few English ones) replaced by the words the when-phrase reader knows.
std::string normalise_time_words(std::string_view text);
// The when-phrase reading of the normalised text against today ("YYYY-MM-DD") and now ("HH:MM").
std::optional<task_parse::ParsedWhen> read(std::string_view text, std::string_view today, std::string_view now);
// A task length in minutes, 1 to 1440 from the quick phrases and the token walk.
std::optional<std::int64_t> read_length(std::string_view text, std::string_view today, std::string_view now);
// A reminder choice key ("none", "at_time", "day_before", or the reader's key).
std::optional<std::string> read_reminder(std::string_view text, std::string_view today, std::string_view now);
// Copy a reading of a start, or of a deadline, into the Draft.
void take_when(Draft& draft, const task_parse::ParsedWhen& reading);
void take_deadline(Draft& draft, const task_parse::ParsedWhen& reading);
// A bare reply made to read as a deadline: "Friday" becomes "by Friday".
std::string with_deadline_word(std::string_view text);

// Today's date text and the time now of a local day number and minute of the day.
std::string today_text(std::int64_t day);
std::string now_text(std::int64_t minute);

// The short when-text beside a task in a list of choices ("Tomorrow, 9:00 AM").
std::string choice_when(const tasks::Task& task, std::int64_t today);

// ---- Names and spoken titles ----------------------------------------------------------------------------------

// A match together with the name as said.
struct Named {
  assistant_tools::Match match;
  std::optional<std::string> said;
};
// The category or goal the slot's name or the message names; none when neither names one.
std::optional<Named> named(std::string_view slot_name, std::string_view message,
                           const std::optional<std::string>& title,
                           const std::vector<assistant_tools::Candidate>& candidates);
void apply_name(const std::optional<Named>& outcome, const std::optional<std::string>& said, bool goal, Draft& draft);
// Spoken words cleaned into a task title; none when nothing but filler words is left.
std::optional<std::string> real_title(std::string_view spoken);

// ---- The task a request names ---------------------------------------------------------------------------------

using TaskMatch = std::variant<std::monostate, tasks::Task, std::vector<tasks::Task>>;  // none, one, several
// Throws vx::Failure with the store's sentence.
TaskMatch find_tasks_in(sqlite3* db, std::string_view words, bool with_reminders, bool with_done);
int title_score(std::string_view words, std::string_view title);
std::vector<tasks::Task> one_per_title(std::vector<tasks::Task> list);
TaskMatch find_named_in_message(sqlite3* db, std::string_view message);
bool names_a_finished_task(sqlite3* db, std::string_view words);
std::optional<std::int64_t> last_card_task(const std::vector<assistant_store::Message>& cards);
std::vector<Choice> target_choices(const std::vector<tasks::Task>& list, std::int64_t today);

// ---- The dialogue -----------------------------------------------------------------------------------------------

// What the dialogue does next: ask, say one sentence and end, or build the card.
struct Next {
  enum class Kind { Question, Sentence, Ready } kind = Kind::Ready;
  Ask ask;
  std::string sentence;
  static Next question(Ask ask) { return {Kind::Question, std::move(ask), {}}; }
  static Next say(std::string sentence) { return {Kind::Sentence, {}, std::move(sentence)}; }
  static Next ready() { return {}; }
};

// The target of a change settled, or the question or sentence that stands instead (none when settled).
std::optional<Next> resolve_target(sqlite3* db, Draft& draft, const reminders::Ctx& ctx,
                                   std::optional<std::int64_t> card_task, bool with_reminders);

// A new Draft from the job's filled form and the message; throws vx::Failure when the category or goal list
// cannot be read.
Draft start_draft(sqlite3* db, std::uint8_t job, const assistant_tools::Form& form, std::string_view message,
                  const reminders::Ctx& ctx);
// Throws vx::Failure with the store's sentence.
Next next_step(sqlite3* db, Draft& draft, const reminders::Ctx& ctx, std::optional<std::int64_t> card_task);

Ask date_ask(const std::vector<std::string>& dates, const reminders::Ctx& ctx, bool deadline);
Ask half_ask(std::string_view time, bool deadline);
Ask length_ask();
Ask deadline_ask(const Draft& draft, std::int64_t today);
Ask reminder_ask();
Ask start_ask(sqlite3* db, const Draft& draft, const reminders::Ctx& ctx);
std::string chip_day(std::int64_t day, std::int64_t today);
void spread_steps(Draft& draft, std::int64_t today);
std::string strip_article(std::string_view text);

// A chip id or a typed text.
struct Reply {
  std::string chip, text;
};
struct Answer {
  enum class Kind { Taken, NotRead, Failed } kind = Kind::Taken;
  std::string sentence;  // for Failed
};
inline constexpr const char* kLeftIt = "Okay, I have left it.";
inline constexpr const char* kCouldNotRead =
    "I could not read that, so I have left it. Try again with the details in one message.";
Answer answer(sqlite3* db, Draft& draft, const Reply& reply, const reminders::Ctx& ctx);

}  // namespace assistant_resolver
