#pragma once
// The history key: 32 random bytes that encrypt every protected database and sealed side file. Its primary copy
// lives in the keychain (account "history-key", 64 lower-case hexadecimal digits); its spare copy is the file
// "history-key.vxkey", a passphrase-locked backup container whose content is "VXKEY1" and the 32 key bytes.
// This module also classifies any data file by its first bytes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backup/base/backup_crypto.hpp"
#include "common/secret.hpp"

namespace history_key {

inline constexpr const char* kAccount = "history-key";
inline constexpr std::string_view kSpareMagic = "VXKEY1";

// Exactly 32 bytes, overwritten with zeros when destroyed.
class Key {
 public:
  Key() = default;
  explicit Key(const std::uint8_t bytes[32]);
  Key(const Key& other) = default;
  Key& operator=(const Key& other) = default;
  ~Key() { vx::wipe(bytes_.data(), bytes_.size()); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint8_t* data() { return bytes_.data(); }
  static constexpr std::size_t size() { return 32; }
  bool operator==(const Key& other) const;
  // "x'" + the 64 lower-case hexadecimal digits + "'": the value of the key statement. The caller wipes it.
  std::string pragma_value() const;
  // The 64 digits alone, as the keychain keeps them. The caller wipes it.
  std::string hex() const;
  static Key random();  // throws vx::Failure("No secure random numbers are available, so nothing was encrypted.")

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

enum class FileKind { Missing, Plain, Encrypted, Unreadable };
FileKind file_kind(const std::filesystem::path& path);

struct Recall {
  enum class Outcome { Key, Absent, Refused };
  Outcome outcome = Outcome::Absent;
  std::optional<Key> key;
  bool unreachable = false;  // Refused because no keyring answers at all
};

std::optional<std::string> store(const Key& key);
Recall recall();
bool forget();
// The keychain value as the key, or nothing when it is not exactly 64 hexadecimal digits after trimming.
std::optional<Key> parse_hex(std::string_view text);

void save_wrapped(const std::filesystem::path& path, const Key& key, std::string_view passphrase,
                  const backup_crypto::KeySettings& settings);  // throws BackupError
Key load_wrapped(const std::filesystem::path& path, std::string_view passphrase);  // throws BackupError
Key unwrap(const std::uint8_t* bytes, std::size_t size, std::string_view passphrase);  // throws BackupError

}  // namespace history_key
