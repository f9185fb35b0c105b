// The step loop of a runtime job: one model step at a time, its tool calls run through the dispatcher, the plan,
// receipts and touched records kept, and the model held to firm limits. Repeated calls, rounds of failures, steps
// without calls or words, long runs of reading and engine trouble are each answered with a nudge or, after a set
// number, a stop that the person can continue later. The job row is saved after every step.
#include <algorithm>

#include "assistant/engine/assistant_lane.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"

namespace assistant_runtime {
namespace {

using assistant_brain::BrainError;
using assistant_brain::StepOutput;
using Clock = std::chrono::steady_clock;

// Drives a job by repeating one step until a JobEnd comes back; an empty optional from the step
// methods means go on. Each step builds a fresh context, calls the brain under a time limit and
// sorts the output into silence, words or calls. The methods work on shared counters in Run and on
// one nudge, which is the message to the model in its next step. Trouble passes through stall,
// which allows a few new tries with less context before the job waits. An answer, a wait, a stop
// or a refusal ends the loop.
constexpr std::size_t kEntitiesShown = 30;
constexpr std::size_t kExchangesKept = 3;
constexpr std::size_t kNoteChars = 80;
constexpr std::size_t kReceiptsInDone = 4;
// Serves twice: as the number of stumbles a job may survive, and as the ceiling for how far the
// context is shrunk.
constexpr std::uint32_t kStumblesMost = 3;
constexpr std::uint32_t kAnswerLocal = 600, kAnswerCloud = 1500;

// Compared with the engine's error text in take, so it must match that text word for word;
// otherwise the stall gets the general reason.
constexpr const char* kTooLongConversation =
    "This conversation is too long for the assistant. Start a new one, or make it shorter.";
constexpr const char* kNoWords = "The answer had no call and no words.";
constexpr const char* kNotRun = "Asked to answer now, so the calls were not run.";
constexpr const char* kBadJson = "Your arguments were not valid JSON. Send them again as one JSON object.";
constexpr const char* kNoAnswer = "I do not have an answer for that. Try asking in other words.";
constexpr const char* kNudgeNoWords = "no call and no words. call a tool, or say the answer.";
constexpr const char* kLookedNote = "note: asked to answer now after many looks";

// The wording follows the way each kind of model answers: cloud models in plain text, local ones
// through the fields say and done.
const char* enough_looking(bool cloud) {
  return cloud ? "enough looking. no more tools. answer the person now in plain words, from what you know. need "
                 "something from them: ask one short question."
               : "enough looking. no more tools. answer the person now in say, from what you know, done true. need "
                 "something from them: ask one short question.";
}

const char* all_parts_done(bool cloud) {
  return cloud ? "all parts done. answer the person in plain words, no tool call."
               : "all parts done. say the final answer for the person, done true.";
}

JobEnd answer(std::string text) { return {JobEnd::Kind::Answer, std::move(text)}; }
JobEnd wait(std::string reason) { return {JobEnd::Kind::Wait, std::move(reason)}; }
JobEnd stop(std::string reason) { return {JobEnd::Kind::Stop, std::move(reason)}; }

// Both dashes take three bytes in UTF-8, which is why three bytes are replaced by one hyphen. The
// search then goes on just after it.
std::string plain_words(std::string text) {
  for (const char* dash : {"\xE2\x80\x94", "\xE2\x80\x93"})
    for (std::size_t at = text.find(dash); at != std::string::npos; at = text.find(dash, at + 1)) text.replace(at, 3, "-");
  return std::string(utf8::trim_white_space(text));
}

// Joins tool and arguments, as in a:{"x":1}|b:{}. Call ids are left out, so the same call under a
// new id still counts as a repeat. The replace handler keeps broken UTF-8 in the arguments from
// throwing.
std::string signature(const std::vector<assistant_ctx2::Call>& calls) {
  std::string text;
  for (const auto& call : calls)
    text += (text.empty() ? "" : "|") + call.tool + ":" + call.with.dump(-1, ' ', false, vx::json::error_handler_t::replace);
  return text;
}

bool bad_json(const vx::json& with) {
  if (!with.is_object()) return false;
  auto found = with.find("__bad_json");
  return found != with.end() && found->is_boolean() && found->get<bool>();
}

bool has_parts(const assistant_jobs::Job& job) { return !job.plan.empty(); }

// Marks every open part done.
void finish_all(assistant_jobs::Job& job) {
  // Relies on finish_current giving true once no part is left open; each pass closes one part.
  while (!job.finish_current("done")) {
  }
}

}  // namespace

// With four parts, two done, the third "doing" and the reason "x", the line says: plan 4 steps,
// done 2 with their ranges, stuck at 3: x, continue from 3. Without a plan it points the model to
// its receipts instead.
std::string nudge_line(const assistant_jobs::Job& job, const std::optional<std::string>& reason) {
  if (job.plan.empty())
    return reason ? "stuck: " + *reason + ". read the receipts, do not repeat the last call, continue." : "continue.";
  std::vector<std::uint32_t> done;
  std::optional<std::uint32_t> at;
  for (const auto& part : job.plan) {
    // Skipped parts count as done here, since the model should not go back to them.
    if (part.state == "done" || part.state == "skipped") done.push_back(part.n);
    if (!at && part.state == "doing") at = part.n;
  }
  // When no part is "doing", the number of the last part stands in.
  const std::string where = std::to_string(at.value_or(std::uint32_t(job.plan.size())));
  std::string line = "plan " + std::to_string(job.plan.size()) + " steps, done " + std::to_string(done.size());
  if (!done.empty()) line += " (" + assistant_ctx2::ranges(done) + ")";
  line += reason ? ", stuck at " + where + ": " + *reason : ", at " + where;
  return line + ". continue from " + where + ".";
}

// Local limits grow with the window: at two units a result may take 3000, a page 24 and the world
// 12 rows. Cloud limits are fixed.
std::size_t Run::result_budget() const { return cloud ? 8000 : 1500 * assistant_ctx2::window_units(window); }
std::size_t Run::page_size() const { return cloud ? 25 : 12 * assistant_ctx2::window_units(window); }
std::size_t Run::world_rows() const { return cloud ? 40 : 6 * assistant_ctx2::window_units(window); }

assistant_tools2::ToolCtx Run::tool_context() const { return {tasks_db, tool_ctx, result_budget(), page_size()}; }

std::uint64_t Run::elapsed_ms() const {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

// A failed save does not end the job; the row is written whole again after the next step.
void Run::save() {
  try {
    assistant_jobs::save(store, job, retention::now_utc());
  } catch (const std::exception&) {
  }
}

// One change not yet undone is enough for canUndo, while undone needs all of them. With one of two
// changes undone, canUndo is true and undone is false.
std::optional<vx::json> Run::applied_view() const {
  if (job.applied.empty()) return std::nullopt;
  vx::json items = vx::json::array();
  bool can_undo = false, all_undone = true;
  std::optional<std::string> until;
  for (const auto& change : job.applied) {
    items.push_back({{"text", change.text}, {"kind", change.kind}, {"ids", change.ids}, {"undone", change.undone}});
    can_undo = can_undo || !change.undone;
    all_undone = all_undone && change.undone;
    // Keeps the earliest limit among changes not yet undone, so the set as a whole is not offered
    // for undo longer than its first part allows.
    if (!change.undone && change.undo_until && (!until || *change.undo_until < *until)) until = change.undo_until;
  }
  return vx::json{{"items", std::move(items)},
                  {"canUndo", can_undo},
                  {"undone", all_undone},
                  {"undoUntil", until ? vx::json(*until) : vx::json(nullptr)}};
}

// The person's stop (the stop set), or the chat service's with its reason: a new request or the conversation deleted.
std::optional<JobEnd> Run::stop_asked() const {
  const auto reason = assistant_router::stop_asked(chats, turn.chat_id);
  if (!reason) return std::nullopt;
  // The person's own stop becomes an empty reason; the service's reasons are passed on as text.
  return stop(*reason == assistant_router::kStopped ? std::string() : *reason);
}

// Limits are checked before a step, so a limit of 10 lets ten steps run and the eleventh pass
// waits. A step under way is bounded by its own time limit instead.
JobEnd Run::go(assistant_brain::Brain& brain) {
  if (turn.continuing) announce("runtime:continuing");
  if (auto stopped = stop_asked()) return *stopped;
  for (;;) {
    if (steps_run >= budget.max_steps) {
      job.last_error = "it needed more steps than I allow in one go";
      return wait(job.last_error);
    }
    if (Clock::now() - started >= budget.total) {
      job.last_error = "it ran longer than I allow in one go";
      return wait(job.last_error);
    }
    ++steps_run;
    // Counts over the life of the job and is saved with it, while steps_run counts this run only
    // and is held against the budget.
    ++job.steps_used;
    announce("runtime:thinking");
    if (auto end = take(brain)) return *end;
    save();
    // Asked after the save, so a stopped job keeps the plan and receipts of its last step.
    if (auto stopped = stop_asked()) return *stopped;
  }
}

std::optional<JobEnd> Run::take(assistant_brain::Brain& brain) {
  std::vector<assistant_jobs::Entity> entities;
  try {
    entities = assistant_jobs::recent_entities_for_conversation(store, conversation.id, kEntitiesShown);
  } catch (const std::exception&) {
  }
  // Read anew for each step, because calls in the step before may have changed the tasks.
  const assistant_tools2::World world = assistant_tools2::world(tool_context(), world_rows());
  assistant_ctx2::StepContext context;
  context.cloud = cloud;
  context.window = window;
  context.profile = {facts.assistant_name, facts.how_i_work, facts.about, facts.person_name, facts.share};
  context.summary = conversation.summary;
  context.facts = remembered;
  context.tools_text = catalogue;
  context.tail = tail;
  context.entities = entities;
  context.exchanges = exchanges;
  context.words = job.goal;
  context.day = turn.day;
  context.minute = turn.minute;
  context.utc_offset = turn.offset_minutes;
  context.job = &job;
  context.world = &world;
  context.note = nudge;
  // go raises the count before calling take, so the very first step sees 1; a job taken up later
  // does not count as first again.
  context.first_step = job.steps_used == 1;
  context.shrink = stalls;
  const assistant_brain::StepInput input{turn.chat_id, assistant_ctx2::assemble(context),
                                         cloud ? kAnswerCloud : kAnswerLocal, job.steps_used};

  const Clock::time_point asked = Clock::now();
  window_shell::WindowShell& shell = chats.backend().shell();
  const std::string chat_id = turn.chat_id;
  const Timed timed = with_timeout([&shell, chat_id] { assistant_lane::chat_cancel(shell, chat_id); }, budget.per_step,
                                   [&] { return brain.step(input); });
  const std::uint64_t ms =
      std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());

  // Comes before the timeout and the error are looked at. A cancelled step can come back as
  // either, and would otherwise be counted as a stumble and tried again.
  if (auto stopped = stop_asked()) return *stopped;
  if (timed.timed_out) return stall("a step took too long", ms);
  if (const auto* error = std::get_if<BrainError>(&timed.result)) {
    // Only Stalled is worth another try with less context; the other two kinds end the job at
    // once.
    switch (error->kind) {
      case BrainError::Kind::Stalled:
        return stall(error->text == kTooLongConversation ? "the engine could not take that much text"
                                                         : "the engine could not answer",
                     ms);
      case BrainError::Kind::Replaced:
        return stop(assistant_chat::kReplacedSentence);
      case BrainError::Kind::Failed:
        return JobEnd{JobEnd::Kind::Refuse, error->text};
    }
  }
  return read_output(std::get<StepOutput>(timed.result), ms);
}

std::optional<JobEnd> Run::read_output(const StepOutput& output, std::uint64_t ms) {
  // The nudge has served its step; the branches below set a new one where it is needed. The plan
  // is taken in next, so a done in the same output applies to the new plan.
  nudge.reset();
  if (output.plan) job.set_plan(*output.plan);
  const std::string words = output.say ? plain_words(*output.say) : std::string();

  if (output.calls.empty() && words.empty()) {
    steps.push_back({"retry", std::nullopt, "", std::nullopt, kNoWords, ms});
    // Done without words closes the current part. If parts remain, the loop goes on to the next;
    // otherwise the model is asked for the closing words.
    if (output.done) {
      if (has_parts(job) && !job.finish_current("done")) {
        idle_notes = 0;
        exchanges.clear();
        return std::nullopt;
      }
      return ask_answer();
    }
    // The first empty output gets a nudge, the second a stall. The counter is shared with failed
    // call rounds, so one failed round followed by an empty output also stalls.
    if (++failures >= 2) return stall("an answer had no call and no words", 0);
    nudge = kNudgeNoWords;
    return std::nullopt;
  }

  if (output.calls.empty()) {
    steps.push_back({"answer", std::nullopt, "", std::nullopt, std::nullopt, ms});
    if (answer_now) return answer(words);
    // A question goes to the person at once even with parts open, because the job cannot go on
    // without the reply.
    if (words.ends_with('?')) return answer(words);
    if (!has_parts(job)) return answer(words);
    const std::string note = "note: " + cut(words, kNoteChars);
    // A cloud model that says done with a plan open is reminded of the plan once. If it says so
    // again with no calls in between, its word is taken and all open parts are closed.
    if (cloud && output.done) {
      if (noted_done) {
        finish_all(job);
        return answer(words);
      }
      noted_done = true;
      job.add_receipt(job.steps_used, note);
      nudge = nudge_line(job, std::nullopt);
      return std::nullopt;
    }
    if (output.done) {
      idle_notes = 0;
      // Done closes one part here. Only when that was the last do the words become the answer;
      // before that they are kept as a note in the receipts.
      if (job.finish_current("done")) return answer(words);
      job.add_receipt(job.steps_used, note);
      exchanges.clear();
      return std::nullopt;
    }
    job.add_receipt(job.steps_used, note);
    // A third note without done skips the current part, so a model that only talks about a part
    // cannot hold up the plan.
    if (++idle_notes >= 3) {
      idle_notes = 0;
      if (job.finish_current("skipped")) return answer(words);
    }
    nudge = nudge_line(job, std::nullopt);
    return std::nullopt;
  }

  // Once told to answer, the model gets no more calls run. Words beside the calls are taken as the
  // answer; without words, two rounds are turned back and the third makes the job wait.
  if (answer_now) {
    if (!words.empty()) {
      steps.push_back({"answer", std::nullopt, "", std::nullopt, std::nullopt, ms});
      return answer(words);
    }
    if (++refused_rounds >= 3) {
      job.last_error = "it kept looking through your tasks and did not get any further";
      return wait(job.last_error);
    }
    steps.push_back({"retry", std::nullopt, "", std::nullopt, kNotRun, ms});
    nudge = enough_looking(cloud);
    return std::nullopt;
  }
  return call_round(output, words, ms);
}

std::optional<JobEnd> Run::call_round(const StepOutput& output, const std::string& words, std::uint64_t ms) {
  // Calls beyond the limit are neither run nor put in the exchange, so each call kept there has
  // its result.
  const std::size_t most = cloud ? 8 : 4;
  const std::vector<assistant_ctx2::Call> taken(output.calls.begin(),
                                                output.calls.begin() + std::ptrdiff_t(std::min(most, output.calls.size())));
  const std::string round = signature(taken);
  // Checked before anything runs, so a repeated change is not applied twice. Only the round just
  // before counts: A, B, A passes, and A, A stalls.
  if (round == last_calls) return stall("the same call came twice in a row", ms);
  last_calls = round;

  const std::vector<std::string> offered = assistant_tools2::names(cloud);
  assistant_ctx2::Exchange exchange{taken, {}};
  std::size_t failed = 0;
  bool all_reads = true;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const auto& call = taken[i];
    // The model's time is booked on the first call only, so the step times do not count it several
    // times.
    const std::uint64_t call_ms = i == 0 ? ms : 0;
    const bool known = std::find(offered.begin(), offered.end(), call.tool) != offered.end();
    if (known) announce("runtime:" + call.tool);
    all_reads = all_reads && assistant_tools2::is_read(call.tool, call.with);
    const std::string summary = assistant_tools2::args_summary(call.with);
    std::optional<std::string> error;
    std::optional<assistant_tools2::Out> out;
    if (bad_json(call.with)) {
      error = kBadJson;
    } else if (!known) {
      error = assistant_tools2::unknown_tool(call.tool, cloud);
    } else {
      // Gives either a refusal as text or an Out. The refusal goes back to the model as an error
      // result, so it can mend the call itself.
      auto ran = assistant_tools2::run(tool_context(), state, call.tool, call.with);
      if (auto* refusal = std::get_if<std::string>(&ran)) error = *refusal;
      else out = std::get<assistant_tools2::Out>(std::move(ran));
    }
    if (error) {
      ++failed;
      steps.push_back({"call", known ? call.tool : "unknown", summary, std::nullopt, *error, call_ms});
      exchange.results.push_back({call.id, "error: " + *error, true});
      continue;
    }
    job.add_receipt(job.steps_used, out->receipt);
    for (const auto& entity : out->touched) job.touch(entity.kind, entity.id, entity.title, entity.how);
    // The staged state is copied to the job after each call that worked, so a later run can
    // rebuild it from the row.
    job.staged = state.to_value();
    steps.push_back({"call", call.tool, summary, out->rows, std::nullopt, call_ms});
    exchange.results.push_back({call.id, out->value.dump(-1, ' ', false, vx::json::error_handler_t::replace), false});
  }

