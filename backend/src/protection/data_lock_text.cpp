/*
 * Stores small text files either as plain UTF-8 or sealed under a key derived from the history
 * key, and moves them between the two forms. The first bytes of a file decide how it is read,
 * while the phase and key from `key_at_hand` decide how it is saved. Reading goes from the whole
 * file through `looks_sealed` to `open_text`; saving first deals with an old file it cannot read
 * or open, then hands plain or sealed bytes to `write_whole`. `rewrite_text` takes its keys from
 * the caller instead and ignores the phase.
 */
#include "protection/data_lock_text.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

#include "backup/base/backup_crypto.hpp"
#include "common/files.hpp"
#include "common/secret.hpp"
#include "common/utf8.hpp"
#include "protection/data_lock.hpp"

namespace data_lock {
namespace {

// A sealed file is magic, nonce, ciphertext, tag, in that order: a 5-byte text takes 7 + 12 + 5 +
// 16 = 40 bytes. `kMagicSize` has to equal the length of `kSealedMagic`, because some checks
// compare this many bytes and `keep_unreadable_aside` compares the whole constant.
constexpr std::size_t kMagicSize = 7;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

std::string os_text(const std::error_code& error) { return vx::error_text(error); }

// The side-file key: HKDF-SHA256 over the history key with the fixed salt and info.
vx::SecretBytes side_file_key(const history_key::Key& key) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  // A failed fetch leaves the context null too, so the one check below covers both failures.
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr,
                                                                    EVP_KDF_CTX_free);
  if (!context) throw vx::Failure("The text could not be encrypted.");
  char digest[] = "SHA256";
  // The parameters point at the key, salt and info without copying them, so these must stay alive
  // until the derive call. A size of 0 makes OpenSSL measure the digest name itself.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()), key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kSideFileSalt.data()),
                                        kSideFileSalt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kSideFileInfo.data()),
                                        kSideFileInfo.size()),
      OSSL_PARAM_construct_end()};
  vx::SecretBytes out(32);
  if (EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1) throw vx::Failure("The text could not be encrypted.");
  return out;
}

const std::uint8_t* magic_bytes() { return reinterpret_cast<const std::uint8_t*>(kSealedMagic.data()); }

bool valid_utf8(std::string_view text) { return !utf8::first_invalid(text); }

std::string as_text(const vx::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Moves a sealed file that no key at hand opens to the first free "<name>.unreadable-<seconds>[-n]" name.
void move_unreadable_aside(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::rename(path, vx::aside_name(path, ".unreadable"), error);
  if (error)
    throw vx::Failure("Voxmere could not move the old encrypted " + path.filename().string() +
                      " aside, so nothing was saved: " + os_text(error));
}

// A plain file that cannot be read (no permission, not text) is renamed aside before a save, and the save is
// refused with a sentence that names where it went: the person's list is never replaced unseen. Sealed files
// are left to the key check of `write_text`.
void keep_unreadable_aside(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  std::optional<std::filesystem::path> aside;
  try {
    // The callback returns true for content that may stay in place. Sealed bytes are accepted
    // before the UTF-8 test because ciphertext would nearly always fail it.
    aside = vx::keep_aside_unless_it_reads(path, [](std::string_view text) {
      return text.starts_with(kSealedMagic) || valid_utf8(text);
    });
  } catch (const std::system_error& error) {
    throw vx::Failure("Voxmere could not read " + name + " and could not move it aside, so nothing was saved: " +
                      os_text(error.code()));
  }
  if (aside)
    throw vx::Failure("Voxmere could not read " + name + ", so it is kept as " + aside->filename().string() +
                      " and nothing was saved. Save again to start it afresh.");
}

}  // namespace

// The text is copied into its final place in the output and encrypted there, with the tag written
// straight after it. The magic is authenticated as associated data. A fresh random nonce means
// that sealing the same text twice gives different bytes.
vx::Bytes seal_text(const history_key::Key& key, std::string_view text) {
  vx::Bytes out(kMagicSize + kNonceSize + text.size() + kTagSize);
  std::memcpy(out.data(), magic_bytes(), kMagicSize);
  std::uint8_t* nonce = out.data() + kMagicSize;
  if (RAND_bytes(nonce, int(kNonceSize)) != 1) throw vx::Failure("No secure random numbers are available, so nothing was encrypted.");
  vx::SecretBytes raw = side_file_key(key);
  backup_crypto::ChunkKey cipher(raw.data());
  std::uint8_t* body = nonce + kNonceSize;
  if (!text.empty()) std::memcpy(body, text.data(), text.size());
  if (!cipher.seal(nonce, magic_bytes(), kMagicSize, body, text.size(), body + text.size())) {
    // The buffer may still hold the readable text at this point.
    vx::wipe(out);
    throw vx::Failure("The text could not be encrypted.");
  }
  return out;
}

// The magic in `sealed` is not compared here, so callers check `looks_sealed` first or pass bytes
// straight from `seal_text`. The length check must precede the subtraction, which would otherwise
// wrap around for a short input.
std::string open_text(const history_key::Key& key, const vx::Bytes& sealed) {
  if (sealed.size() < kSealedOverhead) throw vx::Failure(kDamagedSentence);
  const std::uint8_t* nonce = sealed.data() + kMagicSize;
  const std::size_t size = sealed.size() - kSealedOverhead;
  // Decryption works in place, so it runs on a copy and the caller's bytes stay sealed.
  vx::SecretBytes body(nonce + kNonceSize, size);
  vx::SecretBytes raw = side_file_key(key);
  backup_crypto::ChunkKey cipher(raw.data());
  if (!cipher.open(nonce, magic_bytes(), kMagicSize, body.data(), size, nonce + kNonceSize + size))
    throw vx::Failure(kWrongFileKeySentence);
  std::string text(reinterpret_cast<const char*>(body.data()), size);
  if (!valid_utf8(text)) {
    vx::wipe(text);
    throw vx::Failure(kDamagedSentence);
  }
  return text;
}

