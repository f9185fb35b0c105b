/*
 * Converts between model answers and the assistant's steps, in both directions. An answer arrives
 * as JSON in the shape of step_schema or as native tool calls, and becomes a StepOutput;
 * cloud_answer tries the native form first, then JSON, then plain words. Past exchanges go the
 * other way, through a writer for each provider's message format, where ids tie every result to
 * its call. An answer that cannot be used comes back as a sentence or a BrainError, and classify
 * sorts engine sentences into kinds of error.
 */
#include "assistant/engine/assistant_brain.hpp"

#include <algorithm>
#include <array>

#include "assistant/chat/assistant_chat.hpp"
#include "common/utf8.hpp"

namespace assistant_brain {

namespace {

constexpr std::size_t kBriefChars = 120;
constexpr std::uint32_t kMostCalls = 4;
constexpr std::uint32_t kMostPlanParts = 20;
// The same sentence stands in kEngineSentences, so classify gives it the Stalled kind that
// cloud_answer gives it directly.
constexpr const char* kCouldNotAnswer = "The assistant could not answer. Please try again.";
constexpr const char* kReplaced = "A new request replaced this one.";

// Compared as whole sentences, so the wording must match the engine's to the letter; a sentence
// changed on one side only would be classed as Failed.
constexpr std::array<std::string_view, 11> kEngineSentences = {
    "The reply was cut off. Please try again.",
    "I paused while you dictated. Ask me again.",
    "The assistant could not answer. Please try again.",
    "The assistant stopped responding. Please try again.",
    "The assistant could not start. Try again in a moment.",
    "The assistant is still starting. Try again in a moment.",
    "The assistant's answer could not be read. Please try again.",
    "The assistant took too long to start. Try again in a minute.",
    "The assistant stopped, so I am restarting it. Please ask again in a moment.",
    "The cloud engine could not be reached. Check the internet connection and try again.",
    "This conversation is too long for the assistant. Start a new one, or make it shorter.",
};
// Searched for anywhere in the text, so other words may stand before or after them.
constexpr std::array<std::string_view, 3> kProviderPhrases = {
    "is limiting requests right now", "is overloaded right now", "is having trouble right now"};

std::string trimmed(std::string_view text) { return std::string(utf8::trim_white_space(text)); }

// Step and position make the id: the first call of step 2 is "call_2_1".
std::string call_id(std::uint32_t step, std::size_t n) { return "call_" + std::to_string(step) + "_" + std::to_string(n); }

// The pointer refers into `object` and is valid only while that object lives unchanged.
const vx::json* member(const vx::json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The trimmed string of the first key whose value is a string; a blank one ends the search with nothing.
std::optional<std::string> first_text(const vx::json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const vx::json* value = member(object, key);
    if (!value || !value->is_string()) continue;
    std::string text = trimmed(value->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

// The non-blank strings of an array, trimmed; none when nothing is left.
std::optional<std::vector<std::string>> text_list(const vx::json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const vx::json& element : *value)
    if (element.is_string())
      if (std::string text = trimmed(element.get_ref<const std::string&>()); !text.empty()) texts.push_back(text);
  if (texts.empty()) return std::nullopt;
  return texts;
}

// Accepts "name" for "tool", and "args" or "arguments" for "with". The error is a plain sentence.
// Arguments need not be an object here; whatever value was sent is passed on.
std::variant<Call, std::string> read_call(const vx::json& element, std::uint32_t step, std::size_t n) {
  if (!element.is_object()) return std::string("A call must be an object with tool and with.");
  const vx::json* tool = member(element, "tool");
  if (!tool) tool = member(element, "name");
  if (!tool || !tool->is_string() || trimmed(tool->get_ref<const std::string&>()).empty())
    return std::string("A call has no tool name.");
  vx::json with = vx::json::object();
  // The first key present ends the search, even if its value is null; null and missing arguments
  // both become an empty object.
  for (const char* key : {"with", "args", "arguments"})
    if (const vx::json* value = member(element, key)) {
      if (!value->is_null()) with = *value;
      break;
    }
  return Call{call_id(step, n), trimmed(tool->get_ref<const std::string&>()), std::move(with)};
}

std::string calls_text(const Exchange& exchange) {
  std::string text;
  for (const Call& call : exchange.calls) text += call.with.dump();
  return text;
}

// The result of each call by position; a call without one was never run.
assistant_ctx2::Result result_of(const Exchange& exchange, std::size_t i) {
  if (i < exchange.results.size()) return exchange.results[i];
  // Stands in for the missing result as an error, because both provider formats expect an answer
  // for each tool call in the history.
  return {exchange.calls[i].id, kNotRun, true};
}

}  // namespace

// All five fields are required and no others are allowed, so a model with nothing to say or plan
// sends a blank string or an empty list, which read_step turns back into no value. The enum limits
// calls to the tools passed in.
vx::json step_schema(const std::vector<std::string>& tools) {
  vx::json call = {{"type", "object"},
                   {"properties", {{"tool", {{"type", "string"}, {"enum", tools}}}, {"with", {{"type", "object"}}}}},
                   {"required", {"tool", "with"}},
                   {"additionalProperties", false}};
  return {{"type", "object"},
          {"additionalProperties", false},
          {"required", {"brief", "calls", "done", "plan", "say"}},
          {"properties",
           {{"brief", {{"type", "string"}}},
            {"calls", {{"type", "array"}, {"maxItems", kMostCalls}, {"items", call}}},
            {"done", {{"type", "boolean"}}},
            {"plan", {{"type", "array"}, {"maxItems", kMostPlanParts}, {"items", {{"type", "string"}}}}},
            {"say", {{"type", "string"}}}}}};
}

std::variant<StepOutput, std::string> read_step(const vx::json& value, std::uint32_t step) {
  if (!value.is_object()) return std::string("The answer was not a JSON object.");
  StepOutput output;
  const vx::json* calls = member(value, "calls");
  if (!calls) calls = member(value, "call");
  // A single call sent without its list is refused with a sentence; ignoring it would make the
  // step look as if it asked for nothing. A missing `calls` simply means no calls.
  if (calls && calls->is_object()) return std::string("calls must be a list.");
  if (calls && calls->is_array()) {
    std::size_t n = 0;
    for (const vx::json& element : *calls) {
      auto call = read_call(element, step, ++n);
      // One unreadable call rejects the whole answer, so a step is not carried out in part.
      if (auto* sentence = std::get_if<std::string>(&call)) return *sentence;
      output.calls.push_back(std::get<Call>(std::move(call)));
    }
  }
  output.plan = text_list(member(value, "plan"));
  output.brief = first_text(value, {"brief", "note"}).value_or("");
  output.say = first_text(value, {"say", "text", "answer"});
  const vx::json* done = member(value, "done");
  // Only a real boolean true finishes; a missing value or the string "true" counts as not done.
  output.done = done && done->is_boolean() && done->get<bool>();
  return output;
}

// Splits a native answer into calls, an optional plan and the words around them. It has no error
// result: unreadable arguments are marked and the call is kept.
NativeRead read_native(std::string_view answer, std::uint32_t step) {
  assistant_engine::NativeSplit split = assistant_engine::split_native(answer);
  NativeRead read;
  std::size_t n = 0;
  for (const auto& native : split.calls) {
    // Counts nameless entries and plans too, so a made-up id shows the position in the answer: in
    // step 3, a call after a plan becomes "call_3_2".
    ++n;
    if (native.name.empty()) continue;
    vx::json with = vx::json::object();
    if (!utf8::trim_white_space(native.arguments).empty()) {
      with = vx::json::parse(native.arguments, nullptr, false);
      // parse is told not to throw and returns a discarded value instead. The marker object keeps
      // the call in the list, distinct from one sent with empty arguments.
      if (with.is_discarded()) with = {{"__bad_json", true}};
    }
    if (native.name == "plan") {
      // "plan" is not run as a tool; its steps go into the plan slot. A later plan replaces an
      // earlier one, but one without usable steps does not.
      if (auto plan = with.is_object() ? text_list(member(with, "steps")) : std::nullopt) read.plan = std::move(plan);
      continue;
    }
    read.calls.push_back({native.id.empty() ? call_id(step, n) : native.id, native.name, std::move(with)});
  }
  read.words = trimmed(split.text);
  return read;
}

// JSON counts as a step only if it has one of three known keys and read_step accepts it. Anything
// else, including JSON that was refused, is treated as words for the user and ends the job, since
// there are no calls to wait for.
StepOutput words_or_json(std::string_view words, std::uint32_t step) {
  assistant_engine::JsonAnswer parsed = assistant_engine::parse_json_answer(words);
  if (parsed.value && parsed.value->is_object() &&
      (parsed.value->contains("calls") || parsed.value->contains("brief") || parsed.value->contains("say"))) {
    auto read = read_step(*parsed.value, step);
    if (auto* output = std::get_if<StepOutput>(&read)) return std::move(*output);
  }
  StepOutput output;
  if (std::string say = trimmed(words); !say.empty()) output.say = std::move(say);
  output.done = true;
  return output;
}

StepResult cloud_answer(const NativeRead& read, std::uint32_t step) {
  const bool native = !read.calls.empty() || read.plan;
  StepOutput output;
  if (native) {
    // Words beside native calls become the brief, cut to 120 characters, and not `say`, so they
    // are not taken for the final answer.
    output.brief = std::string(utf8::first_characters(read.words, kBriefChars));
    output.calls = read.calls;
    output.plan = read.plan;
  } else {
    output = words_or_json(read.words, step);
  }
  const bool quiet = native || !output.say;
  // With no call to run and nothing to say, only a plan keeps the step alive. JSON holding just a
  // brief therefore ends here as Stalled.
  if (quiet && output.calls.empty()) {
    if (!output.plan) return BrainError{BrainError::Kind::Stalled, kCouldNotAnswer};
    output.done = false;  // a plan alone never finishes the job
  }
  return output;
}

// The order is fixed: system text, earlier conversation, the task, then the exchanges made for it,
// oldest to newest as stored. Providers differ only in the `writer`. Its returned list lives for
// the whole inner loop, so messages can be moved out of it.
std::vector<ChatMessage> native_messages(const assistant_ctx2::Assembled& context, ExchangeWriter writer) {
  std::vector<ChatMessage> messages;
  messages.emplace_back("system", context.system);
  messages.insert(messages.end(), context.tail.begin(), context.tail.end());
  ChatMessage task("user", context.task);
  task.source = "task";
  messages.push_back(std::move(task));
  for (const Exchange& exchange : context.exchanges)
    for (ChatMessage& message : writer(exchange)) messages.push_back(std::move(message));
  return messages;
}

// Keeps the provider's JSON in `wire` beside the role and plain text, and marks the message as
// part of the task, as native_messages does for the task itself.
ChatMessage wire_message(std::string role, vx::json wire, std::string text) {
  ChatMessage message(std::move(role), std::move(text));
  message.source = "task";
  message.wire = std::move(wire);
  return message;
}

// Writes one assistant message with all the calls, then one "tool" message per call in the same
// order. This format wants the arguments as a string of JSON, hence the dump.
std::vector<ChatMessage> openai_exchange(const Exchange& exchange) {
  vx::json tool_calls = vx::json::array();
  for (const Call& call : exchange.calls)
    tool_calls.push_back({{"id", call.id},
                          {"type", "function"},
                          {"function", {{"name", call.tool}, {"arguments", call.with.dump()}}}});
  std::vector<ChatMessage> messages;
  messages.push_back(wire_message(
      "assistant", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", tool_calls}}, calls_text(exchange)));
  for (std::size_t i = 0; i < exchange.calls.size(); ++i) {
    const assistant_ctx2::Result result = result_of(exchange, i);
    messages.push_back(wire_message(
        "tool", {{"role", "tool"}, {"tool_call_id", result.call_id}, {"content", result.text}}, result.text));
  }
  return messages;
}

// Writes two messages: the assistant's calls, then all results together in one user message, as
// this format expects for calls made side by side.
std::vector<ChatMessage> anthropic_exchange(const Exchange& exchange) {
  vx::json uses = vx::json::array(), answers = vx::json::array();
  std::string answers_text;
  for (std::size_t i = 0; i < exchange.calls.size(); ++i) {
    const Call& call = exchange.calls[i];
    // `input` has to be an object in this format, so arguments of any other type are sent as an
    // empty one.
    uses.push_back({{"type", "tool_use"},
                    {"id", call.id},
                    {"name", call.tool},
                    {"input", call.with.is_object() ? call.with : vx::json::object()}});
    const assistant_ctx2::Result result = result_of(exchange, i);
    answers.push_back({{"type", "tool_result"},
                       {"tool_use_id", result.call_id},
                       {"content", result.text},
                       {"is_error", result.error}});
    answers_text += result.text;
  }
  std::vector<ChatMessage> messages;
  messages.push_back(wire_message("assistant", {{"role", "assistant"}, {"content", uses}}, calls_text(exchange)));
  messages.push_back(wire_message("user", {{"role", "user"}, {"content", answers}}, answers_text));
  return messages;
}

// A replaced request carries no text, as it is not an error to show. A sentence that is not
// recognised keeps its text and counts as Failed.
BrainError classify(std::string_view sentence) {
  const std::string text = trimmed(sentence);
  if (text == kReplaced) return {BrainError::Kind::Replaced, ""};
  if (std::find(kEngineSentences.begin(), kEngineSentences.end(), text) != kEngineSentences.end())
    return {BrainError::Kind::Stalled, text};
  for (std::string_view phrase : kProviderPhrases)
    if (text.find(phrase) != std::string::npos) return {BrainError::Kind::Stalled, text};
  return {BrainError::Kind::Failed, text};
}

// Zero temperature favours the likeliest answer, so the same step tends to give the same calls.
// Native tools are set only for cloud engines.
ChatParams step_params(const StepInput& input, bool cloud) {
  ChatParams params;
  params.max_tokens = input.max_tokens;
  params.temperature = 0.0f;
  if (cloud) params.tools = assistant_tools2::native_tools();
  return params;
}

// The application's engines, built here so that the backend's side of them is checked with every build.
template class LocalBrainOf<assistant_chat::AppBackend>;
template class OpenAiBrainOf<assistant_chat::AppBackend>;
template class AnthropicBrainOf<assistant_chat::AppBackend>;

}  // namespace assistant_brain
