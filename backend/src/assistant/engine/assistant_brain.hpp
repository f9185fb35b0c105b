#pragma once
// The step engines of runtime mode: one step of a job over whichever engine is in use, always giving back one
// `StepOutput`. The local engine is asked for one JSON object under the step schema on the lane's JSON path; a
// cloud engine is offered the runtime tools as native tools, and its tool calls, or its words, become the step.
// An engine holds nothing between steps: everything a step needs is in its input. Lane failures become a
// `BrainError` (`classify`); nothing is retried here, the job loop decides.
//
// The engines ask the lane through their backend's `complete_json_usage` and `complete_text` (the application's
// `AppBackend`, or a lane of a test's own), so they are templates over the backend type.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/engine/assistant_ctx2.hpp"
#include "assistant/engine/assistant_engine.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "assistant/runtime/assistant_tools2.hpp"
#include "common/failure.hpp"
#include "common/json.hpp"

namespace assistant_chat {
class AppBackend;
}

namespace assistant_brain {

using assistant_ctx2::Call;
using assistant_ctx2::Exchange;
using assistant_engine::ChatMessage;
using assistant_engine::ChatParams;
using assistant_lane::Usage;

struct StepInput {
  std::string chat_id;
  assistant_ctx2::Assembled context;
  std::uint32_t max_tokens = 0;
  std::uint32_t step = 1;
};

struct StepOutput {
  std::string brief;
  std::vector<Call> calls;
  std::optional<std::string> say;
  std::optional<std::vector<std::string>> plan;  // never an empty list
  Usage usage;
  bool done = false;
};

struct BrainError {
  enum class Kind { Replaced, Failed, Stalled } kind;
  std::string text;
  bool operator==(const BrainError&) const = default;
};

using StepResult = std::variant<StepOutput, BrainError>;

class Brain {
 public:
  virtual ~Brain() = default;
  virtual StepResult step(const StepInput& input) = 0;
  virtual const char* kind() const = 0;  // "local", "openai", "anthropic"
};

struct NativeRead {
  std::string words;
  std::vector<Call> calls;
  std::optional<std::vector<std::string>> plan;
};

using ExchangeWriter = std::vector<ChatMessage> (*)(const Exchange& exchange);

inline constexpr const char* kNotRun = "This call was not run.";

vx::json step_schema(const std::vector<std::string>& tools);
// The step object of a JSON answer, or the sentence of what does not fit.
std::variant<StepOutput, std::string> read_step(const vx::json& value, std::uint32_t step);
NativeRead read_native(std::string_view answer, std::uint32_t step);
StepOutput words_or_json(std::string_view words, std::uint32_t step);
std::vector<ChatMessage> native_messages(const assistant_ctx2::Assembled& context, ExchangeWriter writer);
// Every call gets a result: one the exchange lacks is answered kNotRun with the error flag, since both
// providers refuse a request in which a tool call has no answer.
std::vector<ChatMessage> openai_exchange(const Exchange& exchange);
std::vector<ChatMessage> anthropic_exchange(const Exchange& exchange);
ChatMessage wire_message(std::string role, vx::json wire, std::string text);
BrainError classify(std::string_view sentence);
// maxTokens from the input, temperature 0; `tools` for a cloud step.
ChatParams step_params(const StepInput& input, bool cloud);
// Steps 6 to 8 of a cloud step: the read answer as a step, or the stall of an answer that says nothing.
StepResult cloud_answer(const NativeRead& read, std::uint32_t step);

template <class Backend>
StepResult local_step(const Backend& backend, const StepInput& input) {
  try {
    auto [value, usage] = backend.complete_json_usage(input.chat_id, step_schema(assistant_tools2::names(false)),
                                                      input.context.text_messages(), step_params(input, false));
    auto read = read_step(value, input.step);
    if (auto* sentence = std::get_if<std::string>(&read)) return BrainError{BrainError::Kind::Stalled, *sentence};
    StepOutput output = std::get<StepOutput>(std::move(read));
    output.usage = usage;
    return output;
  } catch (const vx::Failure& failure) {
    return classify(failure.what());
  }
}

template <class Backend>
StepResult cloud_step(const Backend& backend, const StepInput& input, ExchangeWriter writer) {
  try {
    auto [text, usage] =
        backend.complete_text(input.chat_id, native_messages(input.context, writer), step_params(input, true));
    StepResult result = cloud_answer(read_native(text, input.step), input.step);
    if (auto* output = std::get_if<StepOutput>(&result)) output->usage = usage;
    return result;
  } catch (const vx::Failure& failure) {
    return classify(failure.what());
  }
}

template <class Backend>
class LocalBrainOf final : public Brain {
 public:
  explicit LocalBrainOf(const Backend& backend) : backend_(backend) {}
  StepResult step(const StepInput& input) override { return local_step(backend_, input); }
  const char* kind() const override { return "local"; }

 private:
  const Backend& backend_;
};

template <class Backend>
class OpenAiBrainOf final : public Brain {
 public:
  explicit OpenAiBrainOf(const Backend& backend) : backend_(backend) {}
  StepResult step(const StepInput& input) override { return cloud_step(backend_, input, openai_exchange); }
  const char* kind() const override { return "openai"; }

 private:
  const Backend& backend_;
};

template <class Backend>
class AnthropicBrainOf final : public Brain {
 public:
  explicit AnthropicBrainOf(const Backend& backend) : backend_(backend) {}
  StepResult step(const StepInput& input) override { return cloud_step(backend_, input, anthropic_exchange); }
  const char* kind() const override { return "anthropic"; }

 private:
  const Backend& backend_;
};

using LocalBrain = LocalBrainOf<assistant_chat::AppBackend>;
using OpenAiBrain = OpenAiBrainOf<assistant_chat::AppBackend>;
using AnthropicBrain = AnthropicBrainOf<assistant_chat::AppBackend>;

// No provider: the local engine; "anthropic": the Messages interface; any other provider: OpenAI-style.
template <class Backend>
std::unique_ptr<Brain> for_engine(const Backend& backend, const std::optional<std::string>& provider) {
  if (!provider) return std::make_unique<LocalBrainOf<Backend>>(backend);
  if (*provider == "anthropic") return std::make_unique<AnthropicBrainOf<Backend>>(backend);
  return std::make_unique<OpenAiBrainOf<Backend>>(backend);
}

}  // namespace assistant_brain
