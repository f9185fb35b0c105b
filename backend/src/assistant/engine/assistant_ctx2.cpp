/*
 * Builds the context of one runtime step and fits it to the engine's token window. assemble takes
 * a starting budget of limits, renders the context under it, estimates the tokens, and while they
 * are over the target lowers one limit and renders again from the untouched input. The system text
 * is not cut to fit; the chat tail, the task text and the earlier exchanges carry the cuts.
 * tail_items makes the chat tail items from stored messages, jobs and card notes. Nothing is kept
 * between calls.
 */
#include "assistant/engine/assistant_ctx2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "assistant/chat/assistant_context.hpp"
#include "assistant/engine/assistant_compact.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/civil_days.hpp"
#include "common/utf8.hpp"
#include "tasks/reminders_phrases.hpp"

namespace assistant_ctx2 {

namespace {

// Tokens of the window that the context is not meant to use: a local window of 4096 leaves a
// target of 3196.
constexpr std::uint32_t kCloudReserve = 2500;
constexpr std::uint32_t kLocalReserve = 900;
constexpr std::uint32_t kMessageOverhead = 8;
constexpr std::uint32_t kRequestOverhead = 20;
constexpr std::size_t kResultFloor = 80;
constexpr std::size_t kPackFrom = 160;
constexpr const char* kResultCutMark = "...(cut: ask for the next page or a narrower read)";
constexpr const char* kPackMark = "\n...(cut)\n";

std::size_t chars(std::string_view text) { return utf8::length(text); }
std::string first(std::string_view text, std::size_t most) { return std::string(utf8::first_characters(text, most)); }

// The task text before its pack cut, and the lines after it.
struct TaskParts {
  std::string pack;
  std::string after;
};

struct Pass {
  Rendering rendering;
  std::size_t pack_chars = 0;  // characters of the task text that the pack cut may shorten
};

// Counts over all the job's entities, not just those behind the hidden receipts, in the fixed
// order of kHow and without zeros, as in (3 made, 1 done).
std::string change_counts(const std::vector<assistant_jobs::Entity>& entities) {
  static constexpr std::array<std::string_view, 6> kHow = {"made", "changed", "done", "reopened", "removed", "staged"};
  std::string counts;
  for (std::string_view how : kHow) {
    const auto n = std::count_if(entities.begin(), entities.end(), [&](const auto& e) { return e.how == how; });
    if (n > 0) counts += fmt::format("{}{} {}", counts.empty() ? "" : ", ", n, how);
  }
  return counts.empty() ? "" : " (" + counts + ")";
}

std::string job_block(const assistant_jobs::Job& job, const Budget& budget, bool focus) {
  std::string text = "JOB\nask: " + cut(job.goal, budget.goal_chars) + "\n";
  if (!job.plan.empty()) text += plan_text(job, focus) + "\n";
  if (!job.receipts.empty()) {
    text += "done so far:\n";
    // Receipts are shown from the end of the list: of 12 with a limit of 8, the last 8 appear and
    // the others become the line earlier: 4 lines.
    const std::size_t shown = std::min<std::size_t>(job.receipts.size(), budget.receipts);
    if (job.receipts.size() > shown)
      text += fmt::format("earlier: {} lines{}\n", job.receipts.size() - shown, change_counts(job.entities));
    for (std::size_t i = job.receipts.size() - shown; i < job.receipts.size(); ++i)
      text += "- " + job.receipts[i].text + "\n";
  }
  if (!job.last_error.empty()) text += "stuck: " + cut(job.last_error, 160) + "\n";
  return text;
}

std::string touched_block(const StepContext& context, const Budget& budget) {
  std::vector<const assistant_jobs::Entity*> listed;
  auto listed_already = [&](const assistant_jobs::Entity& e) {
    return std::any_of(listed.begin(), listed.end(), [&](const auto* l) { return l->kind == e.kind && l->id == e.id; });
  };
  // The job's own entities come first, the last one leading; one from the context's list is then
  // added only if its kind and id are not listed yet. The kind is compared too because the same
  // number can stand for a goal, written g7, or for something else, written 7.
  if (context.job)
    for (auto it = context.job->entities.rbegin(); it != context.job->entities.rend(); ++it) listed.push_back(&*it);
  for (const auto& entity : context.entities)
    if (!listed_already(entity)) listed.push_back(&entity);
  if (budget.entities == 0 || listed.empty()) return "";
  std::string text = "touched (id|title|how, newest first):\n";
  for (std::size_t i = 0; i < listed.size() && i < budget.entities; ++i) {
    const auto& e = *listed[i];
    std::string title = e.title;
    // The bar separates the columns, so one inside a title would shift them.
    std::replace(title.begin(), title.end(), '|', '/');
    text += (e.kind == "goal" ? "g" : "") + std::to_string(e.id) + "|" + cut(title, 40) + "|" + e.how + "\n";
  }
  return text;
}

std::string overview_block(const assistant_tools2::World& world, const Budget& budget) {
  std::string text = "tasks: " + world.headline + "\n";
  // One allowance runs across the groups. Groups met after it is used up are not named but still
  // counted: with groups of 5 and 4 rows, 3 omitted and a limit of 6, six rows show and the last
  // line says +6 more.
  std::uint64_t left = budget.overview_rows;
  std::size_t total = world.omitted, shown = 0;
  for (const auto& [name, rows] : world.groups) {
    total += rows.size();
    if (left == 0) continue;
    text += utf8::lower(name) + ":\n";
    for (std::size_t i = 0; i < rows.size() && left > 0; ++i, --left, ++shown) text += "- " + rows[i] + "\n";
  }
  if (total > shown && budget.overview_rows > 0) text += fmt::format("(+{} more: find_tasks)\n", total - shown);
  // With no rows allowed, the model is still told that there are tasks and which tools read them.
  if (budget.overview_rows == 0 && total > 0) text += "(rows: overview or find_tasks)\n";
  return text;
}

std::string last_line(const StepContext& context, const Budget& budget, bool focus) {
  // After the first step of a job the person's words are not repeated here; the ask stands in the
  // JOB block.
  if (context.job && !context.first_step) {
    if (focus) return "next: do 'now' part. when part finished, done true.";
    if (context.cloud) return "next: continue. when ask finished, answer in plain words, no tool call.";
    return "next: continue. when ask finished, say final answer and done true.";
  }
  return "person says: " + cut(context.words, budget.words_chars);
}

TaskParts task_parts(const StepContext& context, const Budget& budget, bool focus) {
  TaskParts parts;
  // Whatever goes into pack can be lost to the pack cut; the note and the last line go into after,
  // which that cut never reaches.
  if (context.job) parts.pack += job_block(*context.job, budget, focus);
  parts.pack += touched_block(context, budget);
  if (context.world) parts.pack += overview_block(*context.world, budget);
  if (context.note) parts.after += cut(*context.note, 300) + "\n";
  parts.after += last_line(context, budget, focus);
  return parts;
}

std::vector<ChatMessage> tail_messages(const StepContext& context, const Budget& budget) {
  const std::uint64_t v = window_units(context.window);
  std::vector<ChatMessage> messages;
  if (budget.summary && !utf8::trim_white_space(context.summary).empty())
    messages.emplace_back("system", "Earlier in this chat (summary): " +
                                        cut(context.summary, context.cloud ? 1200 : 400 * v));
  const std::size_t limit = context.cloud ? 800 : 200 * v;
  const std::size_t shown = std::min<std::size_t>(context.tail.size(), budget.tail_messages);
  for (std::size_t i = context.tail.size() - shown; i < context.tail.size(); ++i) {
    const TailItem& item = context.tail[i];
    // Job digests and card notes arrive with plain_cut set and are only cut, since compaction
    // could drop words inside a task's title; the chat's own words are compacted.
    std::string text = item.plain_cut ? cut(item.text, limit) : assistant_compact::compact(item.text, limit);
    if (text.empty()) continue;
    ChatMessage message(item.role, std::move(text));
    message.source = item.role == "assistant" ? "assistant" : "person";
    messages.push_back(std::move(message));
  }
  return messages;
}

std::vector<Exchange> kept_exchanges(const StepContext& context, const Budget& budget) {
  // Takes the latest exchanges as copies, so the shortening below leaves the context whole for the
  // next pass.
  const std::size_t kept = std::min<std::size_t>(context.exchanges.size(), budget.exchanges);
  std::vector<Exchange> exchanges(context.exchanges.end() - std::ptrdiff_t(kept), context.exchanges.end());
  for (Exchange& exchange : exchanges) {
    // An exchange without calls counts as one, which avoids a division by zero. The limit is
    // shared among the calls: 8000 over 4 gives 2000 each, while 200 over 5 would give 40 and is
    // raised to the floor of 80. The cut mark comes on top of that.
    const std::size_t calls = std::max<std::size_t>(exchange.calls.size(), 1);
    const std::size_t most = std::max<std::size_t>(std::max<std::size_t>(budget.result_chars / calls, 1), kResultFloor);
    for (Result& result : exchange.results)
      if (chars(result.text) > most) result.text = first(result.text, most) + kResultCutMark;
  }
  return exchanges;
}

Pass render_pass(const StepContext& context, const Budget& budget, bool focus) {
  Pass pass;
  Rendering& r = pass.rendering;
  r.system = system_text(context);
  r.tail = tail_messages(context, budget);
  TaskParts parts = task_parts(context, budget, focus);
  if (budget.pack_chars && chars(parts.pack) > *budget.pack_chars)
    parts.pack = first(parts.pack, *budget.pack_chars) + kPackMark;
  pass.pack_chars = std::min(chars(parts.pack), std::size_t(budget.pack_chars.value_or(SIZE_MAX)));
  r.task = parts.pack + parts.after;
  r.exchanges = kept_exchanges(context, budget);
  return pass;
}

// Halves a limit but holds it at a floor: with below 3 and becomes 2, a limit of 8 goes to 4, then
// 2, and stays at 2.
std::uint64_t halved_to(std::uint64_t value, std::uint64_t below, std::uint64_t becomes) {
  value /= 2;
  return value < below ? becomes : value;
}

// The first cut whose condition holds, applied; its name, or none when nothing is left to cut.
const char* apply_cut(Budget& b, const Pass& pass) {
  // Each return lowers its limit first and then yields the name, by the comma operator. The order
  // decides what is given up first: the chat tail goes before all else, and a later limit is
  // touched only when those above it are at their floors.
  if (b.tail_messages > 0) return --b.tail_messages, "older chat tail";
  if (b.summary) return b.summary = false, "summary";
  if (b.overview_rows > 0) {
    // Takes a quarter, at least one row, so the limit does reach zero: 32, 24, 18, 14, 11 and so
    // on.
    b.overview_rows -= std::min(b.overview_rows, std::max<std::uint64_t>(b.overview_rows / 4, 1));
    return "overview rows";
  }
  if (b.receipts > 2) return b.receipts = std::max<std::uint64_t>(b.receipts / 2, 2), "older receipts";
  if (b.entities > 3) return b.entities = std::max<std::uint64_t>(b.entities / 2, 3), "older entities";
  // Two thirds each time down to 200: a limit of 1500 goes to 1000, 666, 444, 296 and 200.
  if (b.result_chars > 200)
    return b.result_chars = std::max<std::uint64_t>(b.result_chars * 2 / 3, 200), "latest result cut harder";
  // One exchange stays, the latest, so the next step can see what its last calls returned.
  if (b.exchanges > 1) return --b.exchanges, "older exchanges";
  if (b.goal_chars > 120) return b.goal_chars = std::max<std::uint64_t>(b.goal_chars / 2, 120), "goal cut";
  if (b.words_chars > 200)
    return b.words_chars = std::max<std::uint64_t>(b.words_chars * 2 / 3, 200), "the person's words cut";
  // The pack cut shortens only the text before the note and the last line, so its next limit is taken from that
  // part: measured on the whole task text it could stop shrinking and the loop would never end.
  if (chars(pass.rendering.task) > kPackFrom && pass.pack_chars > 0) {
    // A tenth, at least 20 characters: 500 leaves 450, and 15 leaves 0, after which no cut remains
    // and the loop in assemble ends.
    const std::size_t less = std::max<std::size_t>(pass.pack_chars / 10, 20);
    b.pack_chars = pass.pack_chars > less ? pass.pack_chars - less : 0;
    return "the pack cut";
  }
  return nullptr;
}

// When sizing, the error mark is written for every call, so the counted text is at least as long
// as the one really sent.
std::string result_line(const Call& call, const Result* result, bool sizing) {
  return "\nresult of " + call.tool + "(" + assistant_tools2::args_summary(call.with) + ")" +
         (sizing || (result && result->error) ? " (error)" : "") + ":\n" + (result ? result->text : "");
}

}  // namespace

// The scale of the local limits: 1 up to 8191, 2 from 8192, 3 from 12288 and 4 from 16384 on. A
// window below 4096, even 0, still counts as 1.
std::uint64_t window_units(std::uint32_t window) { return std::clamp<std::uint64_t>(window / 4096, 1, 4); }

// A local step past the first of a job with two or more parts works on one part at a time: the
// last line then points to the now part, the list of later parts is shorter and the summary is
// left out.
bool focused(const StepContext& context) {
  return !context.cloud && context.job && context.job->plan.size() >= 2 && !context.first_step;
}

Budget starting_budget(const StepContext& context) {
  const std::uint64_t v = window_units(context.window);
  Budget b;
  // The braces fill Budget by position, so adding or moving a field there changes what these
  // numbers mean.
  if (context.cloud)
    b = {20, 40, 30, 30, 8000, 3, 4000, 5000, std::nullopt, true};
  else if (focused(context))
    b = {0, 0, 8 * v, 5, 1500 * v, v, 4000, 240, std::nullopt, false};
  else
    b = {6 * v, 6 * v, 8 * v, 8 * v, 1500 * v, v, 4000, 1400 * v, std::nullopt, true};
  // Each level halves the limits below once more. The chat tail and overview rows can reach zero,
  // the others stop at a floor; the number of exchanges, the person's words and the summary are
  // not touched.
  for (std::uint8_t level = 0; level < context.shrink; ++level) {
    b.tail_messages /= 2;
    b.overview_rows /= 2;
    b.receipts = halved_to(b.receipts, 3, 2);
    b.entities = halved_to(b.entities, 4, 3);
    b.result_chars = halved_to(b.result_chars, 301, 300);
    b.goal_chars = halved_to(b.goal_chars, 201, 200);
  }
  return b;
}

Assembled assemble(const StepContext& context) {
  const std::uint32_t reserve = context.cloud ? kCloudReserve : kLocalReserve;
  // Guards the unsigned subtraction: a window not above the reserve gives target 0, and then every
  // cut is used up.
  const std::uint32_t target = context.window > reserve ? context.window - reserve : 0;
  const bool focus = focused(context);
  Budget budget = starting_budget(context);
  std::vector<std::string> cuts;
  // The loop ends because each cut lowers a limit and each limit has a floor. If the floors do not
  // suffice, the context is returned all the same, with its token count above its target.
  for (;;) {
    Pass pass = render_pass(context, budget, focus);
    Rendering& r = pass.rendering;
    const std::uint32_t tokens = count(r.system, r.tail, r.task, r.exchanges);
    const char* name = tokens <= target ? nullptr : apply_cut(budget, pass);
    if (!name)
      return {std::move(r.system), std::move(r.tail), std::move(r.task), std::move(r.exchanges), std::move(cuts),
              tokens, target};
    // A name is listed once however often its cut is applied. It says that a limit was lowered,
    // which need not have removed text, as when a limit of 20 falls to 19 over a tail of 2
    // messages.
    if (std::find(cuts.begin(), cuts.end(), name) == cuts.end()) cuts.emplace_back(name);
  }
}

Rendering render(const StepContext& context, const Budget& budget, bool focus) {
  return render_pass(context, budget, focus).rendering;
}

std::uint32_t count(std::string_view system, std::span<const ChatMessage> tail, std::string_view task,
                    std::span<const Exchange> exchanges) {
  std::uint64_t tokens = assistant_context::estimate_tokens(system);
  for (const ChatMessage& message : tail) tokens += assistant_context::estimate_tokens(message.content) + kMessageOverhead;
  // Estimated as one string, just as text_messages puts the task and the exchanges into one
  // message.
  tokens += assistant_context::estimate_tokens(std::string(task) + exchanges_text(exchanges, true));
  tokens += kRequestOverhead;
  // Summed in 64 bits and capped, so a huge context cannot wrap round to a small count that seems
  // to fit.
  return std::uint32_t(std::min<std::uint64_t>(tokens, UINT32_MAX));
}

std::string cut(std::string_view text, std::size_t limit) { return assistant_jobs::cut(text, limit); }

// Runs are found only between neighbours, so the numbers should come in ascending order: 1 2 3 5 7
// 8 gives 1-3,5,7-8.
std::string ranges(std::span<const std::uint32_t> numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    text += (text.empty() ? "" : ",") + std::to_string(numbers[i]) +
            (j > i ? "-" + std::to_string(numbers[j]) : std::string());
    i = j + 1;
  }
  return text;
}

