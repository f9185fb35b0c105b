/*
 * Turns a byte stream into numbered, tagged chunks behind a header, and back again. Writing starts
 * with BackupWriter::create, which puts the header in the sink; write() gathers plaintext,
 * write_chunk() sends length, data and tag, and finish() must come last because it marks the final
 * chunk. Reading goes through read_header(), then LockedBackup::unlock(), which tests the key and
 * hands on the source, then BackupReader::read(), which opens one chunk at a time. Both sides
 * rebuild nonce and associated data from the header and their own chunk counter, so a change to
 * those helpers or to a header offset makes existing files unreadable.
 */
#include "backup/base/backup_crypto.hpp"

#include "common/files.hpp"
#include "common/threads.hpp"

#include <argon2.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace backup_crypto {
namespace {

// How often a caller waiting for a key derivation looks whether the application's stop has begun.
constexpr auto kStopCheckEvery = std::chrono::milliseconds(20);

void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = std::uint8_t(v >> 8);
  at[1] = std::uint8_t(v);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  // Highest byte first, whatever the machine's own order: the chunk size 1 << 20 is stored as 00
  // 10 00 00.
  for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(v >> (24 - 8 * i));
}
void put_u64(std::uint8_t* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = std::uint8_t(v >> (56 - 8 * i));
}
std::uint16_t get_u16(const std::uint8_t* at) { return std::uint16_t((at[0] << 8) | at[1]); }
std::uint32_t get_u32(const std::uint8_t* at) {
  // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}
std::uint64_t get_u64(const std::uint8_t* at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | at[i];
  return v;
}

// A sentence of our own (a store's or a file's refusal) rather than a library's words.
bool finished(const std::string& text) {
  // The empty test has to come first, since front() and back() need a character. A system text
  // such as "No such file or directory" starts with a capital but has no full stop, so it does not
  // count.
  return !text.empty() && std::isupper(static_cast<unsigned char>(text.front())) && text.back() == '.';
}

// A store's refusal speaks of its own write ("The disk is full, so nothing was saved."), which a backup's
// reading or a restore's writing of the stores is not: its reason stays, with what it stopped instead.
std::string data_sentence(const std::string& text) {
  static constexpr const char* kStopped = "Voxmere could not read or save its data for the backup";
  if (!finished(text)) return std::string(kStopped) + ".";
  // The tail is cut and the full stop put back: "The disk is full, so nothing was saved." leaves
  // "The disk is full." as the reason.
  for (std::string_view tail : {", so nothing was saved.", ", so nothing was changed."})
    if (text.ends_with(tail)) return vx::because(kStopped, text.substr(0, text.size() - tail.size()) + ".");
  return text;
}

std::string sentence_for(BackupError::Kind kind, const std::string& text) {
  using K = BackupError::Kind;
  switch (kind) {
    case K::NotABackup: return "This is not a Voxmere backup.";
    case K::UnsupportedVersion:
      return "This backup was made by a newer version of the app. Update the app and try again.";
    case K::BadPassphrase: return "That passphrase did not open this backup. Check it and try again.";
    case K::PassphraseNeeded: return "This backup is locked. Enter its passphrase.";
    case K::Damaged: return "This backup is damaged or has been changed, so it cannot be used.";
    case K::Truncated: return "This backup is incomplete. It may have been interrupted while it was being saved.";
    case K::Io:
      return finished(text) ? vx::because("The backup could not be read or written", text)
                            : "The backup could not be read or written.";
    case K::Kdf: return "The passphrase could not be prepared. Try again.";
    // The caller's text is shown as it is, so invalid_input() needs a whole sentence.
    case K::InvalidInput: return text;
    case K::Cancelled: return "Stopped. Nothing was left half done.";
    case K::Database: return data_sentence(text);
  }
  return text;
}

std::array<std::uint8_t, 12> check_nonce(const std::uint8_t prefix[4]) {
  std::array<std::uint8_t, 12> nonce{};
  std::memcpy(nonce.data(), prefix, 4);
  // This equals chunk number 2^64 - 1, which write_chunk() refuses, so the key check and a chunk
  // never share a nonce under one key. GCM loses its protection when a nonce repeats.
  std::memset(nonce.data() + 4, 0xFF, 8);
  return nonce;
}

std::array<std::uint8_t, 12> chunk_nonce(const std::uint8_t prefix[4], std::uint64_t counter) {
  std::array<std::uint8_t, 12> nonce{};
  std::memcpy(nonce.data(), prefix, 4);
  // The counter fills the last 8 bytes, so each chunk of a file gets its own nonce while the
  // 4-byte prefix stays the same.
  put_u64(nonce.data() + 4, counter);
  return nonce;
}

// Header prefix, the chunk label, a zero, the chunk number and the final flag: 87 bytes.
std::array<std::uint8_t, 87> chunk_aad(const Header& header, std::uint64_t counter, bool final) {
  // 72 + 5 + 1 + 8 + 1 = 87. The chunk number makes a moved or repeated chunk fail its tag, and
  // the final flag does the same for a file cut at a chunk boundary.
  std::array<std::uint8_t, 87> aad{};
  std::memcpy(aad.data(), header.data(), kPrefixSize);
  std::memcpy(aad.data() + 72, kChunkLabel.data(), 5);
  aad[77] = 0;
  put_u64(aad.data() + 78, counter);
  aad[86] = final ? 1 : 0;
  return aad;
}

std::array<std::uint8_t, 32> plain_tag(const std::array<std::uint8_t, 87>& aad, const std::uint8_t* data,
                                       std::size_t size) {
  std::array<std::uint8_t, 32> digest{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int length = 0;
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  // The associated data goes in first and has a fixed length, so the point where the chunk's own
  // bytes begin is never ambiguous.
  EVP_DigestUpdate(ctx, aad.data(), aad.size());
  EVP_DigestUpdate(ctx, data, size);
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  EVP_MD_CTX_free(ctx);
  return digest;
}

std::string errno_text(int error) { return vx::error_text(std::error_code(error, std::generic_category())); }

// A write that fails: a full disk is told as the person's sentence wherever it fills, the rest in the system's text.
BackupError write_failure(int error) {
  // The free-space sentence passes finished(), so sentence_for() keeps it as the reason behind the
  // general Io sentence.
  return BackupError::io(error == ENOSPC ? kNoSpaceSentence : errno_text(error));
}

}  // namespace

// The sentence is built from the member text_, because the parameter has been moved from by then.
// This relies on text_ being declared before sentence_ in the class.
BackupError::BackupError(Kind kind, std::string text)
    : kind_(kind), text_(std::move(text)), sentence_(sentence_for(kind, text_)) {}

BackupError BackupError::from_io(const std::exception& error) {
  // Without this cast, a Truncated or Cancelled error raised inside a sink or source would turn
  // into Io and lose its kind.
  if (auto carried = dynamic_cast<const BackupError*>(&error)) return *carried;
  return io(error.what());
}

bool settings_in_range(const KeySettings& s) {
  // Argon2 needs at least 8 KiB for each lane, and the top is 1048576 KiB, which is 1 GiB. The
  // lanes are bounded before the product is formed, so 8 * lanes is at most 32 and cannot wrap.
  return s.lanes >= 1 && s.lanes <= 4 && s.passes >= 1 && s.passes <= 16 && s.memory_kib >= 8 * s.lanes &&
         s.memory_kib <= 1048576;
}

// ---- AES-256-GCM ----

struct ChunkKey::Contexts {
  // One context for each direction, since a context is set up for either encryption or decryption
  // and keeps the expanded key between chunks.
  EVP_CIPHER_CTX* seal = nullptr;
  EVP_CIPHER_CTX* open = nullptr;
  // OpenSSL accepts null here, so a constructor that throws with only one context made still
  // cleans up.
  ~Contexts() {
    EVP_CIPHER_CTX_free(seal);
    EVP_CIPHER_CTX_free(open);
  }
};

ChunkKey::ChunkKey(const std::uint8_t raw[32]) : contexts_(std::make_unique<Contexts>()) {
  contexts_->seal = EVP_CIPHER_CTX_new();
  contexts_->open = EVP_CIPHER_CTX_new();
  if (!contexts_->seal || !contexts_->open ||
      EVP_EncryptInit_ex(contexts_->seal, EVP_aes_256_gcm(), nullptr, raw, nullptr) != 1 ||
      EVP_DecryptInit_ex(contexts_->open, EVP_aes_256_gcm(), nullptr, raw, nullptr) != 1)
    throw BackupError::kdf("the key was rejected");
}

ChunkKey::~ChunkKey() = default;

// Although const, this changes the shared context, so two threads must not seal with the same key
// object at once. The caller must supply a nonce not yet used with this key.
bool ChunkKey::seal(const std::uint8_t nonce[12], const std::uint8_t* aad, std::size_t aad_size, std::uint8_t* data,
                    std::size_t size, std::uint8_t tag[16]) const {
  EVP_CIPHER_CTX* c = contexts_->seal;
  int n = 0;
  // Null cipher and key keep what the constructor set; only the nonce changes.
  if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce) != 1) return false;
  // A null output tells OpenSSL that these bytes are associated data: authenticated, not
  // encrypted. They must go in before the data.
  if (aad_size && EVP_EncryptUpdate(c, nullptr, &n, aad, int(aad_size)) != 1) return false;
  if (size && EVP_EncryptUpdate(c, data, &n, data, int(size)) != 1) return false;
  // GCM adds no bytes at this step, but the tag can be fetched only after it.
  if (EVP_EncryptFinal_ex(c, data + size, &n) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
}

