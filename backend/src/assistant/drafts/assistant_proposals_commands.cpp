// The life of a stored card after it is proposed: apply, cancel and undo, each under CARD_LOCK, each change of the
// card one compare-and-swap of its payload, refusals in a fixed order, and the events the windows follow.
#include <cstdio>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_pause.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"

namespace assistant_proposals {

std::mutex CARD_LOCK;

namespace {

constexpr std::int64_t kMostOffset = 960;
constexpr const char* kChangesNothing = "That is not a card that can change anything.";
constexpr const char* kAlreadyMade = "This change was already made.";
constexpr const char* kNothingToUndo = "There is nothing to undo on this card.";
constexpr const char* kOld = "This was proposed more than a day ago. Check it, then confirm again.";
constexpr const char* kNotYet = "This card cannot be used in this build yet.";

struct Loaded {
  data_lock::Connection store;
  assistant_store::Message message;
  vx::json payload;
};

Loaded card(const assistant_chat::AppBackend& backend, std::int64_t id) {
  Loaded out{backend.open_store(), {}, {}};
  out.message = assistant_store::get_message(out.store.get(), id);
  if (out.message.kind != "proposal" || !out.message.payload || !out.message.payload->is_object())
    throw vx::Failure(kChangesNothing);
  out.payload = *out.message.payload;
  return out;
}

std::string text_of(const vx::json& payload, const char* key) {
  const auto found = payload.find(key);
  return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void refuse_unless_pending(const vx::json& payload) {
  const std::string status = text_of(payload, "status");
  if (status == "pending" || status == "failed") return;
  if (status == "applied") throw vx::Failure(kAlreadyMade);
  if (status == "undone") throw vx::Failure("This change was already undone. Ask me again to make it again.");
  if (status == "expired") throw vx::Failure(kOld);
  throw vx::Failure("This card was canceled.");
}

std::string status_action(const vx::json& payload) { return text_of(payload, "action"); }

assistant_resolver::Draft draft_of(const vx::json& payload) {
  const auto found = payload.find("draft");
  const auto draft = assistant_resolver::read_draft(found != payload.end() ? *found : vx::json(nullptr));
  if (!draft) throw vx::Failure(kChangesNothing);
  return *draft;
}

void swap(sqlite3* store, std::int64_t id, const vx::json& expected, const vx::json& next, const char* refusal) {
  if (!assistant_store::swap_payload(store, id, expected, next, retention::now_utc())) throw vx::Failure(refusal);
}

vx::json list_json(const std::vector<vx::ordered_json>& list) {
  vx::json out = vx::json::array();
  for (const auto& item : list) out.push_back(vx::json(item));
  return out;
}

void announce_tasks(const assistant_chat::AppBackend& backend, const Loaded& c, bool undo) {
  backend.tasks_changed();
  vx::ordered_json event = vx::ordered_json::object();
  event["conversationId"] = c.message.conversation_id;
  event["messageId"] = c.message.id;
  event["action"] = status_action(c.payload);
  event["undo"] = undo;
  try {
    backend.emit("assistant-tasks-changed", vx::json(event));
  } catch (const std::exception&) {
  }
}

// The card as written, when it cannot be read back after a stored change.
assistant_store::Message emitted(const assistant_chat::AppBackend& backend, Loaded& c, const vx::json& written) {
  try {
    return emit_card(backend, c.store.get(), c.message.id);
  } catch (const vx::Failure&) {
    assistant_store::Message fallback = c.message;
    fallback.payload = written;
    return mark_for_screen(std::move(fallback), retention::now_utc());
  }
}

// Takes back a change just made whose card another writer replaced meanwhile.
void take_back(const assistant_chat::AppBackend& backend, sqlite3* tasks_db, const CardWrite& write,
               const reminders::Ctx& ctx) {
  try {
    if (write.undo.contains("pause")) assistant_pause::undo(backend, write.undo, ctx);
    else run_undo(tasks_db, write.undo, ctx);
  } catch (const std::exception& e) {
    vx::log_line("assistant tools", std::string("a change made twice could not be taken back: ") + e.what());
  }
}

// Ticks changed on the card's listed items, folded into its draft: {"items": [{"index", "included"}]}. Other
// changes are not taken by this build yet.
std::optional<std::vector<std::pair<std::size_t, bool>>> ticks_of(const std::optional<vx::json>& edits) {
  if (!edits || edits->is_null()) return std::nullopt;
  if (!edits->is_object()) throw vx::Failure("Those changes could not be read.");
  std::vector<std::pair<std::size_t, bool>> ticks;
  for (const auto& [key, value] : edits->items()) {
    if (key != "items") throw vx::Failure(kNotYet);
    if (!value.is_array()) throw vx::Failure("Those changes could not be read.");
    for (const auto& item : value) {
      const auto index = item.is_object() ? item.find("index") : item.end();
      const auto included = item.is_object() ? item.find("included") : item.end();
      if (!item.is_object() || index == item.end() || !index->is_number_integer() || index->get<std::int64_t>() < 0 ||
          item.size() != 2 || included == item.end() || !included->is_boolean())
        throw vx::Failure(item.is_object() && item.size() > 2 ? kNotYet : "Those changes could not be read.");
      ticks.emplace_back(index->get<std::size_t>(), included->get<bool>());
    }
  }
  return ticks;
}

// The payload rebuilt from the draft with the ticks applied to its steps.
vx::json rebuilt(sqlite3* tasks_db, assistant_resolver::Draft draft, const vx::json& payload,
                 const std::vector<std::pair<std::size_t, bool>>& ticks, const reminders::Ctx& ctx,
                 const assistant_store::Message& message) {
  std::optional<DayPlan> plan;
  if (utf8::trim_white_space(draft.tool) == "plan_day") {
    try {
      plan = day_plan_from_json(payload.contains("values") ? payload["values"] : vx::json(nullptr));
      if (draft.steps.size() != plan->picks.size() + plan->carry.size()) draft.steps = plan_steps(*plan, ctx.day);
    } catch (const json_read::Error&) {
      plan.reset();
    }
  }
  for (const auto& [index, included] : ticks)
    if (index < draft.steps.size()) draft.steps[index].included = included;
  const std::string created = payload.contains("createdAt") && payload["createdAt"].is_string()
                                  ? payload["createdAt"].get<std::string>()
                                  : message.created_at;
  const std::string words =
      payload.contains("words") && payload["words"].is_string() ? payload["words"].get<std::string>() : "";
  return vx::json(build_kept(tasks_db, draft, ctx, created, words, plan).payload);
}

}  // namespace

vx::ordered_json Outcome::to_json() const {
  vx::ordered_json out = vx::ordered_json::object();
  out["message"] = assistant_store::to_json(message);
  out["text"] = text;
  out["created"] = vx::ordered_json::array();
  for (const auto& t : created) out["created"].push_back(t);
  out["changed"] = vx::ordered_json::array();
  for (const auto& t : changed) out["changed"].push_back(t);
  return out;
}

reminders::Ctx ctx_of(const assistant_chat::AppBackend& backend, std::optional<std::int64_t> offset) {
  const std::int64_t used = offset && *offset >= -kMostOffset && *offset <= kMostOffset ? *offset : backend.local_offset();
  return assistant_router::tool_ctx(backend, retention::now_utc(), used);
}

Outcome apply(const assistant_chat::AppBackend& backend, std::int64_t message_id, const std::optional<vx::json>& edits,
              std::optional<std::int64_t> offset, bool confirm_old) {
  const auto ticks = ticks_of(edits);
  std::lock_guard lock(CARD_LOCK);
  Loaded c = card(backend, message_id);
  refuse_unless_pending(c.payload);
  const std::string action = status_action(c.payload);
  if (action == "agent_batch")
    return assistant_agent::apply_card(backend, c.store.get(), c.message, c.payload, edits, offset, confirm_old);
  if (action == "send_once") throw vx::Failure(kNotYet);
  const std::string now = retention::now_utc();
  const auto marked = mark_for_screen(c.message, now);
  if (marked.payload && marked.payload->value("expired", false) && !confirm_old) throw vx::Failure(kOld);
  const reminders::Ctx ctx = ctx_of(backend, offset);
  if (!settings::load_settings().tasks_enabled) throw vx::Failure("Tasks are switched off.");
  data_lock::Connection tasks_db = backend.open_tasks();
  assistant_resolver::Draft draft = draft_of(c.payload);
  if (utf8::trim_white_space(draft.tool) == "create_snippet") throw vx::Failure(kNotYet);
  if (ticks) {
    c.payload = rebuilt(tasks_db.get(), draft, c.payload, *ticks, ctx, c.message);
    draft = draft_of(c.payload);
  }
  const vx::json expected = *assistant_store::get_message(c.store.get(), message_id).payload;
  CardWrite write;
  try {
    if (utf8::trim_white_space(draft.tool) == "pause_followups") {
      const auto values = c.payload.find("values");
      write.undo = assistant_pause::apply(backend, values != c.payload.end() ? *values : vx::json(nullptr), ctx);
    } else {
      write = run_apply(tasks_db.get(), draft, c.payload, ctx);
    }
  } catch (const vx::Failure& failure) {
    vx::json failed = c.payload;
    failed["status"] = "failed";
    failed["error"] = failure.what();
    try {
      assistant_store::swap_payload(c.store.get(), message_id, expected, failed, retention::now_utc());
      emit_card(backend, c.store.get(), message_id);
    } catch (const std::exception&) {
    }
    vx::log_line("assistant tools", "a " + action + " card could not be applied");
    throw;
  }
  const auto done = c.payload.find("doneText");
  const std::string text = done != c.payload.end() && done->is_string() ? done->get<std::string>() : "Done.";
  vx::json applied = c.payload;
  applied["status"] = "applied";
  applied["appliedAt"] = ctx.now;
  applied["result"] = vx::json{{"created", list_json(write.created)}, {"changed", list_json(write.changed)}, {"text", text}};
  applied["undo"] = write.undo;
  applied["canUndo"] = true;
  applied["undoUntil"] = write.undo_until ? vx::json(*write.undo_until) : vx::json(nullptr);
  applied["error"] = nullptr;
  applied["expired"] = false;
  if (!assistant_store::swap_payload(c.store.get(), message_id, expected, applied, retention::now_utc())) {
    take_back(backend, tasks_db.get(), write, ctx);
    throw vx::Failure(kAlreadyMade);
  }
  vx::log_line("assistant tools", "a " + action + " card was applied: " + std::to_string(write.created.size()) + " made, " +
                                 std::to_string(write.changed.size()) + " changed");
  announce_tasks(backend, c, false);
  return Outcome{emitted(backend, c, applied), text, write.created, write.changed};
}

assistant_store::Message edit(const assistant_chat::AppBackend& backend, std::int64_t message_id, const vx::json& edits,
                              std::optional<std::int64_t> offset) {
  std::lock_guard lock(CARD_LOCK);
  Loaded c = card(backend, message_id);
  refuse_unless_pending(c.payload);
  const std::string action = status_action(c.payload);
  if (action == "send_once") throw vx::Failure("There is nothing to change on this card.");
  if (action == "agent_batch") return assistant_agent::edit_card(backend, c.store.get(), c.message, c.payload, edits);
  const auto ticks = ticks_of(edits.is_null() ? std::optional<vx::json>(vx::json::object()) : std::optional(edits));
  const reminders::Ctx ctx = ctx_of(backend, offset);
  if (!settings::load_settings().tasks_enabled) throw vx::Failure("Tasks are switched off.");
  data_lock::Connection tasks_db = backend.open_tasks();
  const vx::json next = rebuilt(tasks_db.get(), draft_of(c.payload), c.payload, *ticks, ctx, c.message);
  swap(c.store.get(), message_id, c.payload, next, kAlreadyMade);
  return emitted(backend, c, next);
}

assistant_store::Message cancel(const assistant_chat::AppBackend& backend, std::int64_t message_id) {
  std::lock_guard lock(CARD_LOCK);
  Loaded c = card(backend, message_id);
  if (text_of(c.payload, "status") == "cancelled") return emit_card(backend, c.store.get(), message_id);
  refuse_unless_pending(c.payload);
  vx::json cancelled = c.payload;
  cancelled["status"] = "cancelled";
  cancelled["error"] = nullptr;
  swap(c.store.get(), message_id, c.payload, cancelled, kAlreadyMade);
  return emitted(backend, c, cancelled);
}

Outcome undo(const assistant_chat::AppBackend& backend, std::int64_t message_id, std::optional<std::int64_t> offset) {
  std::lock_guard lock(CARD_LOCK);
  Loaded c = card(backend, message_id);
  const auto receipt = c.payload.find("undo");
  if (text_of(c.payload, "status") != "applied" || receipt == c.payload.end()) throw vx::Failure(kNothingToUndo);
  const reminders::Ctx ctx = ctx_of(backend, offset);
  data_lock::Connection tasks_db = backend.open_tasks();
  const auto until = c.payload.find("undoUntil");
  if (until != c.payload.end() && until->is_string() && ctx.now > until->get<std::string>())
    throw vx::Failure("That can no longer be undone.");
  if (receipt->is_object() && receipt->contains("snippet")) throw vx::Failure(kNotYet);
  std::size_t failed = 0;
  if (receipt->is_object() && receipt->contains("agentBatch"))
    failed = assistant_agent::undo_items(tasks_db.get(), *receipt, ctx);
  else if (receipt->is_object() && receipt->contains("pause"))
    assistant_pause::undo(backend, *receipt, ctx);
  else
    run_undo(tasks_db.get(), *receipt, ctx);
  const std::string text = failed > 0 ? "Undone, except " + std::to_string(failed) +
                                            " that changed since. Those were left as they are."
                                      : "Undone. Everything is as it was.";
  vx::json undone = c.payload;
  undone["status"] = "undone";
  undone["canUndo"] = false;
  undone["undoText"] = text;
  swap(c.store.get(), message_id, c.payload, undone, kNothingToUndo);
  vx::log_line("assistant tools", "a " + status_action(c.payload) + " card was undone");
  announce_tasks(backend, c, true);
  std::vector<vx::ordered_json> changed;
  if (const auto result = c.payload.find("result"); result != c.payload.end() && result->is_object())
    if (const auto list = result->find("changed"); list != result->end() && list->is_array())
      for (const auto& t : *list) changed.push_back(vx::ordered_json(t));
  return Outcome{emitted(backend, c, undone), text, {}, changed};
}

}  // namespace assistant_proposals
