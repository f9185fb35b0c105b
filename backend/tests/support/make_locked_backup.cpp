// Writes one small passphrase-locked backup container for the browser tests, which cannot make one themselves:
//   vx_make_locked_backup FOLDER PASSPHRASE
// The container holds no stores; its header and key check are what encryption asks of the newest backup.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "backup/base/backup_crypto.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vx_make_locked_backup FOLDER PASSPHRASE\n");
    return 2;
  }
  try {
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    auto writer = backup_crypto::BackupWriter::create(
        std::make_unique<backup_crypto::FileSink>(folder / "Voxmere backup.vxbackup"), std::string_view(argv[2]),
        backup_crypto::KeySettings{64, 1, 1});
    writer.write("records");
    writer.finish();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vx_make_locked_backup: %s\n", e.what());
    return 1;
  }
  return 0;
}