bool ChunkKey::open(const std::uint8_t nonce[12], const std::uint8_t* aad, std::size_t aad_size, std::uint8_t* data,
                    std::size_t size, const std::uint8_t tag[16]) const {
  EVP_CIPHER_CTX* c = contexts_->open;
  int n = 0;
  // The control call takes a pointer to non-const, so the tag is passed as a copy.
  std::uint8_t tag_copy[16];
  std::memcpy(tag_copy, tag, 16);
  if (EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, nonce) != 1) return false;
  if (aad_size && EVP_DecryptUpdate(c, nullptr, &n, aad, int(aad_size)) != 1) return false;
  // The plaintext lands in `data` before the tag has been compared. On false the caller must
  // discard what is there.
  if (size && EVP_DecryptUpdate(c, data, &n, data, int(size)) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag_copy) != 1) return false;
  // The tag comparison happens here, so the expected tag has to be set beforehand.
  return EVP_DecryptFinal_ex(c, data + size, &n) == 1;
}

// One key derivation and what it needs, owned by the thread that computes it.
struct Derivation {
  // Passphrase, salt and settings are copied, because a stopped caller may return and drop its own
  // while the thread is still computing.
  Derivation(std::string_view passphrase, const std::uint8_t salt_bytes[16], const KeySettings& with)
      : passphrase(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size()), settings(with) {
    std::memcpy(salt, salt_bytes, sizeof salt);
  }
  void compute() {
    // The hash runs without the mutex; holding it would keep the waiting caller from waking to
    // look for a stop.
    const int code = argon2id_hash_raw(settings.passes, settings.memory_kib, settings.lanes, passphrase.data(),
                                       passphrase.size(), salt, sizeof salt, raw.data(), raw.size());
    std::lock_guard lock(mutex);
    rc = code;
    finished = true;
    done.notify_all();
  }

