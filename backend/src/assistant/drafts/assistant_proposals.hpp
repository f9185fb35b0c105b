#pragma once
// Proposal cards: what a change the assistant proposes looks like before and after the person acts on it, and
// the day plan such a card can carry. Before a stored message reaches a window it is marked on a copy: a pending
// card or an open question more than a day old shows as expired, and the keys that stay inside the backend are
// taken off. The stored message is never written here.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/json.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_edit.hpp"

namespace assistant_chat {
class AppBackend;
}

namespace assistant_proposals {

// The message prepared for the screen at `now` (UTC stamp); nothing is stored.
assistant_store::Message mark_for_screen(assistant_store::Message message, std::string_view now);
// A pending card's payload more than a day old (its own `createdAt`, else the message's): `expired` true and the
// old-card sentence added once to a `warnings` list.
void mark_old(vx::json& payload, const std::string& message_created_at, std::string_view now);
// Drops "draft", "words", "undo" and the applying and undoing marks from a proposal's payload, and "private" from
// a chat or draft payload.
void strip_internal(assistant_store::Message& message);
// The stored card read again, marked, and announced as "assistant-message-stored"; throws the store's sentence
// ("That message is not here any more.").
assistant_store::Message emit_card(const assistant_chat::AppBackend& backend, sqlite3* store, std::int64_t id);

// ---- Applying and undoing (assistant_proposals_apply.cpp, assistant_proposals_commands.cpp) --------------------

// What applying wrote: things made and changed ({kind, id, title}), the receipt for undo and, for a repeating
// completion, how long it can be undone.
struct CardWrite {
  std::vector<vx::ordered_json> created, changed;
  std::optional<std::string> undo_until;
  vx::json undo = vx::json::object();
};
vx::ordered_json thing(std::string_view kind, std::int64_t id, std::string_view title);
// The open task of a card; "That task is not open any more." when it is gone, done or removed.
tasks::Task open_target(sqlite3* db, std::int64_t id);
// A card's patch read as a task patch; "I did not understand that. Could you say it another way?" when it does not.
tasks::TaskPatch patch_from(const vx::json& value);
// {choice, base}: the task's first pending offset reminder as a choice word ("none" when there is none).
vx::json reminder_choice(sqlite3* db, std::int64_t id, const tasks::Task& task);
// Throw vx::Failure with one sentence.
CardWrite run_apply(sqlite3* db, const assistant_resolver::Draft& draft, const vx::json& payload,
                    const reminders::Ctx& ctx);
void run_undo(sqlite3* db, const vx::json& receipt, const reminders::Ctx& ctx);
// Each moved task back to the goal it came from (or out of any goal), then the created tasks taken back.
void undo_add_to_goal(sqlite3* db, const vx::json& moved, const std::vector<std::int64_t>& created,
                      std::string_view now);

// ---- A card's change in another store (assistant_proposals_intent.cpp) ------------------------------------------
// No transaction spans the assistant store and the store a card changes (the tasks store, the settings' follow-up
// pause, the snippets file), so a card records its intent first: an "applying" mark in its payload with a fresh
// origin key and, for a pause or a snippet, the undo data of what it will write. A tasks-store change keeps its
// write (made, changed, receipt) under that key in its own transaction; a pause or a snippet is recognised by the
// value written. A card found with the mark, after a kill between the two writes, is settled before anything else
// is done with it: finished as applied from what the other store holds, or unmarked when nothing was made.
// An undo works the same way with an "undoing" mark: its tasks-store change is taken back whole, with a record
// under the origin key, in one transaction; a pause or a snippet counts as taken back once it is no longer in
// place. A card still marked is finished as undone, or left applied when nothing was taken back.

inline constexpr const char* kApplyingMark = "applying";
inline constexpr const char* kUndoingMark = "undoing";
// The intent of one apply at `now`: {"origin", "at"} and, for a pause or a snippet, its undo data.
vx::json new_intent(std::string_view now, const vx::json& undo_data = nullptr);
// `working` with the intent as its mark, written in place of `expected`; "This change was already made." when the
// card changed meanwhile. The payload written.
vx::json mark_applying(sqlite3* store, std::int64_t id, const vx::json& expected, vx::json working,
                       const vx::json& intent);
vx::json without_mark(vx::json payload);
// The tasks-store change with its write kept under the intent's origin, in one transaction.
CardWrite tagged_write(sqlite3* tasks_db, const vx::json& intent, std::string_view now,
                       const std::function<CardWrite()>& change);
// A tasks-store change taken back with its origin, in one transaction (an agent batch with its own undo).
void untagged_back(sqlite3* tasks_db, const vx::json& intent, const std::function<void()>& take_back);
// An undo's tasks-store change with its record kept under the intent's origin, in one transaction, so that it is
// whole or absent; `take_back` answers how many entries were left because they changed since.
std::size_t tagged_undo(sqlite3* tasks_db, const vx::json& intent, std::string_view now,
                        const std::function<std::size_t()>& take_back);
// The record under the intent's origin dropped once the card is written; none is kept for a pause or a snippet,
// which `data` (the receipt, or an apply's intent) names.
void forget_intent(const vx::json& data, const vx::json& intent);
// The keys an undo writes: status, canUndo, undoText; and that text.
vx::json undone_payload(vx::json payload, std::string_view text);
std::string undo_text(std::size_t left_as_they_are);
// The keys an apply that changed something writes: status, appliedAt, result, undo, canUndo, undoUntil, error,
// expired.
vx::json applied_payload(vx::json payload, const CardWrite& write, std::string_view at);
// After a stored apply or undo: the backend's task-change call and "assistant-tasks-changed".
void announce_tasks(const assistant_chat::AppBackend& backend, const assistant_store::Message& card, bool undo);
// A card marked applying or undoing settled in place (message and its payload); true when it changed. Throws the
// sentence of a store that cannot tell what was made, so that nothing is made or taken back twice.
bool settle(const assistant_chat::AppBackend& backend, sqlite3* store, assistant_store::Message& card);
// Every marked card of the assistant store, as the start after a kill finds them; failures are logged.
void settle_all(const assistant_chat::AppBackend& backend);

// The reply of apply and undo: the card as the screen sees it, the sentence to show, and what was made and changed.
struct Outcome {
  assistant_store::Message message;
  std::string text;
  std::vector<vx::ordered_json> created, changed;
  vx::ordered_json to_json() const;
};

// Held by each card command for its whole run, so no two run at once.
extern std::mutex CARD_LOCK;
// The write context of a card: the offset given when its size is at most 960 minutes, else the computer's.
reminders::Ctx ctx_of(const assistant_chat::AppBackend& backend, std::optional<std::int64_t> offset);
// The four card commands; each throws vx::Failure with the refusal sentence.
Outcome apply(const assistant_chat::AppBackend& backend, std::int64_t message_id, const std::optional<vx::json>& edits,
              std::optional<std::int64_t> offset, bool confirm_old);
assistant_store::Message cancel(const assistant_chat::AppBackend& backend, std::int64_t message_id);
// Takes the ticks of listed items (an agent card is rebuilt by the agent); the card as it now is.
assistant_store::Message edit(const assistant_chat::AppBackend& backend, std::int64_t message_id, const vx::json& edits,
                              std::optional<std::int64_t> offset);
Outcome undo(const assistant_chat::AppBackend& backend, std::int64_t message_id, std::optional<std::int64_t> offset);

// ---- The day plan (assistant_proposals_plan.cpp) ------------------------------------------------------------------

// One task proposed for today.
struct PlanPick {
  std::int64_t task_id = 0;
  std::string title;
  std::optional<std::string> start;  // "HH:MM"
  std::optional<std::int64_t> minutes;
  std::optional<std::string> why;
  bool included = true;
  friend bool operator==(const PlanPick&, const PlanPick&) = default;
};

// One overdue task proposed for tomorrow.
struct PlanCarry {
  std::int64_t task_id = 0;
  std::string title, was;
  bool included = true;
  friend bool operator==(const PlanCarry&, const PlanCarry&) = default;
};

struct DayPlan {
  std::vector<PlanPick> picks;
  std::vector<PlanCarry> carry;
  std::string line;
  friend bool operator==(const DayPlan&, const DayPlan&) = default;
};

vx::ordered_json to_json(const PlanPick& pick);
vx::ordered_json to_json(const PlanCarry& carry);
vx::ordered_json to_json(const DayPlan& plan);
// From an object (absent keys at their defaults, others ignored) or an array of the values in order; throws
// json_read::Error on a value of the wrong type or a longer array.
PlanPick plan_pick_from_json(const vx::json& value);
PlanCarry plan_carry_from_json(const vx::json& value);
DayPlan day_plan_from_json(const vx::json& value);

// ---- Editing a card (assistant_proposals_edit.cpp) -------------------------------------------------------------

// A value the front end can leave out (keep), send as null (clear) or send (set after its check).
template <typename T>
using Clearable = tasks::Clearable<T>;

// The changes to one listed line of a card: its position among the draft's steps.
struct ItemEdit {
  std::size_t index = 0;
  std::optional<bool> included;
  std::optional<std::string> title, when_text;
  Clearable<std::string> due_date, due_time;
};

// The person's changes to a pending card. Plain values take null as left out; clearable ones keep three states.
struct Edits {
  std::optional<std::string> title, when_text;
  Clearable<std::string> due_date, due_time;
  Clearable<std::int64_t> length_min;
  std::optional<std::string> deadline_text;
  Clearable<std::string> deadline_date, deadline_time;
  std::optional<std::string> reminder;
  Clearable<std::int64_t> category_id, goal_id;
  Clearable<std::string> priority;
  std::optional<std::string> status;
  Clearable<std::string> notes;
  std::vector<ItemEdit> items;
};

// From an object or an array of the values in order; throws json_read::Error on a value of the wrong type.
ItemEdit item_edit_from_json(const vx::json& value);
Edits edits_from_json(const vx::json& value);

// The edits folded into the draft, key by key in a fixed order; throws vx::Failure with the first refusal, after
// which the caller drops the draft. A day-plan card (`plan` given) takes only the time and tick of its lines.
void edit_draft(sqlite3* db, assistant_resolver::Draft& draft, const Edits& edits, const reminders::Ctx& ctx,
                const std::optional<DayPlan>& plan);
void edit_plan_line(assistant_resolver::Step& line, const ItemEdit& edit, bool pick, std::string_view now,
                    std::string_view today);

// ---- Building a card (assistant_proposals_cards.cpp) ---------------------------------------------------------

struct Card {
  std::string text;         // the message text
  vx::ordered_json payload;  // the message payload
};
// The card of a complete draft; throws vx::Failure with one sentence for the person instead. Reads only.
Card build_kept(sqlite3* db, const assistant_resolver::Draft& draft, const reminders::Ctx& ctx,
                std::string_view created_at, std::string_view words, const std::optional<DayPlan>& plan);
vx::ordered_json line(std::string_view label, std::string_view value, std::optional<std::string> note = {});
// Whether the moment lies before now; a date that does not read never has.
bool passed(const std::optional<std::string>& date, const std::optional<std::string>& time, std::int64_t today,
            std::int64_t now);
std::optional<std::string> category_name(sqlite3* db, std::optional<std::int64_t> id);
std::optional<std::string> goal_name(sqlite3* db, std::optional<std::int64_t> id, std::int64_t today);
// "1 hour before, 2:00 PM": the choice's words and, for a task with a time, the clock when it rings.
std::string reminder_words(std::string_view choice, const std::optional<std::string>& date,
                           const std::optional<std::string>& time, std::int64_t offset_minutes);

// Up to three open tasks for today, ranked and placed in free time, and the overdue ones to move to tomorrow.
// Reads only; throws vx::Failure with the store's sentence.
DayPlan plan_day(sqlite3* db, const reminders::Ctx& ctx);
// One Step per pick (dated today, its start as the time), then one per carried task (dated tomorrow).
std::vector<assistant_resolver::Step> plan_steps(const DayPlan& plan, std::int64_t today);
// The plan holding only its ticked lines.
DayPlan ticked_lines(DayPlan plan);

}  // namespace assistant_proposals
