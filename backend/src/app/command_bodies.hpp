/*
 * Declares the installers that connect command names to the code behind them, and the one entry
 * point that runs them all. An installer receives the table whose rows already exist and adds
 * bodies, and where needed record checks, to it. A new area needs a declaration here and a call in
 * install_all; without the call its commands answer that they are not available.
 */
#pragma once
// Installs the bodies of the commands: each owning subsystem's wrappers live in app/commands/<area>.cpp and
// are listed here once.
#include "app/command_table.hpp"

namespace command_bodies {

// The table has no lock and asynchronous commands look up their bodies on worker threads, so this
// has to finish before the first call is dispatched.
void install_all(command_table::CommandTable& table);

// One per area; each installs the bodies of its own commands.
void install_dispatch_commands(command_table::CommandTable& table);
void install_settings_commands(command_table::CommandTable& table);
void install_setup_commands(command_table::CommandTable& table);
void install_notices_commands(command_table::CommandTable& table);
void install_cleanup_commands(command_table::CommandTable& table);
void install_backup_passphrase_commands(command_table::CommandTable& table);
void install_encryption_commands(command_table::CommandTable& table);
void install_backup_job_commands(command_table::CommandTable& table);
void install_history_commands(command_table::CommandTable& table);
void install_dictation_commands(command_table::CommandTable& table);
void install_system_commands(command_table::CommandTable& table);
void install_model_commands(command_table::CommandTable& table);
void install_assistant_commands(command_table::CommandTable& table);
void install_prompt_commands(command_table::CommandTable& table);
void install_palette_commands(command_table::CommandTable& table);
void install_task_commands(command_table::CommandTable& table);
void install_planning_commands(command_table::CommandTable& table);
void install_goal_commands(command_table::CommandTable& table);
void install_task_window_commands(command_table::CommandTable& table);
void install_task_lifecycle_commands(command_table::CommandTable& table);
void install_reminder_commands(command_table::CommandTable& table);
void install_when_phrase_commands(command_table::CommandTable& table);
void install_delivery_commands(command_table::CommandTable& table);
void install_overlay_commands(command_table::CommandTable& table);
// Also registers the check of the "ProfilePatch" record kind; without it that kind would pass
// decoding with any JSON.
void install_assistant_chat_commands(command_table::CommandTable& table);
void install_assistant_router_commands(command_table::CommandTable& table);
void install_assistant_runtime_commands(command_table::CommandTable& table);
void install_proposal_commands(command_table::CommandTable& table);
void install_assistant_file_commands(command_table::CommandTable& table);
void install_assistant_card_commands(command_table::CommandTable& table);

}  // namespace command_bodies
