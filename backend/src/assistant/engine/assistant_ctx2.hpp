#pragma once
// The context of one runtime step: the system text, the recent chat, the task text (the job's goal, plan,
// receipts and touched records, the overview of the person's tasks, the person's words) and the tool exchanges
// so far, fitted into the engine's context window. `assemble` renders with generous limits, estimates the size
// and, while it is too big, tightens one limit at a time in a fixed order (the names of the cuts it needed go
// into `Assembled::cuts`) and renders again; every cut moves a limit toward its floor, so the loop ends.
// Limits count characters, never bytes.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/engine/assistant_engine.hpp"
#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/runtime/assistant_tools2.hpp"
#include "common/json.hpp"

namespace assistant_store {
struct Conversation;
}

namespace assistant_ctx2 {

using assistant_engine::ChatMessage;

struct Call {
  std::string id;
  std::string tool;
  vx::json with;  // the arguments as the model gave them
  bool operator==(const Call&) const = default;
};

struct Result {
  std::string call_id;
  std::string text;
  bool error = false;
  bool operator==(const Result&) const = default;
};

// One step's calls and their results, matched by position.
struct Exchange {
  std::vector<Call> calls;
  std::vector<Result> results;
  bool operator==(const Exchange&) const = default;
};

struct TailItem {
  std::string text;
  std::string role;  // "user" or "assistant"
  bool plain_cut = false;  // a line the application wrote: cut plainly, never compacted
  bool operator==(const TailItem&) const = default;
};

// The person's profile as the job loop hands it to a step.
struct StepProfile {
  std::string assistant_name;
  std::string how_i_work;
  std::string about;
  std::optional<std::string> person_name;
  bool shown = false;  // the details may be shown to the model
};

// What the job loop hands to `assemble` for one step; the lists and the job and overview are borrowed.
struct StepContext {
  bool cloud = false;
  std::uint32_t window = 0;
  StepProfile profile;
  std::string product = "Voxmere";
  std::string summary;
  std::span<const std::string> facts;
  std::string tools_text;
  std::span<const TailItem> tail;
  std::span<const assistant_jobs::Entity> entities;
  std::span<const Exchange> exchanges;
  std::string words;
  std::int64_t day = 0;
  std::int64_t minute = 0;
  std::int64_t utc_offset = 0;
  const assistant_jobs::Job* job = nullptr;
  const assistant_tools2::World* world = nullptr;
  std::optional<std::string> note;
  bool first_step = false;
  std::uint8_t shrink = 0;  // stalls so far, 0 to 3
};

struct Budget {
  std::uint64_t tail_messages = 0;
  std::uint64_t overview_rows = 0;
  std::uint64_t receipts = 0;
  std::uint64_t entities = 0;
  std::uint64_t result_chars = 0;
  std::uint64_t exchanges = 0;
  std::uint64_t words_chars = 0;
  std::uint64_t goal_chars = 0;
  std::optional<std::uint64_t> pack_chars;
  bool summary = true;
  bool operator==(const Budget&) const = default;
};

struct Rendering {
  std::string system;
  std::vector<ChatMessage> tail;
  std::string task;
  std::vector<Exchange> exchanges;
};

struct Assembled {
  std::string system;
  std::vector<ChatMessage> tail;
  std::string task;
  std::vector<Exchange> exchanges;
  std::vector<std::string> cuts;  // each once, in the order first needed
  std::uint32_t tokens = 0;
  std::uint32_t target = 0;

  // The local engine's form: the system text, the tail, and one "task" message with the exchanges as text.
  std::vector<ChatMessage> text_messages() const;
  std::string exchanges_text() const;
};

// The context window in units of 4096 tokens, 1 to 4.
std::uint64_t window_units(std::uint32_t window);
// The budget of the first rendering: the engine's column, then halved once per stall.
Budget starting_budget(const StepContext& context);
// A local step of a job with a plan of two parts or more, after the first step.
bool focused(const StepContext& context);

Assembled assemble(const StepContext& context);
Rendering render(const StepContext& context, const Budget& budget, bool focus);
std::uint32_t count(std::string_view system, std::span<const ChatMessage> tail, std::string_view task,
                    std::span<const Exchange> exchanges);

// White space collapsed; over `limit` characters: the first limit − 3 and "...".
std::string cut(std::string_view text, std::size_t limit);
// 1, 2, 3, 5, 7, 8 → "1-3,5,7-8".
std::string ranges(std::span<const std::uint32_t> numbers);
std::string plan_text(const assistant_jobs::Job& job, bool focus);
// The exchanges as text; `sizing` marks every result as an error, so that the estimate never undercounts.
std::string exchanges_text(std::span<const Exchange> exchanges, bool sizing);

// Who the model is, the person's day and time, the person, the rules, the reply form and the tools.
std::string system_text(const StepContext& context);

// The recent chat before message `before` as the step sees it: the person's and the assistant's words, each
// turn that ran a job told as what it did and what became of its card, and card notes between them. Throws
// vx::Failure with the store's sentence when a read fails.
std::vector<TailItem> tail_items(sqlite3* db, const assistant_store::Conversation& conversation,
                                 std::int64_t before, bool cloud, std::uint32_t window);

}  // namespace assistant_ctx2
