#pragma once
// The encrypting SQLite layer: a VFS shim over the default VFS.
//
// A connection opened through it behaves as plain SQLite until it receives a key through the key pragma
// (PRAGMA key = "x'<64 hex digits>'", which SQLite hands to the VFS as a file control). From then on every page
// of the database file is sealed with AES-256-GCM under a page key derived from the 32-byte history key: the
// page's last 28 bytes (its reserved bytes) hold a fresh 12-byte nonce and the 16-byte tag, and the page number
// is bound in as associated data, so a page that was changed, torn or moved to another place fails to open
// instead of reading as garbage. Page images in the rollback journal and in the write-ahead log are sealed the
// same way (a journal record also binds its page number and checksum, a WAL frame its 24-byte frame header).
// The one thing read back without an error is the torn tail a crash leaves in a WAL: a frame whose header was
// written but whose page was not, after which no committed transaction follows; SQLite drops it as its own
// checksums would. Temporary files (temp databases, statement journals, sort files) are kept in memory and
// never reach the disk.
//
// An encrypted file therefore never begins with the SQLite header; without a key SQLite sees a file that is not
// a database (SQLITE_NOTADB), and with a wrong key the first read of page 1 fails with SQLITE_NOTADB.
// docs/formats.md describes the layout for recovery with other tools.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace crypt_vfs {

inline constexpr const char* kName = "vx-crypt";
inline constexpr int kPageSize = 4096;
inline constexpr int kReserve = 28;  // 12-byte nonce, 16-byte tag

// Registers the VFS once (not as the default); safe to call from any thread.
void register_vfs();

// Makes room for the nonce and tag in the pages of a new database on this connection's `schema`; an existing
// database keeps the reserve it has.
void reserve_room(sqlite3* db, const char* schema = "main");

// Keyed ATTACH: plain SQLite ignores the KEY clause, so the key travels here instead. The next open of `path`
// as a database on this thread takes the key (a one-time offer); `withdraw_offers` drops every pending offer.
void offer_key(const std::filesystem::path& path, const std::uint8_t key[32]);
void withdraw_offers();

// The commits of the person's data this thread has made through the layer, on any store: a write lock under which
// pages reached the main file and that ended without playing the journal back, outside bookkeeping.
std::uint64_t commits_on_this_thread();

// Bookkeeping on this thread while one lives: a store's schema and migrations and what its opener tidies, an archive
// made on demand, a save taken back whole, the marks a card keeps of its own progress. Its commits add nothing of
// the person's, so they are not counted.
class Bookkeeping {
 public:
  Bookkeeping();
  ~Bookkeeping();
  Bookkeeping(const Bookkeeping&) = delete;
  Bookkeeping& operator=(const Bookkeeping&) = delete;
};

// Calls `watch` with the store's canonical path on the committing thread after each commit, once that connection
// has let every lock of the file go (so that another process could take the file at that moment); an empty
// function ends the watch. For checks that bring a fault on right after a command's write.
using CommitWatch = std::function<void(const std::string& store)>;
void watch_commits(CommitWatch watch);

// Writes a copy of the connection's main database to `target` (which must not exist), encrypted with `key` or
// plain when `key` is null. Returns the error text, or empty on success.
std::string export_database(sqlite3* db, const std::filesystem::path& target, const std::uint8_t* key);

}  // namespace crypt_vfs
