#pragma once
// The keys of the locked files of one set, derived side by side. Every file has its own salt, so every file needs
// its own Argon2id run of a fraction of a second; one after another, a set of 21 files takes 21 times as long as
// one. Here as many run at once as the process has hardware threads and as half of the memory that can be had
// holds (each run takes its file's memory setting). The keys live as long as the value (one inspection, one
// import) and are wiped with it; a file without a key here is derived as usual when it is opened, and the key
// check of the header still decides whether a key opens its file.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "backup/base/backup_crypto.hpp"

namespace backup_run {

class DerivedKeys {
 public:
  DerivedKeys() = default;
  // Reads each file's header and derives the keys of the locked ones. A file that cannot be read, is not locked
  // or whose settings are refused gets no key (its opening reports that in its own words).
  static DerivedKeys of_files(const std::vector<std::filesystem::path>& paths, std::string_view passphrase);
  // The key for a file's header under `passphrase`, or none.
  const vx::SecretBytes* find(const backup_crypto::LockedBackup& file, std::string_view passphrase) const;

 private:
  struct Key {
    std::array<std::uint8_t, 16> salt{};
    backup_crypto::KeySettings settings{};
    vx::SecretBytes raw;
  };
  vx::SecretBytes passphrase_;
  std::vector<Key> keys_;
};

// How many derivations of `memory_kib` each may run at once for `wanted` files: at least one, at most one per
// hardware thread, and together within half of the memory the machine can give now.
std::size_t derivations_at_once(std::size_t wanted, std::uint32_t memory_kib);

}  // namespace backup_run