  const vx::SecretBytes passphrase;
  std::uint8_t salt[16];
  const KeySettings settings;
  vx::SecretBytes raw{32};
  std::mutex mutex;
  std::condition_variable done;
  // Guarded by `mutex`, as is rc. Once it is true the thread no longer touches `raw`, which lets
  // the caller move it out.
  bool finished = false;
  int rc = ARGON2_OK;
};

// Argon2id runs its whole course once begun (seconds on a busy computer) and cannot be cut short. It runs on a
// thread of its own, which touches nothing but the derivation it shares, while the caller waits for it or for the
// application's stop: a stop ends the wait at once, as a cancel (so that no stop waits out a derivation), and the
// thread ends by itself, with the process at the latest.
vx::SecretBytes derive_raw(std::string_view passphrase, const std::uint8_t salt[16], const KeySettings& settings) {
  // Both create() and read_header() test the range earlier with errors of their own; this covers
  // direct calls such as derive_raw_key().
  if (!settings_in_range(settings)) throw BackupError::damaged();
  auto derivation = std::make_shared<Derivation>(passphrase, salt, settings);
  try {
    // The lambda holds its own shared_ptr, so the mutex and buffers outlive a caller that leaves
    // on a stop.
    std::thread([derivation] { derivation->compute(); }).detach();
  } catch (const std::system_error&) {
    derivation->compute();  // no thread to spare: the derivation runs here
  }
  std::unique_lock lock(derivation->mutex);
  // The predicate is tested before the first wait, so a derivation that ran on this thread passes
  // straight through. Otherwise the loop wakes every 20 ms to look for a stop.
  while (!derivation->done.wait_for(lock, kStopCheckEvery, [&] { return derivation->finished; }))
    if (vx::stopping()) throw BackupError::cancelled();
  if (derivation->rc != ARGON2_OK) throw BackupError::kdf(argon2_error_message(derivation->rc));
  return std::move(derivation->raw);
}

