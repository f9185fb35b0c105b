// The end of a runtime job: its final status and the reply's final form (an answer, one proposal card of the
// staged changes, a notice that waits for Continue, a refusal, a stop), the payload every runtime reply carries,
// the announcement of each step and the one log line per job.
#include <iostream>

#include "assistant/answers/assistant_cards.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"

namespace assistant_runtime {
namespace {

// Limits the copy of an error kept in the job's last_error; the sentence that is thrown or written
// to the reply stays whole.
constexpr std::size_t kErrorChars = 200;
constexpr const char* kNoAnswer = "I do not have an answer for that. Try asking in other words.";
constexpr const char* kStoppedNotice = "Stopped. The changes already made stay, and you can undo them.";

// The first part marked "doing" wins; none when the plan is empty or no part is under way.
std::optional<std::uint32_t> doing_part(const assistant_jobs::Job& job) {
  for (const auto& part : job.plan)
    if (part.state == "doing") return part.n;
  return std::nullopt;
}

// Whether any step did something: each leaves receipts under its number (a call that ran, words noted), while a
// step that got garbage or an error leaves none.
bool a_step_did_something(const assistant_jobs::Job& job) { return !job.receipts.empty(); }

}  // namespace

std::string honest_sentence(const assistant_jobs::Job& job) {
  std::string reason(utf8::trim_white_space(job.last_error));
  if (reason.empty()) reason = "something went wrong";
  constexpr const char* kCarryOn = ". Press Continue and I will carry on from there.";
  if (!job.plan.empty()) {
    std::size_t done = 0;
    for (const auto& part : job.plan) done += part.state != "todo" && part.state != "doing";
    const std::string finished =
        "I finished " + std::to_string(done) + " of " + std::to_string(job.plan.size()) + " parts and stopped";
    if (const auto at = doing_part(job)) return finished + " at part " + std::to_string(*at) + ", because " + reason + kCarryOn;
    return finished + ", because " + reason + kCarryOn;
  }
  // The count is the job's own, the one its record and its view show.
  if (!a_step_did_something(job)) return "I stopped before I could make a step, because " + reason + kCarryOn;
  const std::uint32_t made = job.steps_used;
  return "I made " + std::to_string(made) + " step" + (made == 1 ? "" : "s") + " and then stopped, because " + reason +
         kCarryOn;
}

void measure(const assistant_jobs::Job& job, const std::vector<Rec>& steps, std::uint64_t ms, std::string_view kind,
             std::string_view outcome) {
  // The line is joined into one string before it is written, which makes it less likely that
  // another thread's output lands in the middle.
  std::cerr << "[assistant runtime] job: " + std::to_string(job.steps_used) + " steps, " +
                   std::to_string(job.resumes_used) + " resumes, " + std::to_string(job.plan.size()) +
                   " parts, tools: " + assistant_agent::tools_used(steps) + ", " + std::to_string(ms) + " ms, " +
                   std::string(kind) + " engine, " + std::string(outcome) + "\n"
            << std::flush;
}

// Takes the job as it stands at the call, so finish sets the final status first and the view then
// shows it.
vx::json Run::payload(const std::optional<std::string>& step) const {
  vx::json out = {{"runtime", true},
                  {"job", vx::json(job.view(budget.max_steps))},
                  {"steps", assistant_agent::steps_json(steps, elapsed_ms(), engine, model)}};
  if (step) out["step"] = *step;
  if (auto applied = applied_view()) out["applied"] = std::move(*applied);
  return out;
}

void Run::announce(const std::string& step) {
  vx::json shown = payload(step);
  if (step == "runtime:continuing") {
    const auto at = doing_part(job);
    // Without a part under way the number is the step about to run: after 4 used steps it is 5.
    shown["job"]["continuingStep"] = at ? *at : job.steps_used + 1;
  }
  // The write and the event have a try each, so a failed write still lets the windows hear of the
  // step.
  try {
    assistant_store::set_payload(store, turn.reply_id, shown, false, retention::now_utc());
  } catch (const std::exception&) {
  }
  vx::ordered_json plan = vx::ordered_json::array();
  for (const auto& part : job.plan) plan.push_back({{"n", part.n}, {"goal", part.goal}, {"state", part.state}});
  try {
    // The seconds are whole and rounded down: 1999 ms is sent as 1.
    chats.backend().emit("assistant-tool-step",
                         {{"conversationId", turn.conversation_id},
                          {"messageId", turn.reply_id},
                          {"step", step},
                          {"chatId", nullptr},
                          {"steps", vx::ordered_json(shown["steps"])},
                          {"jobId", job.id},
                          {"plan", std::move(plan)},
                          {"stepsUsed", job.steps_used},
                          {"seconds", elapsed_ms() / 1000},
                          {"engine", engine},
                          {"model", model},
                          {"job", vx::ordered_json(shown["job"])}});
  } catch (const std::exception&) {
  }
}

// Adds "results" when the job's cards show something; the seen listing only on a plain answer.
void Run::results_into(vx::json& out, bool with_seen) {
  const auto cards = assistant_cards::results(tasks_db, tool_ctx, with_seen ? state.seen : std::nullopt, state.changed);
  if (cards) out["results"] = vx::json(*cards);
}

// Each ending settles the job row first and the reply second, then the shared tail tells the
// windows. The staged changes are stored with the job on an answer, a wait and a stop, so they
// outlast this run. One stamp serves all the reply writes of the ending.
std::string Run::finish(const JobEnd& end) {
  const std::string stamp = retention::now_utc();
  const std::uint64_t ms = elapsed_ms();
  const char* kind = cloud ? "cloud" : "local";
  const std::int64_t reply = turn.reply_id;
  // Staged changes decide the form of an answer: with any present the reply becomes a card, even
  // when the model also wrote words.
  const bool staged = !state.entries.empty() || state.special.has_value();
  std::string outcome;

  switch (end.kind) {
    case JobEnd::Kind::Answer: {
      job.status = "done";
      job.last_error.clear();
      job.staged = state.to_value();
      save();
      // The job is saved done before its reply is written: a failed write leaves it failed, so that it can be
      // continued and its staged changes are not lost.
      try {
        vx::json out = payload(std::nullopt);
        const std::string_view said = utf8::trim_white_space(end.text);
        if (!staged && !said.empty()) {
          results_into(out, true);
          // The last flag is the message's in_context: true for a plain answer, while announce and
          // a refusal pass false.
          assistant_store::set_payload(store, reply, out, true, stamp);
          assistant_store::finish_reply(store, reply, {end.text, "complete", std::nullopt, std::nullopt}, stamp);
          outcome = "answer";
        } else if (staged) {
          // Of the agent's turn just the person's message id is filled in; the model's words go to
          // card_for as a separate argument.
          assistant_agent::Turn asked;
          asked.user_message_id = turn.message_id;
          const assistant_agent_tools::Staged card_staged{state.entries, state.special};
          auto [text, card] = assistant_agent::card_for(tasks_db, tool_ctx, asked, card_staged, stamp, end.text);
          // The card comes from card_for without this run's own keys, so they are copied over from
          // the payload. A key the payload lacks, such as "applied" when nothing was applied, is
          // passed over.
          for (const char* key : {"runtime", "job", "steps", "applied"})
            if (auto found = out.find(key); found != out.end()) card[key] = *found;
          results_into(card, false);
          assistant_store::finish_tool_reply(store, reply, "proposal", text, card, stamp);
          outcome = "proposal";
        } else {
          // Neither words nor staged changes: the person gets a fixed notice, and the job still
          // counts as done.
          results_into(out, false);
          assistant_store::finish_tool_reply(store, reply, "notice", kNoAnswer, out, stamp);
          outcome = "empty";
        }
      } catch (const std::exception& failure) {
        // "failed" is one of the states that on_continue accepts, and job.staged was filled before
        // the first save. The throw leaves finish here, so the emits, the memory check and the log
        // line at the end do not run.
        const std::string sentence = sentence_of(failure);
        job.status = "failed";
        job.last_error = cut(sentence, kErrorChars);
        save();
        throw vx::Failure(sentence);
      }
      break;
    }
    case JobEnd::Kind::Wait: {
      job.status = "waiting_you";
      // Must be set before honest_sentence is called below, which builds the notice from it.
      job.last_error = end.text;
      job.staged = state.to_value();
      save();
      vx::json out = payload(std::nullopt);
      out["canContinue"] = true;
      results_into(out, false);
      assistant_store::finish_tool_reply(store, reply, "notice", honest_sentence(job), out, stamp);
      outcome = "waiting";
      break;
    }
    case JobEnd::Kind::Refuse: {
      job.status = "failed";
      job.last_error = cut(end.text, kErrorChars);
      save();
      assistant_store::fail_tool_reply(store, reply, "error", end.text, stamp, code_of(end.text));
      // A refusal can follow changes that were already made. The payload is then added to the
      // failed reply, so that it still lists them under "applied".
      if (!job.applied.empty()) {
        vx::json out = payload(std::nullopt);
        results_into(out, false);
        assistant_store::set_payload(store, reply, out, false, stamp);
      }
      outcome = "refused";
      break;
    }
    case JobEnd::Kind::Stop: {
      job.status = "stopped";
      job.staged = state.to_value();
      save();
      // With nothing applied the reply is simply cancelled, and an empty text is passed on as no
      // reason at all.
      if (job.applied.empty()) {
        const std::optional<std::string> reason = end.text.empty() ? std::nullopt : std::optional(end.text);
        assistant_store::fail_tool_reply(store, reply, "cancelled", reason, stamp);
      } else {
        // Applied changes outlive the stop, so the reply becomes a notice that carries them in
        // place of a cancelled one.
        vx::json out = payload(std::nullopt);
        results_into(out, false);
        assistant_store::finish_tool_reply(store, reply, "notice", kStoppedNotice, out, stamp);
      }
      outcome = "stopped";
      break;
    }
  }

  // Runs after the reply has its final form, so that the windows are not sent a half-finished one.
  assistant_router::emit_row(chats, store, reply);
  chats.emit_conversation(store, turn.conversation_id);
  chats.memory_check(turn.conversation_id);
  measure(job, steps, ms, kind, outcome);
  return outcome;
}

}  // namespace assistant_runtime
