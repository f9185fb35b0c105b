// The life of a stored card after it is proposed: apply, cancel and undo, each under CARD_LOCK, each change of the
// card one compare-and-swap of its payload, refusals in a fixed order, and the events the windows follow.
#include <cstdio>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/answers/assistant_history.hpp"
#include "assistant/answers/assistant_library.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/documents/assistant_filework.hpp"
#include "assistant/router/assistant_pause.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "library/retention.hpp"
#include "protection/crypt_vfs.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks.hpp"

namespace assistant_proposals {

std::mutex CARD_LOCK;

namespace {

constexpr std::int64_t kMostOffset = 960;
constexpr const char* kChangesNothing = "That is not a card that can change anything.";
constexpr const char* kAlreadyMade = "This change was already made.";
constexpr const char* kNothingToUndo = "There is nothing to undo on this card.";
constexpr const char* kOld = "This was proposed more than a day ago. Check it, then confirm again.";
constexpr std::int64_t kDaySeconds = 86400;
constexpr int kPlanAttempts = 8;

std::string text_of(const vx::json& payload, const char* key) {
  const auto found = payload.find(key);
  return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

struct Loaded {
  data_lock::Connection store;
  assistant_store::Message message;
  vx::json payload;
  bool undo_finished = false;  // an undo an earlier press left marked was found taken back
};

// A card an earlier press left marked is settled first, so that every command sees what was really made.
Loaded card(const assistant_chat::AppBackend& backend, std::int64_t id) {
  Loaded out{backend.open_store(), {}, {}};
  out.message = assistant_store::get_message(out.store.get(), id);
  if (out.message.kind != "proposal" || !out.message.payload || !out.message.payload->is_object())
    throw vx::Failure(kChangesNothing);
  const bool undoing = out.message.payload->contains(kUndoingMark);
  settle(backend, out.store.get(), out.message);
  out.undo_finished = undoing && out.message.payload && out.message.payload->is_object() &&
                      text_of(*out.message.payload, "status") == "undone";
  if (out.message.kind != "proposal" || !out.message.payload || !out.message.payload->is_object())
    throw vx::Failure(kChangesNothing);
  out.payload = *out.message.payload;
  return out;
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

// Takes back a change just made whose card another writer replaced meanwhile; whether it was taken back whole.
bool take_back(const assistant_chat::AppBackend& backend, sqlite3* tasks_db, const CardWrite& write,
               const reminders::Ctx& ctx, const vx::json& intent) {
  try {
    if (write.undo.contains("pause")) assistant_pause::undo(backend, write.undo, ctx);
    else if (write.undo.contains("snippet")) assistant_library::undo_snippet(backend, write.undo);
    else untagged_back(tasks_db, intent, [&] { run_undo(tasks_db, write.undo, ctx); });
    return true;
  } catch (const std::exception& e) {
    vx::log_line("assistant tools", std::string("a change made twice could not be taken back: ") + e.what());
    return false;
  }
}

// The intent a card keeps before its change: a mark of the card's own progress, no change of the person's.
vx::json mark_card(sqlite3* store, std::int64_t id, const vx::json& expected, const vx::json& payload,
                   const vx::json& intent) {
  const crypt_vfs::Bookkeeping progress;
  return mark_applying(store, id, expected, payload, intent);
}

// What the card's receipt made, taken back: a pause or a snippet by its value, a tasks-store change whole in one
// transaction with its record under the intent's origin. How many entries were left because they changed since.
std::size_t take_back_change(const assistant_chat::AppBackend& backend, sqlite3* tasks_db, const vx::json& receipt,
                             const reminders::Ctx& ctx, const vx::json& intent) {
  if (receipt.is_object() && receipt.contains("pause")) {
    assistant_pause::undo(backend, receipt, ctx);
    return 0;
  }
  if (receipt.is_object() && receipt.contains("snippet")) {
    assistant_library::undo_snippet(backend, receipt);
    return 0;
  }
  return tagged_undo(tasks_db, intent, ctx.now, [&]() -> std::size_t {
    if (receipt.is_object() && receipt.contains("agentBatch")) return assistant_agent::undo_items(tasks_db, receipt, ctx);
    run_undo(tasks_db, receipt, ctx);
    return 0;
  });
}

std::vector<vx::ordered_json> changed_of(const vx::json& payload) {
  std::vector<vx::ordered_json> changed;
  if (const auto result = payload.find("result"); result != payload.end() && result->is_object())
    if (const auto list = result->find("changed"); list != result->end() && list->is_array())
      for (const auto& t : *list) changed.push_back(vx::ordered_json(t));
  return changed;
}

data_lock::Connection open_tasks(const reminders::Ctx& ctx) {
  if (!ctx.tasks_enabled) throw vx::Failure("Tasks are switched off.");
  return tasks::open_tasks_db();
}

// The edits record read before anything else; a null record does not read.
Edits read_edits(const vx::json& edits) {
  try {
    return edits_from_json(edits);
  } catch (const json_read::Error&) {
    throw vx::Failure("Those changes could not be read.");
  }
}

// An apply's edits: none for an absent or null record.
std::optional<Edits> edits_of(const std::optional<vx::json>& edits) {
  if (!edits || edits->is_null()) return std::nullopt;
  return read_edits(*edits);
}

// The day plan a day-plan card carries, with the draft's steps rebuilt when they no longer match its lines.
std::optional<DayPlan> kept_plan(assistant_resolver::Draft& draft, const vx::json& payload, std::int64_t day) {
  if (utf8::trim_white_space(draft.tool) != "plan_day") return std::nullopt;
  const auto values = payload.find("values");
  try {
    DayPlan plan = day_plan_from_json(values != payload.end() ? *values : vx::json(nullptr));
    if (draft.steps.size() != plan.picks.size() + plan.carry.size()) draft.steps = plan_steps(plan, day);
    return plan;
  } catch (const json_read::Error&) {
    return std::nullopt;
  }
}

std::string created_stamp(const vx::json& payload, const assistant_store::Message& message) {
  const auto own = payload.find("createdAt");
  return own != payload.end() && own->is_string() ? own->get<std::string>() : message.created_at;
}

// The payload rebuilt from the draft with the edits folded in; the builder's sentence is not used.
vx::json rebuilt(sqlite3* tasks_db, const assistant_chat::AppBackend& backend, assistant_resolver::Draft& draft,
                 const vx::json& payload, const Edits& edits, const reminders::Ctx& ctx,
                 const assistant_store::Message& message) {
  const std::optional<DayPlan> plan = kept_plan(draft, payload, ctx.day);
  edit_draft(tasks_db, draft, edits, ctx, plan);
  if (const auto problem = assistant_library::snippet_problem(backend, draft)) throw vx::Failure(*problem);
  return vx::json(
      build_kept(tasks_db, draft, ctx, created_stamp(payload, message), text_of(payload, "words"), plan).payload);
}

// Writes the card failed with the sentence, shows it, and passes the sentence on.
[[noreturn]] void fail_card(const assistant_chat::AppBackend& backend, Loaded& c, const vx::json& expected,
                            vx::json worked_on, const vx::Failure& failure) {
  worked_on["status"] = "failed";
  worked_on["error"] = failure.what();
  try {
    const crypt_vfs::Bookkeeping progress;  // the card shows what failed; nothing of the person's changed
    assistant_store::swap_payload(c.store.get(), c.message.id, expected, worked_on, retention::now_utc());
    emit_card(backend, c.store.get(), c.message.id);
  } catch (const std::exception&) {
    // the sentence still reaches the person as the command's error
  }
  throw failure;
}

// A change outside the tasks store (the pause setting, the snippets file): what it will write goes on the card
// first; a write refused because the value changed meanwhile (only the pause's can be) is planned and marked again.
vx::json marked_write(Loaded& c, vx::json& expected, const std::function<vx::json()>& plan,
                      const std::function<bool(const vx::json&)>& write) {
  for (int attempt = 0; attempt < kPlanAttempts; ++attempt) {
    const vx::json planned = plan();
    const vx::json intent = new_intent(retention::now_utc(), planned);
    expected = mark_card(c.store.get(), c.message.id, expected, c.payload, intent);
    if (write(planned)) return planned;
  }
  throw vx::Failure("Follow-ups were changed since, so they were left as they are.");
}

std::string done_text(const vx::json& payload, const char* otherwise) {
  const auto done = payload.find("doneText");
  return done != payload.end() && done->is_string() ? done->get<std::string>() : otherwise;
}

// The consent to send material once to a cloud engine, handed to the part that holds the material.
Outcome send_once(const assistant_chat::AppBackend& backend, Loaded& c, std::optional<std::int64_t> offset) {
  const std::string now = retention::now_utc();
  ctx_of(backend, offset);  // only for its clock and time-zone refusals
  const std::int64_t made = assistant_store::stamp_secs(text_of(c.payload, "createdAt")).value_or(0);
  if (assistant_store::stamp_secs(now).value_or(0) - made > kDaySeconds)
    throw vx::Failure("This card is too old to send. Ask me again.");
  const assistant_resolver::Draft draft = draft_of(c.payload);
  const vx::json expected = *assistant_store::get_message(c.store.get(), c.message.id).payload;
  try {
    assistant_chat::Chats& chats = *assistant_chat::chats(backend.shell());
    if (assistant_filework::is_file_card(c.payload))
      assistant_filework::send_once(chats, c.store.get(), c.payload, draft, offset);
    else if (utf8::trim_white_space(draft.tool) == "use_prompt")
      assistant_library::send_prompt_once(chats, c.store.get(), draft, offset, now);
    else
      assistant_history::send_once(chats, c.store.get(), c.payload, draft, offset, now);
  } catch (const vx::Failure& failure) {
    fail_card(backend, c, expected, c.payload, failure);
  }
  const std::string text = done_text(c.payload, "Sent once.");
  vx::json applied = c.payload;
  applied["status"] = "applied";
  applied["appliedAt"] = now;
  applied["result"] = vx::json{{"created", vx::json::array()}, {"changed", vx::json::array()}, {"text", text}};
  applied["canUndo"] = false;
  applied["error"] = nullptr;
  swap(c.store.get(), c.message.id, expected, applied, kAlreadyMade);
  return Outcome{emitted(backend, c, applied), text, {}, {}};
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
  // A card's write needs only the clock and three settings, read once: no store is opened for it.
  reminders::Ctx ctx = reminders::Ctx::create(retention::now_utc(), used);
  const settings::AppSettings s = settings::load_settings();
  ctx.tasks_enabled = s.tasks_enabled;
  ctx.remind_at_task_time = s.remind_at_task_time;
  ctx.end_checkin_default = s.end_checkin_default;
  ctx.paused_until = s.followups_paused_until;
  return ctx;
}

Outcome apply(const assistant_chat::AppBackend& backend, std::int64_t message_id, const std::optional<vx::json>& edits,
              std::optional<std::int64_t> offset, bool confirm_old) {
  const std::optional<Edits> changes = edits_of(edits);
  std::lock_guard lock(CARD_LOCK);
  Loaded c = card(backend, message_id);
  refuse_unless_pending(c.payload);
  const std::string action = status_action(c.payload);
  if (action == "send_once") return send_once(backend, c, offset);
  if (action == "agent_batch")
    return assistant_agent::apply_card(backend, c.store.get(), c.message, c.payload, edits, offset, confirm_old);
  const auto marked = mark_for_screen(c.message, retention::now_utc());
  if (marked.payload && marked.payload->value("expired", false) && !confirm_old) throw vx::Failure(kOld);
  const reminders::Ctx ctx = ctx_of(backend, offset);
  data_lock::Connection tasks_db = open_tasks(ctx);
  assistant_resolver::Draft draft = draft_of(c.payload);
  if (changes) c.payload = rebuilt(tasks_db.get(), backend, draft, c.payload, *changes, ctx, c.message);
  const vx::json stored = *assistant_store::get_message(c.store.get(), message_id).payload;
  const auto values = c.payload.find("values");
  const vx::json values_or_null = values != c.payload.end() ? *values : vx::json(nullptr);
  const std::string tool(utf8::trim_white_space(draft.tool));
  CardWrite write;
  vx::json expected = stored;
  try {
    // The intent goes on the card before the change, and the change carries the card's origin.
    if (tool == "pause_followups") {
      write.undo = marked_write(
          c, expected, [&] { return assistant_pause::plan(values_or_null, ctx); },
          [&](const vx::json& planned) { return assistant_pause::apply_planned(backend, planned, ctx); });
    } else if (tool == "create_snippet") {
      write.undo = marked_write(c, expected, [&] { return assistant_library::plan_snippet(values_or_null); },
                                [&](const vx::json& planned) {
                                  assistant_library::add_planned_snippet(backend, planned);
                                  return true;
                                });
    } else {
      const vx::json intent = new_intent(ctx.now);
      expected = mark_card(c.store.get(), message_id, expected, c.payload, intent);
      write = tagged_write(tasks_db.get(), intent, ctx.now,
                           [&] { return run_apply(tasks_db.get(), draft, c.payload, ctx); });
    }
  } catch (const vx::Failure& failure) {
    vx::log_line("assistant tools", "a " + action + " card could not be applied");
    fail_card(backend, c, expected, c.payload, failure);
  }
  const vx::json applied = applied_payload(c.payload, write, ctx.now);
  const std::string text = applied["result"]["text"].get<std::string>();
  if (!assistant_store::swap_payload(c.store.get(), message_id, expected, applied, retention::now_utc())) {
    // Taken back whole, this call leaves nothing of its own: the other writer's change is the one that stands.
    if (take_back(backend, tasks_db.get(), write, ctx, expected.value(kApplyingMark, vx::json::object())))
      throw vx::StandingFailure(kAlreadyMade);
    throw vx::Failure(kAlreadyMade);
  }
  vx::log_line("assistant tools", "a " + action + " card was applied: " + std::to_string(write.created.size()) + " made, " +
                                 std::to_string(write.changed.size()) + " changed");
  announce_tasks(backend, c.message, false);
  return Outcome{emitted(backend, c, applied), text, write.created, write.changed};
}

assistant_store::Message edit(const assistant_chat::AppBackend& backend, std::int64_t message_id, const vx::json& edits,
                              std::optional<std::int64_t> offset) {
  const Edits changes = read_edits(edits);  // unlike an apply's, an edit's record must be there
  std::lock_guard lock(CARD_LOCK);
  Loaded c = card(backend, message_id);
  refuse_unless_pending(c.payload);
  const std::string action = status_action(c.payload);
  if (action == "send_once") throw vx::Failure("There is nothing to change on this card.");
  if (action == "agent_batch") return assistant_agent::edit_card(backend, c.store.get(), c.message, c.payload, edits);
  const reminders::Ctx ctx = ctx_of(backend, offset);
  data_lock::Connection tasks_db = open_tasks(ctx);
  assistant_resolver::Draft draft = draft_of(c.payload);
  const vx::json next = rebuilt(tasks_db.get(), backend, draft, c.payload, changes, ctx, c.message);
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
  if (c.undo_finished) {
    vx::log_line("assistant tools", "a " + status_action(c.payload) + " card's cut-off undo was finished");
    return Outcome{emitted(backend, c, c.payload), text_of(c.payload, "undoText"), {}, changed_of(c.payload)};
  }
  const auto receipt = c.payload.find("undo");
  if (text_of(c.payload, "status") != "applied" || receipt == c.payload.end()) throw vx::Failure(kNothingToUndo);
  const reminders::Ctx ctx = ctx_of(backend, offset);
  data_lock::Connection tasks_db = open_tasks(ctx);
  const auto until = c.payload.find("undoUntil");
  if (until != c.payload.end() && until->is_string() && ctx.now > until->get<std::string>())
    throw vx::Failure("That can no longer be undone.");
  // The intent goes on the card before the change is taken back, so that a kill between the two writes is
  // finished by the next press or the next start instead of leaving the card applied with its change gone.
  const vx::json intent = new_intent(ctx.now);
  vx::json marked = c.payload;
  marked[kUndoingMark] = intent;
  {
    const crypt_vfs::Bookkeeping progress;
    swap(c.store.get(), message_id, c.payload, marked, kNothingToUndo);
  }
  std::size_t left = 0;
  try {
    left = take_back_change(backend, tasks_db.get(), *receipt, ctx, intent);
  } catch (const vx::Failure&) {
    // Nothing was taken back: the card stays applied, so the person may try again.
    try {
      const crypt_vfs::Bookkeeping progress;
      assistant_store::swap_payload(c.store.get(), message_id, marked, c.payload, retention::now_utc());
    } catch (const std::exception&) {
    }
    throw;
  }
  const std::string text = undo_text(left);
  const vx::json undone = undone_payload(c.payload, text);
  swap(c.store.get(), message_id, marked, undone, kNothingToUndo);
  forget_intent(*receipt, intent);
  vx::log_line("assistant tools", "a " + status_action(c.payload) + " card was undone");
  announce_tasks(backend, c.message, true);
  return Outcome{emitted(backend, c, undone), text, {}, changed_of(c.payload)};
}

}  // namespace assistant_proposals