std::unique_ptr<ChunkKey> derive_key(std::string_view passphrase, const std::uint8_t salt[16],
                                     const KeySettings& settings) {
  // The temporary lives until the end of the full expression, so data() stays valid while the
  // ChunkKey constructor reads it.
  return std::make_unique<ChunkKey>(derive_raw(passphrase, salt, settings).data());  // the raw bytes are wiped
}

std::array<std::uint8_t, kPrefixSize + 6> check_aad(const Header& header) {
  std::array<std::uint8_t, kPrefixSize + 6> aad{};
  std::memcpy(aad.data(), header.data(), kPrefixSize);
  // A label other than the chunks' keeps the key-check block from passing as a chunk, or a chunk
  // as the check.
  std::memcpy(aad.data() + kPrefixSize, kCheckLabel.data(), 5);
  aad[kPrefixSize + 5] = 0;
  return aad;
}

void random_bytes(std::uint8_t* out, std::size_t size) {
  if (RAND_bytes(out, int(size)) != 1) throw BackupError::io("no secure random numbers are available");
}

SetId random() {
  SetId id{};
  random_bytes(id.data(), id.size());
  return id;
}

// ---- sinks and sources ----

FileSink::FileSink(const std::filesystem::path& path) : path_(path) {
  std::error_code error;
  auto file = vx::create_file(path, error);
  if (!file) throw BackupError::io(vx::error_text(error));
  // The descriptor now belongs to the sink, whose destructor closes it.
  fd_ = file->release();
  buffer_.reserve(1u << 20);
}

FileSink::FileSink(int fd) : fd_(fd) { buffer_.reserve(1u << 20); }

// Closing does not write the buffer out: bytes not yet drained are lost, so flush() or drain() has
// to be called first.
FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void FileSink::drain() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    // write() may take only part of the bytes, so the loop goes on from `done`; a call interrupted
    // by a signal is simply repeated.
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw write_failure(errno);
    }
    done += std::size_t(n);
  }
  buffer_.clear();
}

void FileSink::write(const std::uint8_t* data, std::size_t size) {
  const std::size_t cap = 1u << 20;
  while (size > 0) {
    // The buffer is drained as soon as it is full, so there is room at each pass. With 1048000
    // bytes held and 1000 arriving, 576 fill it, it drains, and the other 424 start the next one.
    std::size_t take = std::min(size, cap - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + take);
    data += take;
    size -= take;
    if (buffer_.size() == cap) drain();
  }
}

void FileSink::flush() {
  // The buffer must reach the system before fsync, which syncs only what has been written to the
  // descriptor.
  drain();
  if (::fsync(fd_) != 0) throw write_failure(errno);
}

