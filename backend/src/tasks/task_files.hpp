#pragma once
// The files kept with completion notes. A picked file is checked, then copied into the data folder's "task-files"
// under a new random name; the attachment row keeps that stored name. Files no longer needed go onto a trash list
// (meta "file_trash") and emptying the trash overwrites each one no row names any more with zeros, syncs and
// deletes it.
//
// Everything is judged on open descriptors, so a path swapped between a check and its use cannot change what is
// read or overwritten: the folder must be a real directory (never a link), a picked file is opened non-blocking and
// must be a regular file on its descriptor, and a wipe opens without following links and zeroes only a regular file
// with one name.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.hpp"
#include "common/json.hpp"
#include "tasks/tasks_lifecycle.hpp"

namespace task_files {

inline constexpr std::int64_t kMaxFileBytes = 50LL * 1024 * 1024;
inline constexpr std::size_t kMaxAttachments = 10;
inline constexpr const char* kFolderName = "task-files";
inline constexpr const char* kTrashKey = "file_trash";

inline constexpr const char* kNotAFile = "That is not a file the app can keep.";
inline constexpr const char* kMightRun = "That kind of file is not kept, because opening it could run a program.";
inline constexpr const char* kTooLarge = "That file is larger than 50 MB. Choose a smaller one.";
inline constexpr const char* kTooMany = "A note can keep up to 10 files.";
inline constexpr const char* kNoFolder = "The place for attached files could not be found.";
inline constexpr const char* kNotCopied =
    "The file could not be copied. Check that it is still there and that this computer has room, then try again.";

struct Picked {
  std::string name;
  std::int64_t size = 0;
};
vx::ordered_json picked_to_json(const Picked& picked);

Picked inspect(const std::filesystem::path& path);
std::optional<std::string> extension(std::string_view name);
bool is_refused_extension(std::string_view lowered);

struct Copied {
  std::string stored_name, picked_name;
  std::int64_t bytes = 0;
};
// Copies under a new stored name, or under `stored` when the caller drew it already.
Copied copy_in(const std::filesystem::path& folder, const std::filesystem::path& source,
               const std::optional<std::string>& stored = std::nullopt);
// The stored name a copy of this source gets: a new id with the picked name's extension.
std::string new_stored_name(const std::filesystem::path& source);
std::vector<tasks::AttachmentInput> ingest(const std::filesystem::path& folder,
                                           const std::vector<tasks::AttachmentInput>& inputs);
void discard(const std::filesystem::path& folder, const std::vector<tasks::AttachmentInput>& inputs);

// The "task-files" folder beside the connection's database file; none without a file name.
std::optional<std::filesystem::path> dir_of(sqlite3* db);
std::optional<std::filesystem::path> locate(const std::filesystem::path& folder, std::string_view name);
bool is_managed(std::string_view name);
// Whether two kept copies of the folder hold the same bytes; false when either is not a kept regular file.
bool same_copies(const std::filesystem::path& folder, std::string_view first, std::string_view second);
// Zeroes (a regular file with one name only, never through a link) and deletes; a missing path is no error.
void wipe(const std::filesystem::path& path);

std::vector<std::string> stored_names(sqlite3* db, std::string_view select, std::int64_t id);
std::vector<std::string> trash_names(sqlite3* db);
void trash_save(sqlite3* db, const std::vector<std::string>& names);
void trash_push(sqlite3* db, const std::vector<std::string>& names);
// The stored names of a task's copied files (?1 the task).
inline constexpr const char* kTaskFileNames = "SELECT stored_path FROM attachment WHERE task_id = ?1 AND kind = 'file'";
void trash_task(sqlite3* db, std::int64_t task_id);
// Never fails; what cannot be wiped now, or anything while the connection is inside a transaction, stays listed
// for a later emptying.
void empty_trash(sqlite3* db);

bool has_file(const std::vector<tasks::AttachmentInput>& inputs);

// Names of copies that a call of this process is still making. They stand on the trash (see `Reserved`), yet no
// emptying wipes them until the call has let them go: by then its rows name the copies, or it wiped them itself.
class HeldNames {
 public:
  explicit HeldNames(std::vector<std::string> names);
  ~HeldNames();
  HeldNames(const HeldNames&) = delete;
  HeldNames& operator=(const HeldNames&) = delete;
  static bool is_held(std::string_view name);

 private:
  std::vector<std::string> names_;
};

// Copies made for one operation. Their names go onto the trash before the first byte is copied, so a copy that
// the operation never comes to name (the process killed halfway, say) is wiped by a later emptying; they are held
// meanwhile, and once the operation's rows name them, `settle` takes the names off again.
struct Reserved {
  std::filesystem::path folder;
  std::vector<std::string> names;
  std::vector<tasks::AttachmentInput> inputs;  // rewritten: files carry their stored names
  std::shared_ptr<HeldNames> held;             // let go when this goes, after `settle`
};
Reserved reserve(sqlite3* db, const std::vector<tasks::AttachmentInput>& inputs);
// Keeps the copies (the operation's rows name them) or wipes them; either way their names leave the trash.
void settle(sqlite3* db, const Reserved& reserved, bool keep_copies);

// Copies the files in, runs the operation with the rewritten inputs and discards the copies again when it fails
// or when `kept` says its result did not keep them.
template <typename Operation, typename Kept>
auto keep(sqlite3* db, const std::vector<tasks::AttachmentInput>& inputs, Operation&& operation, Kept&& kept)
    -> decltype(operation(inputs)) {
  if (!has_file(inputs)) return operation(inputs);
  const Reserved reserved = reserve(db, inputs);
  try {
    auto result = operation(reserved.inputs);
    settle(db, reserved, kept(result));
    return result;
  } catch (...) {
    settle(db, reserved, false);
    throw;
  }
}

}  // namespace task_files
