// Pressing an agent card: its ticked entries applied as one batch, the result and the undo data kept in the card
// with a compare-and-swap of its payload (a batch whose card changed meanwhile is taken back), and the undo of a
// whole card. The card commands call these under their card lock.
#include <iostream>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "common/failure.hpp"
#include "library/retention.hpp"
#include "protection/crypt_vfs.hpp"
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

// The batch's things in the order applied, the undo data of each entry, and the earliest undo deadline.
assistant_proposals::CardWrite batch_write(const std::vector<Done>& done) {
  assistant_proposals::CardWrite write;
  vx::json undos = vx::json::array();
  for (const Done& d : done) {
    for (const auto& thing : d.created) write.created.push_back(vx::ordered_json(thing));
    for (const auto& thing : d.changed) write.changed.push_back(vx::ordered_json(thing));
    undos.push_back(d.undo);
    if (d.undo_until && (!write.undo_until || *d.undo_until < *write.undo_until)) write.undo_until = d.undo_until;
  }
  write.undo = {{"agentBatch", undos}};
  return write;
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
  // The intent goes on the card before the batch, and the batch keeps its result under the card's origin in its
  // own transaction, so that a kill between the two writes never lets a later press apply it again.
  const vx::json intent = assistant_proposals::new_intent(ctx.now);
  const vx::json expected = [&] {
    const crypt_vfs::Bookkeeping progress;  // the card's own mark of an apply under way
    return assistant_proposals::mark_applying(store, message.id, stored ? *stored : vx::json(nullptr), working,
                                              intent);
  }();

  std::vector<Done> done;
  assistant_proposals::CardWrite write;
  try {
    write = assistant_proposals::tagged_write(tasks_db.get(), intent, ctx.now, [&] {
      done = assistant_agent_tools::apply_all(tasks_db.get(), entries, ctx);
      return batch_write(done);
    });
  } catch (const vx::Failure& failure) {
    working["status"] = "failed";
    working["error"] = failure.what();
    try {
      const crypt_vfs::Bookkeeping progress;  // the card shows what failed; nothing of the person's changed
      assistant_store::swap_payload(store, message.id, expected, working, now);
      assistant_proposals::emit_card(backend, store, message.id);
    } catch (const std::exception&) {
    }
    std::cerr << "[assistant agent] a card could not be applied\n" << std::flush;
    throw;
  }

  vx::json undos = write.undo["agentBatch"];
  working = assistant_proposals::applied_payload(working, write, now);
  const std::string text = working["result"]["text"].get<std::string>();
  const auto take_back = [&] {
    assistant_proposals::untagged_back(tasks_db.get(), intent, [&] {
      assistant_agent_tools::undo_all(tasks_db.get(), std::vector<vx::json>(undos.begin(), undos.end()), ctx);
    });
  };
  bool swapped = false;
  try {
    swapped = assistant_store::swap_payload(store, message.id, expected, working, now);
  } catch (const vx::Failure&) {
    // The card could not be written: the batch is taken back, so that pressing again cannot apply it twice.
    take_back();
    throw;
  }
  if (!swapped) {
    take_back();
    throw vx::Failure("This change was already made.");
  }
  std::cerr << "[assistant agent] a card was applied: " + std::to_string(write.created.size()) + " made, " +
                   std::to_string(write.changed.size()) + " changed\n"
            << std::flush;
  backend.tasks_changed();
  // One event shape for every card: "undo", as the general card commands write it.
  backend.emit("assistant-tasks-changed", {{"conversationId", message.conversation_id},
                                           {"messageId", message.id},
                                           {"action", "agent_batch"},
                                           {"undo", false}});
  return {assistant_proposals::emit_card(backend, store, message.id), text, std::move(write.created),
          std::move(write.changed)};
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