std::size_t SliceSource::read(std::uint8_t* out, std::size_t size) {
  // The bytes are borrowed, so they must outlive the source. At the end this gives 0, which
  // readers take as the end of the stream.
  std::size_t n = std::min(size, size_ - at_);
  std::memcpy(out, data_ + at_, n);
  at_ += n;
  return n;
}

FileSource::FileSource(const std::filesystem::path& path) : buffer_(1u << 20) {
  std::error_code error;
  auto file = vx::open_regular_file(path, error);  // a backup folder may hold anything under a backup's name
  if (!file) throw BackupError::io(vx::error_text(error));
  fd_ = file->release();
}

FileSource::FileSource(vx::RegularFile file) : fd_(file.release()), buffer_(1u << 20) {}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::read(std::uint8_t* out, std::size_t size) {
  // The file is read again only when the buffer is used up, so a call may return fewer bytes than
  // asked; callers that need an exact count have to loop.
  if (at_ == end_) {
    for (;;) {
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw BackupError::io(errno_text(errno));
      }
      at_ = 0;
      end_ = std::size_t(n);
      break;
    }
    if (end_ == 0) return 0;
  }
  std::size_t n = std::min(size, end_ - at_);
  std::memcpy(out, buffer_.data() + at_, n);
  at_ += n;
  return n;
}

// ---- writer ----

BackupWriter BackupWriter::create(std::unique_ptr<Sink> sink, std::optional<std::string_view> passphrase,
                                  const KeySettings& settings, std::optional<SetId> set_id) {
  BackupWriter writer;
  writer.sink_ = std::move(sink);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 is stored as 0 rather than wrapping to a huge number.
  std::uint64_t created = now.count() > 0 ? std::uint64_t(now.count()) : 0;
  const bool locked = passphrase.has_value();
  if (locked) {
    // Refused before anything reaches the sink, and unlock() relies on it: it rejects an empty
    // passphrase without deriving a key.
    if (passphrase->empty()) throw BackupError::invalid_input("The passphrase is empty.");
    if (!settings_in_range(settings)) throw BackupError::invalid_input("The key settings are out of range.");
  }
  std::uint8_t salt[16];
  std::uint8_t prefix[4];
  random_bytes(salt, sizeof salt);
  random_bytes(prefix, sizeof prefix);
  SetId id = set_id ? *set_id : random();

  Header& h = writer.header_;
  std::memcpy(h.data(), kMagic.data(), 8);
  put_u16(h.data() + 8, kVersion);
  h[10] = locked ? 1 : 0;
  h[11] = 0;
  put_u32(h.data() + 12, kChunkSize);
  // An unlocked file keeps zeros for settings and salt, so read_header() checks their range only
  // in locked files.
  put_u32(h.data() + 16, locked ? settings.memory_kib : 0);
  put_u32(h.data() + 20, locked ? settings.passes : 0);
  put_u32(h.data() + 24, locked ? settings.lanes : 0);
  if (locked) std::memcpy(h.data() + 28, salt, 16);
  std::memcpy(h.data() + 44, prefix, 4);
  std::memcpy(h.data() + 48, id.data(), 16);
  put_u64(h.data() + 64, created);
  if (locked) {
    writer.key_ = derive_key(*passphrase, salt, settings);
    // The first 72 header bytes must be complete by now, since the check authenticates them; a
    // field set later would make the right passphrase fail.
    auto aad = check_aad(h);
    auto nonce = check_nonce(prefix);
    std::uint8_t block[8];
    std::memcpy(block, kCheckMarker.data(), 8);
    if (!writer.key_->seal(nonce.data(), aad.data(), aad.size(), block, 8, h.data() + 80))
      throw BackupError::kdf("the key check could not be made");
    // The sealed marker goes to bytes 72 to 79 and its tag to 80 to 95, both outside the
    // authenticated prefix, which could not cover its own result.
    std::memcpy(h.data() + 72, block, 8);
  }
  // Room for a full chunk and its seal tag, so gathering plaintext does not reallocate the vector
  // and leave unwiped copies in freed memory.
  writer.pending_.reserve(kChunkSize + kSealedTag);
  try {
    writer.sink_->write(h.data(), h.size());
  } catch (const std::exception& e) {
    throw BackupError::from_io(e);
  }
  return writer;
}

