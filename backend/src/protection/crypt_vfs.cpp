#include "protection/crypt_vfs.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "backup/base/backup_crypto.hpp"
#include "common/folder_state.hpp"
#include "common/log.hpp"
#include "common/secret.hpp"
#include "protection/sqlite_file.hpp"
#include "protection/writer_queue.hpp"

namespace crypt_vfs {
namespace {

using backup_crypto::ChunkKey;

constexpr int P = kPageSize;
constexpr int kUsable = P - kReserve;
constexpr int kWalHeader = 32;
constexpr int kFrameHeader = 24;
constexpr int kFrame = kFrameHeader + P;
constexpr char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};
constexpr std::string_view kPageKeyInfo = "voxmere page key 1";

std::uint32_t get_u32(const std::uint8_t* at) {
  return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(v >> (24 - 8 * i));
}

// HKDF-SHA256 of the history key: the key that seals pages.
vx::SecretBytes derive_page_key(const std::uint8_t history_key[32]) {
  vx::SecretBytes out(32);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  size_t length = out.size();
  bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
            EVP_PKEY_CTX_set1_hkdf_key(ctx, history_key, 32) == 1 &&
            EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(kPageKeyInfo.data()),
                                        int(kPageKeyInfo.size())) == 1 &&
            EVP_PKEY_derive(ctx, out.data(), &length) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return {};
  return out;
}

enum class Role { Main, Journal, Wal, Plain };

// What the VFS keeps for one open file besides SQLite's own file object.
struct State {
  Role role = Role::Plain;
  std::string path;  // canonical path of the database this file belongs to
  // A journal of the data folder, by the locked folder's descriptor: the name the system file keeps, so it lives
  // as long as the file.
  std::string reached;
  vx::SecretBytes page_key;
  std::unique_ptr<ChunkKey> cipher;
  bool fresh_header = false;  // key known at open: a new file starts with our page size and reserve
  std::uint64_t keyed_at = 0;
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(kFrame);
  std::vector<std::uint8_t> last_header;  // WAL: the frame header written last, and where
  sqlite3_int64 last_header_at = -1;
  sqlite3_int64 pending_at = -1;  // journal: an image waiting for its checksum (in `scratch`)
  bool writing = false;           // main file: this handle holds the write lock
  bool wrote = false;             // main file: pages went to the file under that lock
  bool committed = false;         // main file: a commit whose locks are not all let go yet
  bool keyed() const { return cipher != nullptr; }
  void set_key(vx::SecretBytes key) {
    page_key = std::move(key);
    cipher = std::make_unique<ChunkKey>(page_key.data());
  }
};

struct CryptFile {
  sqlite3_file base;
  State* state;
  sqlite3_file* real;
};

struct MemFile {
  sqlite3_file base;
  std::vector<std::uint8_t>* data;
};

struct Offer {
  vx::SecretBytes key;
  bool fresh_header;
};

std::mutex registry_mutex;
std::multimap<std::string, State*> open_mains;
std::map<std::pair<std::thread::id, std::string>, Offer> offers;
std::uint64_t key_counter = 0;

// Commits, as the file layer sees them: a write lock under which pages went to the main file and the rollback
// journal was not played back from its start (a whole rollback does so; a commit never does, though a failed
// statement's own rollback inside it reads the records it journaled).
thread_local std::uint64_t commits_here = 0;
thread_local int bookkeeping = 0;  // the Bookkeeping scopes open on this thread
thread_local bool played_back = false;
std::mutex watch_mutex;
CommitWatch commit_watch;
std::atomic<bool> watching{false};

void tell_watch(const std::string& store) {
  if (!watching) return;
  CommitWatch watch;
  {
    std::lock_guard lock(watch_mutex);
    watch = commit_watch;
  }
  if (watch) watch(store);
}

sqlite3_vfs* root_vfs = nullptr;
sqlite3_vfs crypt_vfs_object;

std::string canonical(const char* name) {
  std::error_code ec;
  auto path = std::filesystem::weakly_canonical(std::filesystem::path(name), ec);
  return ec ? std::string(name) : path.string();
}

std::string database_of(const char* name, Role role) {
  std::string text(name);
  std::string_view suffix = role == Role::Journal ? "-journal" : "-wal";
  if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    text.resize(text.size() - suffix.size());
  return canonical(text.c_str());
}

// ---- sealing ----

