/*
 * Validates attachment inputs, finds the stored copy behind an attachment and removes attachments.
 * Only rows of kind "file" have a stored copy that is handled here, found through the folder that
 * belongs to the database. Removal has two stages: the database change commits first, and the
 * trash is emptied after it.
 */
#include "tasks/tasks_attachments.hpp"

#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/task_files.hpp"

namespace tasks {
namespace {

constexpr const char* kNoLongerAttached = "That file is no longer attached.";

}  // namespace

void check_attachments(const std::vector<AttachmentInput>& inputs) {
  // Links and recordings count too: a note keeps at most ten attachments of any kind.
  if (inputs.size() > task_files::kMaxAttachments) throw vx::Failure(task_files::kTooMany);
  for (const AttachmentInput& input : inputs) {
    if (input.kind != "file" && input.kind != "recording" && input.kind != "link")
      throw vx::Failure("That attachment is not a file, recording or link.");
    // A name of 255 characters passes and one of 256 is refused, while a stored path of exactly
    // 4096 still passes.
    if (utf8::trim_white_space(input.name).empty() || utf8::length(input.name) >= 256 ||
        utf8::length(input.stored_path) > 4096 || input.size < 0)
      throw vx::Failure("That attachment could not be kept.");
  }
}

std::filesystem::path attachment_copy(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, "SELECT kind, stored_path FROM attachment WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) throw vx::Failure(kNoLongerAttached);
  const auto folder = task_files::dir_of(db);
  if (!folder) throw vx::Failure(task_files::kNoFolder);
  // A recording or link is never looked up, so it ends in the same refusal as a file that cannot
  // be located.
  const auto path = select.text(0) == "file" ? task_files::locate(*folder, select.text(1)) : std::nullopt;
  if (!path) throw vx::Failure("That file is not on this computer.");
  return *path;
}

void remove_attachment(sqlite3* db, std::int64_t id) {
  {
    sql::WriteTransaction transaction(db);
    sql::Statement select(db, "SELECT kind, stored_path FROM attachment WHERE id = ?1");
    select.bind(1, id);
    if (!select.step()) throw vx::Failure(kNoLongerAttached);
    // Pushed before the row is deleted and before the commit, so a push that throws leaves the
    // attachment in place.
    if (select.text(0) == "file") task_files::trash_push(db, {select.text(1)});
    sql::Statement(db, "DELETE FROM attachment WHERE id = ?1").bind(1, id).run();
    transaction.commit();
  }
  // Runs once the block above has closed its transaction; a failure in there skips it.
  task_files::empty_trash(db);
}

}  // namespace tasks