std::string plan_text(const assistant_jobs::Job& job, bool focus) {
  std::vector<std::uint32_t> done, skipped;
  std::vector<const assistant_jobs::PlanItem*> todo;
  const assistant_jobs::PlanItem* doing = nullptr;
  for (const auto& item : job.plan) {
    if (item.state == "done") done.push_back(item.n);
    if (item.state == "skipped") skipped.push_back(item.n);
    if (item.state == "todo") todo.push_back(&item);
    if (item.state == "doing" && !doing) doing = &item;
  }
  std::string text = fmt::format("plan {} parts. done {}", job.plan.size(), done.empty() ? "none" : ranges(done));
  if (!skipped.empty()) text += ". skipped " + ranges(skipped);
  if (doing) text += fmt::format("\nnow {}: {}", doing->n, cut(doing->goal, 300));
  if (!todo.empty()) {
    // With six parts still to do, a focused step lists four of them and adds +2 more.
    const std::size_t k = focus ? 4 : 12, shown = std::min(todo.size(), k);
    text += "\nthen: ";
    for (std::size_t i = 0; i < shown; ++i)
      text += fmt::format("{}{} {}", i ? "; " : "", todo[i]->n, cut(todo[i]->goal, focus ? 60 : 160));
    if (todo.size() > k) text += fmt::format("; +{} more", todo.size() - k);
  }
  return text;
}