struct Aad {
  std::uint8_t bytes[4 + kFrameHeader];
  std::size_t size;
};
Aad page_aad(const char label[4], std::uint32_t pgno) {
  Aad aad{};
  std::memcpy(aad.bytes, label, 4);
  put_u32(aad.bytes + 4, pgno);
  aad.size = 8;
  return aad;
}
Aad frame_aad(const std::uint8_t* frame_header) {
  Aad aad{};
  std::memcpy(aad.bytes, "VXWL", 4);
  std::memcpy(aad.bytes + 4, frame_header, kFrameHeader);
  aad.size = 4 + kFrameHeader;
  return aad;
}

// Seals a page image in `page` (P bytes): content, then nonce and tag in the reserved bytes.
bool seal_page(const ChunkKey& cipher, std::uint8_t* page, const Aad& aad) {
  std::uint8_t* nonce = page + kUsable;
  std::uint8_t* tag = nonce + 12;
  if (RAND_bytes(nonce, 12) != 1) return false;
  return cipher.seal(nonce, aad.bytes, aad.size, page, kUsable, tag);
}

// Opens a sealed page image in place; the reserved bytes read as zeros afterwards, as SQLite wrote them.
bool open_page(const ChunkKey& cipher, std::uint8_t* page, const Aad& aad) {
  std::uint8_t nonce[12];
  std::uint8_t tag[16];
  std::memcpy(nonce, page + kUsable, 12);
  std::memcpy(tag, page + kUsable + 12, 16);
  if (!cipher.open(nonce, aad.bytes, aad.size, page, kUsable, tag)) return false;
  std::memset(page + kUsable, 0, kReserve);
  return true;
}

int real_read(CryptFile* f, void* out, int amount, sqlite3_int64 offset) {
  return f->real->pMethods->xRead(f->real, out, amount, offset);
}
int real_write(CryptFile* f, const void* data, int amount, sqlite3_int64 offset) {
  return f->real->pMethods->xWrite(f->real, data, amount, offset);
}
sqlite3_int64 real_size(CryptFile* f) {
  sqlite3_int64 size = 0;
  if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK) return -1;
  return size;
}

// ---- the database file ----

int main_read_page(CryptFile* f, std::uint8_t* out, sqlite3_int64 page_offset) {
  int rc = real_read(f, out, P, page_offset);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    sqlite3_int64 size = real_size(f);
    if (size >= 0 && size <= page_offset) return SQLITE_IOERR_SHORT_READ;  // beyond the end: zeros
    return page_offset == 0 ? SQLITE_NOTADB : SQLITE_IOERR_DATA;  // a page cut short
  }
  if (rc != SQLITE_OK) return rc;
  std::uint32_t pgno = std::uint32_t(page_offset / P) + 1;
  if (!open_page(*f->state->cipher, out, page_aad("VXDB", pgno)))
    return pgno == 1 ? SQLITE_NOTADB : SQLITE_IOERR_DATA;
  return SQLITE_OK;
}

// SQLite reads the first 100 bytes while it opens a file; a new file that already has its key gets our page
// size and reserve from this header, so that its pages have room for nonce and tag.
void fresh_file_header(std::uint8_t* out, int amount) {
  std::uint8_t header[100] = {};
  std::memcpy(header, kSqliteMagic, 16);
  header[16] = std::uint8_t(P >> 8);
  header[17] = std::uint8_t(P & 0xFF);
  header[18] = 1;
  header[19] = 1;
  header[20] = kReserve;
  header[21] = 64;
  header[22] = 32;
  header[23] = 32;
  std::memset(out, 0, std::size_t(amount));
  std::memcpy(out, header, std::size_t(std::min(amount, 100)));
}

int main_read(CryptFile* f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  State& s = *f->state;
  if (!s.keyed()) {
    int rc = real_read(f, out, amount, offset);
    // Without a key a file that is not plain SQLite reads as zeros, so SQLite calls it not a database and
    // never takes a page size from ciphertext.
    if ((rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) && offset == 0 && amount >= 16 &&
        std::memcmp(out, kSqliteMagic, 16) != 0)
      std::memset(out, 0, std::size_t(amount));
    return rc;
  }
  if (s.fresh_header && offset == 0 && amount <= 100 && real_size(f) == 0) {
    fresh_file_header(out, amount);
    return SQLITE_OK;
  }
  if (amount == P && offset % P == 0) {
    int rc = main_read_page(f, out, offset);
    if (rc == SQLITE_IOERR_SHORT_READ) std::memset(out, 0, P);
    return rc;
  }
  // A read inside pages (the header fields SQLite looks at): open each page whole and copy the part asked for.
  sqlite3_int64 at = offset;
  int done = 0;
  while (done < amount) {
    sqlite3_int64 page_offset = at / P * P;
    int rc = main_read_page(f, s.scratch.data(), page_offset);
    int in_page = int(at - page_offset);
    int take = std::min(amount - done, P - in_page);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      std::memset(out + done, 0, std::size_t(amount - done));
      return SQLITE_IOERR_SHORT_READ;
    }
    if (rc != SQLITE_OK) return rc;
    std::memcpy(out + done, s.scratch.data() + in_page, std::size_t(take));
    done += take;
    at += take;
  }
  return SQLITE_OK;
}

