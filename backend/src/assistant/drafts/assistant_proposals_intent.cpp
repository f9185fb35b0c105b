// A card's change in another store, made so that a kill between the change and the card's own write never lets a
// later press make it a second time: the intent on the card first, the change tagged with the card's origin key,
// then the card written applied; a card still marked is settled from what the other store holds.
#include "assistant/answers/assistant_library.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_pause.hpp"
#include "common/failure.hpp"
#include "common/json_text.hpp"
#include "common/log.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_services.hpp"

namespace assistant_proposals {
namespace {

constexpr const char* kAlreadyMade = "This change was already made.";

vx::json list_json(const std::vector<vx::ordered_json>& list) {
  vx::json out = vx::json::array();
  for (const auto& item : list) out.push_back(vx::json(item));
  return out;
}

// A missing key or one that holds no array gives an empty list, not an error.
std::vector<vx::ordered_json> list_of(const vx::json& record, const char* key) {
  std::vector<vx::ordered_json> out;
  const auto found = record.find(key);
  if (found != record.end() && found->is_array())
    for (const auto& item : *found) out.push_back(vx::ordered_json(item));
  return out;
}

// The form in which a change is kept under its origin key. write_of reads the same key names back,
// so the two must be changed together.
vx::json record_of(const CardWrite& write, std::string_view now) {
  return {{"created", list_json(write.created)},
          {"changed", list_json(write.changed)},
          {"undo", write.undo},
          {"undoUntil", write.undo_until ? vx::json(*write.undo_until) : vx::json(nullptr)},
          {"at", std::string(now)}};
}

// Rebuilds the write from a kept record so that an interrupted card can show the same result. The
// record's "at" is not part of it; look_up reads that on its own.
CardWrite write_of(const vx::json& record) {
  CardWrite write;
  write.created = list_of(record, "created");
  write.changed = list_of(record, "changed");
  if (const auto undo = record.find("undo"); undo != record.end()) write.undo = *undo;
  if (const auto until = record.find("undoUntil"); until != record.end() && until->is_string())
    write.undo_until = until->get<std::string>();
  return write;
}

std::string origin_of(const vx::json& intent) { return vx::text_at(intent, "origin"); }

// The answer of look_up. The write and the time matter only when made is true; settle_apply
// ignores both otherwise.
struct Found {
  bool made = false;
  CardWrite write;
  std::string at;
};

// What the other store holds of the marked change.
Found look_up(const assistant_chat::AppBackend& backend, const vx::json& intent) {
  Found found;
  // Starts with the time the card was marked; a record in the tasks store may replace it below.
  found.at = vx::text_at(intent, "at");
  // The intent's own keys choose the store: new_intent copies the pause or snippet data into it,
  // and an intent with neither belongs to the tasks store.
  if (intent.contains("pause")) {
    found.made = assistant_pause::in_force(intent);
    found.write.undo = {{"pause", intent["pause"]}};
  } else if (intent.contains("snippet")) {
    found.made = assistant_library::snippet_in_place(backend, intent);
    found.write.undo = {{"snippet", intent["snippet"]}};
  } else {
    // Read even while tasks are switched off: what was made is made.
    const data_lock::Connection tasks_db = tasks::open_tasks_db();
    // A record is proof enough, because tagged_write commits it together with the change: there is
    // never one without the other.
    if (const auto record = tasks::origin_record(tasks_db.get(), origin_of(intent))) {
      found.made = true;
      found.write = write_of(*record);
      // The time kept with the change is closer to the truth than that of the mark, so it wins
      // when there is one.
      if (const std::string at = vx::text_at(*record, "at"); !at.empty()) found.at = at;
    }
  }
  return found;
}

// A pause or a snippet is told by the value it writes; everything else lives in the tasks store.
bool in_tasks_store(const vx::json& data) {
  // Anything that is not an object counts as the tasks store, which is where a card without a
  // receipt ends up in settle_undo.
  return !data.is_object() || (!data.contains("pause") && !data.contains("snippet"));
}

// The undo's counterpart of Found: left is the number of things the undo did not touch because
// they had changed since.
struct TakenBack {
  bool done = false;
  std::size_t left = 0;
};

// Whether the other store no longer holds what the card's receipt made.
TakenBack look_up_undo(const assistant_chat::AppBackend& backend, const vx::json& receipt, const vx::json& intent) {
  if (!in_tasks_store(receipt)) {
    // These stores keep no record, so the undo counts as done once the written value is no longer
    // in place.
    const bool in_place = receipt.contains("pause") ? assistant_pause::in_force(receipt)
                                                    : assistant_library::snippet_in_place(backend, receipt);
    return {!in_place, 0};
  }
  const data_lock::Connection tasks_db = tasks::open_tasks_db();
  // Whatever record stands under this origin counts as a finished undo; its content is not
  // checked. The undo's mark therefore needs an origin of its own, not one that still tags the
  // apply.
  const auto record = tasks::origin_record(tasks_db.get(), origin_of(intent));
  if (!record) return {};
  const auto left = record->find("left");
  // tagged_undo stores the count as an unsigned number; anything else reads as 0.
  return {true, left != record->end() && left->is_number_unsigned() ? left->get<std::size_t>() : 0};
}

// For use after the card is stored: a failure to show it must not make a settled card look
// unsettled.
void emit_quietly(const assistant_chat::AppBackend& backend, sqlite3* store, std::int64_t id) {
  try {
    emit_card(backend, store, id);
  } catch (const std::exception&) {
  }
}

// A card cut off in its apply: applied from what the tasks store or the value written says, or unmarked.
bool settle_apply(const assistant_chat::AppBackend& backend, sqlite3* store, assistant_store::Message& card,
                  const vx::json& intent) {
  const Found found = look_up(backend, intent);
  // Without proof of the change only the mark is removed, so the card can be pressed again.
  const vx::json next =
      found.made ? applied_payload(*card.payload, found.write, found.at) : without_mark(*card.payload);
  // The swap succeeds only against the payload this card was read with, so two writers cannot both
  // settle it. The loser takes over the stored card and announces nothing.
  if (!assistant_store::swap_payload(store, card.id, *card.payload, next, retention::now_utc())) {
    card = assistant_store::get_message(store, card.id);  // settled by another writer meanwhile
    return true;
  }
  card.payload = next;
  const std::string action = vx::text_at(next, "action");
  if (found.made) {
    vx::log_line("assistant tools", "a " + action + " card cut off after its change was made is finished as applied");
    // Must follow the swap. If the record went first and the process died, the next settling would
    // find no proof, unmark the card and allow the change a second time. The intent also serves as
    // receipt, since it carries any pause or snippet key.
    forget_intent(intent, intent);
    announce_tasks(backend, card, false);
  } else {
    vx::log_line("assistant tools", "a " + action + " card cut off before its change is left as it was");
  }
  emit_quietly(backend, store, card.id);
  return true;
}

// A card cut off in its undo: undone when its change is taken back, else left applied for another press.
bool settle_undo(const assistant_chat::AppBackend& backend, sqlite3* store, assistant_store::Message& card,
                 const vx::json& intent) {
  // The receipt is what applied_payload stored under "undo"; it tells which store to ask, while
  // the mark supplies the origin.
  const auto kept = card.payload->find("undo");
  const vx::json receipt = kept != card.payload->end() ? *kept : vx::json(nullptr);
  const TakenBack back = look_up_undo(backend, receipt, intent);
  // Removing the mark alone leaves the status as it stood, so a card whose undo never happened can
  // still be undone.
  vx::json next = without_mark(*card.payload);
  if (back.done) next = undone_payload(std::move(next), undo_text(back.left));
  if (!assistant_store::swap_payload(store, card.id, *card.payload, next, retention::now_utc())) {
    card = assistant_store::get_message(store, card.id);
    return true;
  }
  card.payload = next;
  const std::string action = vx::text_at(next, "action");
  if (back.done) {
    vx::log_line("assistant tools", "a " + action + " card cut off after its change was taken back is finished as undone");
    // As in settle_apply, the record goes only once the card no longer depends on it.
    forget_intent(receipt, intent);
    announce_tasks(backend, card, true);
  } else {
    vx::log_line("assistant tools", "a " + action + " card cut off before its undo is left applied");
  }
  emit_quietly(backend, store, card.id);
  return true;
}

}  // namespace

void forget_intent(const vx::json& receipt, const vx::json& intent) {
  // Pauses and snippets leave no record in the tasks store, so there is nothing to remove.
  if (!in_tasks_store(receipt)) return;
  try {
    const data_lock::Connection tasks_db = tasks::open_tasks_db();
    tasks::forget_origin(tasks_db.get(), origin_of(intent));
  } catch (const std::exception&) {
    // a record left behind is never looked up again
  }
}

// The mark put on a card before its change is made. Undo data of {"pause": x} gives an intent with
// origin, at and pause, and that third key is what later sends look_up to the right store.
vx::json new_intent(std::string_view now, const vx::json& undo_data) {
  vx::json intent = {{"origin", "card-" + tasks::new_uid()}, {"at", std::string(now)}};
  if (undo_data.is_object())
    for (const auto& [key, value] : undo_data.items()) intent[key] = value;
  return intent;
}

// Claims the card for one press: the mark goes in only if the stored payload still equals
// expected, so a second press on the same payload is refused. Returns the marked payload, which
// the next swap must name as the expected one.
vx::json mark_applying(sqlite3* store, std::int64_t id, const vx::json& expected, vx::json working,
                       const vx::json& intent) {
  working[kApplyingMark] = intent;
  if (!assistant_store::swap_payload(store, id, expected, working, retention::now_utc()))
    throw vx::Failure(kAlreadyMade);
  return working;
}

vx::json without_mark(vx::json payload) {
  // Both marks go, whichever was set. A payload that is no object passes through unchanged.
  if (payload.is_object())
    for (const char* mark : {kApplyingMark, kUndoingMark}) payload.erase(mark);
  return payload;
}

// Runs the change and keeps its record in one transaction, the step the whole settling rests on.
// Split in two, a kill in between would leave a change that look_up cannot see.
CardWrite tagged_write(sqlite3* tasks_db, const vx::json& intent, std::string_view now,
                       const std::function<CardWrite()>& change) {
  sql::WriteTransaction together(tasks_db);
  CardWrite write = change();
  tasks::keep_origin(tasks_db, origin_of(intent), record_of(write, now));
  together.commit();
  return write;
}

// The reverse of tagged_write: the change and its tag disappear in the same commit, so a later
// look_up finds nothing made and unmarks the card.
void untagged_back(sqlite3* tasks_db, const vx::json& intent, const std::function<void()>& take_back) {
  sql::WriteTransaction together(tasks_db);
  take_back();
  tasks::forget_origin(tasks_db, origin_of(intent));
  together.commit();
  task_files::empty_trash(tasks_db);  // the files of what it erased, now that the erasure stands
}

std::size_t tagged_undo(sqlite3* tasks_db, const vx::json& intent, std::string_view now,
                        const std::function<std::size_t()>& take_back) {
  sql::WriteTransaction together(tasks_db);
  const std::size_t left = take_back();
  // The count is stored with the undo so that settle_undo can word the same message after an
  // interruption.
  tasks::keep_origin(tasks_db, origin_of(intent), {{"undone", true}, {"left", left}, {"at", std::string(now)}});
  together.commit();
  task_files::empty_trash(tasks_db);  // the files of what it erased, now that the erasure stands
  return left;
}

// With 2 left it reads "Undone, except 2 that changed since.", followed by the note that those
// stay.
std::string undo_text(std::size_t left_as_they_are) {
  if (left_as_they_are == 0) return "Undone. Everything is as it was.";
  return "Undone, except " + std::to_string(left_as_they_are) + " that changed since. Those were left as they are.";
}

// Result and receipt stay in the payload; canUndo is what closes the card to another undo.
vx::json undone_payload(vx::json payload, std::string_view text) {
  payload = without_mark(std::move(payload));
  payload["status"] = "undone";
  payload["canUndo"] = false;
  payload["undoText"] = std::string(text);
  return payload;
}

// Turns a proposal payload into the applied one. The time is passed in, not taken from the clock,
// so a card settled much later still shows when its change was made.
vx::json applied_payload(vx::json payload, const CardWrite& write, std::string_view at) {
  payload = without_mark(std::move(payload));
  const auto done = payload.find("doneText");
  // A missing doneText, or one that is no text, falls back to "Done.".
  const std::string text = done != payload.end() && done->is_string() ? done->get<std::string>() : "Done.";
  payload["status"] = "applied";
  payload["appliedAt"] = std::string(at);
  payload["result"] = {{"created", list_json(write.created)}, {"changed", list_json(write.changed)}, {"text", text}};
  payload["undo"] = write.undo;
  payload["canUndo"] = true;
  payload["undoUntil"] = write.undo_until ? vx::json(*write.undo_until) : vx::json(nullptr);
  // An error or expiry noted earlier no longer holds once the change is known to be made.
  payload["error"] = nullptr;
  payload["expired"] = false;
  return payload;
}

// Called after the card is stored. A failing event is swallowed, as the tasks have changed whether
// or not a window hears of it.
void announce_tasks(const assistant_chat::AppBackend& backend, const assistant_store::Message& card, bool undo) {
  backend.tasks_changed();
  vx::ordered_json event = vx::ordered_json::object();
  event["conversationId"] = card.conversation_id;
  event["messageId"] = card.id;
  event["action"] = card.payload ? vx::text_at(*card.payload, "action") : std::string();
  event["undo"] = undo;
  try {
    backend.emit("assistant-tasks-changed", event);
  } catch (const std::exception&) {
  }
}

// Returns true when a mark was found and dealt with, even if the change turned out not to be made,
// and false for a card that needed nothing. The card passed in is updated to what the store holds.
bool settle(const assistant_chat::AppBackend& backend, sqlite3* store, assistant_store::Message& card) {
  if (!card.payload || !card.payload->is_object()) return false;
  for (const char* mark : {kApplyingMark, kUndoingMark}) {
    const auto found = card.payload->find(mark);
    if (found == card.payload->end()) continue;
    // A mark of the wrong shape becomes an empty intent, which is then looked up in the tasks
    // store.
    const vx::json intent = found->is_object() ? *found : vx::json::object();
    // Compares pointers, not text. That works because mark was copied from these same constants in
    // the loop above.
    return mark == kApplyingMark ? settle_apply(backend, store, card, intent)
                                 : settle_undo(backend, store, card, intent);
  }
  return false;
}

void settle_all(const assistant_chat::AppBackend& backend) {
  try {
    // Held for the whole sweep, as settle takes no lock of its own.
    std::lock_guard lock(CARD_LOCK);
    const data_lock::Connection store = backend.open_store();
    for (const char* mark : {kApplyingMark, kUndoingMark})
      for (const std::int64_t id : assistant_store::proposals_with_key(store.get(), mark)) {
        // Caught card by card, so one that cannot be settled is logged and the rest still get
        // their turn.
        try {
          assistant_store::Message card = assistant_store::get_message(store.get(), id);
          settle(backend, store.get(), card);
        } catch (const std::exception& e) {
          vx::log_line("assistant tools", std::string("an interrupted card could not be settled: ") + e.what());
        }
      }
  } catch (const std::exception& e) {
    vx::log_line("assistant tools", std::string("interrupted cards could not be looked for: ") + e.what());
  }
}

}  // namespace assistant_proposals
