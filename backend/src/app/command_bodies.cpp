/*
 * Gives the command table its bodies by running the areas' installers one after another on the
 * same table. Installers attach bodies through CommandTable::implement, which throws
 * std::logic_error for a name without a row; that exception passes through here and leaves the
 * later areas uninstalled. If two installers name the same command, the body from the later call
 * replaces the earlier one.
 */
#include "app/command_bodies.hpp"

namespace command_bodies {

void install_all(command_table::CommandTable& table) {
  install_dispatch_commands(table);
  install_settings_commands(table);
  install_setup_commands(table);
  install_notices_commands(table);
  install_cleanup_commands(table);
  install_backup_passphrase_commands(table);
  install_encryption_commands(table);
  install_backup_job_commands(table);
  install_history_commands(table);
  install_dictation_commands(table);
  install_system_commands(table);
  install_model_commands(table);
  install_assistant_commands(table);
  install_prompt_commands(table);
  install_palette_commands(table);
  install_task_commands(table);
  install_planning_commands(table);
  install_goal_commands(table);
  install_task_window_commands(table);
  install_task_lifecycle_commands(table);
  install_reminder_commands(table);
  install_when_phrase_commands(table);
  install_delivery_commands(table);
  install_overlay_commands(table);
  install_assistant_chat_commands(table);
  install_assistant_router_commands(table);
  install_assistant_runtime_commands(table);
  install_proposal_commands(table);
  install_assistant_file_commands(table);
  install_assistant_card_commands(table);
}

}  // namespace command_bodies