BackupWriter::BackupWriter(BackupWriter&&) noexcept = default;
BackupWriter::~BackupWriter() { vx::wipe(pending_.data(), pending_.size()); }

void BackupWriter::write(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // Waiting matters because finish() must still have a chunk to mark as final. Exactly 1 MiB
    // becomes one final chunk; 1 MiB and one byte become a full chunk 0 and a final chunk 1 of one
    // byte.
    if (pending_.size() == chunk_size_) write_chunk(false);  // a full chunk is sealed only once more bytes come
    std::size_t take = std::min(size, chunk_size_ - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    size -= take;
  }
}

void BackupWriter::write_chunk(bool final) {
  // The last number is kept for the nonce of the key check.
  if (counter_ == std::numeric_limits<std::uint64_t>::max())
    throw BackupError::invalid_input("The backup is too large.");
  auto aad = chunk_aad(header_, counter_, final);
  // Taken before the tag is appended, since it is the size of the plaintext alone.
  const std::size_t plain = pending_.size();
  if (key_) {
    auto nonce = chunk_nonce(header_.data() + 44, counter_);
    std::uint8_t tag[16];
    if (!key_->seal(nonce.data(), aad.data(), aad.size(), pending_.data(), plain, tag))
      throw BackupError::io("a chunk could not be sealed");
    pending_.insert(pending_.end(), tag, tag + 16);
  } else {
    auto tag = plain_tag(aad, pending_.data(), plain);
    pending_.insert(pending_.end(), tag.begin(), tag.end());
  }
  std::uint8_t length[4];
  // The length counts the tag: a full locked chunk is written as 1048576 + 16 = 1048592, an
  // unlocked one as 1048608.
  put_u32(length, std::uint32_t(pending_.size()));
  try {
    sink_->write(length, 4);
    sink_->write(pending_.data(), pending_.size());
  } catch (const std::exception& e) {
    throw BackupError::from_io(e);
  }
  pending_.clear();
  ++counter_;
}

void BackupWriter::finish() {
  // Written even when nothing is pending, so an empty backup still has one final chunk that holds
  // only a tag. Without a final chunk the reader reports Truncated.
  write_chunk(true);
  try {
    sink_->flush();
  } catch (const std::exception& e) {
    throw BackupError::from_io(e);
  }
}

// ---- header and unlock ----

LockedBackup read_header(std::unique_ptr<Source> source) {
  LockedBackup backup;
  Header& h = backup.header;
  std::size_t have = 0;
  try {
    while (have < kHeaderSize) {
      // A source may return less than asked, so only 0 counts as the end.
      std::size_t n = source->read(h.data() + have, kHeaderSize - have);
      if (n == 0) break;
      have += n;
    }
  } catch (const std::exception& e) {
    throw BackupError::from_io(e);
  }
  const bool magic = have >= 8 && std::memcmp(h.data(), kMagic.data(), 8) == 0;
  // A 40-byte file that starts with the magic is a backup cut short; one of 5 bytes cannot show
  // the magic and is not called a backup at all.
  if (have < kHeaderSize) throw magic ? BackupError::truncated() : BackupError::not_a_backup();
  if (!magic) throw BackupError::not_a_backup();
  backup.version = get_u16(h.data() + 8);
  // The version is tested before the fields after it, because their meaning is known only for this
  // version.
  if (backup.version != kVersion) throw BackupError::unsupported_version(backup.version);
  if (h[10] > 1) throw BackupError::damaged();
  backup.locked = h[10] == 1;
  backup.chunk_size = get_u32(h.data() + 12);
  // This limit also bounds the memory that next_chunk() allocates for one chunk, at most 16 MiB
  // and a tag.
  if (backup.chunk_size < kMinChunkSize || backup.chunk_size > kMaxChunkSize) throw BackupError::damaged();
  backup.settings = {get_u32(h.data() + 16), get_u32(h.data() + 20), get_u32(h.data() + 24)};
  // The settings come from the file, so they are bounded before a derivation spends memory and
  // time on them.
  if (backup.locked && !settings_in_range(backup.settings)) throw BackupError::damaged();
  std::memcpy(backup.salt.data(), h.data() + 28, 16);
  std::memcpy(backup.nonce_prefix.data(), h.data() + 44, 4);
  std::memcpy(backup.set_id.data(), h.data() + 48, 16);
  backup.created = get_u64(h.data() + 64);
  // The source now stands right behind the header, at the length of the first chunk.
  backup.source_ = std::move(source);
  return backup;
}