int main_write(CryptFile* f, const std::uint8_t* data, int amount, sqlite3_int64 offset) {
  State& s = *f->state;
  if (!s.keyed()) return real_write(f, data, amount, offset);
  if (amount != P || offset % P != 0) return SQLITE_IOERR_WRITE;
  std::uint32_t pgno = std::uint32_t(offset / P) + 1;
  if (pgno == 1) {
    // Page 1 carries the page size and reserve: pages without room for nonce and tag are never written.
    int page_size = (data[16] << 8) | (data[17] << 16);
    if (page_size != P || data[20] < kReserve) return SQLITE_IOERR_WRITE;
  }
  std::uint8_t* page = s.scratch.data();
  std::memcpy(page, data, P);
  if (!seal_page(*s.cipher, page, page_aad("VXDB", pgno))) return SQLITE_IOERR_WRITE;
  return real_write(f, page, P, offset);
}

bool key_opens_database(State& s);

// ---- the rollback journal: records are page number, page image, checksum ----

bool journal_image(int amount, sqlite3_int64 offset) {
  // Journal headers sit at sector boundaries and records are 8 bytes longer than a page, so a page image
  // always starts 4 bytes past a multiple of 8.
  return amount == P && offset % 8 == 4;
}

// The page number before an image and the checksum after it are bound into the image's associated data.
Aad journal_aad(std::uint32_t pgno, const std::uint8_t checksum[4]) {
  Aad aad = page_aad("VXJR", pgno);
  std::memcpy(aad.bytes + 8, checksum, 4);
  aad.size = 12;
  return aad;
}

int read_exactly(CryptFile* f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  int rc = real_read(f, out, amount, offset);
  return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_DATA : rc;
}

int journal_read(CryptFile* f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  if (f->state->pending_at >= 0) return SQLITE_IOERR_READ;
  int rc = real_read(f, out, amount, offset);
  // A whole transaction's rollback reads the journal from its first header; a failed statement's own rollback reads
  // only the records past it, and the transaction may still commit.
  if (offset == 0) played_back = true;
  if (!f->state->keyed() || !journal_image(amount, offset) || rc != SQLITE_OK) return rc;
  std::uint8_t pgno[4];
  std::uint8_t checksum[4];
  if (int r = read_exactly(f, pgno, 4, offset - 4); r != SQLITE_OK) return r;
  if (int r = read_exactly(f, checksum, 4, offset + P); r != SQLITE_OK) return r;
  if (!open_page(*f->state->cipher, out, journal_aad(get_u32(pgno), checksum)))
    return key_opens_database(*f->state) ? SQLITE_IOERR_DATA : SQLITE_NOTADB;
  return SQLITE_OK;
}

// SQLite writes a record as three writes in a row: page number, image, checksum. The image is held back until
// its checksum arrives, then sealed with both and written ahead of the checksum.
int journal_write(CryptFile* f, const std::uint8_t* data, int amount, sqlite3_int64 offset) {
  State& s = *f->state;
  if (!s.keyed()) return real_write(f, data, amount, offset);
  if (s.pending_at >= 0) {
    const sqlite3_int64 image_at = s.pending_at;
    s.pending_at = -1;
    if (amount != 4 || offset != image_at + P) return SQLITE_IOERR_WRITE;
    std::uint8_t pgno[4];
    if (int r = read_exactly(f, pgno, 4, image_at - 4); r != SQLITE_OK) return r;
    std::uint8_t* page = s.scratch.data();
    if (!seal_page(*s.cipher, page, journal_aad(get_u32(pgno), data))) return SQLITE_IOERR_WRITE;
    if (int r = real_write(f, page, P, image_at); r != SQLITE_OK) return r;
    return real_write(f, data, amount, offset);
  }
  if (!journal_image(amount, offset)) return real_write(f, data, amount, offset);
  std::memcpy(s.scratch.data(), data, P);
  s.pending_at = offset;
  return SQLITE_OK;
}

