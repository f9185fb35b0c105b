// Pressing an agent card: its ticked entries applied as one batch, the result and the undo data kept in the card
// with a compare-and-swap of its payload (a batch whose card changed meanwhile is taken back), and the undo of a
// whole card. The card commands call these under their card lock.
#include <iostream>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "common/failure.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"

namespace assistant_agent {
namespace {

using assistant_agent_tools::Done;
using assistant_agent_tools::Entry;

// The person's ticks: every item names an entry on the card; a given "included" sets that entry's tick.
void take_ticks(std::vector<Entry>& entries, const vx::json& edits) {
  const auto items = edits.is_object() ? edits.find("items") : edits.end();
  if (items == edits.end() || !items->is_array()) return;
  for (const auto& item : *items) {
    const auto index = item.is_object() ? item.find("index") : item.end();
    if (index == item.end() || !index->is_number_integer() || index->get<std::int64_t>() < 0 ||
        std::size_t(index->get<std::int64_t>()) >= entries.size())
      throw vx::Failure("That line is not on this card.");
    if (const auto included = item.find("included"); included != item.end() && included->is_boolean())
      entries[std::size_t(index->get<std::int64_t>())].included = included->get<bool>();
  }
}

vx::json rebuilt(const std::vector<Entry>& entries, const assistant_store::Message& message, const vx::json& payload) {
  const auto made = payload.find("createdAt");
  vx::json fresh = build_card(entries, made != payload.end() && made->is_string() ? made->get<std::string>()
                                                                                   : message.created_at)
                       .second;
  keep_extras(fresh, payload);
  return fresh;
}

}  // namespace

assistant_proposals::Outcome apply_card(const assistant_chat::AppBackend& backend, sqlite3* store,
                                        const assistant_store::Message& message, const vx::json& payload,
                                        const std::optional<vx::json>& edits, std::optional<std::int64_t> offset,
                                        bool confirm_old) {
  const std::string now = retention::now_utc();
  const assistant_store::Message marked = assistant_proposals::mark_for_screen(message, now);
  if (marked.payload && marked.payload->value("expired", false) && !confirm_old)
    throw vx::Failure("This was proposed more than a day ago. Check it, then confirm again.");
  const reminders::Ctx ctx = assistant_proposals::ctx_of(backend, offset);
  if (!settings::load_settings().tasks_enabled) throw vx::Failure("Tasks are switched off.");
  data_lock::Connection tasks_db = backend.open_tasks();
  std::vector<Entry> entries = entries_of(payload);
  vx::json working = payload;
  if (edits && !edits->is_null()) {
    take_ticks(entries, *edits);
    working = rebuilt(entries, message, payload);
  }
  if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.included; }))
    throw vx::Failure("Nothing is ticked, so there is nothing to make.");
  const auto stored = assistant_store::get_message(store, message.id).payload;
  const vx::json expected = stored ? *stored : vx::json(nullptr);

  std::vector<Done> done;
  try {
    done = assistant_agent_tools::apply_all(tasks_db.get(), entries, ctx);
  } catch (const vx::Failure& failure) {
    working["status"] = "failed";
    working["error"] = failure.what();
    try {
      assistant_store::swap_payload(store, message.id, expected, working, now);
      assistant_proposals::emit_card(backend, store, message.id);
    } catch (const std::exception&) {
    }
    std::cerr << "[assistant agent] a card could not be applied\n" << std::flush;
    throw;
  }

  std::vector<vx::ordered_json> created, changed;
  vx::json undos = vx::json::array();
  std::optional<std::string> until;
  for (const Done& d : done) {
    for (const auto& thing : d.created) created.push_back(vx::ordered_json(thing));
    for (const auto& thing : d.changed) changed.push_back(vx::ordered_json(thing));
    undos.push_back(d.undo);
    if (d.undo_until && (!until || *d.undo_until < *until)) until = d.undo_until;
  }
  const auto done_text = working.find("doneText");
  const std::string text = done_text != working.end() && done_text->is_string() ? done_text->get<std::string>() : "Done.";
  working["status"] = "applied";
  working["appliedAt"] = now;
  working["result"] = {{"created", vx::json(created)}, {"changed", vx::json(changed)}, {"text", text}};
  working["undo"] = {{"agentBatch", undos}};
  working["canUndo"] = true;
  working["undoUntil"] = until ? vx::json(*until) : vx::json(nullptr);
  working["error"] = nullptr;
  working["expired"] = false;
  bool swapped = false;
  try {
    swapped = assistant_store::swap_payload(store, message.id, expected, working, now);
  } catch (const vx::Failure&) {
    // The card could not be written: the batch is taken back, so that pressing again cannot apply it twice.
    assistant_agent_tools::undo_all(tasks_db.get(), std::vector<vx::json>(undos.begin(), undos.end()), ctx);
    throw;
  }
  if (!swapped) {
    assistant_agent_tools::undo_all(tasks_db.get(), std::vector<vx::json>(undos.begin(), undos.end()), ctx);
    throw vx::Failure("This change was already made.");
  }
  std::cerr << "[assistant agent] a card was applied: " + std::to_string(created.size()) + " made, " +
                   std::to_string(changed.size()) + " changed\n"
            << std::flush;
  backend.tasks_changed();
  // One event shape for every card: "undo", as the general card commands write it.
  backend.emit("assistant-tasks-changed", {{"conversationId", message.conversation_id},
                                           {"messageId", message.id},
                                           {"action", "agent_batch"},
                                           {"undo", false}});
  return {assistant_proposals::emit_card(backend, store, message.id), text, std::move(created), std::move(changed)};
}

assistant_store::Message edit_card(const assistant_chat::AppBackend& backend, sqlite3* store,
                                   const assistant_store::Message& message, const vx::json& payload,
                                   const vx::json& edits) {
  std::vector<Entry> entries = entries_of(payload);
  take_ticks(entries, edits);
  const vx::json fresh = rebuilt(entries, message, payload);
  if (!assistant_store::swap_payload(store, message.id, payload, fresh, retention::now_utc()))
    throw vx::Failure("This change was already made.");
  return assistant_proposals::emit_card(backend, store, message.id);
}

std::size_t undo_items(sqlite3* tasks_db, const vx::json& undo, const reminders::Ctx& ctx) {
  const auto batch = undo.is_object() ? undo.find("agentBatch") : undo.end();
  if (batch == undo.end() || !batch->is_array()) return 0;
  return assistant_agent_tools::undo_all(tasks_db, std::vector<vx::json>(batch->begin(), batch->end()), ctx);
}

}  // namespace assistant_agent
