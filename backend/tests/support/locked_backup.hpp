#pragma once
// A small passphrase-locked backup for tests of what asks for one (turning encryption on, the spare key): the
// container's header and key check, no stores.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backup/backup_run_prefs.hpp"
#include "backup/base/backup_crypto.hpp"

namespace test_support {

inline void write_locked_backup(const std::filesystem::path& file, std::string_view passphrase) {
  std::filesystem::create_directories(file.parent_path());
  auto writer = backup_crypto::BackupWriter::create(std::make_unique<backup_crypto::FileSink>(file), passphrase,
                                                    backup_crypto::KeySettings{64, 1, 1});
  writer.write("records");
  writer.finish();
}

// The backup preferences of `data_dir`, set up and pointing at `folder`; nothing, or why they were not saved.
inline std::optional<std::string> point_backups_at(const std::filesystem::path& data_dir,
                                                   const std::filesystem::path& folder) {
  backup_run::Prefs prefs;
  prefs.configured = true;
  prefs.folder = folder;
  return backup_run::write_prefs(data_dir, prefs);
}

}  // namespace test_support