// ---- the write-ahead log: a 32-byte header, then frames of a 24-byte header and a page ----

enum class WalPart { Other, FrameHeader, FrameData, WholeFrame };

WalPart wal_part(int amount, sqlite3_int64 offset) {
  if (offset < kWalHeader) return WalPart::Other;
  sqlite3_int64 in_frame = (offset - kWalHeader) % kFrame;
  if (in_frame == 0 && amount == kFrameHeader) return WalPart::FrameHeader;
  if (in_frame == kFrameHeader && amount == P) return WalPart::FrameData;
  if (in_frame == 0 && amount == kFrame) return WalPart::WholeFrame;
  return WalPart::Other;
}

// Opens the page of a whole frame (header + page) in place.
bool open_frame(const ChunkKey& cipher, std::uint8_t* frame) {
  return open_page(cipher, frame + kFrameHeader, frame_aad(frame));
}

// Reads the first page of the database file itself and tells whether this key opens it. The reader holds its
// locks on that file meanwhile, so it is read through SQLite's own file layer, whose close keeps them.
bool key_opens_database(State& s) {
  sqlite_file::SqliteFile file(root_vfs, s.path);
  std::vector<std::uint8_t> page(P);
  if (!file.is_open() || file.size().value_or(0) < P || !file.read(page.data(), P)) return false;
  return open_page(*s.cipher, page.data(), page_aad("VXDB", 1));
}

// A frame that does not open while SQLite rebuilds its index from the log. After a crash the log may end in a
// frame whose header was written but whose page was not (it still holds an older frame's page); SQLite drops
// such a tail itself when its checksums fail, and it never held a committed transaction. Any other frame that
// fails is a changed log or a wrong key, and reading stops with an error.
int unopened_frame_in_recovery(CryptFile* f, std::uint8_t* out, sqlite3_int64 offset) {
  State& s = *f->state;
  if (!key_opens_database(s)) return SQLITE_NOTADB;
  std::uint8_t salts[8];
  if (real_read(f, salts, 8, 16) != SQLITE_OK) return SQLITE_IOERR_DATA;
  std::vector<std::uint8_t> frame(kFrame);
  for (sqlite3_int64 at = offset + kFrame;; at += kFrame) {
    if (real_read(f, frame.data(), kFrame, at) != SQLITE_OK) break;
    if (std::memcmp(frame.data() + 8, salts, 8) != 0) break;
    // A later commit frame that opens means a committed transaction lies beyond the bad frame.
    if (get_u32(frame.data() + 4) != 0 && open_frame(*s.cipher, frame.data())) return SQLITE_IOERR_DATA;
  }
  std::memset(out, 0, kFrame);  // salts of zero: SQLite takes the log as ending here
  return SQLITE_OK;
}

int wal_read(CryptFile* f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  State& s = *f->state;
  if (!s.keyed()) return real_read(f, out, amount, offset);
  switch (wal_part(amount, offset)) {
    case WalPart::WholeFrame: {
      int rc = real_read(f, out, amount, offset);
      if (rc != SQLITE_OK) return rc;
      if (open_frame(*s.cipher, out)) return SQLITE_OK;
      return unopened_frame_in_recovery(f, out, offset);
    }
    case WalPart::FrameData: {
      std::uint8_t* frame = s.scratch.data();
      int rc = real_read(f, frame, kFrame, offset - kFrameHeader);
      if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_DATA : rc;
      if (!open_frame(*s.cipher, frame)) return get_u32(frame) == 1 ? SQLITE_NOTADB : SQLITE_IOERR_DATA;
      std::memcpy(out, frame + kFrameHeader, P);
      return SQLITE_OK;
    }
    default:
      return real_read(f, out, amount, offset);
  }
}

