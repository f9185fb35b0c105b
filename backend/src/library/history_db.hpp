#pragma once
// The history database ("voxmere-history.sqlite" in the data folder): dictations, notes and the size of every
// stored recording, and the attaching of the archive of imported histories as `arch`.
//
// The schema carries no version number. Every open repeats the upgrade: creations use IF NOT EXISTS, each added
// column is simply attempted (a failure means it is there), and the one-off corrections run only on the open that
// brings in what they fill: the `hasAudio` backfill when that column is added, the fill of `AudioSize` when the
// table is created (its plain CREATE is the test), and the `hasAudio` correction until the trigger `HasAudio_upd`
// exists. The same side table and triggers are added to the archive when it is attached.
//
// A connection belongs to one caller for one piece of work; it waits out another connection's commit instead of
// failing while the file is busy.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "protection/data_lock.hpp"

namespace history_db {

inline constexpr const char* kFileName = "voxmere-history.sqlite";
inline constexpr const char* kLegacyFileName = "qib-history.sqlite";
inline constexpr const char* kArchiveFolder = "archive";
inline constexpr const char* kArchiveFileName = "imported-history.sqlite";
inline constexpr const char* kLegacyArchiveFileName = "wispr-flow-history.sqlite";
inline constexpr const char* kNoDataFolderSentence = "Could not find the app's data folder.";

// The SQL expression of the current time in the stored form, "YYYY-MM-DD HH:MM:SS.SSS +00:00" (30 characters).
inline constexpr const char* kNowStampSql = "(strftime('%Y-%m-%d %H:%M:%f','now') || ' +00:00')";

// How long a connection waits for another one's lock before a statement fails as busy.
inline constexpr int kBusyTimeoutMs = 10000;

// The history database's path, after moving a file of the legacy name; throws vx::Failure when the data folder
// cannot be determined.
std::filesystem::path history_db_path();
// "archive/imported-history.sqlite" when it exists, else "archive/wispr-flow-history.sqlite"; an empty path
// (which no file matches) when the data folder cannot be determined.
std::filesystem::path archive_db_path();

// An open connection with the schema brought up to date; throws vx::Failure with a sentence for the person.
data_lock::Connection open_history_db();

// Attaches the archive as `arch` and brings it up to date. False (with the connection as it was) when there is no
// archive, it is locked, cannot be opened, or has no History table; each of those but the first is logged.
bool attach_archive(sqlite3* db);
// Whether `arch.History` has this column.
bool arch_has_column(sqlite3* db, std::string_view column);

// The side table of recording sizes and its triggers in `schema` ("main" or "arch"); failures are logged only.
void ensure_audio_size(sqlite3* db, std::string_view schema);
// The trigram index of every row's joined texts (`History_fts`, kept in step by triggers), created and filled in
// one transaction on the open that makes it; an archive without `editedText` gets none. Failures are logged only.
void ensure_search_index(sqlite3* db, std::string_view schema);
// Whether `schema` has the trigram index.
bool has_search_index(sqlite3* db, std::string_view schema);
// The joined texts of a row as search matches them: edited, cleaned and raw, NULL as empty, single spaces between.
inline constexpr const char* kOwnJoinedSql =
    "(' ' || COALESCE(formattedText,'') || ' ' || COALESCE(asrText,''))";
inline constexpr const char* kArchiveJoinedSql =
    "(COALESCE(editedText,'') || ' ' || COALESCE(formattedText,'') || ' ' || COALESCE(asrText,''))";

// Whether a row is listed: it holds some text, or it was scrubbed (it stays as a placeholder). The same text is
// the condition of the partial index `History_listed`, which lets counts and totals read the index alone.
inline constexpr const char* kOwnListedSql =
    "(TRIM(COALESCE(formattedText,'') || COALESCE(asrText,'')) != '' OR deletedAt IS NOT NULL)";
inline constexpr const char* kArchiveListedSql =
    "(TRIM(COALESCE(editedText,'') || COALESCE(formattedText,'') || COALESCE(asrText,'')) != '' OR deletedAt IS NOT "
    "NULL)";
// The rows the clean-up changed; the condition of the partial index `History_corrected`.
inline constexpr const char* kCorrectedSql =
    "deletedAt IS NULL AND asrText IS NOT NULL AND formattedText IS NOT NULL AND TRIM(asrText) != TRIM(formattedText)";

// The triggers that keep `hasAudio` right, with a one-off correction of every row; failures are logged only.
void ensure_has_audio_sync(sqlite3* db, std::string_view schema);

struct AudioTotal {
  std::int64_t bytes = 0;
  std::int64_t count = 0;
};
// The bytes and number of stored recordings of `schema`'s History; throws vx::Failure with the database error.
AudioTotal audio_size_total(sqlite3* db, std::string_view schema);

// Puts the folder's busy wait on a connection (every connection of this subsystem has it).
void wait_when_busy(sqlite3* db);

}  // namespace history_db
