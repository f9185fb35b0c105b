/*
 * Lets a read-only folder without a store be served from an in-memory database that is later
 * switched to query-only.
 */
#include "protection/empty_store.hpp"

#include "common/failure.hpp"
#include "platform/data_folder.hpp"
#include "protection/sql.hpp"

namespace empty_store {

bool stands_in_for(const std::filesystem::path& store) {
  std::error_code ignored;
  return !std::filesystem::exists(store, ignored) && data_folder::can_only_be_read(store.parent_path());
}

data_lock::Connection open() {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // `raw` is wrapped before `rc` is checked, as SQLite usually yields a handle even on failure.
  data_lock::Connection db(raw);
  if (rc != SQLITE_OK) throw vx::Failure(sql::error_text(raw, "opening an empty store"));
  return db;
}

void refuse_writes(sqlite3* db) { sql::exec(db, "PRAGMA query_only = ON"); }

}  // namespace empty_store
