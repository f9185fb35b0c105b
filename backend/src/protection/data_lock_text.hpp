#pragma once
// The side files ("snippets.json", "vocabulary.txt" and their before-restore copies): every read and write goes
// through `read_text` and `write_text`, so callers never know which form a file is in. While the history is
// plain a side file is its UTF-8 text; while it is encrypted it is sealed:
//
//   "VXENC1" and a zero byte (7) | nonce (12) | text under AES-256-GCM (n) | tag (16)
//
// with the 7 magic bytes as associated data and a key derived from the history key by HKDF-SHA256 (salt
// "voxmere-side-file", info "v1"). A file is sealed exactly when it is at least 7 bytes long and starts with the
// magic. Reading follows the file's form; writing follows the key phase. A file that cannot be read is never
// overwritten: it is renamed aside as "<name>.unreadable-<seconds>" first (a sealed one that no key at hand
// opens, then the save goes on; a plain one that cannot be read, then the save is refused with a sentence that
// says where it went).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/failure.hpp"
#include "common/files.hpp"
#include "protection/history_key.hpp"

namespace data_lock {

inline constexpr std::string_view kSealedMagic{"VXENC1\0", 7};
inline constexpr std::string_view kSideFileSalt = "voxmere-side-file";  // 17 bytes, fixed for every build
inline constexpr std::string_view kSideFileInfo = "v1";
inline constexpr std::size_t kSealedOverhead = 7 + 12 + 16;

inline constexpr const char* kDamagedSentence = "This file is damaged.";
inline constexpr const char* kWrongFileKeySentence = "The key does not open this file, or it is damaged.";

// A side file that exists but cannot be given as text. `kind` lets a caller tell the locked history apart
// from damage and from the file system's own errors.
struct TextError : vx::Failure {
  enum class Kind { PermissionDenied, InvalidData, Io };
  TextError(Kind kind, const std::string& sentence) : vx::Failure(sentence), kind(kind) {}
  Kind kind;
};

// Sealing and opening; failures throw vx::Failure with one sentence.
vx::Bytes seal_text(const history_key::Key& key, std::string_view text);
std::string open_text(const history_key::Key& key, const vx::Bytes& sealed);

bool looks_sealed(const vx::Bytes& bytes);
// True when the file's first 7 bytes are the magic; any failure gives false.
bool is_sealed(const std::filesystem::path& path);

// The file's text, or nothing when it does not exist; otherwise throws TextError. A sealed file waits for the
// key like an opener does (at most 300 ms while it is loading).
std::optional<std::string> read_text(const std::filesystem::path& path);

// Replaces the file whole, sealed in phase Ready and plain in phase Plain. Refused while a conversion runs and
// while the history is locked; throws vx::Failure.
void write_text(const std::filesystem::path& path, std::string_view text);

// Replaces the file whole with the bytes (vx::write_file_atomic); the old file stays on failure.
void write_whole(const std::filesystem::path& path, const vx::Bytes& bytes);

// Converts one side file between forms (a key, or none for plain). The new form is checked before it is
// written: sealed bytes must open again to the same text. A file that cannot be read is left alone.
void rewrite_text(const std::filesystem::path& path, const std::optional<history_key::Key>& from,
                  const std::optional<history_key::Key>& to);

}  // namespace data_lock
