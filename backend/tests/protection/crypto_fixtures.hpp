#pragma once
// Small helpers for the tests of sealed side files and conversions: databases with known rows, the key phase
// set for one test, and reading a file's first bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/files.hpp"
#include "protection/data_lock.hpp"
#include "protection/data_lock_convert.hpp"

namespace crypto_fixtures {

inline void run(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

// A database with a notes table of `rows` rows, an index, an FTS table and a table whose names need quoting.
inline void make_database(const std::filesystem::path& path, int rows, const std::optional<history_key::Key>& key = {},
                          bool wal = false) {
  std::filesystem::create_directories(path.parent_path());
  auto db = data_lock::open_with(path, key);
  if (wal) run(db.get(), "PRAGMA journal_mode = WAL");
  run(db.get(),
      "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT, score REAL);"
      "CREATE INDEX notes_body ON notes(body);"
      "CREATE VIRTUAL TABLE notes_fts USING fts5(body);"
      "CREATE TABLE \"odd \"\"name\"(\"col \"\"x\" TEXT);"
      "INSERT INTO \"odd \"\"name\" VALUES ('quoted');");
  run(db.get(), "BEGIN");
  for (int i = 0; i < rows; ++i)
    run(db.get(), "INSERT INTO notes(body, score) VALUES ('note number " + std::to_string(i) + "', " +
                      std::to_string(i * 0.5) + ");"
                      "INSERT INTO notes_fts(body) VALUES ('note number " + std::to_string(i) + "');");
  run(db.get(), "COMMIT");
}

inline data_lock::Fingerprint print_of(const std::filesystem::path& path, const std::optional<history_key::Key>& key) {
  auto db = data_lock::open_with(path, key);
  return data_lock::fingerprint(db.get());
}

inline std::int64_t count_rows(const std::filesystem::path& path, const std::optional<history_key::Key>& key,
                               const std::string& table = "notes") {
  auto db = data_lock::open_with(path, key);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db.get(), ("SELECT count(*) FROM " + table).c_str(), -1, &s, nullptr);
  sqlite3_step(s);
  std::int64_t n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

inline std::string first_bytes(const std::filesystem::path& path, size_t n) {
  auto bytes = vx::read_binary_file(path);
  if (!bytes) return "";
  return std::string(bytes->begin(), bytes->begin() + std::min(n, bytes->size()));
}

inline bool plain_sqlite(const std::filesystem::path& path) {
  return first_bytes(path, 16) == std::string("SQLite format 3\0", 16);
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sets the key phase for one test and puts it back to Plain afterwards.
class PhaseScope {
 public:
  PhaseScope(data_lock::Phase phase, std::optional<history_key::Key> key = std::nullopt) {
    data_lock::plug_in();
    data_lock::State state;
    state.phase = phase;
    state.key = std::move(key);
    data_lock::set_state(std::move(state));
  }
  ~PhaseScope() { data_lock::set_state(data_lock::State{}); }
};

}  // namespace crypto_fixtures
