#pragma once
// The archive of histories imported from other dictation applications ("archive/imported-history.sqlite"): one
// row per outside dictation, tagged with its source ("wispr", "superwhisper", "handy") and its id there, so that
// importing the same file again adds nothing. It is never merged into the history database; readers attach it.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "protection/data_lock.hpp"

namespace history_import {

inline constexpr const char* kCreateFolderSentence = "Voxmere could not create its archive folder.";
inline constexpr const char* kMoveSentence = "Voxmere could not move the imported history into place.";
inline constexpr const char* kOpenSentence =
    "Voxmere could not read that file. If the other dictation app is open, quit it and try again.";

// The archive folder; throws vx::Failure when the data folder cannot be determined.
std::filesystem::path archive_dir();

// An open connection to the archive with its schema brought up to date, folder and file created when missing;
// throws vx::Failure with a sentence for the person.
data_lock::Connection ensure_archive();

// The path with `suffix` appended to its last component ("-wal", "-shm").
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Import of the histories of three other dictation applications. An outside file is only ever opened read-only;
// its rows are copied into the archive in one immediate transaction, so other connections see all of an import
// or none of it, and each outside row lands there at most once.

inline constexpr const char* kNotAHistorySentence =
    "That does not look like a dictation history. Voxmere can read history from Wispr Flow, superwhisper and Handy.";
inline constexpr const char* kMissingFileSentence =
    "There is no file at that place any more: it may have been moved or deleted.";
inline constexpr const char* kOwnHistorySentence =
    "That is Voxmere's own history, so there is nothing in it to bring across.";
inline constexpr const char* kCannotSaveSentence = "Voxmere could not save the imported history.";
// The application began to close part way: the rows copied so far are rolled back with the rest.
inline constexpr const char* kStoppedSentence = "The import stopped because Voxmere is closing; nothing was brought across.";

struct SourceKind {
  const char* tag;
  const char* name;
  const char* location;  // under the data home, "/"-separated
};
// In the order of scanning.
inline constexpr SourceKind kSources[] = {
    {"wispr", "Wispr Flow", "Wispr Flow/flow.sqlite"},
    {"superwhisper", "superwhisper", "superwhisper/database/superwhisper.sqlite"},
    {"handy", "Handy", "com.pais.handy/history.db"},
};

struct ImportResult {
  std::int64_t added = 0;
  std::int64_t already = 0;
  std::int64_t unusable = 0;
  std::uint64_t audio_bytes = 0;
  vx::ordered_json to_json() const;
};

struct SourceConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SourceConnection = std::unique_ptr<sqlite3, SourceConnectionCloser>;

// Where the other applications keep their data: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path data_home();
bool is_our_own(const std::filesystem::path& path);
// Opens an outside SQLite file read-only, without any key; throws vx::Failure with a sentence.
SourceConnection open_source(const std::filesystem::path& path);
// The tag of the source whose tables the file has.
std::optional<std::string> fingerprint(sqlite3* db);
std::vector<std::string> columns(sqlite3* db, std::string_view table);
std::map<std::string, std::int64_t> already_counts();
// The file's summary as the front end shows it; throws vx::Failure with a sentence.
vx::ordered_json describe_file(const std::filesystem::path& path, const std::map<std::string, std::int64_t>& already);
ImportResult import_rows(sqlite3* source, sqlite3* archive, const std::string& tag, bool with_audio);

// Outside values read leniently.
std::optional<std::string> text(sqlite3_stmt* row, int column);
std::optional<double> number(sqlite3_stmt* row, int column);
// A Wispr Flow time in the history's form: kept when it has it, rewritten from another readable date-time (with
// "T", "Z" or an offset, or seconds or milliseconds since 1970), nothing otherwise.
std::optional<std::string> history_time(std::string_view value);

// The commands.
vx::ordered_json scan_history_sources();
vx::ordered_json inspect_history_file(const std::string& path);
ImportResult import_history(const std::string& source_app, const std::string& path, bool with_audio);

}  // namespace history_import
