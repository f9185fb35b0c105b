#include "library/history_import.hpp"

#include <system_error>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "library/history_db.hpp"
#include "platform/data_folder.hpp"
#include "protection/sql.hpp"

namespace history_import {
namespace {

constexpr const char* kCreateArchiveHistory =
    "CREATE TABLE IF NOT EXISTS History (transcriptEntityId TEXT NOT NULL PRIMARY KEY, timestamp TEXT NOT NULL, "
    "asrText TEXT, formattedText TEXT, editedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB, "
    "deletedAt TEXT, sourceApp TEXT, sourceRowId TEXT, hasAudio INTEGER NOT NULL DEFAULT 0)";

constexpr const char* kLaterArchiveColumns[] = {"editedText TEXT", "deletedAt TEXT", "sourceApp TEXT",
                                                "sourceRowId TEXT", "hasAudio INTEGER NOT NULL DEFAULT 0"};

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

void move_legacy_archive(const std::filesystem::path& folder) {
  const std::filesystem::path current = folder / history_db::kArchiveFileName;
  const std::filesystem::path legacy = folder / history_db::kLegacyArchiveFileName;
  if (file_exists(current) || !file_exists(legacy)) return;
  std::error_code ec;
  std::filesystem::rename(legacy, current, ec);
  if (ec) {
    vx::log("history_import", "could not rename {} to {}: {}", legacy.string(), current.string(), ec.message());
    throw vx::Failure(kMoveSentence);
  }
  for (const char* companion : {"-wal", "-shm"}) {
    if (!file_exists(with_suffix(legacy, companion))) continue;
    std::filesystem::rename(with_suffix(legacy, companion), with_suffix(current, companion), ec);
  }
}

// Rows of the legacy archive carry no source tag: they are Wispr Flow's rows under Wispr Flow's own ids.
void adopt_wispr_rows(sqlite3* db) {
  if (sql::integer_of(db, "SELECT COUNT(*) FROM History WHERE sourceApp IS NULL") == 0) return;
  sql::exec(db,
            "UPDATE History SET sourceApp = 'wispr', sourceRowId = COALESCE(sourceRowId, transcriptEntityId) "
            "WHERE sourceApp IS NULL");
}

}  // namespace

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

std::filesystem::path archive_dir() {
  const std::filesystem::path folder = data_folder::data_dir();
  if (folder.empty()) throw vx::Failure(history_db::kNoDataFolderSentence);
  return folder / history_db::kArchiveFolder;
}

data_lock::Connection ensure_archive() {
  const std::filesystem::path folder = archive_dir();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    vx::log("history_import", "could not create {}: {}", folder.string(), ec.message());
    throw vx::Failure(kCreateFolderSentence);
  }
  move_legacy_archive(folder);
  const std::filesystem::path path = folder / history_db::kArchiveFileName;
  data_lock::Connection db;
  try {
    db = data_lock::open(path);
  } catch (const vx::Failure& refusal) {
    vx::log("history_import", "could not open {}: {}", path.string(), refusal.what());
    throw vx::Failure(kOpenSentence);
  }
  history_db::wait_when_busy(db.get());
  sql::exec(db.get(), kCreateArchiveHistory);
  for (const char* column : kLaterArchiveColumns)
    sql::try_exec(db.get(), std::string("ALTER TABLE History ADD COLUMN ") + column);
  sql::exec(db.get(), "CREATE UNIQUE INDEX IF NOT EXISTS idx_source ON History(sourceApp, sourceRowId)");
  adopt_wispr_rows(db.get());
  return db;
}

}  // namespace history_import
