#pragma once
// A prompt store in a temporary folder, with helpers to add rows directly.
#include <gtest/gtest.h>

#include <functional>

#include "common/failure.hpp"

#include "library/prompts.hpp"
#include "library/prompts_sql.hpp"
#include "support/temp_dir.hpp"

namespace prompts_test {

// A store with the schema and no starter prompts (opened without the opener's seeding).
inline prompts::Connection bare_store(const std::filesystem::path& folder) {
  auto db = data_lock::open(folder / prompts::kFileName);
  prompts::init_schema(db.get());
  return db;
}

inline prompts::PromptInput input(std::string title, std::string body = "Body text") {
  prompts::PromptInput in;
  in.title = std::move(title);
  in.body = std::move(body);
  return in;
}

inline std::int64_t add(sqlite3* db, const std::string& origin, const prompts::PromptInput& in) {
  return prompts::insert(db, origin, in, prompts::derive_variables(in.body, {}));
}

inline void exec(sqlite3* db, const std::string& statement) { prompts::sql::exec(db, statement.c_str()); }

inline std::int64_t count(sqlite3* db, const std::string& statement) {
  return prompts::sql::single_integer(db, statement);
}

inline std::vector<std::string> titles(const prompts::Page& page) {
  std::vector<std::string> out;
  for (const auto& p : page.rows) out.push_back(p.title);
  return out;
}

// The failure text of the work, or "" when it succeeds.
inline std::string failure_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const vx::Failure& f) {
    return f.what();
  }
  return "";
}

inline void expect_index_intact(sqlite3* db) {
  EXPECT_NO_THROW(exec(db, "INSERT INTO prompts_fts(prompts_fts, rank) VALUES('integrity-check', 1)"));
}

}  // namespace prompts_test
