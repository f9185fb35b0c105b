// The rolling summary: when a conversation outgrew its context, its older messages are folded into a summary (and,
// in runtime mode, remembered facts) at a quiet moment of the lane; a busy lane or an unusable answer is tried
// again 20 s later, ten times at most in one series.
#include "assistant/chat/assistant_chat.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"

namespace assistant_chat {
namespace {

// memory_check marks a conversation once 20 messages lie past the summary, and the fold then
// leaves the newest 12 untouched. With exactly 20 uncovered messages the 8 oldest are folded. Keep
// this number below the next one, or a marked conversation may have nothing to fold.
constexpr std::size_t kRuntimeKeep = 12;
constexpr std::size_t kUncoveredMost = 20;

std::vector<assistant_context::Item> items_of(const std::vector<assistant_store::Message>& messages) {
  std::vector<assistant_context::Item> items;
  for (const auto& message : messages) items.push_back({message.role, message.text, message.id});
  return items;
}

// The message id the summary covers, when there is a summary to build on.
std::optional<std::int64_t> usable_floor(const assistant_store::Conversation& conversation) {
  // A blank summary cancels the stored id. Otherwise messages up to that id would count as covered
  // although no text stands in for them.
  if (!conversation.summary_upto || utf8::trim_white_space(conversation.summary).empty()) return std::nullopt;
  return conversation.summary_upto;
}

}  // namespace

// Attempts count from 0, and a series ends when the number reaches the limit. The conversation
// keeps its place in summary_due, so a later series can still pick it up. The callback holds a
// shared pointer, which keeps the service alive until the timer has run.
void Chats::schedule_summary(std::int64_t conversation_id, std::uint32_t attempt, std::chrono::nanoseconds delay) {
  if (attempt >= timings_.summary_attempts) return;
  later_(delay, [service = shared_from_this(), conversation_id, attempt] { service->try_summary(conversation_id, attempt); });
}

void Chats::try_summary(std::int64_t conversation_id, std::uint32_t attempt) {
  {
    std::lock_guard lock(state_mutex_);
    if (!state_.summary_due.count(conversation_id)) return;
  }
  std::unique_lock start(start_mutex_);
  // start_mutex_ is released before the next try is scheduled, so later_ is not called here with
  // it held. A busy moment uses up one attempt, just as an unusable answer does.
  auto retry_later = [&] {
    start.unlock();
    schedule_summary(conversation_id, attempt + 1, timings_.summary_retry);
  };
  bool quiet;
  {
    std::lock_guard lock(state_mutex_);
    quiet = !state_.active && !state_.summarising && state_.tool_turns.empty();
  }
  if (!quiet || assistant_lane::holds().count() > 0 || !lane_.idle()) return retry_later();

  data_lock::Connection db;
  try {
    db = backend_.open_store();
  } catch (const std::exception&) {
    // A store that does not open ends this series but leaves the mark in summary_due, while a
    // conversation that cannot be read loses its mark below.
    return;
  }
  assistant_store::Conversation conversation;
  try {
    conversation = assistant_store::get_conversation(db.get(), conversation_id);
  } catch (const std::exception&) {
    std::lock_guard lock(state_mutex_);
    state_.summary_due.erase(conversation_id);
    return;
  }
  std::vector<assistant_context::Item> items;
  try {
    items = items_of(assistant_store::context_messages(db.get(), conversation_id, std::nullopt));
  } catch (const std::exception&) {
    return;
  }
  const auto floor = usable_floor(conversation);
  const std::string summary = floor ? conversation.summary : "";
  const auto counter = [this](const std::string& text) { return count(text); };

  std::optional<assistant_context::FoldRequest> request;
  assistant_engine::ChatParams params;
  if (backend_.runtime_mode()) {
    // Remembered facts go into the request only for an engine without a provider, or when the
    // profile may be shared with the cloud.
    const bool with_facts = !backend_.engine().provider || backend_.share_profile_with_cloud();
    std::vector<std::string> facts;
    if (with_facts) {
      try {
        facts = assistant_store::get_facts(db.get(), conversation_id);
      } catch (const std::exception&) {
      }
    }
    request = assistant_context::memory_request(summary, facts, with_facts,
                                                assistant_context::to_fold_keep(items, floor, kRuntimeKeep), counter);
    params = assistant_context::memory_params(with_facts);
  } else {
    request = assistant_context::summary_request(summary, assistant_context::to_fold(items, floor, counter), counter);
    params = assistant_context::summary_params();
  }
  // No request means that nothing is old enough to fold, and this is how a chain of folds ends.
  if (!request) {
    std::lock_guard lock(state_mutex_);
    state_.summary_due.erase(conversation_id);
    return;
  }

  const std::string id = chat_id(conversation_id);
  {
    // The turn is registered before the lane is called, so it is in place whenever the answer
    // comes. It carries the id and attempt that finish_summary needs. If the lane refuses, the
    // entries are removed again, because a leftover summarising value would make later tries find
    // the service busy.
    std::lock_guard lock(state_mutex_);
    state_.summarising = id;
    Turn turn;
    turn.mode = Mode::of(Mode::Kind::Summary);
    turn.mode.summary = {conversation_id, request->upto, attempt};
    turn.conversation_id = conversation_id;
    state_.turns[id] = std::move(turn);
  }
  if (lane_.chat(id, request->messages, params).accepted) return;
  {
    std::lock_guard lock(state_mutex_);
    state_.turns.erase(id);
    forget_stop(id);
    if (state_.summarising == id) state_.summarising.reset();
  }
  retry_later();
}

void Chats::finish_summary(const Turn& turn, const std::string& reason, const std::optional<vx::json>& json) {
  const SummaryData& data = turn.mode.summary;
  const auto summary = reason == "stop" && json ? assistant_context::summary_from(*json) : std::nullopt;
  if (!summary) {
    vx::log("conversations", "the summary was not made ({}); trying again later", reason);
    schedule_summary(data.conversation_id, data.attempt + 1, timings_.summary_retry);
    return;
  }
  data_lock::Connection db;
  try {
    db = backend_.open_store();
  } catch (const std::exception&) {
    return;
  }
  assistant_store::Conversation stored;
  try {
    stored = assistant_store::set_summary(db.get(), data.conversation_id, *summary, data.upto);
  } catch (const std::exception&) {
    std::lock_guard lock(state_mutex_);
    state_.summary_due.erase(data.conversation_id);
    return;
  }
  std::string facts_note;
  // A missing or empty facts list leaves the stored facts alone, and a failure here does not undo
  // the summary saved above.
  if (const auto facts = assistant_context::facts_from(*json); facts && !facts->empty()) {
    try {
      facts_note = ", " + std::to_string(assistant_store::set_facts(db.get(), data.conversation_id, *facts).size()) + " facts";
    } catch (const std::exception&) {
    }
  }
  vx::log("conversations", "summary saved: {} characters{}", utf8::length(stored.summary), facts_note);
  backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(stored)}}));
  // The mark is still set, so the next try starts from the new floor and folds what did not fit
  // into this request, with a fresh count of attempts.
  schedule_summary(data.conversation_id, 0, timings_.summary_check);
}

void Chats::memory_check(std::int64_t conversation_id) {
  try {
    data_lock::Connection db = backend_.open_store();
    const assistant_store::Conversation conversation = assistant_store::get_conversation(db.get(), conversation_id);
    const auto messages = assistant_store::context_messages(db.get(), conversation_id, std::nullopt);
    const auto floor = usable_floor(conversation);
    std::size_t uncovered = 0;
    // With message ids 1 to 25 and a floor of 4, 21 messages are uncovered, which is enough to
    // mark the conversation.
    for (const auto& message : messages) uncovered += !floor || message.id > *floor;
    if (uncovered < kUncoveredMost) return;
  } catch (const std::exception&) {
    return;
  }
  {
    // The mark must be set before the timer, since try_summary gives up at once without it.
    std::lock_guard lock(state_mutex_);
    state_.summary_due.insert(conversation_id);
  }
  schedule_summary(conversation_id, 0, timings_.summary_check);
}

}  // namespace assistant_chat
