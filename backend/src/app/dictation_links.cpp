/*
 * Connects dictation to the subsystems it calls through a record of functions. real_services fills
 * the record, and install puts it in force before the shell gets its dictation runtime, then
 * shares that runtime's state with the encryption commands and the reminder links.
 */
#include "app/dictation_links.hpp"

#include "app/agreement.hpp"
#include "app/encryption_jobs.hpp"
#include "app/reminder_links.hpp"
#include "assistant/engine/assistant_engine.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "dictation/ax_text.hpp"
#include "library/history_db.hpp"
#include "library/nudge_card.hpp"
#include "library/prompt_palette.hpp"
#include "platform/data_folder.hpp"
#include "tasks/task_add_window.hpp"
#include "tasks/task_safety.hpp"

namespace dictation_links {

dictation_services::Services real_services() {
  dictation_services::Services s;
  s.blocked_by_agreement = [](window_shell::WindowShell& shell) {
    return agreement::blocked_by_agreement(shell, data_folder::data_dir());
  };
  // This flag and the two below are loaded at each call, so dictation sees the present value and
  // not the one from start-up.
  s.palette_visible = [] { return prompt_palette::PALETTE_VISIBLE.load(); };
  s.task_add_visible = [] { return task_add_window::VISIBLE.load(); };
  s.leave_out_until = [] { return task_safety::LEAVE_OUT_UNTIL.load(); };
  s.is_crisis = task_safety::is_crisis;
  // The hold is handed over as shared_ptr<void>, so the services record need not know its type.
  s.hold_assistant_lane = [] { return std::shared_ptr<void>(assistant_lane::holds().hold()); };
  s.open_history_db = [] { return history_db::open_history_db(); };
  s.accessibility_trusted = [] { return ax_text::accessibility_trusted(false); };
  s.present_card = [](window_shell::WindowShell& shell, const std::string& event, const std::string& kind, vx::json payload) {
    nudge_card::present(shell, event, kind, std::move(payload));
  };
  assistant_engine::link_engine_services(s);
  return s;
}

void install(window_shell::WindowShell& shell) {
  auto dictation = std::make_shared<dictation_services::Dictation>();
  dictation_services::install_services(real_services());
  dictation_services::install(shell, dictation);
  // The lambda captures the state alone, not the whole Dictation.
  encryption_jobs::set_dictation_busy([state = dictation->state] { return state->busy(); });
  reminder_links::install(dictation->state);
}

}  // namespace dictation_links
