// One agent turn: preparing the prompt, the step loop (one model request per round, corrected when the reply is
// unusable, refused when a read repeats), and the finish that turns the reply into an answer, a notice or a card.
#include <algorithm>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"

namespace assistant_agent {
namespace {

using Clock = std::chrono::steady_clock;
using assistant_agent_tools::Staged;

// Passed to fit before each model request. A local engine gets 3000 and any other 120000, so a
// conversation that fits one may end the turn on the other.
constexpr std::size_t kBudgetLocal = 3000, kBudgetCloud = 120000;
constexpr std::size_t kRowsLocal = 1800, kRowsCloud = 12000;
constexpr std::uint32_t kMaxTokensLocal = 900, kMaxTokensCloud = 1500;
// Counts problems in a row, not problems in the whole turn.
constexpr std::uint32_t kCorrectionsMost = 2;

constexpr const char* kTooManySteps =
    "I stopped before I was sure I had finished, because it took more steps than I allow.";
constexpr const char* kTooLongTime = "This is taking too long, so I stopped.";
constexpr const char* kTooLongConversation =
    "This conversation is too long for the assistant. Start a new one, or make it shorter.";
constexpr const char* kGaveUp = "I could not work out how to do that. Try saying it a little differently.";
constexpr const char* kNotInShape = "The answer was not in the right shape.";
// Unlike the sentences above, this one goes back to the model as a tool error, so it says what to
// do next.
constexpr const char* kReadAgain =
    "You already read that in this turn. Use the earlier result, or ask for the next page with offset.";
constexpr const char* kNoAnswer = "I do not have an answer for that. Try asking in other words.";

// Clock is steady, so a change of the system time cannot make the difference negative before the
// unsigned cast.
std::uint64_t ms_since(Clock::time_point start) {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A missing key or a value that is not a string gives nullopt, while a blank string gives an empty
// one. read_step relies on that difference.
std::optional<std::string> trimmed_text(const vx::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return std::string(utf8::trim_white_space(found->get_ref<const std::string&>()));
}

// The model can name a tool that does not exist. This check keeps such names out of the announced
// label and the step records.
bool in_catalogue(const std::string& name) {
  const auto& specs = assistant_agent_tools::specs();
  return std::any_of(specs.begin(), specs.end(), [&](const auto& spec) { return spec.name == name; });
}

// Both dashes take three bytes in UTF-8 and shrink to one, so the next search starts just after
// the new hyphen. In "a—b" the dash is at 1, the text becomes "a-b", and the search goes on from
// 2.
std::string plain_dashes(std::string text) {
  for (const char* dash : {"\xE2\x80\x94", "\xE2\x80\x93"})
    for (std::size_t at = text.find(dash); at != std::string::npos; at = text.find(dash, at + 1))
      text.replace(at, 3, "-");
  return text;
}

// The busy judgement of a turn that held it: the reply becomes an error with the code "busy", and no request goes out.
void write_busy(assistant_chat::Chats& chats, sqlite3* store, const Turn& turn, const std::string& sentence,
                const std::string& stamp) {
  assistant_store::fail_tool_reply(store, turn.reply_id, "error", sentence, stamp, std::string("busy"));
  assistant_router::emit_row(chats, store, turn.reply_id);
}

// The working state of one turn's loop.
struct Loop {
  // The references point at objects owned by run_turn or its caller, so a Loop must not outlive
  // the turn.
  assistant_chat::Chats& chats;
  sqlite3* store;
  const Turn& turn;
  const assistant_agent_tools::ToolEnv& env;
  Clock::time_point start;
  std::string engine, model;
  Messages messages;
  // How many messages stand before the user's text of this turn: the system prompt and the
  // history.
  std::size_t prefix = 0;
  std::vector<Rec> records;
  Staged staged;
  // Tool name and dumped arguments of each read that succeeded in this turn. Another offset gives
  // another key, so paging is not taken for a repeat.
  std::vector<std::pair<std::string, std::string>> reads;
  std::uint32_t corrections = 0;

  void step_announced(const std::string& label) {
    announce(chats, store, turn.conversation_id, turn.reply_id, label, records, start, engine, model);
  }

  // One more problem in a row; the third ends the turn.
  std::optional<Ending> problem() {
    // Two problems raise the count to 2 and let the loop go on; the next one finds it at the limit
    // and returns the Failed ending.
    if (corrections == kCorrectionsMost) return Ending{Ending::Kind::Failed, kGaveUp};
    ++corrections;
    return std::nullopt;
  }

  // Runs one tool call and adds both the model's reply and the result to the messages, so the next
  // request sees them. Returns nullopt to carry on, or an ending when a refusal was one problem
  // too many.
  std::optional<Ending> call(const ModelStep& step, const vx::json& reply, std::uint64_t ms) {
    const bool known = in_catalogue(step.tool);
    if (known) step_announced("agent:" + step.tool);
    const std::pair<std::string, std::string> key{step.tool, step.args.dump()};
    const bool change = assistant_agent_tools::is_change(step.tool);
    // Starts as the refusal for a repeated read and is replaced only if the tool really runs.
    assistant_agent_tools::ToolResult result = std::string(kReadAgain);
    // Changes skip the repeat check, so two identical change calls both reach run.
    if (change || std::find(reads.begin(), reads.end(), key) == reads.end()) {
      result = assistant_agent_tools::run(env, staged, step.tool, step.args);
      // A refused read is not remembered, so the model may try it again with the same arguments.
      if (!change && std::holds_alternative<vx::json>(result)) reads.push_back(key);
    }
    const std::string tool = known ? step.tool : "unknown";
    messages.emplace_back("assistant", reply.dump());
    const std::string summary = assistant_agent_tools::args_summary(step.args);
    if (const auto* value = std::get_if<vx::json>(&result)) {
      records.push_back({"call", tool, summary, rows_of(*value), std::nullopt, ms});
      messages.push_back(result_message(step.tool, *value));
      // Only a successful call resets the count. Two refusals, a success and one more refusal
      // leave it at 1, and the turn goes on.
      corrections = 0;
      return std::nullopt;
    }
    const std::string& refusal = std::get<std::string>(result);
    records.push_back({"call", tool, summary, std::nullopt, refusal, ms});
    messages.push_back(result_message(step.tool, vx::json{{"error", refusal}}));
    return problem();
  }
};

}  // namespace

vx::json step_schema() {
  vx::json tools = vx::json::array();
  for (const auto& name : assistant_agent_tools::names()) tools.push_back(name);
  // The schema requires "tool" even for an answer, so an empty name must be allowed. read_step
  // turns down an empty name when the action is "call".
  tools.push_back("");
  return {{"type", "object"},
          {"properties",
           {{"action", {{"type", "string"}, {"enum", {"call", "answer"}}}},
            {"say", {{"type", "string"}}},
            {"tool", {{"type", "string"}, {"enum", tools}}},
            {"with", {{"type", "object"}}}}},
          {"required", {"action", "say", "tool", "with"}},
          {"additionalProperties", false}};
}

// Checks the reply again instead of relying on the schema. The early returns leave kind at its
// default and put into text the correction that run_turn sends back to the model.
ModelStep read_step(const vx::json& reply) {
  ModelStep step;
  step.text = kCorrectionA;
  if (!reply.is_object()) return step;
  const auto action = trimmed_text(reply, "action");
  if (!action || (*action != "call" && *action != "answer")) return step;
  if (*action == "answer") {
    step.kind = ModelStep::Kind::Answer;
    // "text" is used only when "say" is missing or not a string; a blank "say" stays blank. An
    // empty answer is still an Answer, and finish decides what to show.
    step.text = trimmed_text(reply, "say").value_or(trimmed_text(reply, "text").value_or(""));
    return step;
  }
  const auto tool = trimmed_text(reply, "tool");
  if (!tool || tool->empty()) {
    step.text = kCorrectionB;
    return step;
  }
  step.kind = ModelStep::Kind::Call;
  step.tool = *tool;
  step.text.clear();
  step.args = vx::json::object();
  // "with" wins whenever it is present, even as null, which becomes an empty object. Other values
  // pass on unchanged, so the tool has to cope with arguments that are not an object.
  for (const char* key : {"with", "args"})
    if (auto found = reply.find(key); found != reply.end()) {
      step.args = found->is_null() ? vx::json::object() : *found;
      break;
    }
  return step;
}

// Returns a word for the outcome, such as "busy", "answer" or "proposal". Switched-off tasks and a
// requested stop leave by a vx::Failure instead, so finish does not run and the caller has to deal
// with the reply.
std::string run_turn(assistant_chat::Chats& chats, const Turn& turn, const TurnLimits& limits) {
  const Clock::time_point start = Clock::now();
  const assistant_chat::AppBackend& backend = chats.backend();
  data_lock::Connection store = backend.open_store();
  if (!settings::load_settings().tasks_enabled) throw vx::Failure("Tasks are switched off.");
  data_lock::Connection tasks_db = backend.open_tasks();
  const std::string stamp = retention::now_utc();
  if (const auto busy = busy_judgement(backend, turn.start_anyway)) {
    write_busy(chats, store.get(), turn, *busy, stamp);
    return "busy";
  }
  const reminders::Ctx ctx = assistant_router::tool_ctx(backend, stamp, turn.offset_minutes);
  const bool local = backend.engine().local();
  const assistant_context::Facts facts = chats.facts(store.get());
  assistant_store::get_conversation(store.get(), turn.conversation_id);

  const assistant_agent_tools::ToolEnv env{tasks_db.get(), ctx, local ? kRowsLocal : kRowsCloud};
  // The values follow the order of Loop's fields, so reordering the struct changes what lands
  // where. The fields from messages on start empty or at their defaults.
  Loop loop{chats, store.get(), turn, env, start, assistant_router::engine_label(backend), backend.engine_model()};
  loop.messages.emplace_back("system", system_prompt(facts, turn.day, turn.minute, turn.offset_minutes, local,
                                                      snapshot(tasks_db.get(), ctx)));
  for (auto& earlier : history_for(store.get(), turn, local)) loop.messages.push_back(std::move(earlier));
  loop.prefix = loop.messages.size();
  loop.messages.emplace_back("user", turn.text);

  assistant_engine::ChatParams params;
  params.temperature = 0.0f;
  params.max_tokens = local ? kMaxTokensLocal : kMaxTokensCloud;
  const vx::json schema = step_schema();

  std::optional<Ending> ending;
  // Each round counts as a step, including those spent on corrections. With a limit of 8, eight
  // requests go out and the ninth pass stops; a limit of 0 stops before the first.
  for (std::uint32_t steps = 0; !ending; ++steps) {
    if (const auto reason = assistant_router::stop_asked(chats, turn.chat_id)) throw vx::Failure(*reason);
    if (steps == limits.steps) {
      ending = Ending{Ending::Kind::Stopped, kTooManySteps};
      break;
    }
    // Checked only between rounds, so a slow request or tool can carry the turn past the limit
    // before it is noticed.
    if (Clock::now() - start >= limits.time) {
      ending = Ending{Ending::Kind::Stopped, kTooLongTime};
      break;
    }
    loop.step_announced("agent:thinking");
    if (!fit(loop.messages, loop.prefix, local ? kBudgetLocal : kBudgetCloud)) {
      ending = Ending{Ending::Kind::Failed, kTooLongConversation};
      break;
    }
    const Clock::time_point asked = Clock::now();
    const vx::json reply = backend.complete_json(turn.chat_id, schema, loop.messages, params);
    const std::uint64_t ms = ms_since(asked);
    // Asked again because a stop may arrive while the model is working; its reply is then dropped
    // before any tool runs.
    if (const auto reason = assistant_router::stop_asked(chats, turn.chat_id)) throw vx::Failure(*reason);
    const ModelStep step = read_step(reply);
    switch (step.kind) {
      case ModelStep::Kind::Unusable:
        loop.records.push_back({"retry", std::nullopt, "", std::nullopt, kNotInShape, ms});
        // An empty result keeps the loop alive, and the bad reply with its correction is added for
        // the next round. The break leaves only the switch; the loop ends through its own test of
        // ending.
        if ((ending = loop.problem())) break;
        loop.messages.emplace_back("assistant", reply.dump());
        loop.messages.emplace_back("user", step.text);
        break;
      case ModelStep::Kind::Answer:
        loop.records.push_back({"answer", std::nullopt, "", std::nullopt, std::nullopt, ms});
        ending = Ending{Ending::Kind::Answer, step.text};
        break;
      case ModelStep::Kind::Call:
        ending = loop.call(step, reply, ms);
        break;
    }
  }

  const std::uint64_t total = ms_since(start);
  const vx::json steps = steps_json(loop.records, total, loop.engine, loop.model);
  // The loop is left normally only once ending is set, so the dereference holds.
  const std::string outcome = finish(chats, store.get(), tasks_db.get(), ctx, turn, *ending, loop.staged, steps, stamp);
  measure(loop.records, total, local ? "local" : "cloud", outcome);
  return outcome;
}

// What was staged survives a Stopped ending but not a Failed one. With one staged entry, running
// out of steps gives a card and "proposal, capped"; three problems in a row give only a notice and
// "failed".
std::string finish(assistant_chat::Chats& chats, sqlite3* store, sqlite3* tasks_db, const reminders::Ctx& ctx,
                   const Turn& turn, const Ending& ending, const Staged& staged, const vx::json& steps,
                   const std::string& stamp) {
  const vx::json marks = {{"agent", true}, {"steps", steps}};
  auto notice = [&](const std::string& text, const char* word) {
    assistant_store::finish_tool_reply(store, turn.reply_id, "notice", text, marks, stamp);
    assistant_router::emit_row(chats, store, turn.reply_id);
    return std::string(word);
  };
  auto card = [&](const std::string& answer, const char* word) {
    auto [text, payload] = card_for(tasks_db, ctx, turn, staged, stamp, answer);
    payload["agent"] = true;
    payload["steps"] = steps;
    assistant_store::finish_tool_reply(store, turn.reply_id, "proposal", text, payload, stamp);
    assistant_router::emit_row(chats, store, turn.reply_id);
    return std::string(word);
  };
  switch (ending.kind) {
    case Ending::Kind::Failed:
      return notice(ending.text, "failed");
    case Ending::Kind::Stopped:
      return staged.empty() ? notice(ending.text, "capped") : card(ending.text, "proposal, capped");
    case Ending::Kind::Answer:
      break;
  }
  const std::string answer = plain_dashes(ending.text);
  // Tested before the blank check, so a model that staged something but said nothing still gets
  // its card.
  if (!staged.empty()) return card(answer, "proposal");
  if (utf8::trim_white_space(answer).empty()) return notice(kNoAnswer, "empty");
  assistant_store::finish_reply(store, turn.reply_id, {answer, "complete", std::nullopt, std::nullopt}, stamp);
  assistant_store::set_payload(store, turn.reply_id, marks, true, stamp);
  // Sent after both writes, so the row already holds the text and its payload.
  assistant_router::emit_row(chats, store, turn.reply_id);
  return "answer";
}

// Builds the card's text and payload. A special request takes the whole card: when it is set, the
// staged entries are not used.
std::pair<std::string, vx::json> card_for(sqlite3* tasks_db, const reminders::Ctx& ctx, const Turn& turn,
                                          const Staged& staged, const std::string& stamp, const std::string& answer) {
  std::pair<std::string, vx::json> card;
  if (!staged.special) {
    card = build_card(staged.entries, stamp);
  } else {
    assistant_resolver::Draft draft;
    draft.user_message_id = turn.user_message_id;
    draft.created_at = stamp;
    if (staged.special->kind == assistant_agent_tools::Special::Kind::DayPlan) {
      draft.tool = "plan_day";
    } else {
      draft.tool = "pause_followups";
      draft.due_date = staged.special->date;
      draft.due_time = staged.special->time;
    }
    const assistant_proposals::Card kept = assistant_proposals::build_kept(tasks_db, draft, ctx, stamp, "", std::nullopt);
    card = {kept.text, vx::json(kept.payload)};
  }
  // A non-blank answer replaces the card's own text, and a blank one leaves it. For a stopped turn
  // the answer is the sentence about the limit, so the card shows why the work ended early.
  const std::string_view said = utf8::trim_white_space(answer);
  if (!said.empty()) card.first = std::string(said);
  return card;
}

}  // namespace assistant_agent
