// The lenient column readers of the history and archive rows, over values of every stored type in a table
// without column affinity (so each value keeps the type it was stored with).
#include <gtest/gtest.h>

#include <cmath>

#include "backup/backup_data.hpp"

namespace {

// Puts one SQL literal at a time into an in-memory SQLite table and hands the fetched row to a
// column reader, so that tests can compare what each stored type turns into. The connection lives
// as long as the struct, and each read replaces the row of the one before.
struct Db {
  sqlite3* db = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t (v)", nullptr, nullptr, nullptr);
  }
  ~Db() { sqlite3_close(db); }
  // Reads one stored value (an SQL literal) through `read`.
  template <typename Read>
  auto read(const std::string& literal, Read read) {
    // The query has no WHERE clause and only one row is fetched, so an older row would be read in
    // place of the new one.
    sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
    sqlite3_exec(db, ("INSERT INTO t VALUES (" + literal + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &statement, nullptr);
    sqlite3_step(statement);
    // The result must own its data, because SQLite's column pointers end with the statement.
    auto out = read(statement);
    sqlite3_finalize(statement);
    return out;
  }
};

TEST(BackupColumns, LenientIntegerTextAndReal) {
  Db db;
  struct IntCase {
    // Halves round away from zero: 12.5 gives 13 and -0.5 gives -1. The blob x'3132' holds the
    // characters 12 but is no number, and a real too large for 64 bits stops at the maximum.
    const char* stored;
    std::optional<std::int64_t> expected;
  } ints[] = {{"' 12 '", 12}, {"'12.5'", 13}, {"'-0.5'", -1}, {"'abc'", std::nullopt}, {"2.5", 3},
              {"'1e3'", 1000}, {"'+4'", 4}, {"x'3132'", std::nullopt}, {"NULL", std::nullopt},
              {"1e300", std::numeric_limits<std::int64_t>::max()}};
  for (const auto& c : ints) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(db.read(c.stored, [](sqlite3_stmt* s) { return backup_data::lenient_int(s, 0); }), c.expected);
  }
  struct TextCase {
    // Reals are written without an exponent, and whole ones without \".0\". The invalid byte ff
    // becomes the three bytes of U+FFFD, and the expected literal is split so that \"b\" isn't
    // read as another hex digit.
    const char* stored;
    std::optional<std::string> expected;
  } texts[] = {{"3.0", "3"},           {"1e21", "1000000000000000000000"}, {"1e-7", "0.0000001"},
               {"-12", "-12"},         {"NULL", std::nullopt},            {"x'61ff62'", "a\xEF\xBF\xBD" "b"},
               {"0.1", "0.1"}};
  for (const auto& c : texts) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(db.read(c.stored, [](sqlite3_stmt* s) { return backup_data::lenient_text(s, 0); }), c.expected);
  }
  EXPECT_EQ(db.read("4", [](sqlite3_stmt* s) { return backup_data::lenient_real(s, 0); }), 4.0);
  EXPECT_EQ(db.read("'NaN'", [](sqlite3_stmt* s) { return backup_data::lenient_real(s, 0); }), std::nullopt);
  // SQLite reads 9e999 as infinity, which isn't a finite value and so gives none.
  EXPECT_EQ(db.read("9e999", [](sqlite3_stmt* s) { return backup_data::lenient_real(s, 0); }), std::nullopt);
  EXPECT_EQ(backup_data::real_text(-INFINITY), "-inf");
  // The row has one column, so index 3 is out of range. It must throw and not pass for a NULL.
  EXPECT_THROW(db.read("1", [](sqlite3_stmt* s) { return backup_data::lenient_text(s, 3); }),
               backup_crypto::BackupError);
}

}  // namespace
