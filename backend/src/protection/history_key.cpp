/*
 * Makes, stores and recalls the key, and tells the form of a data file from its size and first
 * bytes. `store` writes the hexadecimal text to the keychain and reports success only after
 * `recall` gives back an equal key. `save_wrapped` builds the spare copy in memory, opens it again
 * with `unwrap` and only then writes it; `load_wrapped` reads a file back through the same
 * `unwrap`. No key is kept between calls, so callers hold the `Key` they are given.
 */
#include "protection/history_key.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <vector>

#include "backup/base/backup_passphrase.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "protection/keychain_store.hpp"
#include "protection/sqlite_file.hpp"

namespace history_key {
namespace {

using backup_crypto::BackupError;

void write_synced_then_rename(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  try {
    vx::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::system_error& e) {
    // A key file is no backup: the sentence names the key, and a full disk reads as it does everywhere.
    throw BackupError::invalid_input(vx::not_saved_text(e.code(), "The key could not be saved"));
  }
}

}  // namespace

Key::Key(const std::uint8_t bytes[32]) { std::memcpy(bytes_.data(), bytes, 32); }

// `CRYPTO_memcmp` takes the same time wherever the bytes differ, so timing tells nothing about the
// key.
bool Key::operator==(const Key& other) const { return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), 32) == 0; }

// High half of the byte first: 0xA7 becomes "a7". `parse_hex` reads the pairs in the same order.
std::string Key::hex() const {
  static const char* digits = "0123456789abcdef";
  std::string text(64, '0');
  for (std::size_t i = 0; i < 32; ++i) {
    text[2 * i] = digits[bytes_[i] >> 4];
    text[2 * i + 1] = digits[bytes_[i] & 0xF];
  }
  return text;
}

std::string Key::pragma_value() const {
  std::string digits = hex();
  std::string text;
  // 2 + 64 + 1 = 67 characters, reserved at once so that appending never reallocates and leaves
  // key digits behind in freed memory.
  text.reserve(67);
  text += "x'";
  text += digits;
  text += "'";
  vx::wipe(digits);
  return text;
}

Key Key::random() {
  Key key;
  if (RAND_bytes(key.bytes_.data(), 32) != 1) throw vx::Failure("No secure random numbers are available, so nothing was encrypted.");
  return key;
}

// Encrypted means only "readable, not empty and without SQLite's plain header"; nothing here
// proves that a key would open the file.
FileKind file_kind(const std::filesystem::path& path) {
  struct stat listed {};
  // `lstat` does not follow a symbolic link, so a link counts as Unreadable, even one to a good
  // database.
  if (::lstat(path.c_str(), &listed) != 0) return errno == ENOENT ? FileKind::Missing : FileKind::Unreadable;
  if (!S_ISREG(listed.st_mode)) return FileKind::Unreadable;  // a device or a FIFO is never opened
  sqlite_file::SqliteFile file(sqlite3_vfs_find(nullptr), path);
  if (!file.is_open()) return FileKind::Unreadable;
  const auto size = file.size();
  if (!size) return FileKind::Unreadable;
  // An empty file holds no data to protect or open, so it is reported like one that is not there.
  if (*size == 0) return FileKind::Missing;
  static const char magic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};
  std::uint8_t head[16];
  // With 1 to 15 bytes the header cannot be complete, so the file cannot be Plain and the read is
  // skipped.
  if (*size < std::int64_t(sizeof head)) return FileKind::Encrypted;
  if (!file.read(head, sizeof head)) return FileKind::Unreadable;
  return std::memcmp(head, magic, sizeof head) == 0 ? FileKind::Plain : FileKind::Encrypted;
}

std::optional<Key> parse_hex(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // The length is checked before the loop, which indexes up to character 63 without further tests.
  if (text.size() != 64) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Key key;
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = value(text[2 * i]);
    int lo = value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "a7" gives 10 * 16 + 7 = 167; upper-case digits give the same byte.
    key.data()[i] = std::uint8_t(hi * 16 + lo);
  }
  return key;
}

// Returns nothing on success, otherwise a sentence to show. The text is wiped before the failure
// is looked at, so both ways out leave no copy in `text`.
std::optional<std::string> store(const Key& key) {
  std::string text = key.hex();
  auto failure = keychain_store::keychain_write(keychain_store::kService, kAccount, text);
  vx::wipe(text);
  if (failure) return failure;
  Recall back = recall();
  if (back.outcome != Recall::Outcome::Key || !(*back.key == key))
    return "The key was written but could not be read back, so it is not being relied on.";
  return std::nullopt;
}

