#pragma once
// Writing one backup file and proving it before it counts: the file is written under "<name>.partial", synced,
// read back from the disk, unlocked, verified record by record and only then renamed to its final name, without
// ever replacing a file that appeared under that name meanwhile. Every failure removes the ".partial" file, so a
// backup folder never holds a half-written or unproven file under a backup name. A stop is seen before each item
// of the export and, until the file is proven, before each chunk written or read back.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "backup/backup_data.hpp"
#include "backup/base/backup_crypto.hpp"

namespace backup_run {

using backup_crypto::BackupError;

struct BackupPlan {
  std::optional<backup_data::Marks> since;  // an update continues from these; none for a full backup
  std::optional<std::string> passphrase;    // none: an unlocked backup
  backup_crypto::KeySettings settings = backup_crypto::kWriterSettings;
  std::uint32_t seq = 0;
  bool includes_audio = true;
  std::optional<backup_crypto::SetId> set_id;  // the set an update continues; a full backup gets a new one
};

struct BackupSummary {
  std::filesystem::path path;
  std::string name;
  std::uint64_t bytes = 0;
  bool is_protected = false;
  std::int64_t created_unix = 0;
  backup_data::Counts counts;
  std::string kind;
  std::uint32_t seq = 0;
  std::string set_id;
  backup_data::Marks upto;
  // What the file does not hold although the person has it, one sentence each (a list whose file is damaged).
  std::vector<std::string> notices;
  std::uint64_t carried = 0;  // the fingerprint of the rows this file wrote (backup_data::Exported), not shown
};
vx::ordered_json summary_json(const BackupSummary& summary);

BackupSummary create_backup(const std::filesystem::path& folder, const backup_data::BackupStores& stores,
                            const std::string& version, const BackupPlan& plan,
                            const std::atomic<std::uint8_t>& cancel, const backup_data::ProgressFn& progress);

// "Voxmere backup {stamp}.vxbackup", then "... (n).vxbackup" for the n-th candidate.
std::string candidate_name(const std::string& stamp, unsigned n);
// The sibling whose name is the file name followed by ".partial".
std::filesystem::path partial_of(const std::filesystem::path& path);

class DerivedKeys;

// A backup file opened for reading, its header checked and, when locked, unlocked (with its key from `keys` when
// that holds it). With a stop flag, its reading ends with Cancelled at the next chunk once the flag is set.
backup_crypto::BackupReader open_unlocked(const std::filesystem::path& path,
                                          std::optional<std::string_view> passphrase,
                                          const DerivedKeys* keys = nullptr,
                                          const std::atomic<std::uint8_t>* cancel = nullptr);

// Renames without replacing anything: false when something already holds the final name. A failure is tried
// again after a wait, six tries in all; the last failure is Io worded by `describe`.
bool rename_with_retries(const std::filesystem::path& from, const std::filesystem::path& to);

// Test seams: the rename call (0 or errno, EEXIST when the name is taken) and the wait between tries.
extern std::function<int(const std::filesystem::path&, const std::filesystem::path&)> RENAME_CALL;
extern std::atomic<int> RENAME_WAIT_MS;

}  // namespace backup_run