std::string exchanges_text(std::span<const Exchange> exchanges, bool sizing) {
  // Calls and results are matched by position; a call beyond the end of the results gets its
  // heading and no text.
  std::string text;
  for (const Exchange& exchange : exchanges)
    for (std::size_t i = 0; i < exchange.calls.size(); ++i)
      text += result_line(exchange.calls[i], i < exchange.results.size() ? &exchange.results[i] : nullptr, sizing);
  return text;
}

std::vector<ChatMessage> Assembled::text_messages() const {
  // The local step sends these messages, with past calls and results as plain text after the task
  // in the last one; a cloud step hands the context to native_messages instead.
  std::vector<ChatMessage> messages;
  messages.reserve(tail.size() + 2);
  messages.emplace_back("system", system);
  messages.insert(messages.end(), tail.begin(), tail.end());
  ChatMessage task_message("user", task + assistant_ctx2::exchanges_text(exchanges, false));
  task_message.source = "task";
  messages.push_back(std::move(task_message));
  return messages;
}

std::string Assembled::exchanges_text() const { return assistant_ctx2::exchanges_text(exchanges, false); }

// ---- the system text ----

namespace {

constexpr const char* kDefaultName = "Tavio";

// One set of phrases per engine for the gaps in the shared rules: phrase goes into the first line,
// a, b and c into the rules in that order, and reply after them.
struct EngineWords {
  const char* phrase;
  const char* a;
  const char* b;
  const char* c;
  const char* reply;
};

constexpr EngineWords kCloudWords = {
    "on cloud engine person chose", "as your answer", "write the plan once with the plan tool,", "Your answer",
    "\nUse the tools. When finished, answer in plain words with no tool call."};
constexpr EngineWords kLocalWords = {
    "on person's own computer", "in say, done true", "plan once in first step,", "say",
    "\nReply = one JSON object: brief (3 to 8 words, terse), calls ([{tool, with}] or []), done (true when ask or "
    "current part finished), plan ([] unless first step of multi-part ask), say (\"\" until final answer)."};

// Takes minutes. The sign is split off first, as both parts of a negative offset would otherwise
// carry it: -210 gives UTC-03:30.
std::string zone_text(std::int64_t offset) {
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  return fmt::format("UTC{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string iso_date(std::int64_t day) {
  const vx::CivilDate date = vx::civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string trimmed(std::string_view text) { return std::string(utf8::trim_white_space(text)); }

// Empty when the profile is not shown or there is nothing but blanks to tell, so system_text can
// append it without a test. Only the known facts are cut to a length; the other fields go in
// whole.
std::string person_line(const StepContext& context) {
  const StepProfile& profile = context.profile;
  if (!profile.shown) return "";
  std::vector<std::string> parts;
  if (profile.person_name && !trimmed(*profile.person_name).empty()) parts.push_back("name " + trimmed(*profile.person_name));
  if (!trimmed(profile.how_i_work).empty()) parts.push_back("works: " + trimmed(profile.how_i_work));
  if (!trimmed(profile.about).empty()) parts.push_back("about: " + trimmed(profile.about));
  std::string known;
  for (const std::string& fact : context.facts) {
    const std::string t = trimmed(fact);
    if (!t.empty()) known += (known.empty() ? "" : "; ") + t;
  }
  if (!known.empty())
    parts.push_back("known: " + cut(known, context.cloud ? 800 : 300 * window_units(context.window)));
  if (parts.empty()) return "";
  std::string line = "\nPerson: ";
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : "") + parts[i];
  return line + ".";
}

}  // namespace

std::string system_text(const StepContext& context) {
  const EngineWords& w = context.cloud ? kCloudWords : kLocalWords;
  std::string name = trimmed(context.profile.assistant_name);
  if (name.empty()) name = kDefaultName;
  std::string text = fmt::format(
      "You are {}, assistant inside {}, running {}. Software, not a person.\nToday: {} ({}), {}, zone {}.", name,
      context.product, w.phrase, assistant_context::date_words(context.day), iso_date(context.day),
      reminders::clock_text(context.minute), zone_text(context.utc_offset));
  text += person_line(context);
  // This is a format string, so a literal brace in it would have to be doubled. The reply wording,
  // which holds braces, and the tool list are therefore appended afterwards instead of being
  // written here.
  text += fmt::format(
      "\nRules:\n- Job: person's tasks, reminders, goals. Facts only from tools or person's words. Never invent id, "
      "title, date, number.\n- Question: answer, change nothing. Clear order: do it now with tools, no plan, never "
      "ask to confirm or for optional details. Brain dump or pasted text: read it yourself, no lookup; list or make "
      "tasks as asked (only list if told to confirm first).\n- Look, then change by id. 'touched' = what this chat "
      "made or changed ('same task' = one of those).\n- Tools read date words (tomorrow, fri 4pm). Need info: ask "
      "one short question {}.\n- Several parts: {} parts = what to make or do, not lookups, each with ALL its "
      "details. Keep going until all done. Look a few times at most, then act or answer.\n- {} = words for "
      "person: friendly English, short. Found or changed tasks show as cards: one short line, never list them. "
      "Other lists: '- ' per line ('1. ' if order). No emojis, long dashes, bold, headings. All else terse.",
      w.a, w.b, w.c);
  text += w.reply;
  text += "\nTools:\n" + context.tools_text;
  return text;
}

// ---- the chat tail ----

namespace {

constexpr std::int64_t kMessagesRead = 40;
// A reply whose job is not among those read is shown by its own words instead of a digest.
constexpr std::int64_t kJobsRead = 40;

struct TailLimits {
  std::size_t notes, receipts, unfinished, goal_chars, items;
};

TailLimits tail_limits(bool cloud, std::uint32_t window) {
  const std::size_t v = window_units(window);
  return cloud ? TailLimits{10, 14, 20, 400, 40} : TailLimits{3 * v, 6, 8, 160, 12 * v};
}

// A missing payload, one without a status string and an unknown status all give an empty text,
// which job_item takes as no card.
std::string card_sentence(const std::optional<vx::json>& payload) {
  if (!payload || !payload->is_object()) return "";
  auto status = payload->find("status");
  if (status == payload->end() || !status->is_string()) return "";
  const std::string& word = status->get_ref<const std::string&>();
  if (word == "pending") return "card: waiting, person has not pressed it yet";
  if (word == "applied") return "card: person pressed it, changes made";
  if (word == "expired") return "card: ran out, nothing changed";
  if (word == "cancelled") return "card: person canceled it, nothing changed";
  if (word == "undone") return "card: person pressed it, then undid it";
  if (word == "failed") return "card: pressed, could not be made";
  return "";
}

bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

// Describes a reply by what its job did rather than by what it said. The line grows in a fixed
// order: receipts, undo, card, how the job ended, unfinished parts. Nothing is returned when there
// is nothing to tell.
std::optional<TailItem> job_item(const assistant_jobs::Job& job, const assistant_store::Message& message,
                                 const TailLimits& limits) {
  std::string line;
  if (!job.receipts.empty()) {
    line = "did: ";
    const std::size_t from = job.receipts.size() - std::min(job.receipts.size(), limits.receipts);
    for (std::size_t i = from; i < job.receipts.size(); ++i) line += (i > from ? "; " : "") + job.receipts[i].text;
  }
  if (std::any_of(job.applied.begin(), job.applied.end(), [](const auto& a) { return a.undone; }))
    line += "; person undid the changes made at once";
  const std::string card = card_sentence(message.payload);
  if (!card.empty()) line += (line.empty() ? "" : "; ") + card;
  if (job.status == "waiting_you") line += "; stopped part way, person can press Continue";
  if (job.status == "stopped") line += "; person stopped it";
  if (job.status == "failed" || job.status == "stopped" || job.status == "waiting_you") {
    std::string unfinished;
    std::size_t listed = 0;
    for (const auto& item : job.plan) {
      if ((item.state != "todo" && item.state != "doing") || listed == limits.unfinished) continue;
      unfinished += fmt::format("{}{}. {}", listed++ ? " | " : "", item.n, cut(item.goal, limits.goal_chars));
    }
    if (!unfinished.empty()) line += "; unfinished parts of its plan: " + unfinished;
  }
  // A complete reply with no receipts and no card is a plain answer, so its own words are used and
  // whatever line was built above is dropped.
  if (job.receipts.empty() && card.empty() && !blank(message.text) && message.status == "complete")
    return TailItem{message.text, "assistant", false};
  if (blank(line)) return std::nullopt;
  return TailItem{std::move(line), "assistant", true};
}

}  // namespace

std::vector<TailItem> tail_items(sqlite3* db, const assistant_store::Conversation& conversation,
                                 std::int64_t before, bool cloud, std::uint32_t window) {
  const TailLimits limits = tail_limits(cloud, window);
  const auto messages = assistant_store::page(db, conversation, before, kMessagesRead).messages;
  const auto jobs = assistant_jobs::of_conversation(db, conversation.id, kJobsRead);  // newest first
  auto notes = assistant_jobs::card_notes(db, conversation.id);
  // Notes at or past the given id are removed before the limit is applied; the other way round
  // they would use up places meant for earlier notes.
  std::erase_if(notes, [&](const auto& note) { return note.after_id >= before; });
  if (notes.size() > limits.notes) notes.erase(notes.begin(), notes.end() - std::ptrdiff_t(limits.notes));

  std::vector<TailItem> items;
  std::size_t next_note = 0;
  // Places each note before the first message with a higher id: one with after_id 7 comes after
  // message 7 and before message 9. Both lists have to be in ascending order, since next_note only
  // moves forward.
  auto notes_before = [&](std::int64_t id) {
    while (next_note < notes.size() && notes[next_note].after_id < id)
      items.push_back({notes[next_note++].text(), "user", true});
  };
  for (const auto& message : messages) {
    // Done before the skip below, so that a message left out still puts the notes in their place.
    notes_before(message.id);
    if (message.kind == "safety" || message.role == "card") continue;
    const bool words = message.in_memory && !blank(message.text);
    if (message.role == "user") {
      if (words) items.push_back({message.text, "user", false});
      continue;
    }
    // Jobs come newest first, so of several with the same reply the newest is taken.
    auto job = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.reply_id == message.id; });
    if (job != jobs.end()) {
      if (auto item = job_item(*job, message, limits)) items.push_back(std::move(*item));
    } else if (words) {
      items.push_back({message.text, "assistant", false});
    }
  }
  // Notes that follow the last message read are still waiting here.
  notes_before(INT64_MAX);
  // Applied after merging, so card notes count towards the limit too, and the items at the front
  // go.
  if (items.size() > limits.items) items.erase(items.begin(), items.end() - std::ptrdiff_t(limits.items));
  return items;
}

}  // namespace assistant_ctx2
