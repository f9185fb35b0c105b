// What a turn gives its model and how much: the earlier messages, the short snapshot of open tasks, and the size
// estimate with the fitting that keeps the conversation within the engine's budget before every request. The
// estimate is one pass over the characters, no tokenizer: digits and ASCII punctuation count one each, other
// ASCII a third, anything beyond ASCII two, and every message eight more.
#include "assistant/agent/assistant_agent.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/utf8.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_list.hpp"
#include "tasks/tasks_services.hpp"

namespace assistant_agent {
namespace {

// Gathers what a model is given and trims it to size. history_for and snapshot cap their own
// output by count and by characters, before any token estimate; fit then works on the assembled
// list, first blanking older tool results and then dropping the oldest messages after the first.
// It knows a tool result only by its role and opening words, so these must match what
// result_message writes. The last helpers read row counts from results and carry fields over to a
// rebuilt card.
constexpr std::size_t kHistoryLocal = 4, kHistoryCloud = 10, kHistoryCharsLocal = 500, kHistoryCharsCloud = 2000;
constexpr std::size_t kSnapshotLines = 40, kSnapshotChars = 1500, kSnapshotTitle = 50;
constexpr std::uint32_t kSnapshotList = 200;
constexpr std::size_t kMessageOverhead = 8, kFitMargin = 4;
constexpr std::string_view kResultOpening = "Result of ";
constexpr std::string_view kDropped = "(earlier result dropped to make room)";

bool counts_one(char32_t c) {
  // The ranges leave out letters, the space and control characters, which the estimate counts at a
  // third each.
  return (c >= '0' && c <= '9') || (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

std::string snapshot_line(const tasks::Task& task) {
  std::string when;
  // A due date wins over a deadline, and a due time is shown only beside its date.
  if (task.due_date) when = *task.due_date + (task.due_time ? " " + *task.due_time : "");
  else if (task.deadline_date) when = "deadline " + *task.deadline_date;
  else when = "no date";
  return "\n" + std::to_string(task.id) + " | " + title_short(task.title, kSnapshotTitle) + " | " + when + " | " +
         task.status + " | " + task.category.value_or("-") + " | " + task.goal.value_or("-");
}

bool is_result(const assistant_engine::ChatMessage& message) {
  return message.role == "user" && message.content.starts_with(kResultOpening);
}

}  // namespace

Messages history_for(sqlite3* store, const Turn& turn, bool local) {
  // Reading ends at the id just before the turn's own message, which keeps that message out of the
  // history.
  const auto stored = assistant_store::context_messages(store, turn.conversation_id, turn.user_message_id - 1);
  std::vector<const assistant_store::Message*> kept;
  for (const auto& message : stored)
    if (message.role == "user" || message.role == "assistant") kept.push_back(&message);
  const std::size_t most = local ? kHistoryLocal : kHistoryCloud;
  const std::size_t chars = local ? kHistoryCharsLocal : kHistoryCharsCloud;
  Messages out;
  // Starts at the newest messages that fit the count: with 14 kept and a limit of 10 it begins at
  // index 4. The comparison comes first because the unsigned subtraction would wrap for a short
  // history.
  for (std::size_t i = kept.size() > most ? kept.size() - most : 0; i < kept.size(); ++i) {
    const auto& message = *kept[i];
    assistant_engine::ChatMessage model(message.role, title_short(message.text, chars));
    if (message.role == "assistant") model.source = "assistant";
    out.push_back(std::move(model));
  }
  return out;
}

std::string snapshot(sqlite3* tasks_db, const reminders::Ctx& ctx) {
  const std::string today = tasks::date_text(ctx.day);
  tasks::Counts counts{};
  // Each read fails on its own. Failed counts stay at zero, and a failed list further down leaves
  // just the summary line, so the snapshot still returns text.
  try {
    counts = tasks::counts(tasks_db, today);
  } catch (const std::exception&) {
  }
  std::size_t goal_count = 0;
  try {
    goal_count = goals::list(tasks_db, today).goals.size();
  } catch (const std::exception&) {
  }
  std::string out = std::to_string(counts.open) + " open tasks, " + std::to_string(counts.earlier) + " overdue, " +
                    std::to_string(counts.today) + " due today, " + std::to_string(goal_count) + " goals in progress.";
  tasks::TaskList list;
  try {
    tasks::ListFilter filter;
    filter.view = "today";
    filter.limit = kSnapshotList;
    list = tasks::list_tasks(tasks_db, filter, today);
  } catch (const std::exception&) {
    return out;
  }
  std::vector<const tasks::Task*> shown;
  // Overdue tasks come first, so they are the last to be lost to the limits below. Reminders are
  // skipped.
  for (const auto* group : {&list.earlier, &list.rows})
    for (const auto& task : *group)
      if (task.kind != "reminder") shown.push_back(&task);
  if (shown.empty()) return out;
  out += "\nOverdue first, then due today:";
  std::size_t written = 0;
  std::size_t out_chars = utf8::length(out);
  for (const auto* task : shown) {
    if (written == kSnapshotLines) break;
    const std::string line = snapshot_line(*task);
    const std::size_t line_chars = utf8::length(line);
    // A line goes in whole or not at all, and the first that does not fit ends the list. The
    // length is kept as a running sum to avoid measuring the whole text again for each task.
    if (out_chars + line_chars > kSnapshotChars) break;
    out += line;
    out_chars += line_chars;
    ++written;
  }
  // Tells the model that the list is cut: 45 tasks with 40 written give "and 5 more". This line is
  // added after the character limit was applied, and it counts only tasks that were fetched.
  if (written < shown.size())
    out += "\n(and " + std::to_string(shown.size() - written) + " more: use list_tasks)";
  return out;
}

std::size_t estimate(const assistant_engine::ChatMessage& message) {
  std::size_t sum = 0, plain = 0;
  const std::string_view text = message.content;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = utf8::decode(text, at);
    if (c >= 0x80) sum += 2;
    else if (counts_one(c)) sum += 1;
    else ++plain;
  }
  // The third is rounded up. "Move 2 tasks." has 11 letters and spaces, giving 4, plus 1 for the
  // digit, 1 for the full stop and 8 for the message: 14.
  return sum + (plain + 2) / 3 + kMessageOverhead;
}

std::size_t estimate(const Messages& messages) {
  std::size_t sum = 0;
  for (const auto& message : messages) sum += estimate(message);
  return sum;
}

// prefix is the number of leading messages, the first included, that come before the turn's own
// steps. Messages from prefix on may be shortened but are never erased. On false the list stays
// trimmed as far as it got, and prefix matches it.
bool fit(Messages& messages, std::size_t& prefix, std::size_t budget) {
  // Each message is estimated once; a change re-estimates only the message it changed.
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (const auto& message : messages) total += sizes.emplace_back(estimate(message));
  for (;;) {
    // The margin is added to the total rather than taken from the budget, which would wrap below
    // zero for a budget under 4.
    if (budget >= total + kFitMargin) return true;
    std::optional<std::size_t> newest_result;
    for (std::size_t i = 0; i < messages.size(); ++i)
      if (is_result(messages[i])) newest_result = i;
    std::optional<std::size_t> shorten;
    // Takes the oldest result not yet shortened and spares the newest, which the model has yet to
    // work with. The check of the ending keeps a result from being chosen twice, so the loop comes
    // to an end.
    for (std::size_t i = prefix; i < messages.size() && !shorten; ++i)
      if (is_result(messages[i]) && !messages[i].content.ends_with(kDropped) && i != newest_result) shorten = i;
    if (shorten) {
      std::string& content = messages[*shorten].content;
      // Keeps the part before the first colon, so "Result of get_task: {...}" still tells the
      // model which tool ran.
      content = content.substr(0, content.find(':')) + ": " + std::string(kDropped);
      total -= sizes[*shorten];
      total += sizes[*shorten] = estimate(messages[*shorten]);
      continue;
    }
    // Index 0 is never dropped. With prefix 4, the messages at 1, 2 and 3 can go, oldest first;
    // then prefix is 1 and nothing is left to give up.
    if (prefix < 2) return false;
    total -= sizes[1];
    sizes.erase(sizes.begin() + 1);
    messages.erase(messages.begin() + 1);
    --prefix;
  }
}

std::string title_short(std::string_view text, std::size_t most) {
  // White space is collapsed before the cut, so that a line break in a title cannot split a
  // snapshot line.
  return assistant_agent_tools::short_text(utf8::collapse_white_space(text), most);
}

std::optional<std::uint64_t> rows_of(const vx::json& result) {
  if (!result.is_object()) return std::nullopt;
  for (const char* key : {"shown", "staged"}) {
    auto found = result.find(key);
    if (found == result.end()) continue;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return std::uint64_t(found->get<std::int64_t>());
    // A count that is present but unusable, such as a negative one, ends the search for keys, and
    // the length of "rows" is tried instead.
    break;
  }
  auto rows = result.find("rows");
  if (rows != result.end() && rows->is_array()) return rows->size();
  return std::nullopt;
}

std::optional<std::string> code_of(std::string_view failure) { return assistant_lane::failure_code(failure); }

// build_card starts a payload from nothing, so these fields would vanish whenever the ticks
// change. Old values replace fresh ones, and keys the old card lacks are left alone.
void keep_extras(vx::json& fresh, const vx::json& old) {
  if (!old.is_object() || !fresh.is_object()) return;
  for (const char* key : {"agent", "steps", "runtime", "job", "applied"})
    if (auto found = old.find(key); found != old.end()) fresh[key] = *found;
}

}  // namespace assistant_agent