int wal_write(CryptFile* f, const std::uint8_t* data, int amount, sqlite3_int64 offset) {
  State& s = *f->state;
  if (!s.keyed()) return real_write(f, data, amount, offset);
  switch (wal_part(amount, offset)) {
    case WalPart::FrameHeader: {
      // When a transaction overwrites a frame it already wrote, SQLite writes the frames after it with zero salts
      // and checksums and fills those in at commit by writing their headers again: the page already in place
      // (same page number and commit size) is then sealed anew under the new header.
      std::vector<std::uint8_t> old(kFrame);
      if (real_read(f, old.data(), kFrame, offset) == SQLITE_OK && std::memcmp(old.data(), data, 8) == 0 &&
          std::memcmp(old.data(), data, kFrameHeader) != 0 && open_frame(*s.cipher, old.data())) {
        std::memcpy(old.data(), data, kFrameHeader);
        if (!seal_page(*s.cipher, old.data() + kFrameHeader, frame_aad(data))) return SQLITE_IOERR_WRITE;
        if (int rc = real_write(f, old.data() + kFrameHeader, P, offset + kFrameHeader); rc != SQLITE_OK) return rc;
      }
      s.last_header.assign(data, data + kFrameHeader);
      s.last_header_at = offset;
      return real_write(f, data, amount, offset);
    }
    case WalPart::FrameData: {
      std::uint8_t header[kFrameHeader];
      if (s.last_header_at == offset - kFrameHeader) {
        std::memcpy(header, s.last_header.data(), kFrameHeader);
      } else if (real_read(f, header, kFrameHeader, offset - kFrameHeader) != SQLITE_OK) {
        return SQLITE_IOERR_WRITE;
      }
      std::uint8_t* page = s.scratch.data();
      std::memcpy(page, data, P);
      if (!seal_page(*s.cipher, page, frame_aad(header))) return SQLITE_IOERR_WRITE;
      return real_write(f, page, P, offset);
    }
    case WalPart::WholeFrame:
      return SQLITE_IOERR_WRITE;  // SQLite writes header and page separately
    default:
      // Only the log header lies outside frames; a write into a frame of another shape would go out unsealed.
      if (offset + amount > kWalHeader) return SQLITE_IOERR_WRITE;
      return real_write(f, data, amount, offset);
  }
}

// ---- io methods ----

int x_close(sqlite3_file* file) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  if (f->state->role == Role::Main) {
    std::lock_guard lock(registry_mutex);
    for (auto it = open_mains.begin(); it != open_mains.end(); ++it)
      if (it->second == f->state) {
        open_mains.erase(it);
        break;
      }
  }
  int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  if (f->state->role == Role::Main) writer_queue::let_go(f->state->path, f->state);
  delete f->state;
  f->state = nullptr;
  return rc;
}

int x_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  auto* bytes = static_cast<std::uint8_t*>(out);
  switch (f->state->role) {
    case Role::Main: return main_read(f, bytes, amount, offset);
    case Role::Journal: return journal_read(f, bytes, amount, offset);
    case Role::Wal: return wal_read(f, bytes, amount, offset);
    default: return real_read(f, out, amount, offset);
  }
}

int x_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  auto* bytes = static_cast<const std::uint8_t*>(data);
  switch (f->state->role) {
    case Role::Main:
      f->state->wrote = f->state->wrote || f->state->writing;
      return main_write(f, bytes, amount, offset);
    case Role::Journal: return journal_write(f, bytes, amount, offset);
    case Role::Wal: return wal_write(f, bytes, amount, offset);
    default: return real_write(f, data, amount, offset);
  }
}

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<CryptFile*>(file)->real; }

// A journal image still waiting for its checksum means SQLite broke its own order of writes: refuse.
bool image_pending(sqlite3_file* file) { return reinterpret_cast<CryptFile*>(file)->state->pending_at >= 0; }

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (image_pending(file)) return SQLITE_IOERR_TRUNCATE;
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int x_sync(sqlite3_file* file, int flags) {
  if (image_pending(file)) return SQLITE_IOERR_FSYNC;
  return real_of(file)->pMethods->xSync(real_of(file), flags);
}
int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (image_pending(file)) return SQLITE_IOERR_FSTAT;
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
// A main file's write lock is asked for through this process's queue of its writers.
int x_lock(sqlite3_file* file, int level) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  State& s = *f->state;
  if (s.role != Role::Main) return f->real->pMethods->xLock(f->real, level);
  writer_queue::asking();
  if (level != SQLITE_LOCK_RESERVED || s.writing) return f->real->pMethods->xLock(f->real, level);
  if (!writer_queue::may_try(s.path, &s)) {
    writer_queue::tried(s.path, &s, true);
    return SQLITE_BUSY;
  }
  const int rc = f->real->pMethods->xLock(f->real, level);
  s.writing = rc == SQLITE_OK;
  if (s.writing) {
    s.wrote = false;
    played_back = false;
  }
  writer_queue::tried(s.path, &s, rc == SQLITE_BUSY);
  return rc;
}

