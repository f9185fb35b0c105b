/*
 * Registers a hook that, when history rows are scrubbed, updates the assistant's store and sends
 * each changed message out again so that open cards follow.
 */
#include "app/history_links.hpp"

#include "assistant/answers/assistant_history.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "common/log.hpp"
#include "library/history.hpp"
#include "library/retention.hpp"

namespace history_links {

void install(window_shell::WindowShell& shell) {
  history::set_scrubbed_hook([&shell](const std::vector<history::ScrubbedRow>& rows) {
    // Failures are logged here and do not travel back into the history code that called the hook.
    try {
      const auto chats = assistant_chat::chats(shell);
      data_lock::Connection db = chats->backend().open_store();
      for (std::int64_t id : assistant_history::forget_scrubbed(db.get(), rows, retention::now_utc()))
        chats->emit_message(chats->shown(assistant_store::get_message(db.get(), id)));
    } catch (const std::exception& failure) {
      vx::log("assistant history", "deleted dictations could not be taken out of the assistant's cards: {}",
              failure.what());
    }
  });
}

}  // namespace history_links
