#pragma once
// The trash of attachment files of the tasks database: files of erased attachments wait there until the daily
// clean-up empties it.
#include <sqlite3.h>

namespace task_files {

// Empties the trash. Attachments are not stored by this build yet, so there is never anything to erase.
void empty_trash(sqlite3* db);

}  // namespace task_files
