/*
 * Runs SQL on a connection the caller opened and still owns, and turns SQLite failures into
 * exceptions so that a test needs no result checks. The single-value query goes through the row
 * query and takes its first entry. Beside these, whole files are read and replaced as raw bytes,
 * and 32-byte keys are built from one starting byte.
 */
#pragma once
// Small helpers for tests that talk to SQLite directly.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protection/history_key.hpp"

namespace sql_support {

inline void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The text is copied first because the next call frees SQLite's buffer.
    std::string text = message ? message : "error";
    sqlite3_free(message);
    throw std::runtime_error(text + " in: " + sql);
  }
}

// The first column of every row, as text; throws on any error.
inline std::vector<std::string> column(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // SQL NULL comes back as a null pointer and is stored as an empty string, so callers can't
    // tell the two apart.
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  // Finalized before the check so that a failed step releases the statement too; the connection
  // still holds the error text.
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  return out;
}

inline std::string scalar(sqlite3* db, const std::string& sql) {
  auto rows = column(db, sql);
  if (rows.empty()) throw std::runtime_error("no row");
  return rows.front();
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline history_key::Key key_of(std::uint8_t fill) {
  std::uint8_t bytes[32];
  // The bytes count up from `fill` and wrap at 256: with 250, byte 5 is 255 and byte 6 is 0.
  for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(fill + i);
  return history_key::Key(bytes);
}

}  // namespace sql_support