  // Every way out of the round saves the job (the loop after a step that goes on, a stumble, the end), so the
  // round's own save is left to them.
  noted_done = false;
  exchanges.push_back(std::move(exchange));
  if (exchanges.size() > kExchangesKept) exchanges.erase(exchanges.begin());

  // A round counts as failed only if every call in it failed; one that worked sets the counter
  // back to 0.
  if (failed == taken.size()) {
    if (++failures >= 3) return stall("three calls in a row failed", 0);
  } else {
    failures = 0;
  }
  // Done is heeded only when no call failed, so a part is not closed over a failed call.
  if (failed == 0 && output.done) {
    if (has_parts(job)) {
      idle_notes = 0;
      if (!job.finish_current("done")) {
        // The next part starts without the old exchanges and with a fresh count of looks; what was
        // done stays in the receipts.
        exchanges.clear();
        reads = 0;
        return std::nullopt;
      }
    }
    return words.empty() ? ask_answer() : std::optional(answer(words));
  }
  if (all_reads) {
    // Six rounds of pure reading in a row for cloud, four for local, end the looking. No step of
    // the loop clears answer_now again, so it holds for the rest of the run.
    if (++reads >= (cloud ? 6u : 4u)) {
      answer_now = true;
      job.add_receipt(job.steps_used, kLookedNote);
      nudge = enough_looking(cloud);
    }
  } else {
    reads = 0;
  }
  return std::nullopt;
}