vx::SecretBytes derive_raw_key(std::string_view passphrase, const std::array<std::uint8_t, 16>& salt,
                               const KeySettings& settings) {
  // A wrong passphrase also yields 32 bytes; only the key check in unlock() tells the difference.
  return derive_raw(passphrase, salt.data(), settings);
}

BackupReader LockedBackup::unlock(std::optional<std::string_view> passphrase, const vx::SecretBytes* derived) && {
  BackupReader reader;
  if (locked) {
    if (!passphrase) throw BackupError::passphrase_needed();
    if (passphrase->empty()) throw BackupError::bad_passphrase();
    // A derived key of any size other than 32 is passed over and the key is derived afresh.
    auto key = derived && derived->size() == 32 ? std::make_unique<ChunkKey>(derived->data())
                                                : derive_key(*passphrase, salt.data(), settings);
    auto aad = check_aad(header);
    auto nonce = check_nonce(nonce_prefix.data());
    std::uint8_t block[8];
    // open() decrypts in place, so it works on a copy and the header stays whole for another
    // attempt.
    std::memcpy(block, header.data() + 72, 8);
    // The tag covers the first 72 header bytes as well, so a changed salt or date ends in
    // BadPassphrase just as a wrong passphrase does.
    if (!key->open(nonce.data(), aad.data(), aad.size(), block, 8, header.data() + 80) ||
        std::memcmp(block, kCheckMarker.data(), 8) != 0)
      throw BackupError::bad_passphrase();
    reader.key_ = std::move(key);
  }
  // The source moves out only after the key check, so after a BadPassphrase the same LockedBackup
  // can be tried again.
  reader.source_ = std::move(source_);
  reader.header_ = header;
  reader.chunk_size_ = chunk_size;
  return reader;
}

// ---- reader ----

BackupReader::BackupReader(BackupReader&&) noexcept = default;
BackupReader::~BackupReader() { vx::wipe(plain_.data(), plain_.size()); }

void BackupReader::read_exact_or_truncated(std::uint8_t* out, std::size_t size) {
  std::size_t have = 0;
  try {
    while (have < size) {
      std::size_t n = source_->read(out + have, size - have);
      // An end in the middle of a length or a chunk means the file was cut off.
      if (n == 0) throw BackupError::truncated();
      have += n;
    }
  } catch (const BackupError&) {
    throw;
  } catch (const std::exception& e) {
    throw BackupError::from_io(e);
  }
}

std::optional<std::uint8_t> BackupReader::read_byte() {
  // The byte that next_chunk() read ahead belongs to the next length, so it is handed out before
  // the source is asked again.
  if (look_ahead_) {
    auto b = look_ahead_;
    look_ahead_.reset();
    return b;
  }
  std::uint8_t b = 0;
  try {
    if (source_->read(&b, 1) == 0) return std::nullopt;
  } catch (const std::exception& e) {
    throw BackupError::from_io(e);
  }
  return b;
}