// `key` is set only with Outcome::Key. A stored value that does not parse gives Refused with
// `unreachable` false, which tells it apart from a keyring that does not answer.
Recall recall() {
  keychain_store::Probe probe = keychain_store::keychain_probe(keychain_store::kService, kAccount);
  Recall result;
  switch (probe.outcome) {
    case keychain_store::Probe::Outcome::Absent: result.outcome = Recall::Outcome::Absent; break;
    case keychain_store::Probe::Outcome::Failed:
      result.outcome = Recall::Outcome::Refused;
      result.unreachable = probe.unreachable;
      break;
    case keychain_store::Probe::Outcome::Value:
      // A damaged item is never taken for a missing one.
      result.key = parse_hex(probe.value);
      result.outcome = result.key ? Recall::Outcome::Key : Recall::Outcome::Refused;
      break;
  }
  vx::wipe(probe.value);
  return result;
}

// `keychain_clear` reports no failure, so a second probe decides. A keychain that cannot be read
// gives false, because the key may still be there.
bool forget() {
  keychain_store::keychain_clear(keychain_store::kService, kAccount);
  keychain_store::Probe probe = keychain_store::keychain_probe(keychain_store::kService, kAccount);
  vx::wipe(probe.value);
  return probe.outcome == keychain_store::Probe::Outcome::Absent;
}

// Throws before the file is touched if the passphrase, the settings or the check of the finished
// container fails.
void save_wrapped(const std::filesystem::path& path, const Key& key, std::string_view passphrase,
                  const backup_crypto::KeySettings& settings) {
  // The empty check comes first: an empty passphrase would otherwise be reported as merely weak.
  if (passphrase.empty()) throw BackupError::invalid_input("The passphrase is empty.");
  if (!backup_passphrase::check(passphrase).acceptable)
    throw BackupError::invalid_input("That passphrase is not strong enough.");
  if (!backup_crypto::settings_in_range(settings))
    throw BackupError::invalid_input("The key settings are out of range.");
  auto sink = std::make_unique<backup_crypto::MemorySink>();
  // The writer takes ownership of the sink, so this plain pointer is the way back to the bytes and
  // is valid only while the writer keeps the sink.
  auto* memory = sink.get();
  auto writer = backup_crypto::BackupWriter::create(std::move(sink), passphrase, settings);
  // 6 magic bytes + 32 key bytes = 38, the exact size `unwrap` demands.
  std::uint8_t content[38];
  std::memcpy(content, kSpareMagic.data(), 6);
  std::memcpy(content + 6, key.data(), 32);
  writer.write(content, sizeof content);
  vx::wipe(content, sizeof content);
  // The container must be finished before its bytes are moved out below, or `unwrap` would get an
  // incomplete one.
  writer.finish();
  std::vector<std::uint8_t> bytes = std::move(memory->bytes);
  // Verify before anything reaches the disk.
  Key back = unwrap(bytes.data(), bytes.size(), passphrase);
  if (!(back == key)) throw BackupError::damaged();
  write_synced_then_rename(path, bytes);
}

Key load_wrapped(const std::filesystem::path& path, std::string_view passphrase) {
  std::optional<vx::Bytes> read;
  try {
    read = vx::read_binary_file(path);
  } catch (const std::system_error& e) {
    throw BackupError::io(vx::error_text(e.code()));
  }
  // An empty result without an exception means there is no such file; it is told as the system's
  // own "no such file" error.
  if (!read) throw BackupError::io(vx::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  std::vector<std::uint8_t> bytes = std::move(*read);
  Key key = unwrap(bytes.data(), bytes.size(), passphrase);
  vx::wipe(bytes);
  return key;
}

Key unwrap(const std::uint8_t* bytes, std::size_t size, std::string_view passphrase) {
  auto locked = backup_crypto::read_header(std::make_unique<backup_crypto::SliceSource>(bytes, size));
  // The spare copy is always locked: an unlocked container would hand out the key without the passphrase.
  if (!locked.locked) throw BackupError::damaged();
  auto reader = std::move(locked).unlock(passphrase);
  vx::SecretBytes content = reader.read_to_end();
  // The size is tested first, so the comparison and the key copy below stay within the content.
  if (content.size() != 38 || std::memcmp(content.data(), kSpareMagic.data(), 6) != 0) throw BackupError::damaged();
  return Key(content.data() + 6);
}

}  // namespace history_key
