#include "backup/backup_run.hpp"

namespace backup_run {

void backup_scheduler_tick() {}

}  // namespace backup_run