bool BackupReader::open_chunk(std::vector<std::uint8_t>& bytes, bool final) const {
  auto aad = chunk_aad(header_, counter_, final);
  if (key_) {
    if (bytes.size() < kSealedTag) return false;
    const std::size_t plain = bytes.size() - kSealedTag;
    auto nonce = chunk_nonce(header_.data() + 44, counter_);
    // Decryption overwrites its input even when the tag fails, so it runs on a copy and `bytes`
    // stays unchanged on false.
    std::vector<std::uint8_t> work(bytes.begin(), bytes.begin() + std::ptrdiff_t(plain));
    if (!key_->open(nonce.data(), aad.data(), aad.size(), work.data(), plain, bytes.data() + plain)) {
      vx::wipe(work);
      return false;
    }
    bytes.swap(work);
    return true;
  }
  if (bytes.size() < kPlainTag) return false;
  const std::size_t plain = bytes.size() - kPlainTag;
  auto tag = plain_tag(aad, bytes.data(), plain);
  if (CRYPTO_memcmp(tag.data(), bytes.data() + plain, kPlainTag) != 0) return false;
  bytes.resize(plain);
  return true;
}

void BackupReader::next_chunk() {
  auto first = read_byte();
  // Reached only while no final chunk has been opened, since read() stops asking once finished_ is
  // set.
  if (!first) throw BackupError::truncated();  // the stream stopped without its final chunk
  std::uint8_t length_bytes[4];
  length_bytes[0] = *first;
  read_exact_or_truncated(length_bytes + 1, 3);
  const std::uint32_t length = get_u32(length_bytes);
  const std::size_t tag = key_ ? kSealedTag : kPlainTag;
  // Checked before the allocation. With 1 MiB chunks a locked file allows lengths from 16 to
  // 1048592, and the sum is formed in 64 bits.
  if (length < tag || std::uint64_t(length) > std::uint64_t(chunk_size_) + tag) throw BackupError::damaged();
  std::vector<std::uint8_t> bytes(length);
  read_exact_or_truncated(bytes.data(), length);
  // Whether a byte follows decides the final flag, which is part of the tag, so it must be known
  // before the chunk is opened.
  look_ahead_ = read_byte();
  const bool last = !look_ahead_.has_value();
  // A successful open replaces its argument, so the first try gets a copy and `bytes` keeps the
  // chunk as stored for the second.
  std::vector<std::uint8_t> attempt = bytes;
  if (open_chunk(attempt, last)) {
    // The old plaintext is wiped first, as the move would release its memory with the content
    // still in it.
    vx::wipe(plain_.data(), plain_.size());
    plain_ = std::move(attempt);
    position_ = 0;
    ++counter_;
    finished_ = last;
    return;
  }
  // Bytes added after a real final chunk end here too: that chunk is then tried as not final, and
  // its tag fails.
  if (!last) throw BackupError::damaged();
  // Nothing follows: either the file was cut off right after a complete chunk, or the chunk was changed.
  if (open_chunk(bytes, false)) throw BackupError::truncated();
  throw BackupError::damaged();
}

std::size_t BackupReader::read(std::uint8_t* out, std::size_t size) {
  if (size == 0) return 0;
  // The loop is needed because a chunk may hold no plaintext, as in an empty backup: next_chunk()
  // succeeds, there is nothing to copy, and finished_ then gives 0.
  for (;;) {
    if (position_ < plain_.size()) {
      std::size_t n = std::min(size, plain_.size() - position_);
      std::memcpy(out, plain_.data() + position_, n);
      position_ += n;
      // Data is handed out before later chunks are checked, so a caller may have received bytes
      // when Truncated or Damaged is thrown. Only a 0 for a nonzero size shows that the stream is
      // complete.
      return n;
    }
    if (finished_) return 0;
    next_chunk();
  }
}

vx::SecretBytes BackupReader::read_to_end() {
  vx::SecretBytes all;
  std::uint8_t buffer[8192];
  for (;;) {
    std::size_t n = read(buffer, sizeof buffer);
    if (n == 0) break;
    all.append(buffer, n);
  }
  // The stack buffer held plaintext, which would otherwise remain in memory after the return.
  vx::wipe(buffer, sizeof buffer);
  return all;
}

}  // namespace backup_crypto
