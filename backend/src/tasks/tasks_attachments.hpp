#pragma once
// Attachments on the store's side: the checks of inputs before rows are written, the stored file behind an
// attachment, and removing one (its file goes onto the trash).
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tasks/tasks_lifecycle.hpp"

namespace tasks {

void check_attachments(const std::vector<AttachmentInput>& inputs);
// The full path of the attachment's stored file.
std::filesystem::path attachment_copy(sqlite3* db, std::int64_t id);
void remove_attachment(sqlite3* db, std::int64_t id);

}  // namespace tasks
