#pragma once
// The backup container: a fixed 96-byte header (what the file is, how it is chunked, how its key comes from the
// passphrase, a key-check block), then a run of chunks that together carry one byte stream. Locked files seal
// each chunk with AES-256-GCM under an Argon2id key; unlocked files follow each chunk with a SHA-256 tag. The
// associated data of every chunk binds the header prefix, the chunk number and whether it is the last one, so a
// reader tells a file that was cut off (Truncated) from one that was changed (Damaged).
// The same container carries the spare copy of the history key. docs/formats.md describes the layout byte by byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.hpp"
#include "common/secret.hpp"

namespace backup_crypto {

inline constexpr std::string_view kMagic = "VXBACKUP";
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 96;
inline constexpr std::size_t kPrefixSize = 72;
inline constexpr std::uint32_t kChunkSize = 1u << 20;
inline constexpr std::uint32_t kMinChunkSize = 256;
inline constexpr std::uint32_t kMaxChunkSize = 16u << 20;
inline constexpr std::string_view kCheckMarker = "VXCHECK1";
inline constexpr std::string_view kCheckLabel = "check";
inline constexpr std::string_view kChunkLabel = "chunk";
inline constexpr std::size_t kSealedTag = 16;
inline constexpr std::size_t kPlainTag = 32;

using SetId = std::array<std::uint8_t, 16>;
using Header = std::array<std::uint8_t, kHeaderSize>;

// What a full disk is called wherever a backup file or the spare key fills it.
inline constexpr const char* kNoSpaceSentence = "There is not enough free space in that folder.";

// The error of every backup operation; its sentence is what the person sees.
class BackupError : public std::exception {
 public:
  enum class Kind {
    NotABackup,
    UnsupportedVersion,
    BadPassphrase,
    PassphraseNeeded,
    Damaged,
    Truncated,
    Io,
    Kdf,
    InvalidInput,
    Cancelled,
    Database,
  };
  static BackupError not_a_backup() { return BackupError(Kind::NotABackup); }
  static BackupError unsupported_version(std::uint16_t version) {
    BackupError e(Kind::UnsupportedVersion);
    e.version_ = version;
    return e;
  }
  static BackupError bad_passphrase() { return BackupError(Kind::BadPassphrase); }
  static BackupError passphrase_needed() { return BackupError(Kind::PassphraseNeeded); }
  static BackupError damaged() { return BackupError(Kind::Damaged); }
  static BackupError truncated() { return BackupError(Kind::Truncated); }
  static BackupError io(std::string text) { return BackupError(Kind::Io, std::move(text)); }
  static BackupError kdf(std::string text) { return BackupError(Kind::Kdf, std::move(text)); }
  static BackupError invalid_input(std::string sentence) { return BackupError(Kind::InvalidInput, std::move(sentence)); }
  static BackupError cancelled() { return BackupError(Kind::Cancelled); }
  static BackupError database(std::string text) { return BackupError(Kind::Database, std::move(text)); }
  // An error that travelled through a byte-stream interface: a carried BackupError comes back out as it was,
  // anything else becomes Io with its own text.
  static BackupError from_io(const std::exception& error);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::uint16_t version() const { return version_; }
  const std::string& sentence() const { return sentence_; }
  const char* what() const noexcept override { return sentence_.c_str(); }

 private:
  explicit BackupError(Kind kind, std::string text = {});
  Kind kind_;
  std::string text_;
  std::uint16_t version_ = 0;
  std::string sentence_;
};

// The Argon2id settings of a locked file.
struct KeySettings {
  std::uint32_t memory_kib = 131072;
  std::uint32_t passes = 3;
  std::uint32_t lanes = 1;
  bool operator==(const KeySettings&) const = default;
};
inline constexpr KeySettings kWriterSettings{131072, 3, 1};
bool settings_in_range(const KeySettings& settings);

// An AES-256-GCM key that seals and opens with nonces chosen by the caller. The raw bytes are not kept.
class ChunkKey {
 public:
  explicit ChunkKey(const std::uint8_t raw[32]);
  ~ChunkKey();
  ChunkKey(const ChunkKey&) = delete;
  ChunkKey& operator=(const ChunkKey&) = delete;
  // Seals `size` bytes in place and writes the 16-byte tag to `tag`; false when sealing fails.
  bool seal(const std::uint8_t nonce[12], const std::uint8_t* aad, std::size_t aad_size, std::uint8_t* data,
            std::size_t size, std::uint8_t tag[16]) const;
  // Opens `size` bytes in place against `tag`; false when they are not authentic.
  bool open(const std::uint8_t nonce[12], const std::uint8_t* aad, std::size_t aad_size, std::uint8_t* data,
            std::size_t size, const std::uint8_t tag[16]) const;