int x_unlock(sqlite3_file* file, int level) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  const int rc = f->real->pMethods->xUnlock(f->real, level);
  State& s = *f->state;
  if (s.writing && level < SQLITE_LOCK_RESERVED) {
    s.writing = false;
    if (s.wrote && !played_back) {
      if (bookkeeping == 0) ++commits_here;
      s.committed = true;
    }
    writer_queue::let_go(s.path, &s);
  }
  // The watch hears of a commit once the connection holds nothing of the file, so that another process may take it.
  if (s.committed && level == SQLITE_LOCK_NONE && rc == SQLITE_OK) {
    s.committed = false;
    tell_watch(s.path);
  }
  return rc;
}
int x_check_reserved(sqlite3_file* file, int* out) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int x_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int x_device(sqlite3_file* file) { return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file)); }

// "x'" + 64 hexadecimal digits + "'" → 32 bytes.
std::optional<vx::SecretBytes> parse_raw_key(const char* text) {
  if (!text) return std::nullopt;
  std::size_t length = std::strlen(text);
  if (length != 67 || (text[0] != 'x' && text[0] != 'X') || text[1] != '\'' || text[66] != '\'') return std::nullopt;
  vx::SecretBytes key(32);
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (int i = 0; i < 32; ++i) {
    int hi = hex(text[2 + 2 * i]);
    int lo = hex(text[3 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[std::size_t(i)] = std::uint8_t(hi * 16 + lo);
  }
  return key;
}

// The key is set under the registry lock: a journal or log opened by another connection on another thread copies
// the page key of this file's state while holding that lock.
bool take_key(State& s, const std::uint8_t history_key[32]) {
  vx::SecretBytes page_key = derive_page_key(history_key);
  if (page_key.empty()) return false;
  std::lock_guard lock(registry_mutex);
  s.set_key(std::move(page_key));
  s.keyed_at = ++key_counter;
  return true;
}

int x_file_control(sqlite3_file* file, int op, void* arg) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  if (op == SQLITE_FCNTL_PRAGMA && f->state->role == Role::Main) {
    char** args = static_cast<char**>(arg);
    if (args[1] && sqlite3_stricmp(args[1], "key") == 0) {
      auto key = parse_raw_key(args[2]);
      if (args[2]) std::memset(args[2], '0', std::strlen(args[2]));  // SQLite's copy of the key text
      if (!key) {
        args[0] = sqlite3_mprintf("the key must be given as x'…' with 64 hexadecimal digits");
        return SQLITE_ERROR;
      }
      if (!take_key(*f->state, key->data())) {
        args[0] = sqlite3_mprintf("the page key could not be derived");
        return SQLITE_ERROR;
      }
      return SQLITE_OK;
    }
  }
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

int x_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return real_of(file)->pMethods->xShmMap(real_of(file), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  return real_of(file)->pMethods->xShmLock(real_of(file), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int x_shm_unmap(sqlite3_file* file, int delete_flag) {
  return real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag);
}
// Memory-mapped reads would bypass the cipher: a keyed file offers none.
int x_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  if (f->state->keyed() || f->state->role != Role::Main) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return f->real->pMethods->xFetch(f->real, offset, amount, out);
}
int x_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  auto* f = reinterpret_cast<CryptFile*>(file);
  if (f->state->keyed() || f->state->role != Role::Main) return SQLITE_OK;
  return f->real->pMethods->xUnfetch(f->real, offset, page);
}

const sqlite3_io_methods crypt_methods = {3,          x_close,       x_read,          x_write,     x_truncate,
                                          x_sync,     x_file_size,   x_lock,          x_unlock,    x_check_reserved,
                                          x_file_control, x_sector_size, x_device,    x_shm_map,   x_shm_lock,
                                          x_shm_barrier, x_shm_unmap, x_fetch,        x_unfetch};

// ---- temporary files in memory ----

int m_close(sqlite3_file* file) {
  auto* m = reinterpret_cast<MemFile*>(file);
  if (m->data) {
    vx::wipe(*m->data);
    delete m->data;
    m->data = nullptr;
  }
  return SQLITE_OK;
}
int m_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  auto& data = *reinterpret_cast<MemFile*>(file)->data;
  std::size_t have = offset < sqlite3_int64(data.size()) ? data.size() - std::size_t(offset) : 0;
  std::size_t take = std::min(have, std::size_t(amount));
  if (take) std::memcpy(out, data.data() + offset, take);
  if (take < std::size_t(amount)) {
    std::memset(static_cast<std::uint8_t*>(out) + take, 0, std::size_t(amount) - take);
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}
int m_write(sqlite3_file* file, const void* in, int amount, sqlite3_int64 offset) {
  auto& data = *reinterpret_cast<MemFile*>(file)->data;
  if (std::size_t(offset) + std::size_t(amount) > data.size()) data.resize(std::size_t(offset) + std::size_t(amount));
  std::memcpy(data.data() + offset, in, std::size_t(amount));
  return SQLITE_OK;
}
int m_truncate(sqlite3_file* file, sqlite3_int64 size) {
  auto& data = *reinterpret_cast<MemFile*>(file)->data;
  if (std::size_t(size) < data.size()) data.resize(std::size_t(size));
  return SQLITE_OK;
}
int m_sync(sqlite3_file*, int) { return SQLITE_OK; }
int m_size(sqlite3_file* file, sqlite3_int64* size) {
  *size = sqlite3_int64(reinterpret_cast<MemFile*>(file)->data->size());
  return SQLITE_OK;
}
int m_lock(sqlite3_file*, int) { return SQLITE_OK; }
int m_check(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}
int m_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int m_sector(sqlite3_file*) { return 4096; }
int m_device(sqlite3_file*) { return 0; }

const sqlite3_io_methods memory_methods = {1,       m_close, m_read,   m_write,   m_truncate, m_sync, m_size,
                                           m_lock,  m_lock,  m_check,  m_control, m_sector,   m_device,
                                           nullptr, nullptr, nullptr,  nullptr,   nullptr,    nullptr};

// ---- the VFS ----

bool is_temporary(const char* name, int flags) {
  return !name || (flags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB |
                            SQLITE_OPEN_SUBJOURNAL)) != 0;
}

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  if (is_temporary(name, flags)) {
    auto* m = reinterpret_cast<MemFile*>(file);
    m->data = new std::vector<std::uint8_t>();
    m->base.pMethods = &memory_methods;
    if (out_flags) *out_flags = flags;
    return SQLITE_OK;
  }
  auto* f = reinterpret_cast<CryptFile*>(file);
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->base.pMethods = nullptr;
  auto state = std::make_unique<State>();
  // A journal is made where its store is, even should the data folder have moved since the store was opened;
  // made by its path it could land in another folder at the old path.
  const bool journal = (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0;
  if (journal) state->reached = vx::through_held_folder(name).string();
  int rc = root_vfs->xOpen(root_vfs, journal ? state->reached.c_str() : name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  if (flags & SQLITE_OPEN_MAIN_DB) {
    state->role = Role::Main;
    state->path = canonical(name);
    std::lock_guard lock(registry_mutex);
    auto offer = offers.find({std::this_thread::get_id(), state->path});
    if (offer != offers.end()) {
      vx::SecretBytes page_key = derive_page_key(offer->second.key.data());
      const bool fresh_header = offer->second.fresh_header;
      offers.erase(offer);
      if (page_key.empty()) {
        // Opened without its key, the file would take plain pages.
        f->real->pMethods->xClose(f->real);
        return SQLITE_CANTOPEN;
      }
      state->set_key(std::move(page_key));
      state->fresh_header = fresh_header;
      state->keyed_at = ++key_counter;
    }
    open_mains.emplace(state->path, state.get());
  } else if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) {
    state->role = (flags & SQLITE_OPEN_WAL) ? Role::Wal : Role::Journal;
    state->path = database_of(name, state->role);
    std::lock_guard lock(registry_mutex);
    const State* newest = nullptr;
    auto [from, to] = open_mains.equal_range(state->path);
    for (auto it = from; it != to; ++it)
      if (it->second->keyed() && (!newest || it->second->keyed_at > newest->keyed_at)) newest = it->second;
    if (newest) state->set_key(newest->page_key);
  }
  f->state = state.release();
  f->base.pMethods = &crypt_methods;
  return SQLITE_OK;
}

