// The app's own reader of dates and times in words, as a tool for the model and as the reader of the repeat that a
// staged task names (words, or a rule object).
#include "assistant/agent/assistant_agent_tools.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/task_parse.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_repeat_words.hpp"

namespace assistant_agent_tools {
namespace {

// An empty optional becomes JSON null instead of leaving its key out, so the object from
// parse_when has the same keys for every reading.
template <typename T>
vx::json null_or(const std::optional<T>& value) {
  return value ? vx::json(*value) : vx::json(nullptr);
}

// Relative words are read against the day and minute in ctx, not the system clock. A result that
// is not a ParsedWhen becomes nullopt, so callers choose their own sentence for the failure.
std::optional<task_parse::ParsedWhen> read_words(std::string_view words, const reminders::Ctx& ctx) {
  auto reading = task_parse::parse_when(assistant_resolver::normalise_time_words(words), tasks::date_text(ctx.day),
                                        tasks::clock_of_minute(ctx.minute));
  if (auto* parsed = std::get_if<task_parse::ParsedWhen>(&reading)) return std::move(*parsed);
  return std::nullopt;
}

}  // namespace

vx::json parse_when(const reminders::Ctx& ctx, const Args& args) {
  args.only({"text"});
  const std::string text = args.text("text").value_or("");
  if (text.empty()) throw vx::Failure("text is missing. Give the words to read, like \"next friday 4pm\".");
  const auto reading = read_words(text, ctx);
  if (!reading) throw vx::Failure("I could not read that date.");
  // Stays unset when there is no repeat or when repeat_words gives nothing back, so the model gets
  // null and not an empty string.
  std::optional<std::string> repeat;
  if (reading->repeat)
    if (std::string words = tasks::repeat_words(*reading->repeat, reading->due_date); !words.empty()) repeat = words;
  return {{"dueDate", null_or(reading->due_date)},
          {"dueTime", null_or(reading->due_time)},
          {"lengthMin", null_or(reading->duration_min)},
          {"deadlineDate", null_or(reading->deadline_date)},
          {"deadlineTime", null_or(reading->deadline_time)},
          {"repeat", null_or(repeat)},
          {"reminder", null_or(reading->reminder)},
          {"unsure", reading->unsure},
          {"ambiguous", reading->ambiguous},
          {"isReminder", reading->kind == "reminder"}};
}

// Text goes through the same word reader as parse_when, and any other JSON value is taken as a
// rule. Either way a value that cannot be read ends in a vx::Failure.
tasks::Repeat repeat_of(const reminders::Ctx& ctx, const vx::json& value) {
  if (value.is_string()) {
    const std::string words = utf8::lower(utf8::trim_white_space(value.get_ref<const std::string&>()));
    // A reading counts only if it carries a repeat; a plain date is not enough. " Monday" becomes
    // "monday", and if that gives no repeat, "every monday" is tried next.
    for (const std::string& reading : {words, "every " + words})
      if (const auto parsed = read_words(reading, ctx); parsed && parsed->repeat) return *parsed->repeat;
    throw vx::Failure("I could not read that repeat. Use words like daily, every weekday, every monday, monthly.");
  }
  try {
    return tasks::repeat_from_json(value);
  } catch (const std::exception&) {
    throw vx::Failure("repeat must be words like \"every monday\".");
  }
}

}  // namespace assistant_agent_tools
