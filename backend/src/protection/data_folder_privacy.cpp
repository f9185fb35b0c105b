/*
 * Narrows the mode of the data folders and names the files that are to be encrypted. lock_files
 * does not check that the files it lists exist, but it calls migrate_renamed_file first, so asking
 * for the list can rename a history database on disk. It therefore has to run before anything
 * creates a store under the current name, or the legacy one stays where it is. A failed mode
 * change or rename is logged and the work goes on.
 */
#include "protection/data_folder_privacy.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

#include "common/files.hpp"
#include "common/log.hpp"
#include "platform/data_folder.hpp"

namespace data_folder_privacy {
namespace {

std::string os_text(const std::error_code& error) { return vx::error_text(error); }

// A link counts as itself, so a dangling one is present; an error counts as absent.
bool present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// The first name in `folder` that is not the application's, or nothing: a folder of the person's that they named
// as the data folder keeps its mode.
std::optional<std::string> foreign_name(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!data_folder::is_own_name(name)) return name;
  }
  return std::nullopt;
}

}  // namespace

void restrict_data_folder(const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || data_folder::can_only_be_read(folder)) continue;
    if (auto foreign = foreign_name(folder)) {
      vx::log("security", "the data folder also holds files that are not Voxmere's (\"{}\"), so its mode is left as it is",
              *foreign);
      continue;
    }
    // Replaces the whole mode instead of adding bits: 0755 becomes 0700.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ec);
    if (ec) vx::log("security", "could not make the data folder private: {}", os_text(ec));
  }
}

data_lock::Files lock_files(const std::filesystem::path& local) {
  data_lock::Files files;
  if (local.empty()) return files;
  migrate_renamed_file(local, "qib-history.sqlite", "voxmere-history.sqlite");
  files.databases = {local / "voxmere-history.sqlite", local / "archive" / "imported-history.sqlite",
                     local / "archive" / "wispr-flow-history.sqlite", local / "voxmere-prompts.sqlite",
                     local / "voxmere-tasks.sqlite", local / "voxmere-assistant.sqlite"};
  for (const char* name : {"snippets.json", "vocabulary.txt"}) {
    // The live file and its before-restore copy both go in, so two names give four entries.
    files.side_files.push_back(local / name);
    files.side_files.push_back(local / "before-restore" / "latest" / name);
  }
  files.spare = local / "history-key.vxkey";
  return files;
}

void migrate_renamed_file(const std::filesystem::path& folder, const std::string& legacy, const std::string& current) {
  if (!present(folder / legacy)) return;
  // A rename would silently replace an existing file, so the current one wins and the legacy one
  // is left alone.
  if (present(folder / current)) return;
  std::error_code ec;
  std::filesystem::rename(folder / legacy, folder / current, ec);
  if (ec) {
    vx::log("rename", "could not move {} to {}: {}", legacy, current, os_text(ec));
    return;
  }
  vx::log("rename", "{} -> {}", legacy, current);
  for (const char* suffix : {"-wal", "-shm"}) {
    // SQLite finds these files by the database's own name: commits still in
    // "qib-history.sqlite-wal" are seen only once it is called "voxmere-history.sqlite-wal".
    if (!present(folder / (legacy + suffix)) || present(folder / (current + suffix))) continue;
    std::filesystem::rename(folder / (legacy + suffix), folder / (current + suffix), ec);
    if (ec) vx::log("rename", "could not move {}{}: {}", legacy, suffix, os_text(ec));
  }
}

}  // namespace data_folder_privacy
