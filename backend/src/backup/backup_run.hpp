#pragma once
// Scheduled backups.
namespace backup_run {

// One step of the backup scheduler. Backups are not in this build yet, so no backup is ever due.
void backup_scheduler_tick();

}  // namespace backup_run