// A journal of the data folder is looked for and removed where its store is, as it was made there (x_open). A
// journal another program removed first leaves what its commit was ending with: the new pages are in and synced,
// and no rollback can follow, so the commit stands and is answered as done.
int v_delete(sqlite3_vfs*, const char* name, int sync) {
  const int rc = root_vfs->xDelete(root_vfs, vx::through_held_folder(name).c_str(), sync);
  if (rc != SQLITE_IOERR_DELETE_NOENT) return rc;
  vx::log_line("crypt", "a journal was already gone when its commit removed it");
  return SQLITE_OK;
}
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return root_vfs->xAccess(root_vfs, vx::through_held_folder(name).c_str(), flags, out);
}
int v_full(sqlite3_vfs*, const char* name, int n, char* out) { return root_vfs->xFullPathname(root_vfs, name, n, out); }
void* v_dlopen(sqlite3_vfs*, const char* name) { return root_vfs->xDlOpen(root_vfs, name); }
void v_dlerror(sqlite3_vfs*, int n, char* out) { root_vfs->xDlError(root_vfs, n, out); }
void (*v_dlsym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return root_vfs->xDlSym(root_vfs, handle, symbol); }
void v_dlclose(sqlite3_vfs*, void* handle) { root_vfs->xDlClose(root_vfs, handle); }
int v_random(sqlite3_vfs*, int n, char* out) { return root_vfs->xRandomness(root_vfs, n, out); }
int v_sleep(sqlite3_vfs*, int micros) { return root_vfs->xSleep(root_vfs, micros); }
int v_time(sqlite3_vfs*, double* out) { return root_vfs->xCurrentTime(root_vfs, out); }
int v_error(sqlite3_vfs*, int n, char* out) { return root_vfs->xGetLastError ? root_vfs->xGetLastError(root_vfs, n, out) : 0; }
int v_time64(sqlite3_vfs*, sqlite3_int64* out) { return root_vfs->xCurrentTimeInt64(root_vfs, out); }

}  // namespace