// Clears the failure count and the last calls, so the model may try the same round once more after
// the stumble.
std::optional<JobEnd> Run::stall(const std::string& reason, std::uint64_t ms) {
  steps.push_back({"retry", std::nullopt, "", std::nullopt, reason, ms});
  ++job.resumes_used;
  job.last_error = reason;
  failures = 0;
  last_calls.clear();
  save();
  // Stumbles one to three go on, the fourth waits. The count is part of the job, so it is saved
  // with the row.
  if (job.resumes_used > kStumblesMost) return wait(reason);
  stalls = std::uint8_t(std::min<std::uint32_t>(stalls + 1u, kStumblesMost));
  exchanges.clear();
  nudge = nudge_line(job, reason);
  return std::nullopt;
}

// The first two times the model is asked for its closing words. The third time the answer is made
// from the last four receipts: with six, from is 2 and receipts three to six are joined. Without
// receipts a fixed sentence is given.
std::optional<JobEnd> Run::ask_answer() {
  if (++asks <= 2) {
    nudge = all_parts_done(cloud);
    return std::nullopt;
  }
  if (job.receipts.empty()) return answer(kNoAnswer);
  std::string text;
  const std::size_t from = job.receipts.size() > kReceiptsInDone ? job.receipts.size() - kReceiptsInDone : 0;
  for (std::size_t i = from; i < job.receipts.size(); ++i) text += (text.empty() ? "" : "; ") + job.receipts[i].text;
  return answer("Done. " + text + ".");
}

}  // namespace assistant_runtime
