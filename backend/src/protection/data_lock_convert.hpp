#pragma once
// Changing the form of the protected files (plain ↔ encrypted) without ever leaving a file half converted.
//
// One database is converted through a complete copy ("<name>.rewriting") that is checked against the original
// (same fingerprint of every table, a clean quick_check) and only then swapped in by two renames: the original
// to "<name>.old", the copy to the name. A marker "<name>.swapped" records that the copy reopened correctly;
// then the original is removed. Every state that an interruption can leave is finished or rolled back by
// `begin` at the next start, and a copy that was put in place but never confirmed is kept as
// "<name>.unfinished-<seconds>" rather than deleted.
//
// Writers from other connections: while the copy is taken the write lock keeps them from starting, and from
// the final stamp check until the copy is in place the source is held under an exclusive lock. A write that
// committed in between is caught by the check (the conversion gives up and the original stays); a write that
// waited for the lock fails afterwards because its file was moved (SQLite refuses to write a moved file)
// instead of landing in the original that is about to be removed.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "backup/base/backup_crypto.hpp"
#include "protection/data_lock.hpp"

namespace data_lock {

inline constexpr const char* kUnresolvedSentence =
    "An earlier conversion has not been put right yet. Quit Voxmere and open it again, then try once more.";
inline constexpr const char* kInUseSentence = "The database is being used right now. Try again in a moment.";
inline constexpr const char* kBeingWrittenSentence =
    "The database is being written to right now. Try again in a moment.";
inline constexpr const char* kWrittenDuringSentence =
    "The database was written to during the conversion, so nothing was changed. Try again.";
inline constexpr const char* kMismatchSentence =
    "The converted copy did not match the original, so nothing was changed.";
inline constexpr const char* kLeftoverSentence =
    "A file left by an earlier conversion could not be removed, so nothing was changed. Quit Voxmere and open it "
    "again.";
inline constexpr const char* kNotReopenedSentence =
    "The converted database did not reopen as expected; the original is back where it was.";
inline constexpr const char* kDifferentKeySentence = "A database is encrypted with a different key.";
inline constexpr const char* kUnreadableNowSentence =
    "A file could not be read just now (another program may be using it). Try again in a moment.";
inline constexpr const char* kStoppedSentence = "stopped";

// Asked between databases and between the steps of one conversion; true asks the run to stop.
using Stop = std::function<bool()>;
// (index from 1, total, "copying" | "checking" | "switching")
using Progress = std::function<void(unsigned index, unsigned total, std::string_view step)>;

std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix);

struct Stamp {
  std::uintmax_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const Stamp&) const = default;
};
std::optional<Stamp> stamp(const std::filesystem::path& path);

struct FingerprintEntry {
  std::string label;
  std::int64_t count = 0;
  double total = 0;
};
using Fingerprint = std::vector<FingerprintEntry>;
// Every ordinary table's row count and total length of its values, and the whole schema. Throws vx::Failure.
Fingerprint fingerprint(sqlite3* db);
bool fingerprints_match(const Fingerprint& a, const Fingerprint& b);

// Up to 10 tries, 300 ms apart; nothing, or the last error.
std::optional<std::error_code> rename_patiently(const std::filesystem::path& from, const std::filesystem::path& to);
// Deletes the file and its "-journal", "-wal" and "-shm" siblings, ignoring every failure.
void remove_with_journal(const std::filesystem::path& path);
// A write-ahead log with frames in it beside the database.
bool has_pending_writes(const std::filesystem::path& path);
std::vector<std::filesystem::path> existing(const std::vector<std::filesystem::path>& paths);

// Converts one database from one key (or none) to another (or none). Throws vx::Failure with one sentence;
// the original is then at its path (or, if even that could not be done, the path is marked stuck).
void rewrite(const std::filesystem::path& path, const std::optional<history_key::Key>& from,
             const std::optional<history_key::Key>& to, const Stop& stop,
             const std::function<void(std::string_view step)>& progress);

// Start-up: finishes or rolls back interrupted conversions, then sets the phase to Loading (anything encrypted
// or sealed; returns true) or Plain (returns false).
bool begin(const std::vector<std::filesystem::path>& databases, const std::vector<std::filesystem::path>& side_files);
// Once the key is at hand: removes the original of a conversion that was confirmed but not tidied up.
void finish_cleanup(const std::filesystem::path& path);
bool swap_pending(const std::vector<std::filesystem::path>& databases);

void encrypt_all(const Files& files, const history_key::Key& key, const Stop& stop, const Progress& progress);
void decrypt_all(const Files& files, const history_key::Key& key, const Stop& stop, const Progress& progress);
// Rewrites one encrypted database in place with the current key, to reclaim space.
void compact(const std::filesystem::path& path);
// (encrypted, plain) over the databases and side files; missing and unreadable files count in neither.
std::pair<std::uint32_t, std::uint32_t> tally(const Files& files);
// The key from the spare copy, checked against every encrypted file. Throws vx::Failure.
history_key::Key unlock_with(const Files& files, std::string_view passphrase);
// Moves the locked files into a new "locked-history-<stamp>" folder and sets the phase to Plain.
std::filesystem::path set_aside(const Files& files, const std::filesystem::path& data_dir, const std::string& stamp);
// Keeps the spare copy openable with this passphrase; true when it was rewritten.
bool spare_follows(const std::filesystem::path& spare, std::string_view passphrase,
                   const backup_crypto::KeySettings& settings);

// Connects the sealed side files and the clean-up after a conversion to the opener's key state.
void plug_in();

// Test seam: observes the stages of `rewrite` ("switching", "checked", "renamed-aside", "renamed-in-place",
// "swapped") and may fail a rename before it is tried. Never installed by the application.
struct ConversionProbes {
  std::function<void(std::string_view stage)> at_stage;
  std::function<std::optional<std::error_code>(const std::filesystem::path& from, const std::filesystem::path& to)>
      before_rename;
  int lock_wait_ms = 0;  // how long a conversion waits for a writer; 0 is the usual 5 s
};
void set_probes_for_test(ConversionProbes probes);

}  // namespace data_lock