void register_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_initialize();
    root_vfs = sqlite3_vfs_find(nullptr);
    sqlite3_vfs& v = crypt_vfs_object;
    v.iVersion = 2;
    v.szOsFile = int(sizeof(CryptFile)) + root_vfs->szOsFile;
    v.mxPathname = root_vfs->mxPathname;
    v.zName = kName;
    v.xOpen = x_open;
    v.xDelete = v_delete;
    v.xAccess = v_access;
    v.xFullPathname = v_full;
    v.xDlOpen = v_dlopen;
    v.xDlError = v_dlerror;
    v.xDlSym = v_dlsym;
    v.xDlClose = v_dlclose;
    v.xRandomness = v_random;
    v.xSleep = v_sleep;
    v.xCurrentTime = v_time;
    v.xGetLastError = v_error;
    v.xCurrentTimeInt64 = v_time64;
    sqlite3_vfs_register(&v, 0);
  });
}

std::uint64_t commits_on_this_thread() { return commits_here; }

Bookkeeping::Bookkeeping() { ++bookkeeping; }
Bookkeeping::~Bookkeeping() { --bookkeeping; }

void watch_commits(CommitWatch watch) {
  std::lock_guard lock(watch_mutex);
  commit_watch = std::move(watch);
  watching = static_cast<bool>(commit_watch);
}

void reserve_room(sqlite3* db, const char* schema) {
  int reserve = kReserve;
  sqlite3_file_control(db, schema, SQLITE_FCNTL_RESERVE_BYTES, &reserve);
}

namespace {
void offer(const std::filesystem::path& path, const std::uint8_t key[32], bool fresh_header) {
  std::string where = canonical(path.c_str());
  std::lock_guard lock(registry_mutex);
  offers.insert_or_assign({std::this_thread::get_id(), where}, Offer{vx::SecretBytes(key, 32), fresh_header});
}
void withdraw(const std::filesystem::path& path) {
  std::string where = canonical(path.c_str());
  std::lock_guard lock(registry_mutex);
  offers.erase({std::this_thread::get_id(), where});
}
}  // namespace

void offer_key(const std::filesystem::path& path, const std::uint8_t key[32]) { offer(path, key, true); }

void withdraw_offers() {
  std::lock_guard lock(registry_mutex);
  offers.clear();
}

std::string export_database(sqlite3* db, const std::filesystem::path& target, const std::uint8_t* key) {
  register_vfs();
  if (key) {
    // The copy takes its page size and reserve from the source, so the source asks for room first.
    reserve_room(db, "main");
    offer(target, key, false);
  }
  sqlite3_stmt* statement = nullptr;
  std::string error;
  if (sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &statement, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  } else {
    sqlite3_bind_text(statement, 1, target.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_DONE) error = sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  if (key) withdraw(target);
  return error;
}

}  // namespace crypt_vfs