bool looks_sealed(const vx::Bytes& bytes) {
  return bytes.size() >= kMagicSize && std::memcmp(bytes.data(), magic_bytes(), kMagicSize) == 0;
}

// False also covers a file that is missing, unreadable or shorter than the magic, so it does not
// prove that the file is plain.
bool is_sealed(const std::filesystem::path& path) {
  std::error_code error;
  auto file = vx::open_regular_file(path, error);
  if (!file) return false;
  std::uint8_t start[kMagicSize];
  try {
    return file->read_fully(start, kMagicSize) == kMagicSize && std::memcmp(start, magic_bytes(), kMagicSize) == 0;
  } catch (const std::system_error&) {
    return false;
  }
}

// Returns nothing for a missing file; other failures become a `TextError` whose kind tells an
// unreadable file, bad content and an absent key apart. A plain file is returned in any phase,
// since the key is only asked for once the magic is found.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::optional<vx::Bytes> bytes;
  try {
    bytes = vx::read_binary_file(path);
  } catch (const std::system_error& error) {
    throw TextError(TextError::Kind::Io,
                    vx::because("Voxmere could not read " + path.filename().string(), os_text(error.code())));
  }
  if (!bytes) return std::nullopt;
  if (!looks_sealed(*bytes)) {
    std::string text = as_text(*bytes);
    if (auto bad = utf8::first_invalid(text))
      throw TextError(TextError::Kind::InvalidData, path.filename().string() +
                                                        " is not valid UTF-8 text (a bad byte sequence starts at byte " +
                                                        std::to_string(*bad) + ").");
    return text;
  }
  KeyAtHand at_hand = key_at_hand();
  if (!at_hand.key) throw TextError(TextError::Kind::PermissionDenied, no_key_sentence(at_hand.phase));
  try {
    return open_text(*at_hand.key, *bytes);
  } catch (const vx::Failure& failure) {
    throw TextError(TextError::Kind::InvalidData, failure.what());
  }
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  if (CONVERTING.load() > 0) throw vx::Failure(kConvertingSentence);
  std::lock_guard hold(vx::file_lock(path));  // the look at the old file and the write are one step
  keep_unreadable_aside(path);
  if (is_sealed(path)) {
    std::optional<vx::Bytes> old;
    try {
      old = vx::read_binary_file(path);
    } catch (const std::system_error&) {
      // unreadable just now: the write below decides
    }
    if (old && looks_sealed(*old)) {
      KeyAtHand at_hand = key_at_hand();
      // In any other phase the save stops before the old file is touched, so a file that is merely
      // locked is not mistaken for one sealed with a foreign key.
      if (at_hand.phase != Phase::Ready && at_hand.phase != Phase::Plain)
        throw vx::Failure(no_key_sentence(at_hand.phase));
      bool opens = false;
      if (at_hand.key) {
        try {
          // The old text is not needed; opening it only proves that the current key fits and the
          // file may be replaced.
          std::string previous = open_text(*at_hand.key, *old);
          vx::wipe(previous);
          opens = true;
        } catch (const vx::Failure&) {
        }
      }
      // Sealed with another key, or found sealed while the history is plain: keep it, never destroy it.
      if (!opens) move_unreadable_aside(path);
    }
  }
  KeyAtHand at_hand = key_at_hand();
  if (at_hand.phase == Phase::Plain) return write_whole(path, vx::Bytes(text.begin(), text.end()));
  if (!at_hand.key) throw vx::Failure(no_key_sentence(at_hand.phase));
  write_whole(path, seal_text(*at_hand.key, text));
}

// Turns a system error into `vx::Failure`, so those who save have one exception type to handle for
// a failed write.
void write_whole(const std::filesystem::path& path, const vx::Bytes& bytes) {
  try {
    vx::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::system_error& e) {
    throw vx::Failure(vx::not_saved_text(e.code()));
  }
}

// A missing or unreadable file returns normally and unchanged, so a normal return does not prove
// that the file now has the new form. A plain file is accepted whether or not `from` is given.
void rewrite_text(const std::filesystem::path& path, const std::optional<history_key::Key>& from,
                  const std::optional<history_key::Key>& to) {
  std::optional<vx::Bytes> bytes;
  try {
    bytes = vx::read_binary_file(path);
  } catch (const std::system_error&) {
    return;
  }
  if (!bytes) return;
  std::string text;
  if (!looks_sealed(*bytes)) {
    text = as_text(*bytes);
    if (!valid_utf8(text)) throw vx::Failure("This file is not text.");
  } else {
    if (!from) throw vx::Failure("This file is encrypted and the key is not at hand.");
    text = open_text(*from, *bytes);
  }
  vx::Bytes out;
  if (to) {
    out = seal_text(*to, text);
    // The sealed bytes are opened again before the write, because that write replaces the file
    // they were made from.
    std::string back = open_text(*to, out);
    bool same = back == text;
    vx::wipe(back);
    if (!same) {
      vx::wipe(text);
      throw vx::Failure("The encrypted file did not read back the same.");
    }
  } else {
    out.assign(text.begin(), text.end());
  }
  vx::wipe(text);
  write_whole(path, out);
}

}  // namespace data_lock