 private:
  struct Contexts;
  std::unique_ptr<Contexts> contexts_;
};

std::unique_ptr<ChunkKey> derive_key(std::string_view passphrase, const std::uint8_t salt[16],
                                     const KeySettings& settings);
std::array<std::uint8_t, kPrefixSize + 6> check_aad(const Header& header);
SetId random();
// Fills `size` bytes from the system's secure random source, or throws Io "no secure random numbers are available".
void random_bytes(std::uint8_t* out, std::size_t size);

// Where a writer puts its bytes.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const std::uint8_t* data, std::size_t size) = 0;
  virtual void flush() {}
};
// Bytes gathered in memory (the spare copy of the history key).
class MemorySink : public Sink {
 public:
  void write(const std::uint8_t* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  std::vector<std::uint8_t> bytes;
};
// A file written through a 1 MiB buffer; flush() also syncs it to the disk.
class FileSink : public Sink {
 public:
  explicit FileSink(const std::filesystem::path& path);
  // A file the caller created (with its own name rules); the sink closes it.
  explicit FileSink(int fd);
  ~FileSink() override;
  void write(const std::uint8_t* data, std::size_t size) override;
  void flush() override;
  // Writes out what the buffer holds, without a sync; a failure carries the system's own text.
  void drain();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::filesystem::path path_;
};

// Where a reader takes its bytes; read returns 0 only at the end.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::size_t read(std::uint8_t* out, std::size_t size) = 0;
};
class SliceSource : public Source {
 public:
  SliceSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(std::uint8_t* out, std::size_t size) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};
class FileSource : public Source {
 public:
  explicit FileSource(const std::filesystem::path& path);
  // A file the caller opened already (through vx::open_regular_file, so its own errors are worded by it).
  explicit FileSource(vx::RegularFile file);
  ~FileSource() override;
  std::size_t read(std::uint8_t* out, std::size_t size) override;

 private:
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

class BackupWriter {
 public:
  // Builds and writes the header. A passphrase locks the file; none leaves it unlocked.
  static BackupWriter create(std::unique_ptr<Sink> sink, std::optional<std::string_view> passphrase,
                             const KeySettings& settings, std::optional<SetId> set_id = std::nullopt);
  BackupWriter(BackupWriter&&) noexcept;
  ~BackupWriter();

  void write(const std::uint8_t* data, std::size_t size);
  void write(std::string_view text) { write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
  // Seals everything pending as one chunk. The owner calls it once with final = true after the last byte.
  void write_chunk(bool final);
  // The final chunk and a flush of the sink.
  void finish();
  const Header& header() const { return header_; }
  Sink& sink() { return *sink_; }
  // Test seam: start the chunk counter elsewhere.
  void set_counter_for_test(std::uint64_t counter) { counter_ = counter; }

 private:
  BackupWriter() = default;
  std::unique_ptr<ChunkKey> key_;
  std::unique_ptr<Sink> sink_;
  Header header_{};
  std::vector<std::uint8_t> pending_;
  std::uint32_t chunk_size_ = kChunkSize;
  std::uint64_t counter_ = 0;
};

class BackupReader {
 public:
  BackupReader(BackupReader&&) noexcept;
  ~BackupReader();
  // Between 1 and size plaintext bytes, or 0 at the clean end of the stream.
  std::size_t read(std::uint8_t* out, std::size_t size);
  vx::SecretBytes read_to_end();
  // Whether `bytes` is the authentic chunk of the current number with this final flag (replaced by the
  // plaintext when it is).
  bool open_chunk(std::vector<std::uint8_t>& bytes, bool final) const;

 private:
  friend class LockedBackup;
  BackupReader() = default;
  void read_exact_or_truncated(std::uint8_t* out, std::size_t size);
  std::optional<std::uint8_t> read_byte();
  void next_chunk();
  std::unique_ptr<ChunkKey> key_;
  std::unique_ptr<Source> source_;
  Header header_{};
  std::uint32_t chunk_size_ = kChunkSize;
  std::vector<std::uint8_t> plain_;
  std::size_t position_ = 0;
  std::uint64_t counter_ = 0;
  std::optional<std::uint8_t> look_ahead_;
  bool finished_ = false;
};

// A file whose header has been read and checked, not yet unlocked.
class LockedBackup {
 public:
  Header header{};
  std::array<std::uint8_t, 16> salt{};
  std::uint64_t created = 0;
  SetId set_id{};
  std::uint32_t chunk_size = 0;
  KeySettings settings{};
  std::uint16_t version = 0;
  bool locked = false;
  std::array<std::uint8_t, 4> nonce_prefix{};

  // `derived`, when given, is the key already derived for this file's salt and settings from the same passphrase
  // (derive_raw_key): the key check still decides whether it opens the file.
  BackupReader unlock(std::optional<std::string_view> passphrase, const vx::SecretBytes* derived = nullptr) &&;

 private:
  friend LockedBackup read_header(std::unique_ptr<Source> source);
  std::unique_ptr<Source> source_;
};

LockedBackup read_header(std::unique_ptr<Source> source);

// The 32 key bytes Argon2id gives for a passphrase, a salt and the settings (the slow step of unlocking).
vx::SecretBytes derive_raw_key(std::string_view passphrase, const std::array<std::uint8_t, 16>& salt,
                               const KeySettings& settings);

}  // namespace backup_crypto
